#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tovalin {

// Where a window of `size` that asks for `wanted` goes: there when it fits
// the available area, else moved the least so it does. A window larger than
// the area keeps its top left corner on it, so its title and buttons stay
// reachable.
QPoint fittedPlace(QPoint wanted, QSize size, const QRect& available);

// Moves a window to `wanted`, or as near as fits the available area of the
// screen there (of the primary screen when none is there).
void placeOnScreen(QWidget* window, QPoint wanted);

} // namespace tovalin
