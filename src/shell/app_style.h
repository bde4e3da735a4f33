#pragma once

#include <QString>

namespace tovalin {

// The skin of the few standard widgets the program shows (message boxes,
// group boxes, radio buttons), in the client's navy and gold.
QString applicationStyleSheet();

} // namespace tovalin
