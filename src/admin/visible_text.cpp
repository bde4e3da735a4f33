/*
 * Rewrites characters that would control a terminal or reorder its text as printable escapes. The
 * two public functions share the same character tests but differ in input: visibleText takes plain
 * text and doubles backslashes, while visibleJson takes finished JSON, whose backslashes already
 * belong to escapes and must stay single.
 */
#include "visible_text.h"

#include <QList>

namespace tovalin::admin {

namespace {

// DEL and the C1 controls; the JSON writer escapes only the C0 ones.
bool delOrC1(char32_t c) {
    return c >= 0x7F && c <= 0x9F;
}

// Characters that reorder what follows them on screen.
bool bidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString hex(char32_t c, int digits) {
    // Pads to at least the given digits: 0x07 with 2 gives "07", 0x061C with 4 gives "061c".
    return QString::number(static_cast<uint>(c), 16).rightJustified(digits, QLatin1Char('0'));
}

} // namespace

QString visibleText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c == '\\') {
            shown += QLatin1String("\\\\");
        } else if (c == '\t') {
            shown += QLatin1String("\\t");
        } else if (c == '\n') {
            shown += QLatin1String("\\n");
        } else if (c == '\r') {
            shown += QLatin1String("\\r");
        } else if (c < 0x20 || delOrC1(c)) {
            shown += QLatin1String("\\x") + hex(c, 2);
        } else if (bidiControl(c)) {
            shown += QLatin1String("\\u") + hex(c, 4);
        } else {
            shown += QString::fromUcs4(&c, 1);
        }
    }
    return shown;
}

QString visibleJson(const QString& json) {
    QString shown;
    shown.reserve(json.size());
    for (const QChar c : json) {
        // Single UTF-16 units are enough here: the tested characters all lie below 0x10000, and
        // surrogate halves match neither test, so pairs pass through intact.
        const char16_t u = c.unicode();
        if (delOrC1(u) || bidiControl(u)) {
            shown += QLatin1String("\\u") + hex(u, 4);
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace tovalin::admin
