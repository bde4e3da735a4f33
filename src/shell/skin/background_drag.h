#pragma once

class QWidget;

namespace tovalin {

// Lets a frameless window be dragged with the left button by its background:
// presses on the window itself, and presses a child lets through (disabled
// widgets, static pictures, labels nobody listens to). Controls that take the
// press, such as enabled buttons and edits, are not drag handles. Installing
// twice changes nothing.
void installBackgroundDrag(QWidget* window);

} // namespace tovalin
