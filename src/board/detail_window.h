#pragma once

#include "shell/skin_window.h"

class QLineEdit;
class QTextEdit;

namespace tovalin {

class PictureButton;

// One board entry in full, in read-only fields over the window's picture,
// with its record on the lookup site and a QQ chat with its owner.
class DetailWindow : public SkinWindow, public CreationHandler {
    Q_OBJECT
public:
    explicit DetailWindow(AppContext& context);

    void onCreate() override;

private:
    void fillFromBoardList(QWidget* main);
    void fillFromRecommended(QWidget* main);
    void onViewRecordClicked();
    void onContactQqClicked();

    QLineEdit* detailServerEdit = nullptr;
    QLineEdit* detailTierEdit = nullptr;
    QLineEdit* detailPositionEdit = nullptr;
    QLineEdit* detailQqEdit = nullptr;
    QLineEdit* detailRoleNameEdit = nullptr;
    QTextEdit* detailIntroEdit = nullptr;
    PictureButton* viewRecordButton = nullptr;
    PictureButton* contactQqButton = nullptr;
    PictureButton* detailCloseButton = nullptr;
};

} // namespace tovalin
