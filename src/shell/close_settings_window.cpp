/*
 * Offers the close choices and keeps the tray icon, and its lifetime is what holds the account's
 * session. The constructor lays out the options and the tray menu, and onCreate adds the icon.
 * From then on a handler either hides the window, which keeps the icon and the session, or
 * destroys it, which ends both. Confirm button and tray menu alike leave the sign-out and the
 * spoken notice to the destructor, so a new way of leaving only has to destroy the window.
 */
#include "close_settings_window.h"

#include "board/model/board_reads.h"
#include "shell/app_style.h"
#include "shell/aside.h"
#include "shell/fonts.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/picture_button.h"
#include "shell/window_place.h"
#include "store/board_calls.h"

#include <QCloseEvent>
#include <QMenu>
#include <QRadioButton>

namespace tovalin {

namespace {

QRadioButton* option(QWidget* parent, const QString& text) {
    auto* radio = new QRadioButton(text, parent);
    QFont font(kBrushFamily);
    // Pixels rather than points, so the caption does not outgrow its fixed place on a screen with
    // a higher DPI.
    font.setPixelSize(12);
    radio->setFont(font);
    // The indicator is 10px plus a 1px border on both sides, 12px across, so a radius of 6px makes
    // it a circle.
    radio->setStyleSheet(QStringLiteral(
        "QRadioButton { color: #f0c75e; background: transparent; }"
        "QRadioButton::indicator { width: 10px; height: 10px; border-radius: 6px;"
        " border: 1px solid #b8923a; background: #0b1628; }"
        "QRadioButton::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5, radius:0.5,"
        " fx:0.5, fy:0.5, stop:0 #7fe3dc, stop:0.6 #1f8f8f, stop:1 #0b1628); }"));
    return radio;
}

} // namespace

CloseSettingsWindow::CloseSettingsWindow(AppContext& context)
    : SkinWindow(context, WindowKind::CloseSettings, QSize(220, 108)) {
    setWindowTitle(QStringLiteral("等待设置"));
    placeOnScreen(this, {50, 50});
    setBackground(skinPicture(QStringLiteral(":/skin/closeSettings/shape.png")));
    trayOption =
        place(option(this, QStringLiteral("最小化置托盘")), "trayOption", {24, 23, 120, 19});
    logoutOption = place(option(this, QStringLiteral("注销")), "logoutOption", {25, 47, 112, 16});
    exitOption =
        place(option(this, QStringLiteral("完全关闭退出")), "exitOption", {25, 68, 112, 16});
    // Radio buttons under one parent exclude each other, so with this one set a choice is made
    // from the start; confirming at once goes to the tray.
    trayOption->setChecked(true);
    confirmButton = place(new PictureButton(this), "confirmButton", {124, 44, 72, 32});
    confirmButton->setPictureSet(QStringLiteral(":/skin/buttons/confirm"));
    connect(confirmButton, &PictureButton::clicked, this, &CloseSettingsWindow::onConfirmClicked);

    trayMenu = new QMenu(QStringLiteral("菜单"), this);
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    trayMenu->setStyleSheet(menuStyleSheet());
    trayMenu->addAction(QStringLiteral("显示"), this, &CloseSettingsWindow::onShowItem)
        ->setObjectName(QStringLiteral("showItem"));
    trayMenu->addAction(QStringLiteral("注销"), this, &CloseSettingsWindow::onLogoutItem)
        ->setObjectName(QStringLiteral("logoutItem"));
    trayMenu->addAction(QStringLiteral("退出"), this, &CloseSettingsWindow::onExitItem)
        ->setObjectName(QStringLiteral("exitItem"));
}

void CloseSettingsWindow::onCreate() {
    trayIcon_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/skin/icons/tray.png")), this);
    trayIcon_->setObjectName(QStringLiteral("trayIcon"));
    trayIcon_->setToolTip(QStringLiteral("Tovalin"));
    // The icon does not take ownership of the menu. Both are children of this window, and the
    // constructor has already built the menu by the time this runs.
    trayIcon_->setContextMenu(trayMenu);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &CloseSettingsWindow::onTrayActivated);
    trayIcon_->show();
    registerWindowFonts(ctx.programDir);
    setOutlineFrom(QStringLiteral(":/skin/closeSettings/shape.png"));
}

// Leaving (log-out or exit) ends the account's session and always ends with
// the second spoken notice.
CloseSettingsWindow::~CloseSettingsWindow() {
    Session& s = ctx.session;
    if (!s.accountToken.isEmpty()) {
        // The job uses the session by reference, which holds because aside returns only when the
        // job is done. The token is cleared afterwards, as the call still reads it. An empty token
        // means there is no sign-in to end.
        aside([&s] { calls::signOut(sessionLink(s, s.mainDb), s.accountToken); });
        s.accountToken.clear();
    }
    // Outside the token check, so the notice opens even when no sign-out was needed.
    ctx.registry.open(WindowKind::SpokenNotice);
}

// Brings the board back from hidden or minimized alike, and does nothing when no board exists.
void CloseSettingsWindow::showBoard() {
    if (QWidget* main = ctx.registry.find(WindowKind::Main)) {
        main->showNormal();
        main->raise();
    }
}

// Closed from outside (Alt+F4) the choices count as dismissed: they hide and
// the board comes back. Destroying them would take the tray icon and leave
// the hidden board out of reach.
void CloseSettingsWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the window itself; hiding it is all that happens.
    event->ignore();
    showBoard();
    hide();
}

void CloseSettingsWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    // Other reasons, such as the right click that opens the menu, leave the board alone. Unlike
    // the menu's show item, a click does not hide the choices if they are open.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        showBoard();
    }
}

void CloseSettingsWindow::onShowItem() {
    showBoard();
    hide();
}

void CloseSettingsWindow::onLogoutItem() {
    ctx.registry.show(WindowKind::Login);
    ctx.registry.destroy(WindowKind::Main);
    destroyWindow();
}

void CloseSettingsWindow::onExitItem() {
    ctx.registry.destroy(WindowKind::Login);
    ctx.registry.destroy(WindowKind::Main);
    ctx.registry.destroy(WindowKind::Search);
    destroyWindow();
}

void CloseSettingsWindow::onConfirmClicked() {
    if (trayOption->isChecked()) {
        // Hidden, not destroyed: the destructor would sign the account out and take the tray icon
        // along.
        hide();
        // Without a tray the board would be out of reach: keep it on the taskbar.
        if (!trayAvailable_()) {
            if (QWidget* main = ctx.registry.find(WindowKind::Main)) {
                main->showMinimized();
            }
        }
        return;
    }
    if (exitOption->isChecked()) {
        destroyWindow();
        ctx.registry.destroy(WindowKind::Main);
        ctx.registry.destroy(WindowKind::Login);
        return;
    }
    // Neither tray nor exit is checked, so this is the log-out choice, with the same steps in the
    // same order as the tray menu's log-out item.
    ctx.registry.show(WindowKind::Login);
    ctx.registry.destroy(WindowKind::Main);
    destroyWindow();
}

} // namespace tovalin
