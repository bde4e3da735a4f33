#include "coins.h"

#include "number.h"

#include <cmath>

namespace tovalin {

double coinValue(const QString& text) {
    return textToNumber(text);
}

QString coinText(double amount) {
    if (!std::isfinite(amount)) {
        return QStringLiteral("0");
    }
    // Round to 13 significant digits first, then write it out in full.
    const double rounded = QString::number(amount, 'g', 13).toDouble();
    QString text = QString::number(rounded, 'f', 13);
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
