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
