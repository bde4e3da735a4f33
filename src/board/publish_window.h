#pragma once

#include "shell/period_timer.h"
#include "shell/skin_window.h"
#include "store/board_calls.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tovalin {

class PictureButton;
struct EntryFields;

// Where the player publishes the account's one board entry or changes it. It
// takes the board's place while open; closing it opens a new board for the
// same account. It acts for the session signed in when it opened: once that
// one ended (signed out, another account signed in), it publishes nothing and
// leaves the board alone.
class PublishWindow : public SkinWindow, public CreationHandler {
    Q_OBJECT
public:
    explicit PublishWindow(AppContext& context);
    ~PublishWindow() override;

    void onCreate() override;
    // The board that opens this window hands over its account and goes.
    // Loading waits until that board is gone: it marks the account offline as
    // it goes, and loading marks it online again.
    void setAccount(const QString& account, QWidget* replacedBoard = nullptr);
    QString account() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void load();
    void onServerChosen(int index);
    void verifyRoleName();
    void onVerifyLanded(bool reachedServer);
    void showVerifyLanding(bool reachedServer, const QString& landed, const QString& askedFor);
    QString lookupQuestion() const;
    void onTemplateClicked(int number);
    void submit();
    void showSaveOutcome(const calls::EntrySave& saved, bool modifying);
    EntryFields fields() const;

    QComboBox* serverCombo = nullptr;
    QComboBox* tierCombo = nullptr;
    QComboBox* positionCombo = nullptr;
    QLineEdit* roleNameEdit = nullptr;
    QLineEdit* qqEdit = nullptr;
    QPlainTextEdit* introEdit = nullptr;
    PictureButton* templateButtons[5] = {};
    PictureButton* submitButton = nullptr;
    PictureButton* publishCloseButton = nullptr;
    QWidget* verifyBrowser = nullptr;
    PeriodTimer* loadTimer = nullptr;

    // Window state, read by name like the board's.
    QLabel* previousRoleNameLabel = nullptr;
    QLabel* previousServerLabel = nullptr;
    QLabel* publishAccountLabel = nullptr;
    QLabel* loadedSnapshotLabel = nullptr;
    QLabel* submitSnapshotLabel = nullptr;
    QLabel* adWordFlagLabel = nullptr;

    QPointer<QWidget> replacedBoard_;
    // The server and role name the hidden browser was last sent to look up.
    QString lookupAskedFor_;
    const QString token_;
};

} // namespace tovalin
