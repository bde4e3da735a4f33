#pragma once

#include <QString>
#include <cstdint>

namespace tovalin {

// Reads a number the way operators write them: full-width digits, signs and
// points count as ASCII, leading blanks are skipped, then sign, digits,
// fraction and exponent; anything that does not start with a number is 0.
double textToNumber(const QString& text);

// textToNumber truncated toward zero to 32 bits (saturating).
std::int32_t textToInt32(const QString& text);

} // namespace tovalin
