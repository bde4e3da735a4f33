/*
 * Drives the sign-in window from its start, which reads a bootstrap page and connects to the
 * database, through the form to the opening of the board. The fixture seeds accounts and serves
 * the page but opens no window, so a test can first change the page, the settings file or the
 * database. Outcomes are read from widgets found by name, from the messages, speech and addresses
 * that TestContext records, from the settings file and from the database. Answers to questions and
 * actions for a wait must be queued before the call that meets them.
 */
#include "accounts/login_window.h"
#include "base/gbk.h"
#include "core/install_layout.h"
#include "core/password_protect.h"
#include "core/settings_file.h"
#include "shell/agreement_window.h"
#include "shell/aside.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/transparent_label.h"
#include "support/secrets.h"
#include "support/tcp_proxy.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// The settings section that holds the consent, the server list and the remembered account and
// password.
const QString kSection = QStringLiteral("配置");

class LoginTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The three accounts differ in how they are stored: alice has a clear-text password, bob
        // an argon2id string, and carol a clear-text password plus a tv_lock row that freezes her
        // account.
        ASSERT_TRUE(database->run(
            "INSERT INTO zdy (zdy_fuwuqi, zdy_gonggao) VALUES ('艾欧尼亚,祖安,诺克萨斯', '公告');\n"
            "INSERT INTO user (User_id, User_password, User_jifen) VALUES "
            "('alice', 'Secret1', '10'), ('carol', 'Locked1', '0'), ('bob', '" +
            QString::fromLatin1(argon2idString(QStringLiteral("hunter2"))) +
            "', '5');\n"
            "INSERT INTO tv_lock (account, locked_at) VALUES ('carol', UTC_TIMESTAMP())"));
        // The window fetches this page while it opens, so the page and its address must be in
        // place before openLogin().
        web.serve(QStringLiteral("/page.html"), bootstrapPageFor(*database));
        ctx = std::make_unique<TestContext>(database.get());
        ctx->context.deployment.bootstrapUrl = web.url(QStringLiteral("/page.html"));
    }
    void TearDown() override { ctx.reset(); }

    // The start's waits run inside open(): tests read the restored fields right after this
    // returns. The pointer ends with the window, so it has to be fetched again after
    // closeAllWindows().
    LoginWindow* openLogin() {
        return qobject_cast<LoginWindow*>(ctx->context.registry.open(WindowKind::Login));
    }
    // Writes the consent that a starting window restores into its agreement box, so it belongs
    // before openLogin().
    void agree() { writeSetting(settingsFilePath(), kSection, "协议", QStringLiteral("同意")); }
    template <typename T> T* child(QWidget* w, const char* name) {
        return w->findChild<T*>(QString::fromLatin1(name));
    }
    // setText() does not emit editingFinished, so filling the form does not count as leaving the
    // account box.
    void fill(LoginWindow* w, const QString& account, const QString& password) {
        child<QLineEdit>(w, "accountEdit")->setText(account);
        child<QLineEdit>(w, "passwordEdit")->setText(password);
    }
    // The boxes are picture buttons, so whether one is ticked can be told only from the picture
    // set it shows.
    bool checked(QWidget* w, const char* box) {
        return child<PictureButton>(w, box)->pictureSet() ==
               QLatin1String(LoginWindow::kCheckedPicture);
    }
    // Reads over a connection of its own, so the result is what the database holds, not what the
    // window believes. The condition is passed as SQL text and callers put the quotes in. The
    // connection is declared before the record set and therefore outlives it.
    QString firstField(const QString& table, const QString& column, const QString& where) {
        auto c = database->connect();
        auto rs = db::findRecords(c.get(), table, column, where, "");
        QString value;
        db::readField(rs.get(), 0, value);
        return value;
    }
    QString column(const QString& account, const QString& column) {
        return firstField("user", column, "User_id='" + account + "'");
    }
    QString guardFailures(const QString& account) {
        return firstField("tv_guard", "failures", "account='" + account + "'");
    }
    // Polled while the board may still be loading, so a missing window or label counts as not
    // drawn.
    bool boardDrawn() {
        QWidget* main = ctx->context.registry.find(WindowKind::Main);
        auto* total = main ? child<TransparentLabel>(main, "totalLabel") : nullptr;
        return total && total->text().startsWith(QStringLiteral("一共有"));
    }
    // Empty when there is no board, so comparing it with a name checks both that the board opened
    // and for whom.
    QString mainAccount() {
        QWidget* main = ctx->context.registry.find(WindowKind::Main);
        return main ? child<QLabel>(main, "accountLabel")->text() : QString();
    }

    WebServer web;
    std::unique_ptr<TestContext> ctx;
};

} // namespace

TEST_F(LoginTest, CreationRestoresNothingFromAnEmptyDirectoryAndCopiesTheServerList) {
    LoginWindow* w = openLogin();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
    EXPECT_EQ(child<QLineEdit>(w, "accountEdit")->text(), "");
    EXPECT_FALSE(checked(w, "rememberBox"));
    EXPECT_FALSE(checked(w, "agreementBox"));
    EXPECT_EQ(child<QLabel>(w, "announcementLabel")->text(), QStringLiteral("公告"));
    // The file gets the list as read, while the session's copy below has a comma put in front.
    EXPECT_EQ(readSetting(settingsFilePath(), kSection, QStringLiteral("服务器列表")),
              QStringLiteral("艾欧尼亚,祖安,诺克萨斯"));
    EXPECT_EQ(ctx->context.session.serverListText, QStringLiteral(",艾欧尼亚,祖安,诺克萨斯"));
    // Three names give 2: the number matches the commas in the list as read, leaving out the
    // leading one.
    EXPECT_EQ(ctx->context.session.serverCount, 2);
    // The first notice is spoken during the start; the second is only kept in the session. Both
    // are GBK bytes, hence the conversion.
    EXPECT_EQ(ctx->speaker.spoken, QList<QByteArray>{toGbk(QStringLiteral("欢迎"))});
    EXPECT_EQ(ctx->context.session.bootstrap.spokenNotice2, toGbk(QStringLiteral("再见")));
}

TEST_F(LoginTest, PerUserSettingsFolderReplacesTheWorkingDirectoryWhenGiven) {
    ctx->context.settingsDir = userSettingsDir();
    const QString file = ctx->context.settingsDir + QStringLiteral("/config.ini");
    ASSERT_TRUE(writeSetting(file, kSection, QStringLiteral("协议"), QStringLiteral("同意")));
    LoginWindow* w = openLogin();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(checked(w, "agreementBox"));
    EXPECT_EQ(readSetting(file, kSection, QStringLiteral("服务器列表")),
              QStringLiteral("艾欧尼亚,祖安,诺克萨斯"));
    // Nothing may fall back to the default path once a folder is given, neither the restore nor
    // the writing of the server list.
    EXPECT_FALSE(QFile::exists(settingsFilePath()));
}

TEST_F(LoginTest, AgreementIsCheckedFirstWithoutTouchingTheDatabase) {
    LoginWindow* w = openLogin();
    ctx->context.session.loginDb.reset(); // any query would now report a missing user
    fill(w, "nobody", "x");
    // The consent was never given, and this account does not exist either. Getting the consent
    // message shows that this check comes before the account lookup.
    w->signIn();
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("必须已阅读并同意条款才能登陆！")});
}

TEST_F(LoginTest, PasswordsAreComparedExactly) {
    agree();
    // Case, a trailing space and an empty password all count as differences. The two carol rows
    // fix the order of checks: the frozen message appears only when the password is right, so
    // "locked1" gets the ordinary wrong-password message. Quotes in an account are part of its
    // name. Alice fails three times here, fewer than the ten that the next test needs for a
    // refusal.
    const struct {
        const char* account;
        const char* password;
        const char* message;
    } cases[] = {
        {"nobody", "Secret1", "此用户不存在！"},
        {"", "", "此用户不存在！"},
        {"alice", "secret1", "密码错误！是否需要找回密码？"},
        {"alice", "Secret1 ", "密码错误！是否需要找回密码？"},
        {"alice", "", "密码错误！是否需要找回密码？"},
        {"bob", "Hunter2", "密码错误！是否需要找回密码？"},
        {"alice' or '1'='1", "x", "此用户不存在！"},
        {"carol", "Locked1", "此用户已被冻结，请联系客服！"},
        {"carol", "locked1", "密码错误！是否需要找回密码？"},
    };
    LoginWindow* w = openLogin();
    for (const auto& c : cases) {
        ctx->messages.shown.clear();
        // The wrong-password message is a question that offers recovery. Declining it must leave
        // the sign-in window visible and open nothing.
        ctx->messages.answer(false);
        fill(w, QString::fromUtf8(c.account), QString::fromUtf8(c.password));
        w->signIn();
        EXPECT_EQ(ctx->messages.texts(), QStringList{QString::fromUtf8(c.message)}) << c.account;
        EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Main)) << c.account;
        EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Recover)) << c.account;
        EXPECT_TRUE(w->isVisible());
    }
}

// Ten wrong passwords for one account from one address, and the database
// refuses that pair for a while: the right password too, without the offer to
// recover it. Another account from the same address is not refused.
TEST_F(LoginTest, TooManyWrongPasswordsAreRefusedForAWhile) {
    agree();
    LoginWindow* w = openLogin();
    for (int i = 0; i < 10; ++i) {
        ctx->messages.answer(false);
        fill(w, "bob", "wrong");
        w->signIn();
    }
    // The tenth failure still gets the ordinary message; it is the eleventh attempt, with the
    // right password, that is refused.
    EXPECT_EQ(ctx->messages.texts().last(), QStringLiteral("密码错误！是否需要找回密码？"));
    ctx->messages.shown.clear();
    fill(w, "bob", "hunter2");
    w->signIn();
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("尝试次数过多，请稍后再试！")});
    // A plain notice and not a question, so no answer is queued for it.
    EXPECT_EQ(ctx->messages.shown.first().kind, "inform");
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Main));
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Recover));
    EXPECT_TRUE(w->isVisible());

    fill(w, "alice", "Secret1");
    w->signIn();
    EXPECT_EQ(mainAccount(), "alice");
}

TEST_F(LoginTest, WrongPasswordAnsweredOkOpensRecovery) {
    agree();
    LoginWindow* w = openLogin();
    fill(w, "alice", "wrong");
    // The question is asked inside signIn(), so the answer has to be queued before the call.
    ctx->messages.answer(true);
    w->signIn();
    EXPECT_TRUE(ctx->context.registry.exists(WindowKind::Recover));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Main));
}

TEST_F(LoginTest, SuccessOpensTheBoardMarksOnlineAndHidesTheSignIn) {
    agree();
    LoginWindow* w = openLogin();
    fill(w, "bob", "hunter2");
    w->signIn();
    EXPECT_EQ(mainAccount(), "bob");
    // The window is only hidden: it stays registered while the board is open.
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(ctx->context.registry.exists(WindowKind::Login));
    EXPECT_EQ(column("bob", "User_zhuangtai"), QStringLiteral("在线"));
}

TEST_F(LoginTest, EnterInEitherBoxSignsIn) {
    agree();
    for (const char* box : {"accountEdit", "passwordEdit"}) {
        LoginWindow* w = openLogin();
        fill(w, "bob", "hunter2");
        // The key goes to the box itself and signIn() is never called here, so the board can open
        // only if that box reacts to Enter.
        QTest::keyClick(child<QLineEdit>(w, box), Qt::Key_Return);
        EXPECT_EQ(mainAccount(), "bob") << box;
        ctx->closeAllWindows();
    }
}

TEST_F(LoginTest, ClearTextPasswordSignsInAndIsThenStoredHashed) {
    agree();
    LoginWindow* w = openLogin();
    fill(w, "alice", "Secret1");
    w->signIn();
    EXPECT_EQ(mainAccount(), "alice");
    const QString stored = column("alice", "User_password");
    // The sign-in replaced the clear text "Secret1" with a string in the $tv1$ form. The second
    // sign-in below then has to pass against that stored form.
    EXPECT_TRUE(stored.startsWith("$tv1$")) << stored.toStdString();
    EXPECT_TRUE(storedSecretMatches(QStringLiteral("Secret1"), stored.toLatin1()));
    ctx->closeAllWindows();
    w = openLogin();
    fill(w, "alice", "Secret1");
    w->signIn();
    EXPECT_EQ(mainAccount(), "alice");
}

TEST_F(LoginTest, RememberedFormComesBackProtected) {
    agree();
    LoginWindow* w = openLogin();
    fill(w, "bob", "hunter2");
    QTest::mouseClick(child<PictureButton>(w, "rememberBox"), Qt::LeftButton);
    ASSERT_TRUE(checked(w, "rememberBox"));
    w->signIn();
    QFile file(settingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Raw bytes are searched so that no decoding by readSetting() can hide a clear password. The
    // file is GBK, in which "hunter2" has the same bytes as in ASCII.
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains(toGbk(QStringLiteral("账号=bob"))));
    EXPECT_FALSE(bytes.contains("hunter2"));
    EXPECT_EQ(recoverPassword(readSetting(settingsFilePath(), kSection, QStringLiteral("密码"))),
              "hunter2");

    ctx->closeAllWindows();
    w = openLogin();
    auto* account = child<QLineEdit>(w, "accountEdit");
    EXPECT_EQ(account->text(), "bob");
    EXPECT_EQ(child<QLineEdit>(w, "passwordEdit")->text(), "hunter2");
    // One asterisk for each of the seven characters of "hunter2", while text() still returns the
    // password itself.
    EXPECT_EQ(child<QLineEdit>(w, "passwordEdit")->displayText(), "*******");
    // Position 3 is the end of "bob", so typing continues after the restored name.
    EXPECT_EQ(account->cursorPosition(), 3);
    EXPECT_TRUE(checked(w, "rememberBox"));

    // Remembering off writes both keys empty.
    QTest::mouseClick(child<PictureButton>(w, "rememberBox"), Qt::LeftButton);
    // The form is not filled again: this sign-in uses the account and password that were just
    // restored.
    w->signIn();
    EXPECT_EQ(readSetting(settingsFilePath(), kSection, QStringLiteral("账号")), "");
    EXPECT_EQ(readSetting(settingsFilePath(), kSection, QStringLiteral("密码")), "");
    ctx->closeAllWindows();
    w = openLogin();
    EXPECT_EQ(child<QLineEdit>(w, "accountEdit")->text(), "");
    EXPECT_FALSE(checked(w, "rememberBox"));
}

// Leaving the account box reads how to prove that account's password while
// the player types it, so the sign-in is the proof and the board's one read.
// Parameters read ahead that no longer hold cost a sign-in time, never its
// outcome, and a wrong password is still counted once.
TEST_F(LoginTest, ParamsReadAheadLeaveTheProofAloneToTheSignIn) {
    agree();
    // The relay stands between the sign-in window and the database and counts the round trips that
    // pass through it, which is why the page has to name its port.
    TcpProxy relay(database->host(), database->port());
    ASSERT_TRUE(relay.ok());
    web.serve(QStringLiteral("/relayed.html"), relayedPageFor(*database, relay.port()));
    ctx->context.deployment.bootstrapUrl = web.url(QStringLiteral("/relayed.html"));
    // The case that changes a password gets an account of its own, because bob's must still hold
    // for the case after it.
    ASSERT_TRUE(database->run("INSERT INTO user (User_id, User_password, User_jifen) VALUES "
                              "('dora', '" +
                              QString::fromLatin1(argon2idString(QStringLiteral("dorapw"))) +
                              "', '5')"));
    const QString newPassword = QString::fromLatin1(argon2idString(QStringLiteral("fresh1")));

    // What happens between the read-ahead and the sign-in.
    enum class Meanwhile { Nothing, NewPassword, ConnectionEnded };
    // Two round trips are the base, when what was read ahead still holds, and a wrong password
    // costs the same. Typing another account costs one more, and a password changed since the read
    // costs two more.
    const struct {
        const char* what;
        Meanwhile meanwhile;
        const char* account;
        const char* password;
        const char* message; // none: the board opens
        int roundTrips;      // -1: not counted
    } cases[] = {
        {"read ahead", Meanwhile::Nothing, "bob", "hunter2", nullptr, 2},
        {"wrong password", Meanwhile::Nothing, "bob", "nope", "密码错误！是否需要找回密码？", 2},
        {"another account typed", Meanwhile::Nothing, "alice", "Secret1", nullptr, 3},
        {"password changed since", Meanwhile::NewPassword, "dora", "fresh1", nullptr, 4},
        {"connection ended since", Meanwhile::ConnectionEnded, "bob", "hunter2", nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ctx->messages.shown.clear();
        ctx->messages.answer(false);
        // The failure count starts again in each case, so the wrong password must leave exactly 1.
        ASSERT_TRUE(database->run("DELETE FROM tv_guard"));
        LoginWindow* w = openLogin();
        auto* account = child<QLineEdit>(w, "accountEdit");
        // This is the account whose parameters are read ahead. In the alice case they are bob's,
        // and fill() replaces the name afterwards.
        account->setText(c.meanwhile == Meanwhile::NewPassword ? "dora" : "bob");
        emit account->editingFinished();
        // The read started by editingFinished has to be over at this point. Otherwise its trips
        // could be counted after the reset below, or the change made in the switch could come
        // before it.
        aside([] {});
        switch (c.meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::NewPassword:
            ASSERT_TRUE(database->run("UPDATE user SET User_password = '" + newPassword +
                                      "' WHERE User_id = 'dora'"));
            break;
        case Meanwhile::ConnectionEnded:
            ASSERT_TRUE(database->endConnection(ctx->context.session.loginDb.get()));
            break;
        }
        // Resetting here leaves out the start and the read-ahead, so only the sign-in and the
        // board's first read are counted.
        relay.resetRoundTrips();
        fill(w, QString::fromUtf8(c.account), QString::fromUtf8(c.password));
        w->signIn();
        if (c.message) {
            EXPECT_EQ(ctx->messages.texts(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_EQ(guardFailures("bob"), "1");
        } else {
            EXPECT_EQ(ctx->messages.texts(), QStringList());
            EXPECT_EQ(mainAccount(), QString::fromUtf8(c.account));
            // The board draws on its first refresh.
            EXPECT_TRUE(QTest::qWaitFor([&] { return boardDrawn(); }, 10000));
        }
        if (c.roundTrips >= 0) {
            EXPECT_EQ(relay.roundTrips(), c.roundTrips);
        }
        ctx->closeAllWindows();
        settle();
    }
}

TEST_F(LoginTest, AgreementAnswersAreWrittenAndShown) {
    LoginWindow* w = openLogin();
    QTest::mouseClick(child<PictureButton>(w, "agreementBox"), Qt::LeftButton);
    QWidget* agreement = ctx->context.registry.find(WindowKind::Agreement);
    ASSERT_NE(agreement, nullptr);
    EXPECT_FALSE(checked(w, "agreementBox")); // the box never toggles by itself
    EXPECT_EQ(child<QLabel>(agreement, "agreementText")->text(), AgreementWindow::kAgreementText);
    EXPECT_TRUE(AgreementWindow::kAgreementText.startsWith(QString(16, QLatin1Char(' ')) + "欢迎"));
    QTest::mouseClick(child<PictureButton>(agreement, "agreeButton"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Agreement));
    EXPECT_TRUE(checked(w, "agreementBox"));
    EXPECT_EQ(readSetting(settingsFilePath(), kSection, QStringLiteral("协议")),
              QStringLiteral("同意"));
    fill(w, "bob", "hunter2");
    w->signIn();
    EXPECT_EQ(mainAccount(), "bob");

    ctx->closeAllWindows();
    w = openLogin();
    EXPECT_TRUE(checked(w, "agreementBox"));
    // Opened through the registry this time, without a click on the box. Declining must still
    // untick it and empty the stored consent.
    ctx->context.registry.open(WindowKind::Agreement);
    agreement = ctx->context.registry.find(WindowKind::Agreement);
    QTest::mouseClick(child<PictureButton>(agreement, "declineButton"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(checked(w, "agreementBox"));
    EXPECT_EQ(readSetting(settingsFilePath(), kSection, QStringLiteral("协议")), "");
    ctx->messages.shown.clear();
    w->signIn();
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("必须已阅读并同意条款才能登陆！")});
}

TEST_F(LoginTest, OfficialSiteAndCustomerServiceLinks) {
    LoginWindow* w = openLogin();
    QTest::mouseClick(child<PictureButton>(w, "officialSiteButton"), Qt::LeftButton);
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("暂无官方网址，敬请期待！")});
    // The link is changed after the window opened and the next click follows it, so it is read
    // from the session at each click.
    ctx->context.session.bootstrap.officialSiteUrl = QStringLiteral("https://site.example/");
    QTest::mouseClick(child<PictureButton>(w, "officialSiteButton"), Qt::LeftButton);
    ctx->context.session.bootstrap.officialSiteUrl = QStringLiteral("javascript:alert(1)");
    QTest::mouseClick(child<PictureButton>(w, "officialSiteButton"), Qt::LeftButton);
    ctx->context.deployment.qqChatBase = QStringLiteral("http://wpa.qq.com");
    ctx->context.deployment.serviceQq = QStringLiteral("12345");
    QTest::mouseClick(child<QLabel>(w, "serviceQqLabel"), Qt::LeftButton);
    // Three clicks with a link or a service number set lead to two addresses: the javascript: link
    // is never handed to the browser.
    EXPECT_EQ(ctx->urls.opened,
              (QStringList{"https://site.example/",
                           "http://wpa.qq.com/msgrd?v=3&uin=12345&site=qq&menu=yes"}));
    // The number is percent-encoded: the space becomes %20 and the ampersand %26, so it cannot
    // start a parameter of its own.
    EXPECT_EQ(qqChatUrl("http://c", "1 2&x"), "http://c/msgrd?v=3&uin=1%202%26x&site=qq&menu=yes");
}

TEST_F(LoginTest, LinksWithoutASchemeAndAMissingBrowser) {
    LoginWindow* w = openLogin();
    ctx->context.session.bootstrap.officialSiteUrl = QStringLiteral("www.site.example");
    QTest::mouseClick(child<PictureButton>(w, "officialSiteButton"), Qt::LeftButton);
    EXPECT_EQ(ctx->urls.opened, QStringList{"http://www.site.example"});
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
    ctx->urls.browserStarts = false;
    QTest::mouseClick(child<PictureButton>(w, "officialSiteButton"), Qt::LeftButton);
    QTest::mouseClick(child<QLabel>(w, "serviceQqLabel"), Qt::LeftButton);
    // Attempts are recorded even when no browser starts: one success and two failures make three,
    // and each failure shows one message.
    EXPECT_EQ(ctx->urls.opened.size(), 3);
    EXPECT_EQ(ctx->messages.texts(), QStringList({QStringLiteral("无法打开浏览器！"),
                                                  QStringLiteral("无法打开浏览器！")}));
}

// After a log-out the farewell card opens while the player may already be
// typing again: the keys stay with the sign-in form, and the card keeps off it.
TEST_F(LoginTest, TheSpokenNoticeLeavesTheSignInFormAlone) {
    LoginWindow* w = openLogin();
    w->activateWindow();
    auto* password = child<QLineEdit>(w, "passwordEdit");
    password->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // Keys go to whatever widget has the focus, not to the password box by name. If the notice
    // took the focus, "cd" would land elsewhere and the text would not become "abcd".
    QTest::keyClicks(QApplication::focusWidget(), "ab");
    QWidget* notice = ctx->context.registry.open(WindowKind::SpokenNotice);
    ASSERT_NE(notice, nullptr);
    // Gives the notice time to take the activation, if it were going to, before the checks.
    QTest::qWait(100);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), w);
    EXPECT_EQ(QApplication::focusWidget(), password);
    QTest::keyClicks(QApplication::focusWidget(), "cd");
    EXPECT_EQ(password->text(), "abcd");
    EXPECT_EQ(notice->focusPolicy(), Qt::NoFocus);
    const QWidget* panel = child<QWidget>(w, "loginPanel");
    // The panel's corner is mapped to the screen because the notice is a window of its own and its
    // frame geometry is in screen coordinates.
    const QRect panelOnScreen(panel->mapToGlobal(QPoint(0, 0)), panel->size());
    EXPECT_FALSE(notice->frameGeometry().intersects(panelOnScreen));
    ctx->context.registry.destroy(WindowKind::SpokenNotice);
}

TEST_F(LoginTest, UnreachablePageEndsTheProgramAfterOneMessage) {
    ctx->context.deployment.bootstrapUrl = QStringLiteral("http://127.0.0.1:1/none.html");
    // The spy must exist before the open, since the window may already be gone when open()
    // returns.
    QSignalSpy gone(&ctx->context.registry, &WindowRegistry::allWindowsGone);
    ctx->context.registry.open(WindowKind::Login);
    settle();
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("连接服务器失败！")});
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Login));
    EXPECT_EQ(gone.count(), 1);
}

TEST_F(LoginTest, NewVersionOffersTheUpdateWindow) {
    // Declining the update keeps the sign-in window; accepting replaces it with the update window.
    // Each round needs its own spy and its own queued answer.
    for (bool ok : {false, true}) {
        web.serve(QStringLiteral("/page.html"), bootstrapPageFor(*database, kClientVersion + 1));
        QSignalSpy gone(&ctx->context.registry, &WindowRegistry::allWindowsGone);
        ctx->messages.shown.clear();
        ctx->messages.answer(ok);
        ctx->context.registry.open(WindowKind::Login);
        settle();
        EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("有新的版本！是否马上更新？")});
        EXPECT_EQ(ctx->context.registry.exists(WindowKind::Login), !ok);
        EXPECT_EQ(ctx->context.registry.exists(WindowKind::Update), ok);
        if (ok) {
            QWidget* update = ctx->context.registry.find(WindowKind::Update);
            ctx->context.session.bootstrap.updateLink1 = QStringLiteral("https://a.example/x.zip");
            QTest::mouseClick(update->findChild<QAbstractButton*>("updateLink1Button"),
                              Qt::LeftButton);
            EXPECT_EQ(ctx->urls.opened, QStringList{"https://a.example/x.zip"});
            // The change from sign-in to update window must not count as the last window leaving;
            // only closing the update window does.
            EXPECT_EQ(gone.count(), 0);
            update->close();
            settle();
            EXPECT_EQ(gone.count(), 1);
        }
        ctx->closeAllWindows();
    }
}

TEST(LoginLook, MarqueeWidthAndJump) {
    // Two Chinese characters are four bytes: 48 pixels wide.
    const QString text = QStringLiteral("公告");
    // That is 12 pixels a byte, so "ab" below is 24 wide.
    EXPECT_EQ(marqueeStep(500, text).width, 48);
    EXPECT_EQ(marqueeStep(500, text).x, 499);
    EXPECT_EQ(marqueeStep(295, text).x, 294);
    // The text jumps back to 992 once its right edge is down to 342: 294 + 48 and 318 + 24 both
    // give 342. At 295 the edge is at 343, so it still moves one pixel to 294.
    EXPECT_EQ(marqueeStep(294, text).x, 992);
    EXPECT_EQ(marqueeStep(342, QStringLiteral("ab")).x, 341);
    EXPECT_EQ(marqueeStep(318, QStringLiteral("ab")).x, 992);
}

// The window manager's close (or the taskbar's) while the sign-in waits: the
// player has left, so the session the database made goes with the window and
// no board opens.
TEST_F(LoginTest, ClosedWhileSigningInLeavesNoSessionAndNoBoard) {
    agree();
    // The window is deleted during the test, and a QPointer turns null then, which is what the
    // check after settle() relies on.
    QPointer<LoginWindow> w = openLogin();
    ASSERT_TRUE(w);
    fill(w, "bob", "hunter2");
    QSignalSpy gone(&ctx->context.registry, &WindowRegistry::allWindowsGone);
    // Queued before signIn(), so the close arrives while that call is still waiting for the
    // database.
    duringNextWait([&] { w->close(); });
    w->signIn();
    settle();
    EXPECT_FALSE(w);
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Main));
    EXPECT_TRUE(ctx->messages.shown.isEmpty()) << ctx->messages.texts().join(' ').toStdString();
    // Both are read from the database itself: no session row is left and the account is marked 下线,
    // offline.
    EXPECT_EQ(database->rowCount(QStringLiteral("tv_session")), 0);
    EXPECT_EQ(column("bob", "User_zhuangtai"), QStringLiteral("下线"));
    EXPECT_EQ(gone.count(), 1);
}

// Closed during the start's waits (the page, then the connection): nothing
// more is spoken or shown, and the program ends.
TEST_F(LoginTest, ClosedDuringTheStartEndsTheProgramQuietly) {
    for (int wait : {1, 2}) {
        QSignalSpy gone(&ctx->context.registry, &WindowRegistry::allWindowsGone);
        ctx->speaker.spoken.clear();
        // The window is looked up when the close runs, because open() has not returned by then and
        // w is not yet set.
        const auto close = [this] { ctx->context.registry.find(WindowKind::Login)->close(); };
        if (wait == 1) {
            duringNextWait(close);
        } else {
            // The action for the first wait only queues the close for the second, so the page is
            // read and the window closes during the connection.
            duringNextWait([close] { duringNextWait(close); });
        }
        QPointer<QWidget> w = ctx->context.registry.open(WindowKind::Login);
        settle();
        EXPECT_FALSE(w) << wait;
        EXPECT_TRUE(ctx->messages.shown.isEmpty()) << wait;
        // The greeting comes after the page is read and before the connection is made: closing in
        // the first wait leaves 0 spoken notices, closing in the second leaves 1.
        EXPECT_EQ(ctx->speaker.spoken.size(), wait == 1 ? 0 : 1) << wait;
        EXPECT_EQ(gone.count(), 1) << wait;
    }
}

// Enter pressed again while the first sign-in waits reaches nothing: the
// sign-in window is hidden by then, and one session is made.
TEST_F(LoginTest, ASecondEnterDuringTheSignInSignsInOnce) {
    agree();
    LoginWindow* w = openLogin();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    fill(w, "bob", "hunter2");
    auto* password = child<QLineEdit>(w, "passwordEdit");
    password->setFocus();
    // Queued before the first Enter, so the second one is sent while that sign-in waits.
    duringNextWait([&] { QTest::keyClick(password, Qt::Key_Return); });
    QTest::keyClick(password, Qt::Key_Return);
    settle();
    EXPECT_EQ(mainAccount(), "bob");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(database->rowCount(QStringLiteral("tv_session")), 1);
}

// The operator's server list is written as read, an emptied one too.
TEST_F(LoginTest, AnEmptiedServerListIsWrittenAsRead) {
    // An old value is put in the file first, so an empty result shows that the key was overwritten
    // and not merely absent.
    ASSERT_TRUE(writeSetting(settingsFilePath(), kSection, QStringLiteral("服务器列表"),
                             QStringLiteral("旧的,列表")));
    ASSERT_TRUE(database->run("UPDATE zdy SET zdy_fuwuqi = ''"));
    ASSERT_NE(openLogin(), nullptr);
    EXPECT_EQ(readSetting(settingsFilePath(), kSection, QStringLiteral("服务器列表")), QString());
    EXPECT_EQ(ctx->context.session.serverCount, 0);
    // An empty list still gets the leading comma, so the session text is a single comma and the
    // count is 0.
    EXPECT_EQ(ctx->context.session.serverListText, QStringLiteral(","));
}
