#include "spoken_notice_window.h"

#include <QTimer>

namespace tovalin {

SpokenNoticeWindow::SpokenNoticeWindow(AppContext& context)
    : SkinWindow(context, WindowKind::SpokenNotice, QSize(380, 250)) {
    setWindowTitle(QStringLiteral("Tovalin"));
    setBackground(QPixmap(QStringLiteral(":/skin/spokenNotice/window.png")));
}

// The wait keeps the event loop running; the window then closes itself.
void SpokenNoticeWindow::onCreate() {
    ctx.speaker->speak(ctx.session.bootstrap.spokenNotice2);
    QTimer::singleShot(kWaitMilliseconds, this, &SpokenNoticeWindow::destroyWindow);
}

} // namespace tovalin
