/*
 * Writes command results as aligned text or as indented JSON, depending on the flag that setJson
 * sets. In text form, values pass through visibleText and are padded by display columns, not by
 * character count; in JSON form, records become objects keyed by Field::key and pass through
 * visibleJson. Both text layouts measure first and print afterwards, since a column is as wide as
 * its widest entry. readLine is the input side and does not depend on the flag.
 */
#include "console.h"

#include "admin.h"
#include "visible_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <iostream>
#include <string>

namespace tovalin::admin {

namespace {

constexpr int kMaxCellWidth = 60;

bool wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// A value as one table cell: escaped, and cut between escapes when too wide.
QString cell(const QVariant& value) {
    const QString text = value.toString();
    const QString shown = visibleText(text);
    if (displayWidth(shown) <= kMaxCellWidth) {
        return shown;
    }
    // Cut from the original text, not from shown, so that an escape such as \x1b is kept whole or
    // dropped whole.
    QString cut;
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        const QString piece = visibleText(QString::fromUcs4(&c, 1));
        width += displayWidth(piece);
        // One column is held back for the ellipsis. For 40 CJK characters, 29 take 58 columns and
        // the 30th would make 60, past 59, so the cell ends up 59 columns wide with the ellipsis.
        if (width > kMaxCellWidth - 1) {
            break;
        }
        cut += piece;
    }
    return cut + QChar(0x2026);
}

QString padded(const QString& text, int width) {
    // width counts terminal columns and must be at least the text's own width, which the callers
    // ensure by taking the maximum first.
    return text + QString(width - displayWidth(text), QLatin1Char(' '));
}

QJsonObject object(const Record& fields) {
    QJsonObject o;
    for (const Field& f : fields) {
        // A key that occurs twice in a record keeps its last value.
        o.insert(f.key, QJsonValue::fromVariant(f.value));
    }
    return o;
}

void writeJson(QTextStream& out, const QJsonDocument& document) {
    out << visibleJson(QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
}

} // namespace

int displayWidth(const QString& text) {
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        width += wide(c) ? 2 : 1;
    }
    return width;
}

void Console::record(const Record& fields) {
    if (json_) {
        writeJson(out, QJsonDocument(object(fields)));
        return;
    }
    int width = 0;
    for (const Field& f : fields) {
        width = std::max(width, displayWidth(f.label));
    }
    for (const Field& f : fields) {
        out << padded(f.label, width) << "  " << visibleText(f.value.toString()) << '\n';
    }
}

void Console::list(const QList<Record>& rows, const QStringList& labels) {
    if (json_) {
        QJsonArray array;
        for (const Record& row : rows) {
            array.append(object(row));
        }
        writeJson(out, QJsonDocument(array));
        return;
    }
    QList<int> widths;
    for (const QString& label : labels) {
        widths << displayWidth(label);
    }
    QList<QStringList> cells;
    for (const Record& row : rows) {
        QStringList line;
        // Values beyond the last label are left out of the table, though the JSON form keeps them;
        // a shorter row gives a shorter line.
        for (qsizetype i = 0; i < row.size() && i < labels.size(); ++i) {
            line << cell(row[i].value);
            widths[i] = std::max(widths[i], displayWidth(line.last()));
        }
        cells << line;
    }
    const auto print = [&](const QStringList& line) {
        QString text;
        for (qsizetype i = 0; i < line.size(); ++i) {
            // The last cell is not padded, so lines carry no trailing spaces.
            text +=
                i + 1 < line.size() ? padded(line[i], widths[i]) + QStringLiteral("  ") : line[i];
        }
        out << text << '\n';
    };
    print(labels);
    for (const QStringList& line : cells) {
        print(line);
    }
}

void Console::done(const QString& sentence, const Record& details) {
    if (json_) {
        writeJson(out, QJsonDocument(object(details)));
    } else {
        out << visibleText(sentence) << '\n';
    }
}

QString Console::readLine(const QString& what) {
    std::string line;
    if (!std::getline(std::cin, line)) {
        fail(QStringLiteral("expected the %1 on standard input").arg(what));
    }
    // getline removes only the \n, so input with \r\n line endings still has its \r here. An empty
    // line is a valid answer and comes back as an empty string.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return QString::fromStdString(line);
}

} // namespace tovalin::admin
