#include "settings_file.h"

#include "gbk.h"

#include <QDir>
#include <QFile>

namespace tovalin {

namespace {

// Names lose leading blanks and control characters, as profile files do.
QByteArray cleanName(const QString& name) {
    QByteArray bytes = toGbk(name);
    qsizetype i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) <= 0x20) {
        ++i;
    }
    return bytes.mid(i).trimmed();
}

QString cleanPath(const QString& path) {
    qsizetype i = 0;
    while (i < path.size() && path[i].unicode() <= 0x20) {
        ++i;
    }
    return path.mid(i);
}

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QList<QByteArray> readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// Returns the section name when the line is a section header.
bool sectionHeader(const QByteArray& line, QByteArray& name) {
    const QByteArray t = line.trimmed();
    if (!t.startsWith('[')) {
        return false;
    }
    const qsizetype close = t.indexOf(']');
    name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    return true;
}

bool keyLine(const QByteArray& line, QByteArray& key, QByteArray& value) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) {
        return false;
    }
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    return true;
}

// Cuts to the byte limit without leaving half a GBK character behind.
QByteArray limitValue(const QByteArray& value) {
    if (value.size() <= kSettingValueLimit) {
        return value;
    }
    qsizetype end = 0;
    while (end < kSettingValueLimit) {
        const qsizetype step = static_cast<unsigned char>(value[end]) >= 0x80 ? 2 : 1;
        if (end + step > kSettingValueLimit) {
            break;
        }
        end += step;
    }
    return value.left(end);
}

} // namespace

QByteArray readSettingBytes(const QString& filePath, const QString& section, const QString& key) {
    const QByteArray wantedSection = cleanName(section);
    const QByteArray wantedKey = cleanName(key);
    bool inSection = false;
    for (const QByteArray& line : readLines(cleanPath(filePath))) {
        QByteArray name, value;
        if (sectionHeader(line, name)) {
            inSection = sameName(name, wantedSection);
        } else if (inSection && keyLine(line, name, value) && sameName(name, wantedKey)) {
            return limitValue(value);
        }
    }
    return QByteArray();
}

QString readSetting(const QString& filePath, const QString& section, const QString& key) {
    return fromGbk(readSettingBytes(filePath, section, key));
}

bool writeSettingBytes(const QString& filePath, const QString& section, const QString& key,
                       const QByteArray& value) {
    const QString path = cleanPath(filePath);
    const QByteArray wantedSection = cleanName(section);
    const QByteArray wantedKey = cleanName(key);
    if (wantedSection.isEmpty() || wantedKey.isEmpty()) {
        return false;
    }
    QList<QByteArray> lines = readLines(path);
    const QByteArray entry = wantedKey + '=' + value;
    qsizetype sectionAt = -1;
    qsizetype insertAt = -1;
    bool written = false;
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        QByteArray name, current;
        if (sectionHeader(lines[i], name)) {
            if (sectionAt >= 0) {
                break;
            }
            if (sameName(name, wantedSection)) {
                sectionAt = i;
                insertAt = i + 1;
            }
        } else if (sectionAt >= 0) {
            if (keyLine(lines[i], name, current) && sameName(name, wantedKey)) {
                lines[i] = entry;
                written = true;
            } else if (!lines[i].trimmed().isEmpty()) {
                insertAt = i + 1;
            }
        }
    }
    if (!written) {
        if (sectionAt < 0) {
            lines.append('[' + wantedSection + ']');
            lines.append(entry);
        } else {
            lines.insert(insertAt, entry);
        }
    }
    QByteArray content;
    for (const QByteArray& line : lines) {
        content += line + "\r\n";
    }
    // Rewritten in place: the machine-wide file must keep its owner and mode.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(content) == content.size();
}

bool writeSetting(const QString& filePath, const QString& section, const QString& key,
                  const QString& value) {
    return writeSettingBytes(filePath, section, key, toGbk(value));
}

QString settingsFilePath() {
    return QDir::currentPath() + QStringLiteral("/config.ini");
}

} // namespace tovalin
