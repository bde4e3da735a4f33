/*
 * Gives a top-level window a fixed size, an unscaled background picture and an optional outline,
 * and routes its closing through the registry.
 */
#include "skin_window.h"

#include "shell/skin/background_drag.h"
#include "shell/skin/window_outline.h"

#include <QCloseEvent>
#include <QFile>
#include <QPainter>

namespace tovalin {

SkinWindow::SkinWindow(AppContext& context, WindowKind kind, QSize size, bool frameless)
    : QWidget(nullptr, frameless ? Qt::Window | Qt::FramelessWindowHint : Qt::Window), ctx(context),
      kind_(kind) {
    setFixedSize(size);
    // Frameless windows are dragged by their background.
    if (frameless) {
        installBackgroundDrag(this);
    }
}

// Sizes are compared in device-independent pixels, as width() and height() are: a 1600 x 1200
// pixmap with a pixel ratio of 2 counts as 800 x 600. With the opaque flag set for a smaller or
// translucent picture, the uncovered part could show stale pixels.
void SkinWindow::setBackground(const QPixmap& picture) {
    background_ = picture;
    // A background that covers the window leaves nothing for Qt to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent, !picture.hasAlphaChannel() &&
                                              picture.deviceIndependentSize().width() >= width() &&
                                              picture.deviceIndependentSize().height() >= height());
    update();
}

// A file that cannot be opened gives empty bytes, which setOutlineFrom passes on as a picture that
// does not decode.
QByteArray SkinWindow::pictureBytes(const QString& picture) {
    QFile file(picture);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SkinWindow::setOutlineFrom(const QString& picture, std::optional<QColor> key) {
    setWindowOutline(this, pictureBytes(picture), key);
}

void SkinWindow::destroyWindow() {
    ctx.registry.destroy(this);
}

bool SkinWindow::closing() const {
    return ctx.registry.closed(this);
}

void SkinWindow::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    if (background_.isNull()) {
        painter.fillRect(rect(), QColor(0x0d, 0x1a, 0x33));
        return;
    }
    painter.drawPixmap(0, 0, background_);
}

void SkinWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from hiding the window itself, so close() returns false even
    // though the destroy has been asked for.
    event->ignore();
    destroyWindow();
}

} // namespace tovalin
