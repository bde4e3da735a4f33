#include "spoken_notice_window.h"

#include "shell/fonts.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace tovalin {

SpokenNoticeWindow::SpokenNoticeWindow(AppContext& context)
    : SkinWindow(context, WindowKind::SpokenNotice, QSize(380, 250)) {
    setWindowTitle(QStringLiteral("Tovalin"));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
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
    QTimer::singleShot(kWaitMilliseconds, this, &SpokenNoticeWindow::destroyWindow);
}

} // namespace tovalin
