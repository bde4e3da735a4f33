/*
 * Lets a player replace a forgotten password by answering the account's security question, over a
 * database connection that belongs to this window alone. onCreate opens the connection and then
 * fills the account box, and each change of that box runs lookUp, which keeps the challenge for
 * the answer and whether the account was found. resetPassword works from those two kept values, so
 * a lookup has to succeed before a submission can reach the database. The connection sits in the
 * shared session, and the destructor gives it up.
 */
#include "recover_window.h"

#include "accounts/account_form.h"
#include "accounts/model/account_rules.h"
#include "board/model/board_reads.h"
#include "shell/aside.h"
#include "shell/fonts.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/transparent_label.h"
#include "store/board_calls.h"

#include <QFocusEvent>
#include <QLineEdit>

namespace tovalin {

namespace {

const QString kShape = QStringLiteral(":/skin/recover/shape.png");

} // namespace

const QString RecoverWindow::kResetDone = QStringLiteral("重置成功！请牢记您的新密码。");

RecoverWindow::RecoverWindow(AppContext& context)
    : SkinWindow(context, WindowKind::Recover, QSize(380, 600)) {
    setWindowTitle(QStringLiteral("找回密码"));
    setWindowIcon(QIcon(QStringLiteral(":/skin/icons/app.png")));
    setBackground(skinPicture(kShape));
    buildControls();
}

// The session holds the connection, not the window, so it would stay open after the window is gone
// unless it is dropped here.
RecoverWindow::~RecoverWindow() {
    ctx.session.recoverDb.reset();
}

void RecoverWindow::buildControls() {
    accountLabel = place(accountFormLabel(this, QStringLiteral("找回账号：")),
                         "recoverAccountLabel", {79, 173, 100, 24});
    questionLabel = place(accountFormLabel(this, QStringLiteral("密保问题：")),
                          "recoverQuestionLabel", {80, 231, 100, 24});
    answerLabel = place(accountFormLabel(this, QStringLiteral("密保答案：")), "recoverAnswerLabel",
                        {79, 284, 100, 24});
    newPasswordLabel = place(accountFormLabel(this, QStringLiteral("新密码：")),
                             "recoverNewPasswordLabel", {90, 344, 100, 24});
    repeatLabel = place(accountFormLabel(this, QStringLiteral("重复密码：")), "recoverRepeatLabel",
                        {81, 393, 100, 24});

    accountEdit = place(accountFormEdit(this, columnBytes::account), "recoverAccountEdit",
                        {152, 176, 152, 24});
    questionEdit = place(accountFormEdit(this, columnBytes::question), "recoverQuestionEdit",
                         {152, 231, 152, 24});
    answerEdit = place(accountFormEdit(this, columnBytes::proof, true), "recoverAnswerEdit",
                       {152, 285, 152, 24});
    // New passwords are masked like every other password box.
    newPasswordEdit = place(accountFormEdit(this, columnBytes::proof, true),
                            "recoverNewPasswordEdit", {152, 340, 152, 24});
    repeatEdit = place(accountFormEdit(this, columnBytes::proof, true), "recoverRepeatEdit",
                       {152, 390, 152, 24});

    // The four numbers are left, top, width and height: this button starts at 232 and is 80 wide,
    // so it ends at 312 inside the 380 wide window.
    submitButton = place(new PictureButton(this), "recoverSubmitButton", {232, 432, 80, 30});
    submitButton->setPictureSet(QStringLiteral(":/skin/buttons/recoverConfirm"));
    closeButton = place(new PictureButton(this), "closeRecoverButton", {327, 69, 17, 17});
    closeButton->setPictureSet(QStringLiteral(":/skin/buttons/closeSmall"));

    accountEdit->installEventFilter(this);
    // textChanged also fires when code sets the text, which onCreate relies on for the first
    // lookup; textEdited would miss it.
    connect(accountEdit, &QLineEdit::textChanged, this, &RecoverWindow::lookUp);
    connect(submitButton, &PictureButton::clicked, this, &RecoverWindow::resetPassword);
    connect(closeButton, &PictureButton::clicked, this, &RecoverWindow::destroyWindow);
}

void RecoverWindow::onCreate() {
    setOutlineFrom(kShape, QColor(Qt::black));
    registerWindowFonts(ctx.programDir);
    Session& s = ctx.session;
    // The connection has to exist before the account box is filled below, because filling it
    // starts a lookup that uses recoverDb.
    aside([&s] { s.recoverDb = s.openSessionDb(); });
    if (!s.recoverDb) {
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        destroyWindow();
        return;
    }
    QString account;
    // Takes over the account already typed in the login window, if that window is open. Otherwise
    // the text stays empty, setting it changes nothing, and no lookup runs.
    if (QWidget* login = ctx.registry.find(WindowKind::Login)) {
        if (auto* edit = login->findChild<QLineEdit*>(QStringLiteral("accountEdit"))) {
            account = edit->text();
        }
    }
    accountEdit->setText(account); // the lookup runs from the text change
    accountEdit->setCursorPosition(static_cast<int>(account.size()));
}

void RecoverWindow::lookUp() {
    Session& s = ctx.session;
    // The job works on this copy, and the copy also tells afterwards whether the answer is still
    // wanted. If the box goes from "ab" to "abc" while "ab" is being looked up, the result for
    // "ab" is dropped.
    const QString account = accountEdit->text();
    const calls::RecoveryQuestion found = aside(
        [&s, account] { return calls::recoveryQuestion(sessionLink(s, s.recoverDb), account); });
    // The question of an account the box no longer holds is not shown: the
    // lookup of the text it holds now shows its own.
    if (accountEdit->text() != account) {
        return;
    }
    // Challenge, flag and question are replaced together from one lookup, so they describe the
    // same account. Any outcome but Done counts as not found.
    answerChallenge_ = found.challenge;
    accountFound_ = found.outcome == calls::Outcome::Done;
    questionEdit->setText(found.question);
}

void RecoverWindow::onAccountLeft() {
    if (accountEdit->text().isEmpty()) {
        return;
    }
    // Looks the account up again and waits for the result, so that the question box is up to date
    // when it is tested for being empty.
    lookUp();
    if (questionEdit->text().isEmpty()) {
        ctx.messages->inform(this, QStringLiteral("此用户不存在"));
    }
}

// Only the player leaving the box counts; a message box taking the focus from
// the whole window does not.
bool RecoverWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == accountEdit && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            onAccountLeft();
        }
    }
    // The event is only observed here; it still goes on to the base class, whatever the reason for
    // the focus change.
    return SkinWindow::eventFilter(watched, event);
}

void RecoverWindow::resetPassword() {
    const QString account = accountEdit->text();
    const QString answer = answerEdit->text();
    const QString problem =
        recoveryFormProblem({account, answer, newPasswordEdit->text(), repeatEdit->text()});
    // An empty text means the form passed. Otherwise the text is shown as it is and the database
    // is not asked.
    if (!problem.isEmpty()) {
        ctx.messages->inform(this, problem);
        return;
    }
    // An account the lookup did not find has no answer to match.
    if (!accountFound_) {
        ctx.messages->inform(this, QStringLiteral("密保答案不正确！"));
        return;
    }
    // The database compares the answer and sets the password in one step.
    Session& s = ctx.session;
    // The job borrows the account, the answer and the challenge by reference, which works because
    // its outcome is back before this method ends. The new password is read from its box before
    // the job starts and travels as a copy.
    const calls::Outcome outcome = aside([&, newPassword = repeatEdit->text()] {
        return calls::resetPassword(sessionLink(s, s.recoverDb), account, answer, answerChallenge_,
                                    newPassword);
    });
    if (outcome == calls::Outcome::WrongAnswer) {
        ctx.messages->inform(this, QStringLiteral("密保答案不正确！"));
        return;
    }
    if (outcome == calls::Outcome::TooManyAttempts) {
        ctx.messages->inform(this, QStringLiteral("尝试次数过多，请稍后再试！"));
        return;
    }
    // Only Done reports success; the outcomes without a message of their own share the failure
    // text. The window stays open either way.
    ctx.messages->inform(this, outcome == calls::Outcome::Done ? kResetDone
                                                               : QStringLiteral("重置失败！"));
}

} // namespace tovalin
