#pragma once

#include <QString>

namespace tovalin {

// The skin of the few standard widgets the program shows (message boxes,
// group boxes, radio buttons), in the client's navy and gold. Message boxes
// draw their own gold frame, so they stand out even without a window manager.
QString applicationStyleSheet();

} // namespace tovalin
