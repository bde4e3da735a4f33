/*
 * Draws a button from up to four pictures and a caption. state() turns the enabled, down and hover
 * flags into one state, picture() maps that to a pixmap, and paintEvent() draws it. setPictures(),
 * setPictureSet() and setStaticPicture() meet in setPicturesInternal(), which replaces the pixmaps
 * and drops any pending load. A picture set reads its normal picture at once and the rest through
 * loadOtherStates() on first need, which may be in the middle of a repaint.
 */
#include "shell/skin/picture_button.h"

#include "shell/skin/early_pictures.h"

#include <QEnterEvent>
#include <QPainter>

namespace tovalin {

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    // The pictures are the whole look: no focus frame, no style panel.
    setFocusPolicy(Qt::NoFocus);
    updateCursor();
}

void PictureButton::setPictures(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed,
                                const QPixmap& disabled) {
    setPicturesInternal(normal, hover, pressed, disabled, false);
    pictureSet_.clear();
}

bool PictureButton::setPictureSet(const QString& base) {
    // The same base again reads no file, even if its normal picture was missing the first time.
    // setPictures() and setStaticPicture() clear the base, so after them it loads anew.
    if (base == pictureSet_) {
        return !normal_.isNull();
    }
    const QPixmap normal = skinPicture(base + QStringLiteral("_normal.png"));
    // This call clears otherStatesPending_, so the flag has to be set after it.
    setPicturesInternal(normal, {}, {}, {}, false);
    pictureSet_ = base;
    // The other three are read when first shown: a window opens sooner, and
    // most buttons are never pressed or disabled.
    otherStatesPending_ = true;
    return !normal.isNull();
}

// Const because picture() is, hence the mutable pixmaps and flag. The flag drops whatever the
// reading finds, so a missing picture is not looked for again at every repaint.
void PictureButton::loadOtherStates() const {
    if (!otherStatesPending_) {
        return;
    }
    otherStatesPending_ = false;
    hover_ = skinPicture(pictureSet_ + QStringLiteral("_hover.png"));
    pressed_ = skinPicture(pictureSet_ + QStringLiteral("_pressed.png"));
    disabled_ = skinPicture(pictureSet_ + QStringLiteral("_disabled.png"));
}

void PictureButton::setStaticPicture(const QPixmap& picture) {
    setPicturesInternal(picture, picture, picture, picture, true);
    pictureSet_.clear();
}

void PictureButton::setPicturesInternal(const QPixmap& normal, const QPixmap& hover,
                                        const QPixmap& pressed, const QPixmap& disabled,
                                        bool isStatic) {
    otherStatesPending_ = false;
    normal_ = normal;
    hover_ = hover;
    pressed_ = pressed;
    disabled_ = disabled;
    if (static_ != isStatic) {
        // Has to change before updateCursor(), which reads it to choose the cursor.
        static_ = isStatic;
        setAttribute(Qt::WA_TransparentForMouseEvents, isStatic);
        updateCursor();
    }
    updateGeometry();
    update();
}

QPixmap PictureButton::picture(State state) const {
    if (state != State::Normal) {
        loadOtherStates();
    }
    const QPixmap* chosen = &normal_;
    switch (state) {
    case State::Normal:
        break;
    case State::Hover:
        chosen = &hover_;
        break;
    case State::Pressed:
        chosen = &pressed_;
        break;
    case State::Disabled:
        chosen = &disabled_;
        break;
    }
    return chosen->isNull() ? normal_ : *chosen;
}

PictureButton::State PictureButton::state() const {
    // The order of the tests is the priority: a button disabled under the mouse shows as disabled,
    // and a press wins over hover.
    if (!isEnabled())
        return State::Disabled;
    if (isDown())
        return State::Pressed;
    if (hovered_)
        return State::Hover;
    return State::Normal;
}

void PictureButton::setCaptionColor(const QColor& color) {
    captionColor_ = color;
    update();
}

QSize PictureButton::sizeHint() const {
    // Without a picture a small square keeps the button from having no size. Otherwise the hint is
    // in logical pixels: a 200 by 60 picture with a device pixel ratio of 2 asks for 100 by 30.
    if (normal_.isNull())
        return QSize(16, 16);
    return normal_.deviceIndependentSize().toSize();
}

bool PictureButton::event(QEvent* event) {
    // QAbstractButton swallows mouse input while disabled; a disabled picture
    // is decoration, so let it reach the window (which may be dragged by it).
    if (!isEnabled()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            // QWidget::event() turns these down for a disabled widget, and Qt then offers them to
            // the parent.
            return QWidget::event(event);
        default:
            break;
        }
    }
    return QAbstractButton::event(event);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap pm = currentPicture();
    if (!pm.isNull()) {
        // At its own size the picture is drawn unscaled and stays sharp; otherwise it is stretched
        // over the whole button, without keeping its proportions.
        if (pm.deviceIndependentSize().toSize() == size()) {
            painter.drawPixmap(0, 0, pm);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(rect(), pm);
        }
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(captionColor_);
        // A pressed caption sinks by a pixel, as the picture does.
        const QRect area = isDown() ? rect().translated(1, 1) : rect();
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text());
    }
}

void PictureButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PictureButton::changeEvent(QEvent* event) {
    // Also arrives when a parent is enabled or disabled, since Qt passes that change on to its
    // children.
    if (event->type() == QEvent::EnabledChange) {
        updateCursor();
        update();
    }
    QAbstractButton::changeEvent(event);
}

void PictureButton::updateCursor() {
    if (isEnabled() && !static_)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

} // namespace tovalin
