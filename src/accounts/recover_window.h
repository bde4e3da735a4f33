#pragma once

#include "shell/skin_window.h"
#include "store/board_calls.h"

class QLineEdit;

namespace tovalin {

class PictureButton;
class TransparentLabel;

// Password recovery: shows the account's security question while the account
// is typed, checks the answer and stores the new password.
class RecoverWindow : public SkinWindow, public CreationHandler {
    Q_OBJECT
public:
    explicit RecoverWindow(AppContext& context);
    ~RecoverWindow() override;

    void onCreate() override;
    void resetPassword();

    static const QString kResetDone;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void lookUp();
    void onAccountLeft();

    TransparentLabel* accountLabel = nullptr;
    TransparentLabel* questionLabel = nullptr;
    TransparentLabel* answerLabel = nullptr;
    TransparentLabel* newPasswordLabel = nullptr;
    TransparentLabel* repeatLabel = nullptr;
    QLineEdit* accountEdit = nullptr;
    QLineEdit* questionEdit = nullptr;
    QLineEdit* answerEdit = nullptr;
    QLineEdit* newPasswordEdit = nullptr;
    QLineEdit* repeatEdit = nullptr;
    PictureButton* submitButton = nullptr;
    PictureButton* closeButton = nullptr;
    // How the looked-up account's answer is proven.
    calls::SecretChallenge answerChallenge_;
    bool accountFound_ = false;
};

} // namespace tovalin
