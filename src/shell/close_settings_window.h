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

    void onConfirmClicked();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onShowItem();
    void onLogoutItem();
    void onExitItem();

private:
    void showBoard();

    QRadioButton* trayOption = nullptr;
    QRadioButton* logoutOption = nullptr;
    QRadioButton* exitOption = nullptr;
    PictureButton* confirmButton = nullptr;
    QMenu* trayMenu = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
};

} // namespace tovalin
