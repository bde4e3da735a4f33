/*
 * Creates an account from a form, over a connection that onCreate opens and the destructor drops.
 * registerAccount carries a click through in a fixed order: it reads the public address and the
 * operator's switch, decides on throttling, checks the form and then leaves the name and the
 * referrer to the database. Success alone writes the marker of address and day that later clicks
 * are compared with, opens the login window and closes this one. A hidden label and questionTyped_
 * carry state from one event to the next.
 */
#include "register_window.h"

#include "accounts/account_form.h"
#include "accounts/model/account_rules.h"
#include "board/model/board_reads.h"
#include "core/clock.h"
#include "core/http.h"
#include "core/settings_file.h"
#include "shell/aside.h"
#include "shell/fonts.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/transparent_label.h"
#include "store/board_calls.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>

namespace tovalin {

namespace {

const QString kShape = QStringLiteral(":/skin/register/shape.png");

// Focus that comes and goes with the whole window (a message box opening or
// closing) is not the player moving between boxes.
bool movedByPlayer(const QFocusEvent* event) {
    // Every other reason counts as a move, so Tab, a mouse click and focus set by code all give
    // true.
    return event->reason() != Qt::ActiveWindowFocusReason &&
           event->reason() != Qt::PopupFocusReason;
}

} // namespace

// questionChosen refuses the prompt by its index 0, so new questions belong after it. The text of
// the chosen item is what registerAccount sends as the question.
const QStringList RegisterWindow::kQuestions = {
    QStringLiteral("请选择密保问题"), QStringLiteral("您妻子的名字？"),
    QStringLiteral("您父亲的名字？"), QStringLiteral("您母亲的名字"),
    QStringLiteral("您的生日？"),     QStringLiteral("您的爱好？"),
    QStringLiteral("您的居住地？")};

RegisterWindow::RegisterWindow(AppContext& context)
    : SkinWindow(context, WindowKind::Register, QSize(380, 600)) {
    setWindowTitle(QStringLiteral("注册账号"));
    setWindowIcon(QIcon(QStringLiteral(":/skin/icons/app.png")));
    setBackground(skinPicture(kShape));
    buildControls();
}

RegisterWindow::~RegisterWindow() {
    // The records were read over registerDb, so they are released before the connection.
    ctx.session.registerRecords.reset();
    ctx.session.registerDb.reset();
}

void RegisterWindow::buildControls() {
    accountLabel = place(accountFormLabel(this, QStringLiteral("注册账号：")),
                         "registerAccountLabel", {78, 168, 72, 24});
    passwordLabel = place(accountFormLabel(this, QStringLiteral("注册密码：")),
                          "registerPasswordLabel", {78, 225, 80, 24});
    repeatLabel = place(accountFormLabel(this, QStringLiteral("重复密码：")), "registerRepeatLabel",
                        {78, 273, 80, 24});
    questionLabel = place(accountFormLabel(this, QStringLiteral("密保问题：")),
                          "registerQuestionLabel", {78, 318, 72, 24});
    answerLabel = place(accountFormLabel(this, QStringLiteral("密保答案：")), "registerAnswerLabel",
                        {78, 360, 80, 24});
    referrerLabel = place(accountFormLabel(this, QStringLiteral("推荐人：")),
                          "registerReferrerLabel", {78, 399, 56, 24});
    // Holds the throttling flag; never shown.
    throttleFlagLabel =
        place(accountFormLabel(this, QStringLiteral("0")), "throttleFlagLabel", {136, 496, 48, 32});
    // The text stays 0 until registerAccount finds a matching marker, and it keeps its last value
    // between clicks.
    throttleFlagLabel->hide();

    accountEdit = place(accountFormEdit(this, columnBytes::account), "registerAccountEdit",
                        {153, 171, 152, 24});
    passwordEdit = place(accountFormEdit(this, columnBytes::proof, true), "registerPasswordEdit",
                         {153, 226, 152, 24});
    repeatEdit = place(accountFormEdit(this, columnBytes::proof, true), "registerRepeatEdit",
                       {153, 275, 152, 24});
    questionCombo = place(accountFormCombo(this, columnBytes::question), "registerQuestionCombo",
                          {153, 320, 152, 20});
    questionCombo->addItems(kQuestions);
    answerEdit =
        place(accountFormEdit(this, columnBytes::proof), "registerAnswerEdit", {153, 359, 152, 24});
    referrerEdit = place(accountFormEdit(this, columnBytes::account), "registerReferrerEdit",
                         {153, 399, 152, 24});
    // Connected before the hint is set below, so that the first hint already gets its look from
    // this handler.
    connect(referrerEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { showAsHint(referrerEdit, text == kReferrerHint); });
    referrerEdit->setText(kReferrerHint);
    referrerEdit->installEventFilter(this);

    registerButton = place(new PictureButton(this), "registerButton", {224, 432, 80, 30});
    registerButton->setPictureSet(QStringLiteral(":/skin/buttons/registerConfirm"));
    closeButton = place(new PictureButton(this), "closeRegisterButton", {323, 61, 17, 17});
    closeButton->setPictureSet(QStringLiteral(":/skin/buttons/closeSmall"));

    // textEdited reports typing only, and activated reports only a choice by the player. Together
    // they tell whether the text in the box is the player's own or an item of the list.
    connect(questionCombo->lineEdit(), &QLineEdit::textEdited, this,
            [this] { questionTyped_ = true; });
    connect(questionCombo, &QComboBox::activated, this, [this] { questionTyped_ = false; });
    connect(registerButton, &PictureButton::clicked, this, &RegisterWindow::registerAccount);
    connect(closeButton, &PictureButton::clicked, this, &RegisterWindow::destroyWindow);
}

void RegisterWindow::onCreate() {
    setOutlineFrom(kShape, QColor(Qt::black));
    registerWindowFonts(ctx.programDir);
    Session& s = ctx.session;
    aside([&s] { s.registerDb = s.openSessionDb(); });
    if (!s.registerDb) {
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        destroyWindow();
        return;
    }
    // Setting the index from code does not emit activated, so the typed flag has to be cleared by
    // hand.
    questionCombo->setCurrentIndex(0);
    questionTyped_ = false;
}

bool RegisterWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == referrerEdit) {
        // When a message box closes, focus returns for a window reason, so a referrer typed before
        // it is not wiped here.
        if (event->type() == QEvent::FocusIn && movedByPlayer(static_cast<QFocusEvent*>(event))) {
            referrerEdit->clear();
        } else if (event->type() == QEvent::FocusOut && referrerEdit->text().isEmpty()) {
            // The hint returns after any loss of focus, but only into an empty box, and the text
            // change gives it the hint look again.
            referrerEdit->setText(kReferrerHint);
        }
    }
    return SkinWindow::eventFilter(watched, event);
}

// A box cleared after choosing or typing holds no question at all.
bool RegisterWindow::questionChosen() const {
    // Blanks alone count as empty.
    if (questionCombo->currentText().trimmed().isEmpty()) {
        return false;
    }
    // Typing does not move the index by itself, so the flag has to speak for typed text. Typing
    // "abc" over the prompt gives true with the index still at 0, choosing item 3 gives true
    // through the index, and an untouched prompt gives false.
    return questionTyped_ || questionCombo->currentIndex() != 0;
}

void RegisterWindow::registerAccount() {
    Session& s = ctx.session;
    // The page is read on every click, whether or not throttling is on; the
    // operator's switch at the same time.
    const DeploymentSettings& deployment = ctx.deployment;
    QString address;
    // The job fills address through the reference while its return value becomes the records; both
    // are ready once aside returns. The page request is given the configured timeout, since the
    // click waits for it.
    s.registerRecords = aside([&s, &deployment, &address] {
        address =
            publicAddressFromPage(httpGet(deployment.ipEchoUrl, deployment.httpTimeoutSeconds));
        return pointRecords(sessionLink(s, s.registerDb));
    });
    // Address and day joined form one text, so a new address or a new day is enough to make the
    // stored marker differ.
    const QString marker = address + todayText(*ctx.clock);

    QString throttleSwitch;
    db::readField(s.registerRecords.get(), QStringLiteral("kg"), throttleSwitch);

    const QString markerFile = ctx.deployment.registrationMarkerPath;
    // Only this exact text turns the check on; with any other value, an empty one included, the
    // label is left as it is.
    if (throttleSwitch == QStringLiteral("开")) {
        const bool registeredToday = readSetting(markerFile, kMarkerSection, kMarkerKey) == marker;
        throttleFlagLabel->setText(registeredToday ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // Throttling is decided before the form is checked, so a throttled player gets this message
    // even with empty boxes.
    if (throttleFlagLabel->text() == QStringLiteral("1")) {
        ctx.messages->inform(this, QStringLiteral("已开启防频繁注册系统，请勿频繁注册！"));
        return;
    }

    const QString problem =
        registrationFormProblem({accountEdit->text(), passwordEdit->text(), repeatEdit->text(),
                                 questionChosen(), answerEdit->text()});
    if (!problem.isEmpty()) {
        ctx.messages->inform(this, problem);
        return;
    }
    // The hint is ordinary text in the box, so the text cannot simply be sent on. When no referrer
    // is given, an empty one goes to the database.
    const bool withReferrer = referrerGiven(referrerEdit->text());
    // The database checks the name, then the referrer, and pays the bonus.
    const calls::Registration registration{accountEdit->text(), passwordEdit->text(),
                                           questionCombo->currentText(), answerEdit->text(),
                                           withReferrer ? referrerEdit->text() : QString()};
    const calls::Outcome outcome = aside([&s, &registration] {
        return calls::registerAccount(sessionLink(s, s.registerDb), registration);
    });
    if (outcome == calls::Outcome::AccountTaken) {
        ctx.messages->inform(this, QStringLiteral("此用户名已被注册！"));
        return;
    }
    // The database keeps its own count of registrations by address and day.
    if (outcome == calls::Outcome::TooManyAttempts) {
        ctx.messages->inform(this, QStringLiteral("已开启防频繁注册系统，请勿频繁注册！"));
        return;
    }
    if (outcome == calls::Outcome::NoReferrer) {
        ctx.messages->inform(this, QStringLiteral("推荐人不存在！"));
        // This is the one refusal that changes the form: the unknown name gives way to the hint,
        // while the other boxes keep what was typed.
        referrerEdit->setText(kReferrerHint);
        return;
    }
    // Catches every remaining outcome, so the lines below run for Done alone.
    if (outcome != calls::Outcome::Done) {
        ctx.messages->inform(this, QStringLiteral("注册失败！"));
        return;
    }
    ctx.messages->inform(this, QStringLiteral("注册成功！"));
    // Written only after success, so failed attempts do not count. It is written with the switch
    // off too, so a switch turned on later the same day still finds it.
    writeSetting(markerFile, kMarkerSection, kMarkerKey, marker, FileSharing::everyUser);
    ctx.registry.open(WindowKind::Login);
    // Comes last, so that nothing of this window is used after it is told to go.
    destroyWindow();
}

} // namespace tovalin
