// Numbers and coins: the client reads a number text exactly as the database's
// tv_number does (leading blanks, sign, digits with one point, exponent,
// full-width forms), and coin text written by coinText reads back as the
// amount to 13 significant digits and writes again unchanged.
#include "core/coins.h"
#include "core/number.h"
#include "fuzz_support.h"

#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <string>

using namespace tovalin;
using tovalin::fuzz::text;

namespace {

// tv_number in db/procedures.sql: the full-width forms replaced, then
// REGEXP_SUBSTR with its pattern, then CAST(... AS DOUBLE); no match is 0.
double databaseNumber(const QString& s) {
    std::string ascii;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19) {
            // The digits keep their order in the full-width block, so 0xFF13 becomes '0' + 3,
            // which is '3'.
            ascii += static_cast<char>('0' + (u - 0xFF10));
        } else if (u == 0xFF0B || u == 0xFF0D || u == 0xFF0E || u == 0x3000) {
            ascii += u == 0xFF0B ? '+' : u == 0xFF0D ? '-' : u == 0xFF0E ? '.' : ' ';
        } else {
            // Other characters outside ASCII become a byte the pattern cannot match, so they end
            // the number just as a stray letter does.
            ascii += u < 0x80 ? static_cast<char>(u) : '\x01';
        }
    }
    // The exponent counts only when complete, so "2e" reads as 2. "1." and ".5" are numbers, but a
    // lone point is not.
    static const std::regex pattern(
        R"(^[ \t\r\n]*[-+]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][-+]?[0-9]+)?)");
    std::smatch match;
    if (!std::regex_search(ascii, match, pattern) || match.length(0) == 0) {
        return 0.0;
    }
    // strtod skips the leading blanks that are still in the match, and gives infinity when the
    // exponent is too large.
    return std::strtod(match.str(0).c_str(), nullptr);
}

// Zeros at either end do not count, whichever side of the point they stand on: "-0.00120" becomes
// "000120", then "12", so 2. "1200" also gives 2, and "0" gives 0.
int significantDigits(const QString& coin) {
    QString digits = coin;
    digits.remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    while (digits.startsWith(QLatin1Char('0'))) {
        digits.remove(0, 1);
    }
    while (digits.endsWith(QLatin1Char('0'))) {
        digits.chop(1);
    }
    return static_cast<int>(digits.size());
}

void checkText(const QString& s, const QString& tail) {
    const double value = textToNumber(s);
    FUZZ_CHECK(!std::isnan(value));
    const double expected = databaseNumber(s);
    FUZZ_CHECK(value == expected || (std::isinf(value) && std::isinf(expected)));
    FUZZ_CHECK(coinValue(s) == value);

    // Whatever follows the first character that cannot continue a number is ignored.
    FUZZ_CHECK(textToNumber(s + QLatin1Char('z') + tail) == value);

    // The integer form drops the fraction towards zero and stops at the limits: -2.7 gives -2, 3e9
    // gives 2147483647. The limits are tested before the cast, because casting a double outside
    // the range is undefined.
    const double whole = std::trunc(value);
    const std::int32_t narrow = textToInt32(s);
    if (whole >= 2147483647.0) {
        FUZZ_CHECK(narrow == std::numeric_limits<std::int32_t>::max());
    } else if (whole <= -2147483648.0) {
        FUZZ_CHECK(narrow == std::numeric_limits<std::int32_t>::min());
    } else {
        FUZZ_CHECK(narrow == static_cast<std::int32_t>(whole));
    }
}

void checkAmount(FuzzedDataProvider& in) {
    double amount = 0;
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {
        // Raw bits reach every kind of double, including NaN, infinities, negative zero and
        // subnormals.
        const auto raw = in.ConsumeIntegral<std::uint64_t>();
        std::memcpy(&amount, &raw, sizeof amount);
        break;
    }
    case 1:
        // Amounts of everyday size with up to eight decimals, such as 12345 / 10^2 = 123.45.
        amount = in.ConsumeIntegralInRange<std::int64_t>(-100000000, 100000000) /
                 std::pow(10.0, in.ConsumeIntegralInRange<int>(0, 8));
        break;
    default:
        amount = in.ConsumeIntegral<std::int64_t>() *
                 std::pow(10.0, in.ConsumeIntegralInRange<int>(-40, 20));
        break;
    }
    // Seventeen significant digits identify any finite double, so the reading must be exact here,
    // not merely close.
    FUZZ_CHECK(textToNumber(QString::number(amount, 'g', 17)) == amount || !std::isfinite(amount));

    const QString coin = coinText(amount);
    if (!std::isfinite(amount)) {
        FUZZ_CHECK(coin == QStringLiteral("0"));
        return;
    }
    // Plain decimal without an exponent, a needless leading zero or a trailing zero in the
    // fraction: "1.5" passes, "1.50" and "01" do not. The form would let "-0" through, so that is
    // checked separately.
    static const QRegularExpression form(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]*[1-9])?$"));
    FUZZ_CHECK(form.match(coin).hasMatch());
    FUZZ_CHECK(coin != QStringLiteral("-0"));
    FUZZ_CHECK(significantDigits(coin) <= 13);
    const double back = coinValue(coin);
    // Rounding to 13 digits moves a value by at most 5e-13 of itself, which the relative part
    // covers. The fixed 1e-40 lets an amount such as 1e-41 be written as 0.
    FUZZ_CHECK(std::abs(back - amount) <= std::abs(amount) * 1e-12 + 1e-40);
    // Digits may be lost only on the first writing; otherwise an amount saved again and again
    // would drift.
    FUZZ_CHECK(coinText(back) == coin);
    FUZZ_CHECK(databaseNumber(coin) == back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int mode = fuzz::mode(data, size, 3);
    if (mode == 0) {
        checkText(QString::fromUtf8(fuzz::rest(data, size)), QStringLiteral("1e5"));
        return 0;
    }
    FuzzedDataProvider in = fuzz::after(data, size);
    if (mode == 1) {
        const QString s = text(in);
        checkText(s, text(in, 8));
    } else {
        checkAmount(in);
    }
    return 0;
}
