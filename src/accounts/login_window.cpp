/*
 * Runs the start window from its first drawing to the hand-over to the board. The constructor only
 * builds the controls; onCreate then reads the bootstrap page, opens the connection, restores the
 * remembered form and loads the operator's texts. Database work goes through aside, whose result
 * is waited for, or startAside, which is not, and onCreate and signIn test closing() after their
 * waits because the player may have left meanwhile. signIn can use parameters that readParamsAhead
 * fetched earlier; on success signInAccepted passes the token and the connection on and hides this
 * window.
 */
#include "login_window.h"

#include "base/gbk.h"
#include "board/main_window.h"
#include "board/model/board_reads.h"
#include "core/password_protect.h"
#include "core/settings_file.h"
#include "shell/aside.h"
#include "shell/fonts.h"
#include "shell/password_mask.h"
#include "shell/skin/early_pictures.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/transparent_label.h"
#include "shell/text_validator.h"
#include "shell/version_check.h"
#include "store/board_calls.h"

#include <QLabel>
#include <QLineEdit>
#include <QUrl>

namespace tovalin {

// A tick box keeps its state as the name of its picture set, so these two paths are compared by
// boxChecked as well as shown.
const char* const LoginWindow::kCheckedPicture = ":/skin/buttons/checkChecked";
const char* const LoginWindow::kUncheckedPicture = ":/skin/buttons/checkUnchecked";
// Constant data, so entry 0 is ready when kFirstPictures below is filled during start-up.
const char* const LoginWindow::kBackgroundFrames[4] = {
    ":/skin/login/background1.png", ":/skin/login/background2.png", ":/skin/login/background3.png",
    ":/skin/login/background4.png"};

// buildControls takes the unticked picture once for each of the two boxes, hence the double entry;
// restoreRememberedForm can then take the ticked one twice.
const QStringList LoginWindow::kFirstPictures = {
    QStringLiteral(":/skin/login/window.png"), QString::fromLatin1(kBackgroundFrames[0]),
    QStringLiteral(":/skin/login/panel.png"), QStringLiteral(":/skin/login/logo.png"),
    QStringLiteral(":/skin/login/topbar.png"), QStringLiteral(":/skin/login/topicon.png"),
    QStringLiteral(":/skin/buttons/login_normal.png"),
    QStringLiteral(":/skin/buttons/register_normal.png"),
    QStringLiteral(":/skin/buttons/checkUnchecked_normal.png"),
    QStringLiteral(":/skin/buttons/checkUnchecked_normal.png"),
    QStringLiteral(":/skin/buttons/officialSite_normal.png"),
    QStringLiteral(":/skin/buttons/close_normal.png"),
    // Remembered account and agreement.
    QStringLiteral(":/skin/buttons/checkChecked_normal.png"),
    QStringLiteral(":/skin/buttons/checkChecked_normal.png")};

namespace {

const QString kSection = QStringLiteral("配置");

QLineEdit* formEdit(QWidget* parent, qsizetype maxBytes) {
    auto* edit = new QLineEdit(parent);
    edit->setFont(QFont(QStringLiteral("黑体"), 11));
    edit->setFrame(false);
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: #f3e3b5; border: none; "
                       "selection-background-color: #1f8f8f; }"));
    edit->setValidator(new GbkTextValidator(maxBytes, edit));
    return edit;
}

PictureButton* picture(QWidget* parent, const QString& path) {
    auto* button = new PictureButton(parent);
    button->setStaticPicture(skinPicture(path));
    return button;
}

} // namespace

// The width is 12 px for each GBK byte, not measured from the font. The label moves left by one
// until its right edge would pass 342, then starts again at 992, just right of the track's end at
// 988. Four bytes of text give a width of 48 and a limit of 342 - 48 = 294: from x = 295 the next
// x is 294, and from 294 it is 992. An empty text has width 0 and wraps as soon as x would fall
// below 342.
MarqueeStep marqueeStep(int x, const QString& text) {
    const int width = 12 * static_cast<int>(gbkLength(text));
    int next = x - 1;
    if (next < 342 - width) {
        next = 992;
    }
    return {next, width};
}

LoginWindow::LoginWindow(AppContext& context)
    : SkinWindow(context, WindowKind::Login, QSize(1280, 771)) {
    setWindowTitle(QStringLiteral("Tovalin"));
    setBackground(skinPicture(QStringLiteral(":/skin/login/window.png")));
    buildControls();
}

// readParamsAhead hands a pointer to paramsAhead_ to a job nobody waits for, so the members have
// to outlive that job.
LoginWindow::~LoginWindow() {
    // A read ahead may still be writing into this window's members.
    aside([] {});
    // Also reached when onCreate returned before registerWindowFonts, as after a close during the
    // start.
    unregisterWindowFonts();
}

// Among sibling widgets the one created later lies on top, so the background comes before the
// panel and the panel before the boxes and buttons placed over it. The logo likewise comes before
// the official site button that covers part of it.
void LoginWindow::buildControls() {
    frames_[0] = skinPicture(QString::fromLatin1(kBackgroundFrames[0]));
    backgroundPicture = place(new PictureButton(this), "backgroundPicture", {0, 71, 1280, 646});
    backgroundPicture->setStaticPicture(frames_[0]);
    loginPanel = place(picture(this, QStringLiteral(":/skin/login/panel.png")), "loginPanel",
                       {856, 168, 332, 472});
    // The announcement runs inside its track, between the track's end ornaments.
    announcementTrack = place(new QWidget(this), "announcementTrack", {352, 20, 636, 30});
    // Positions here count from the track's corner: window x 342 less the track's 352 gives -10.
    // The child is clipped to the track, so the first 10 px are cut off.
    announcementLabel =
        place(new QLabel(announcementTrack), "announcementLabel", {342 - 352, 3, 96, 24});
    announcementLabel->setStyleSheet(QStringLiteral("color: #f0c75e; background: transparent;"));
    announcementLabel->setFont(QFont(kYaHeiFamily, 12));
    logoPicture = place(picture(this, QStringLiteral(":/skin/login/logo.png")), "logoPicture",
                        {1, 2, 341, 69});
    topBarPicture = place(picture(this, QStringLiteral(":/skin/login/topbar.png")), "topBarPicture",
                          {1010, 23, 286, 27});
    topIconPicture = place(picture(this, QStringLiteral(":/skin/login/topicon.png")),
                           "topIconPicture", {1218, 6, 23, 27});

    accountEdit = place(formEdit(this, columnBytes::account), "accountEdit", {894, 319, 152, 24});
    passwordEdit = place(formEdit(this, columnBytes::proof), "passwordEdit", {894, 398, 152, 24});
    setAsteriskMask(passwordEdit);

    loginButton = place(new PictureButton(this), "loginButton", {923, 494, 195, 45});
    loginButton->setPictureSet(QStringLiteral(":/skin/buttons/login"));
    registerButton = place(new PictureButton(this), "registerButton", {922, 548, 198, 45});
    registerButton->setPictureSet(QStringLiteral(":/skin/buttons/register"));
    rememberBox = place(new PictureButton(this), "rememberBox", {891, 447, 18, 18});
    rememberBox->setPictureSet(QString::fromLatin1(kUncheckedPicture));
    agreementBox = place(new PictureButton(this), "agreementBox", {988, 448, 18, 18});
    agreementBox->setPictureSet(QString::fromLatin1(kUncheckedPicture));
    // Given no text here: it is an area to press beside the agreement box, connected to the same
    // slot as the box.
    agreementLink = place(new TransparentLabel(this), "agreementLink", {1024, 440, 104, 24});
    agreementLink->setCursor(Qt::PointingHandCursor);
    officialSiteButton = place(new PictureButton(this), "officialSiteButton", {33, 0, 209, 68});
    officialSiteButton->setPictureSet(QStringLiteral(":/skin/buttons/officialSite"));
    closeButton = place(new PictureButton(this), "closeButton", {1247, 6, 27, 27});
    closeButton->setPictureSet(QStringLiteral(":/skin/buttons/close"));

    const QColor noticeColour(0xd9, 0xc2, 0x84);
    serviceQqLabel = place(new TransparentLabel(this), "serviceQqLabel", {100, 720, 140, 24});
    serviceQqLabel->setText(ctx.deployment.serviceQq + QLatin1Char(' '));
    serviceQqLabel->setFont(QFont(kYaHeiFamily, 10, QFont::Bold));
    serviceQqLabel->setTextColor(QColor(0x4f, 0xd8, 0xd2));
    serviceQqLabel->setCursor(Qt::PointingHandCursor);
    serviceNoticeLabel =
        place(new TransparentLabel(this), "serviceNoticeLabel", {27, 726, 224, 39});
    serviceNoticeLabel->setText(
        QStringLiteral("唯一客服QQ：\n\n客服不会主动联系您，请勿上当受骗！"));
    serviceNoticeLabel->setFont(QFont(kYaHeiFamily, 8));
    serviceNoticeLabel->setTextColor(noticeColour);
    freeNoticeLabel = place(new TransparentLabel(this), "freeNoticeLabel", {1120, 725, 144, 39});
    freeNoticeLabel->setText(QStringLiteral("本软件为永久免费软件\n\n作者：Tovalin 开发组"));
    freeNoticeLabel->setFont(QFont(kYaHeiFamily, 8));
    freeNoticeLabel->setTextColor(noticeColour);
    // The notice label was created later and covers y 726 to 765, while the number covers y 720 to
    // 744 within the same columns. Without the raise the notice would lie over the number and
    // receive its presses.
    serviceQqLabel->raise();
    // The number reads on the same line as its caption.
    serviceQqLabel->setBaselineFrom(serviceNoticeLabel);

    // No period is set here: onCreate arms the first timer, and from then on showFrame passes the
    // turn along.
    for (int i = 0; i < 4; ++i) {
        frameTimers[i] = new PeriodTimer(QStringLiteral("frameTimer%1").arg(i + 1), this);
        connect(frameTimers[i], &PeriodTimer::fired, this, [this, i] { showFrame(i); });
    }
    marqueeTimer = new PeriodTimer(QStringLiteral("marqueeTimer"), this);
    connect(marqueeTimer, &PeriodTimer::fired, this, &LoginWindow::onMarqueeTick);
    marqueeTimer->setPeriod(50);

    connect(accountEdit, &QLineEdit::returnPressed, this, &LoginWindow::signIn);
    // Enter in the account box emits returnPressed and then editingFinished, so onAccountEdited
    // also runs after signIn has returned; the tests there and in readParamsAhead decide whether
    // anything is read.
    connect(accountEdit, &QLineEdit::editingFinished, this, &LoginWindow::onAccountEdited);
    connect(passwordEdit, &QLineEdit::returnPressed, this, &LoginWindow::signIn);
    connect(loginButton, &PictureButton::clicked, this, &LoginWindow::signIn);
    connect(registerButton, &PictureButton::clicked, this, &LoginWindow::onRegisterClicked);
    connect(rememberBox, &PictureButton::clicked, this, &LoginWindow::onRememberBoxClicked);
    connect(agreementBox, &PictureButton::clicked, this, &LoginWindow::onAgreementClicked);
    connect(agreementLink, &TransparentLabel::pressed, this, &LoginWindow::onAgreementClicked);
    connect(officialSiteButton, &PictureButton::clicked, this, &LoginWindow::onOfficialSiteClicked);
    connect(serviceQqLabel, &TransparentLabel::pressed, this, &LoginWindow::onServiceQqPressed);
    connect(closeButton, &PictureButton::clicked, this, &LoginWindow::destroyWindow);
}

// The order matters: the spoken notice comes from the bootstrap page, the texts need the
// connection, and the read ahead needs the account that restoreRememberedForm puts in the box.
void LoginWindow::onCreate() {
    Session& s = ctx.session;
    // The page (the early start may still be fetching it), then its notice.
    aside([&s, &deployment = ctx.deployment, early = ctx.early] {
        readBootstrap(s, deployment, early);
    });
    // Closed during the start: the player has left, nothing more to show.
    if (closing()) {
        return;
    }
    ctx.speaker->speak(s.bootstrap.spokenNotice1);
    registerWindowFonts(ctx.programDir);
    // The connection and the operator's texts together, off the window thread.
    db::Records texts = aside([&s, early = ctx.early] {
        // Without a connection the text read is skipped and null comes back. The test of loginDb
        // further down decides whether the start failed; null texts on a live connection still go
        // on to loadOperatorTexts.
        s.loginDb = s.openSessionDb(early);
        return s.loginDb ? textRecords(sessionLink(s, s.loginDb)) : nullptr;
    });
    if (closing()) {
        return;
    }
    if (!s.loginDb) {
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        destroyWindow();
        return;
    }
    restoreRememberedForm();
    // Starts on the remembered account at once, so its parameters may be there before the player
    // presses the button. With nothing remembered the call returns without a read.
    readParamsAhead(accountEdit->text());
    // The first frame is already on show; firing its timer draws it once more and, through
    // showFrame, arms the second.
    frameTimers[0]->setPeriod(1);
    announcementLabel->clear();
    loadOperatorTexts(std::move(texts));
    checkClientVersion(ctx, this);
}

void LoginWindow::restoreRememberedForm() {
    const QString file = ctx.settingsFile();
    accountEdit->setText(readSetting(file, kSection, QStringLiteral("账号")));
    passwordEdit->setText(recoverPassword(readSetting(file, kSection, QStringLiteral("密码"))));
    // signInAccepted saves an empty account when the box was unticked, so a saved account means it
    // was ticked.
    if (!accountEdit->text().isEmpty()) {
        rememberBox->setPictureSet(QString::fromLatin1(kCheckedPicture));
    }
    accountEdit->setCursorPosition(accountEdit->text().size());
    // Just this exact value ticks the box; any other text leaves it unticked, and signIn then
    // refuses to go on.
    const bool agreed =
        readSetting(file, kSection, QStringLiteral("协议")) == QStringLiteral("同意");
    agreementBox->setPictureSet(QString::fromLatin1(agreed ? kCheckedPicture : kUncheckedPicture));
}

// The server list takes a detour through the settings file: a fresh list is saved first, then the
// saved one is read back, so a fresh list and one kept from an earlier run are handled alike
// below.
void LoginWindow::loadOperatorTexts(db::Records texts) {
    Session& s = ctx.session;
    const QString file = ctx.settingsFile();
    s.loginRecords = std::move(texts);
    QByteArray serverList;
    // A list that could not be read keeps the one saved by an earlier run;
    // one read is written as it is, empty or not.
    if (db::readFieldBytes(s.loginRecords.get(), QByteArray("zdy_fuwuqi"), serverList)) {
        writeSettingBytes(file, kSection, QStringLiteral("服务器列表"), serverList);
    }
    QString announcement;
    // If the field cannot be read, the announcement stays empty and the label shows nothing.
    db::readField(s.loginRecords.get(), QStringLiteral("zdy_gonggao"), announcement);
    announcementLabel->setText(announcement);

    const QByteArray stored = readSettingBytes(file, kSection, QStringLiteral("服务器列表"));
    // Counts the commas of the stored list, before the leading one is added to the text. "A,B,"
    // gives serverCount 2 and serverListText ",A,B,"; an empty list gives 0 and ",".
    int commas = 0;
    for (qsizetype at = gbkFind(stored, ","); at >= 0; at = gbkFind(stored, ",", at + 1)) {
        ++commas;
    }
    s.serverCount = commas;
    s.serverListText = QStringLiteral(",") + fromGbk(stored);
}

bool LoginWindow::boxChecked(const PictureButton* box) const {
    return box->pictureSet() == QLatin1String(kCheckedPicture);
}

void LoginWindow::signIn() {
    Session& s = ctx.session;
    if (!boxChecked(agreementBox)) {
        ctx.messages->inform(this, QStringLiteral("必须已阅读并同意条款才能登陆！"));
        return;
    }
    // Copied before the wait, so the proof, the saved form and the board's label all use the same
    // values even if the boxes change meanwhile.
    const QString account = accountEdit->text();
    const QString password = passwordEdit->text();
    decodePicturesAhead(MainWindow::largePictures());
    // Marks the account as handled, so leaving its box after a failed try starts no new read.
    // signInSteps empties paramsAhead_ whatever the outcome, and a further try reads the
    // parameters itself.
    aheadAccount_ = account;
    // Off the window thread: the proof of the password takes a moment of its
    // own. A read whose connection the server ended (or that has none) is
    // made on a new one, so the first sign-in after the database came back
    // goes through.
    const calls::SignIn signedIn = aside([&s, ahead = &paramsAhead_, account, password] {
        return signInSteps(s, *ahead, account, password);
    });
    // Closed while the sign-in waited: the player has left, and the session
    // the database just made must not outlive the window.
    if (closing()) {
        if (signedIn.outcome == calls::Outcome::Done) {
            aside(
                [&s, token = signedIn.token] { calls::signOut(sessionLink(s, s.loginDb), token); });
        }
        return;
    }
    if (signedIn.outcome == calls::Outcome::Done) {
        signInAccepted(account, password, signedIn.token);
        return;
    }
    showSignInFailure(signedIn.outcome);
}

// Leaving the account box for another box of this window (the password box,
// most often) reads how to prove that account's password while the player
// types it. A window losing its place to another (the board, after a
// sign-in) reads nothing.
void LoginWindow::onAccountEdited() {
    // The second test skips the read while the window is waiting for a job, such as the one signIn
    // starts.
    if (isActiveWindow() && !waitingAside()) {
        readParamsAhead(accountEdit->text());
    }
}

void LoginWindow::readParamsAhead(const QString& account) {
    if (account.isEmpty() || account == aheadAccount_) {
        return;
    }
    // Set before the job has run, so leaving the box twice with the same account starts one read.
    // A read that fails is not repeated from here; signInSteps uses only parameters whose outcome
    // is Done and otherwise fetches its own.
    aheadAccount_ = account;
    // The account is captured by value because the job can outlast the caller's string.
    // paramsAhead_ needs no lock, since signInSteps touches it in a job on the same thread.
    startAside([&s = ctx.session, ahead = &paramsAhead_, account] {
        readSignInParamsAhead(s, *ahead, account);
    });
}

// Only the database's own answer names the account unknown or the password
// wrong; a call without one is a failed connection.
void LoginWindow::showSignInFailure(calls::Outcome outcome) {
    switch (outcome) {
    case calls::Outcome::NoAccount:
        ctx.messages->inform(this, QStringLiteral("此用户不存在！"));
        return;
    case calls::Outcome::AccountLocked:
        ctx.messages->inform(this, QStringLiteral("此用户已被冻结，请联系客服！"));
        return;
    case calls::Outcome::TooManyAttempts:
        ctx.messages->inform(this, QStringLiteral("尝试次数过多，请稍后再试！"));
        return;
    case calls::Outcome::WrongPassword:
        if (ctx.messages->confirm(this, QStringLiteral("密码错误！是否需要找回密码？"))) {
            ctx.registry.open(WindowKind::Recover);
        }
        return;
    // Failed and CallFailed both end here, as does any outcome without a case of its own.
    default:
        ctx.messages->inform(this, QStringLiteral("连接服务器失败！"));
        return;
    }
}

// The database marked the account online when it accepted the password.
void LoginWindow::signInAccepted(const QString& account, const QString& password,
                                 const QString& token) {
    // Stored before the board opens, so the token is already in the session while that window is
    // being built.
    ctx.session.accountToken = token;
    // Lets the same account be read ahead again if this window is used for another sign-in.
    aheadAccount_.clear();
    // The board goes on with this connection; the next sign-in opens one.
    if (!ctx.session.mainDb) {
        ctx.session.mainDb = std::move(ctx.session.loginDb);
    }
    if (QWidget* main = ctx.registry.open(WindowKind::Main)) {
        // Found by object name, so the text must match the name the board gives its label. If the
        // window or the label is missing, the sign-in still completes, only without the account
        // shown.
        if (auto* label = main->findChild<QLabel*>(QStringLiteral("accountLabel"))) {
            label->setText(account);
        }
    }
    const QString file = ctx.settingsFile();
    // Unticked, both values are overwritten with empty text, which also removes what an earlier
    // sign-in saved.
    const bool remember = boxChecked(rememberBox);
    writeSetting(file, kSection, QStringLiteral("账号"), remember ? account : QString());
    writeSetting(file, kSection, QStringLiteral("密码"),
                 remember ? protectPassword(password) : QString());
    // Hidden, not destroyed: the controls, timers and members stay alive behind the board.
    hide();
}

void LoginWindow::onRememberBoxClicked() {
    rememberBox->setPictureSet(
        QString::fromLatin1(boxChecked(rememberBox) ? kUncheckedPicture : kCheckedPicture));
}

// A click opens the terms instead of toggling the tick; within this class only
// restoreRememberedForm ticks the box.
void LoginWindow::onAgreementClicked() {
    ctx.registry.open(WindowKind::Agreement);
}

void LoginWindow::onRegisterClicked() {
    ctx.registry.open(WindowKind::Register);
}

void LoginWindow::onOfficialSiteClicked() {
    const QString url = ctx.session.bootstrap.officialSiteUrl;
    if (url.isEmpty()) {
        ctx.messages->inform(this, QStringLiteral("暂无官方网址，敬请期待！"));
        return;
    }
    openInBrowser(*ctx.urls, *ctx.messages, this, url);
}

void LoginWindow::onServiceQqPressed() {
    openInBrowser(*ctx.urls, *ctx.messages, this,
                  qqChatUrl(ctx.deployment.qqChatBase, ctx.deployment.serviceQq));
}

// Frame i shows, arms the next frame's timer and stops its own.
void LoginWindow::showFrame(int index) {
    // The later frames are decoded when first shown: the window's first
    // drawing needs only the first one.
    if (frames_[index].isNull()) {
        frames_[index] = skinPicture(QString::fromLatin1(kBackgroundFrames[index]));
    }
    backgroundPicture->setStaticPicture(frames_[index]);
    // The remainder closes the circle: after frame 3, (3 + 1) % 4 arms timer 0. Each frame arms
    // one timer and stops its own, so one is running between two frames.
    frameTimers[(index + 1) % 4]->setPeriod(400);
    frameTimers[index]->setPeriod(0);
}

void LoginWindow::onMarqueeTick() {
    // The steps count in window coordinates; the label lies in the track.
    const int track = announcementTrack->x();
    // With the track at 352 and the label at -10, the step starts from 342 and returns 341, and
    // the label moves to 341 - 352 = -11.
    const MarqueeStep step = marqueeStep(track + announcementLabel->x(), announcementLabel->text());
    announcementLabel->resize(step.width, announcementLabel->height());
    announcementLabel->move(step.x - track, announcementLabel->y());
}

} // namespace tovalin
