#pragma once

#include "shell/app_context.h"
#include "shell/window_kind.h"

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <optional>

namespace tovalin {

// Base of every window: knows its kind and the context, paints its background
// picture, and turns a close request (the window manager's too) into the
// registry's destroy, which a waiting handler outlives.
class SkinWindow : public QWidget {
    Q_OBJECT
public:
    SkinWindow(AppContext& context, WindowKind kind, QSize size, bool frameless = true);

    WindowKind kind() const { return kind_; }
    void setBackground(const QPixmap& picture);
    // The window takes the outline of a picture; white is the key colour
    // unless another one is given.
    void setOutlineFrom(const QString& picture, std::optional<QColor> key = std::nullopt);
    // The encoded bytes of a picture, as the painting operations take them.
    static QByteArray pictureBytes(const QString& picture);
    const QPixmap& background() const { return background_; }

protected:
    void destroyWindow();
    // Destroyed while a handler of this window waited: the window is only
    // waiting to be deleted, and the handler goes on no further than the
    // player should see.
    bool closing() const;
    // Sets a control's role name and place in one step.
    template <typename T> T* place(T* control, const char* role, QRect geometry) {
        control->setObjectName(QString::fromLatin1(role));
        control->setGeometry(geometry);
        return control;
    }

    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    AppContext& ctx;

private:
    WindowKind kind_;
    QPixmap background_;
};

} // namespace tovalin
