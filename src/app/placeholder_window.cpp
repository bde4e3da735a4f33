/*
 * Builds a fixed window in its constructor: a label, which gets no text here, and a button whose
 * click calls destroyWindow.
 */
#include "placeholder_window.h"

#include "shell/skin/picture_button.h"

#include <QLabel>

namespace tovalin {

PlaceholderWindow::PlaceholderWindow(AppContext& context, WindowKind kind, QSize size)
    : SkinWindow(context, kind, size) {
    setStyleSheet(QStringLiteral("background: #0d1a33; color: #f0c75e;"));
    auto* account = place(new QLabel(this), "accountLabel", {20, 20, 300, 30});
    account->setStyleSheet(QStringLiteral("color: #f0c75e; font-size: 18px;"));
    // Leaves 6 pixels on the right, as at the top: with a width of 400 the button spans 367 to
    // 394.
    auto* close = place(new PictureButton(this), "closeButton", {size.width() - 33, 6, 27, 27});
    close->setPictureSet(QStringLiteral(":/skin/buttons/close"));
    connect(close, &PictureButton::clicked, this, &PlaceholderWindow::destroyWindow);
}

} // namespace tovalin
