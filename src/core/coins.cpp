#include "coins.h"

#include "number.h"

#include <algorithm>
#include <cmath>

namespace tovalin {

double coinValue(const QString& text) {
    return textToNumber(text);
}

QString coinText(double amount) {
    if (!std::isfinite(amount)) {
        return QStringLiteral("0");
    }
    // Round to 13 significant digits, then write no digit beyond them.
    const double rounded = QString::number(amount, 'g', 13).toDouble();
    // Past 13 digits before the point, 'f' would go on with the double's binary
    // digits; the database writes zeros there.
    const QString scientific = QString::number(rounded, 'e', 12);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    const int exponent = scientific.mid(e + 1).toInt();
    if (exponent > 12) {
        return scientific.left(e).remove(QLatin1Char('.')) +
               QString(exponent - 12, QLatin1Char('0'));
    }
    const int magnitude =
        rounded == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::abs(rounded))));
    QString text = QString::number(rounded, 'f', std::clamp(12 - magnitude, 0, 40));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    if (text == QLatin1String("-0")) {
        text = QStringLiteral("0");
    }
    return text;
}

bool coinsEnough(double balance, double price) {
    return balance - price >= -0.0000001;
}

} // namespace tovalin
