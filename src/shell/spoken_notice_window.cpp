/*
 * Shows a farewell card in a screen corner while its notice is spoken, without taking the keyboard
 * from the window in use. The constructor remembers the active window and picks the corner that
 * hides least of the sign-in panel; changeEvent hands activation back if the card receives it.
 * onCreate starts the speech and the timer that closes the card.
 */
#include "spoken_notice_window.h"

#include "shell/fonts.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace tovalin {

SpokenNoticeWindow::SpokenNoticeWindow(AppContext& context)
    : SkinWindow(context, WindowKind::SpokenNotice, QSize(380, 250)) {
    setWindowTitle(QStringLiteral("Tovalin"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    // Must be read before this window is shown, while the earlier window is still the active one.
    // Null when no window of the program is active; changeEvent then does nothing.
    keyboardOwner_ = QApplication::activeWindow();
    const QRect avoid = signInPanelArea();
    const QScreen* screen = QGuiApplication::screenAt(avoid.center());
    // An empty area still has a centre, near the origin, and no screen need lie there.
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        move(cornerPlace(screen->availableGeometry(), size(), avoid));
    }
}

// Where the sign-in panel is on screen, when the LoginWindow shows it.
QRect SpokenNoticeWindow::signInPanelArea() const {
    const QWidget* login = ctx.registry.find(WindowKind::Login);
    const QWidget* panel = login && login->isVisible()
                               ? login->findChild<QWidget*>(QStringLiteral("loginPanel"))
                               : nullptr;
    // In screen coordinates, as cornerPlace compares it with places on the screen. The empty
    // result overlaps nothing, so the first corner is then taken.
    return panel ? QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()) : QRect();
}

QPoint SpokenNoticeWindow::cornerPlace(const QRect& screen, QSize size, const QRect& avoid) {
    constexpr int kMargin = 16;
    const QRect area = screen.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const int left = area.left();
    // QRect::right() is the last column inside, hence the + 1. On a 1920x1080 screen at the
    // origin, a 380x250 card gets left 16, right 1524, top 16 and bottom 814.
    const int right = area.right() + 1 - size.width();
    const int top = area.top();
    const int bottom = area.bottom() + 1 - size.height();
    const QPoint corners[] = {{left, bottom}, {left, top}, {right, bottom}, {right, top}};
    QPoint best = corners[0];
    qint64 bestCover = -1;
    for (const QPoint& corner : corners) {
        const QRect covered = QRect(corner, size).intersected(avoid);
        const qint64 cover = covered.isEmpty() ? 0 : qint64(covered.width()) * covered.height();
        // Strictly less, so a tie keeps the earlier corner. With a panel over the left half of
        // that screen, both left corners cover 380 * 250 = 95000 pixels and bottom right covers 0,
        // which gives (1524, 814).
        if (bestCover < 0 || cover < bestCover) {
            best = corner;
            bestCover = cover;
        }
    }
    return best;
}

// Some window systems activate every new window whatever it asks for; the
// window that had the keyboard then gets it back at once.
void SpokenNoticeWindow::changeEvent(QEvent* event) {
    SkinWindow::changeEvent(event);
    // The event comes on losing activation too, so isActiveWindow() picks out the gain. A hidden
    // owner is left alone.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && keyboardOwner_ &&
        keyboardOwner_->isVisible()) {
        keyboardOwner_->activateWindow();
    }
}

// A farewell card in the client's colours while the notice plays.
void SpokenNoticeWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient navy(0, 0, 0, height());
    navy.setColorAt(0, QColor(0x13, 0x27, 0x4a));
    navy.setColorAt(1, QColor(0x07, 0x10, 0x22));
    p.fillRect(rect(), navy);
    p.setPen(QPen(QColor(0xb8, 0x92, 0x3a), 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 8, 8);
    p.setPen(QPen(QColor(0x4f, 0xd8, 0xd2, 90), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(9, 9, -9, -9), 6, 6);
    QFont title(kBrushFamily);
    title.setPixelSize(30);
    p.setFont(title);
    p.setPen(QColor(0xf0, 0xc7, 0x5e));
    // Text rows sit at fixed heights for the 250-pixel card, 70 to 120 and 130 to 160; only their
    // width follows the window.
    p.drawText(QRect(0, 70, width(), 50), Qt::AlignCenter, QStringLiteral("感谢使用 Tovalin"));
    QFont line(kYaHeiFamily);
    line.setPixelSize(14);
    p.setFont(line);
    p.setPen(QColor(0x7f, 0xe3, 0xdc));
    p.drawText(QRect(0, 130, width(), 30), Qt::AlignCenter,
               QStringLiteral("期待与你在峡谷再次相遇"));
}

// The wait keeps the event loop running; the window then closes itself.
void SpokenNoticeWindow::onCreate() {
    ctx.speaker->speak(ctx.session.bootstrap.spokenNotice2);
    // The time runs from here and does not depend on when the speech ends. With this as context,
    // the timer does not fire once the window is gone.
    QTimer::singleShot(kWaitMilliseconds, this, &SpokenNoticeWindow::destroyWindow);
}

} // namespace tovalin
