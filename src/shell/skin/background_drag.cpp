/*
 * Moves a window with the mouse through an event filter installed on it. A left press notes the
 * pointer's distance from the window's position, moves keep that distance, and the release ends
 * the drag. The filter is a child of its window, so it is deleted with it and also marks the
 * window as already draggable.
 */
#include "shell/skin/background_drag.h"

#include <QMouseEvent>
#include <QWidget>

namespace tovalin {

namespace {

class BackgroundDrag : public QObject {
    Q_OBJECT

public:
    explicit BackgroundDrag(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            dragging_ = true;
            // With the pointer at (500, 300) and the window at (420, 260) the offset is (80, 40);
            // a move to (510, 305) then puts the window at (430, 265).
            grabOffset_ = mouse->globalPosition().toPoint() - window_->pos();
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The button state is checked too, so the window does not follow the pointer if the
            // release never arrived here.
            if (!dragging_ || !(mouse->buttons() & Qt::LeftButton))
                return false;
            window_->move(mouse->globalPosition().toPoint() - grabOffset_);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (dragging_ && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                dragging_ = false;
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    QWidget* window_;
    QPoint grabOffset_;
    bool dragging_ = false;
};

} // namespace

void installBackgroundDrag(QWidget* window) {
    // Only direct children are searched: a drag installed on a widget inside this window must not
    // count as the window's own.
    if (!window || window->findChild<BackgroundDrag*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new BackgroundDrag(window);
}

} // namespace tovalin

#include "background_drag.moc"
