#pragma once

#include "shell/skin_window.h"

#include <QSystemTrayIcon>

class QMenu;
class QRadioButton;

namespace tovalin {

class PictureButton;

// Owns the tray icon while a player is signed in and offers the close
// choices: keep running in the tray, log out, or exit.
class CloseSettingsWindow : public SkinWindow, public CreationHandler {
    Q_OBJECT
public:
    explicit CloseSettingsWindow(AppContext& context);
    ~CloseSettingsWindow() override;

    void onCreate() override;
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    // Whether the desktop shows tray icons; without one the board is kept on
    // the taskbar instead. Replaceable for desktops that cannot be had here.
    void setTrayCheck(bool (*available)()) { trayAvailable_ = available; }

    void onConfirmClicked();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onShowItem();
    void onLogoutItem();
    void onExitItem();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showBoard();

    QRadioButton* trayOption = nullptr;
    QRadioButton* logoutOption = nullptr;
    QRadioButton* exitOption = nullptr;
    PictureButton* confirmButton = nullptr;
    QMenu* trayMenu = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    bool (*trayAvailable_)() = &QSystemTrayIcon::isSystemTrayAvailable;
};

} // namespace tovalin
