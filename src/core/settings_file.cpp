/*
 * Reads and writes single keys of INI files held as GBK bytes. Both directions load the whole
 * file, split it into lines and walk them while tracking the current section. Reading returns the
 * first match, unescaped and cut to the limit. Writing changes or inserts one line, joins the
 * lines again and hands the result to replaceLocalFile, so other lines keep their order and text.
 * The QString forms only convert to and from GBK around the byte forms.
 */
#include "settings_file.h"

#include "base/gbk.h"
#include "local_file.h"

#include <QDir>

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

// Only leading blanks go, since a file name may end in one.
QString cleanPath(const QString& path) {
    qsizetype i = 0;
    while (i < path.size() && path[i].unicode() <= 0x20) {
        ++i;
    }
    return path.mid(i);
}

QList<QByteArray> splitLines(const QByteArray& content) {
    QList<QByteArray> lines = content.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    // Text ending in a line break leaves an empty last piece: "a\r\nb\r\n" splits into "a", "b"
    // and "". Only that one is dropped, so blank lines elsewhere survive a rewrite.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

QList<QByteArray> readLines(const QString& path) {
    QByteArray content;
    return readLocalFile(path, content) ? splitLines(content) : QList<QByteArray>();
}

// Returns the section name when the line is a section header.
bool sectionHeader(const QByteArray& line, QByteArray& name) {
    const QByteArray t = line.trimmed();
    if (!t.startsWith('[')) {
        return false;
    }
    // The byte of "]" can also be the second byte of a GBK character, so a plain byte search could
    // stop inside a name.
    const qsizetype close = gbkFind(t, "]");
    // Without a closing bracket the rest of the line is the name. For "[ab]" close is 3, so two
    // bytes are taken.
    name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    return true;
}

bool keyLine(const QByteArray& line, QByteArray& key, QByteArray& value) {
    const qsizetype eq = gbkFind(line, "=");
    if (eq < 0) {
        return false;
    }
    key = line.left(eq).trimmed();
    // The value is not trimmed, so blanks around it survive a round trip.
    value = line.mid(eq + 1);
    return true;
}

// A value stays on its one line: a percent sign is stored as "%25", a carriage
// return as "%0D" and a line feed as "%0A"; any other percent sign reads as
// itself. None of these bytes can be the second byte of a GBK character, so
// the bytes need no character walk.
QByteArray escapeValue(const QByteArray& value) {
    QByteArray stored;
    stored.reserve(value.size());
    for (const char c : value) {
        if (c == '%') {
            stored += "%25";
        } else if (c == '\r') {
            stored += "%0D";
        } else if (c == '\n') {
            stored += "%0A";
        } else {
            stored += c;
        }
    }
    return stored;
}

QByteArray unescapeValue(const QByteArray& stored) {
    QByteArray value;
    value.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // Near the end mid returns fewer than two bytes, which match no code, so a lone percent
        // sign stays. Decoded bytes are not scanned again: "%2541" gives "%41", not "A".
        const QByteArray code = stored[i] == '%' ? stored.mid(i + 1, 2).toUpper() : QByteArray();
        if (code == "25" || code == "0D" || code == "0A") {
            value += code == "25" ? '%' : code == "0D" ? '\r' : '\n';
            i += 2;
        } else {
            value += stored[i];
        }
    }
    return value;
}

} // namespace

QByteArray readSettingBytes(const QString& filePath, const QString& section, const QString& key) {
    const QByteArray wantedSection = cleanName(section);
    const QByteArray wantedKey = cleanName(key);
    bool inSection = false;
    for (const QByteArray& line : readLines(cleanPath(filePath))) {
        QByteArray name, value;
        if (sectionHeader(line, name)) {
            // Set anew at every header, so a later section of the same name is searched as well.
            inSection = gbkEqualsIgnoringCase(name, wantedSection);
        } else if (inSection && keyLine(line, name, value) &&
                   gbkEqualsIgnoringCase(name, wantedKey)) {
            // Cut after unescaping, so the limit counts real bytes and an escape is never split.
            return gbkLeft(unescapeValue(value), kSettingValueLimit);
        }
    }
    return QByteArray();
}

QString readSetting(const QString& filePath, const QString& section, const QString& key) {
    return fromGbk(readSettingBytes(filePath, section, key));
}

bool writeSettingBytes(const QString& filePath, const QString& section, const QString& key,
                       const QByteArray& value, FileSharing sharing) {
    const QString path = cleanPath(filePath);
    const QByteArray wantedSection = cleanName(section);
    const QByteArray wantedKey = cleanName(key);
    if (wantedSection.isEmpty() || wantedKey.isEmpty()) {
        return false;
    }
    QByteArray stored;
    const bool exists = readLocalFile(path, stored);
    QList<QByteArray> lines = exists ? splitLines(stored) : QList<QByteArray>();
    const QByteArray entry = wantedKey + '=' + escapeValue(value);
    qsizetype sectionAt = -1;
    // Where a new key goes: behind the last line of the section that is not blank. For "[a]",
    // "x=1", "", "[b]" it ends as 2, which keeps the blank line in front of "[b]".
    qsizetype insertAt = -1;
    bool written = false;
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        QByteArray name, current;
        if (sectionHeader(lines[i], name)) {
            if (sectionAt >= 0) {
                // The wanted section ends at the next header, so a key of the same name in another
                // section is not touched.
                break;
            }
            if (gbkEqualsIgnoringCase(name, wantedSection)) {
                sectionAt = i;
                insertAt = i + 1;
            }
        } else if (sectionAt >= 0) {
            if (keyLine(lines[i], name, current) && gbkEqualsIgnoringCase(name, wantedKey)) {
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
        // Every line gets CRLF, so a file with bare line feeds is converted at its first write.
        content += line + "\r\n";
    }
    // Replacing a file safely waits for the disk twice; an unchanged one is
    // left as it is.
    if (exists && content == stored && sharing == FileSharing::ownUser) {
        return true;
    }
    return replaceLocalFile(path, content, sharing);
}

bool writeSetting(const QString& filePath, const QString& section, const QString& key,
                  const QString& value, FileSharing sharing) {
    return writeSettingBytes(filePath, section, key, toGbk(value), sharing);
}

QString settingsFilePath() {
    return QDir::currentPath() + QStringLiteral("/config.ini");
}

} // namespace tovalin
