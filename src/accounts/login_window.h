#pragma once

#include "accounts/model/sign_in_steps.h"
#include "shell/period_timer.h"
#include "shell/skin_window.h"
#include "store/board_calls.h"

class QLabel;
class QLineEdit;

namespace tovalin {

class PictureButton;
class TransparentLabel;

// The start window: bootstrap, connection, remembered form and sign-in.
class LoginWindow : public SkinWindow, public CreationHandler {
    Q_OBJECT
public:
    explicit LoginWindow(AppContext& context);
    ~LoginWindow() override;

    void onCreate() override;
    void signIn();

    static const char* const kCheckedPicture;
    static const char* const kUncheckedPicture;
    static const char* const kBackgroundFrames[4];
    // Every picture of the first drawing, in the order the window takes them,
    // decoded early (the large ones are stored ready to draw).
    static const QStringList kFirstPictures;

private:
    void buildControls();
    void restoreRememberedForm();
    void loadOperatorTexts(db::Records texts);
    void onRememberBoxClicked();
    void onAgreementClicked();
    void onRegisterClicked();
    void onOfficialSiteClicked();
    void onServiceQqPressed();
    void showFrame(int index);
    void onMarqueeTick();
    bool boxChecked(const PictureButton* box) const;
    void onAccountEdited();
    void readParamsAhead(const QString& account);
    void signInAccepted(const QString& account, const QString& password, const QString& token);
    void showSignInFailure(calls::Outcome outcome);

    QLineEdit* accountEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    PictureButton* loginButton = nullptr;
    PictureButton* registerButton = nullptr;
    PictureButton* rememberBox = nullptr;
    PictureButton* agreementBox = nullptr;
    TransparentLabel* agreementLink = nullptr;
    PictureButton* officialSiteButton = nullptr;
    PictureButton* closeButton = nullptr;
    TransparentLabel* serviceQqLabel = nullptr;
    TransparentLabel* serviceNoticeLabel = nullptr;
    TransparentLabel* freeNoticeLabel = nullptr;
    QWidget* announcementTrack = nullptr;
    QLabel* announcementLabel = nullptr;
    PictureButton* backgroundPicture = nullptr;
    PictureButton* loginPanel = nullptr;
    PictureButton* logoPicture = nullptr;
    PictureButton* topBarPicture = nullptr;
    PictureButton* topIconPicture = nullptr;
    PeriodTimer* frameTimers[4] = {};
    QPixmap frames_[4]; // each decoded once, when first shown
    PeriodTimer* marqueeTimer = nullptr;
    // Written and read by jobs on the database thread only.
    SignInParamsAhead paramsAhead_;
    // The account last read ahead or signed in with.
    QString aheadAccount_;
};

// One marquee step for a label at x with the given text: the new x and width.
struct MarqueeStep {
    int x;
    int width;
};
MarqueeStep marqueeStep(int x, const QString& text);

} // namespace tovalin
