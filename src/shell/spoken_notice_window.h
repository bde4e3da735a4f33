#pragma once

#include "shell/skin_window.h"

#include <QPointer>

namespace tovalin {

// Speaks the second notice when the player leaves, then closes itself.
// It never takes the keyboard and keeps clear of the sign-in panel, so a
// player signing in again right away is not disturbed.
class SpokenNoticeWindow : public SkinWindow, public CreationHandler {
    Q_OBJECT
public:
    explicit SpokenNoticeWindow(AppContext& context);
    void onCreate() override;

    static constexpr int kWaitMilliseconds = 5000;

    // Top left of a window of the given size in a corner of the screen area,
    // the first corner that keeps clear of `avoid` (bottom left, top left,
    // bottom right, top right), else the one that covers the least of it.
    static QPoint cornerPlace(const QRect& screen, QSize size, const QRect& avoid);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect signInPanelArea() const;

    QPointer<QWidget> keyboardOwner_;
};

} // namespace tovalin
