/*
 * Turns operator-typed text into numbers without ever reporting an error. The text is first mapped
 * to ASCII, then the longest valid number at its start is copied out piece by piece, and only that
 * copy reaches strtod_l. The 32-bit form builds on the double form.
 */
#include "number.h"

#include <QByteArray>
#include <cmath>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace tovalin {

namespace {

char asciiForm(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0xFF10 && u <= 0xFF19) {
        return static_cast<char>('0' + (u - 0xFF10));
    }
    switch (u) {
    case 0xFF0B:
        return '+';
    case 0xFF0D:
        return '-';
    case 0xFF0E:
        return '.';
    case 0x3000:
        return ' ';
    default:
        // Any other character becomes a byte that no later step accepts, so parsing stops there:
        // "12个" gives 12.
        return u < 0x80 ? static_cast<char>(u) : '\x01';
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

double textToNumber(const QString& text) {
    QByteArray s;
    s.reserve(text.size());
    for (QChar c : text) {
        s.append(asciiForm(c));
    }
    qsizetype i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) {
        ++i;
    }
    QByteArray number;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        number.append(s[i++]);
    }
    qsizetype digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        number.append(s[i++]);
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        number.append(s[i++]);
        while (i < s.size() && isDigit(s[i])) {
            number.append(s[i++]);
            ++digits;
        }
    }
    // Digits on either side of the point are enough, so "5." and ".5" are numbers while "-" and
    // "." give 0.
    if (digits == 0) {
        return 0.0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        qsizetype j = i + 1;
        // Collected apart and added only once a digit follows, so "12e" and "12e+" read as 12.
        QByteArray exponent("e");
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            exponent.append(s[j++]);
        }
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) {
                exponent.append(s[j++]);
            }
            number.append(exponent);
        }
    }
    // strtod would follow the user's locale, where the point may be a comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(number.constData(), nullptr, cLocale);
}

std::int32_t textToInt32(const QString& text) {
    const double value = std::trunc(textToNumber(text));
    if (std::isnan(value)) {
        return 0;
    }
    // The limits are tested before the cast, because casting a double outside the range is
    // undefined. "3e9" gives 2147483647.
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

} // namespace tovalin
