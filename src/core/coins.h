#pragma once

#include <QString>

namespace tovalin {

// Coin balances and prices travel as text and are added as doubles.
double coinValue(const QString& text);

// Up to 13 significant digits; whole numbers without a point, never an exponent.
QString coinText(double amount);

// A balance covers a price unless it falls short by more than rounding noise.
bool coinsEnough(double balance, double price);

} // namespace tovalin
