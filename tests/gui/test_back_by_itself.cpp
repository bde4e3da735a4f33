/*
 * Opens the sign-in, board and publish windows on a test database and checks how they cope when a
 * connection, the web page, the server list or a session is lost underneath them. The fixture
 * fills the database, serves a page describing it and hands the page's address to the context, all
 * before a sign-in window is opened. Tests then break one thing, drive the widgets by object name
 * and read the outcome from three places: the recorded messages, the windows in the registry, and
 * the database through connections of their own.
 */
#include "accounts/login_window.h"
#include "base/gbk.h"
#include "board/main_window.h"
#include "board/publish_window.h"
#include "core/early_start.h"
#include "core/install_layout.h"
#include "core/settings_file.h"
#include "shell/period_timer.h"
#include "shell/skin/picture_button.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// Section of the settings file under which both the agreement and the saved server list are kept.
const QString kSection = QStringLiteral("配置");
const QString kNoServer = QStringLiteral("连接服务器失败！");

// Where the client library looks for the local server when no host is given.
// Set before the library starts (it reads the variable once), so a test can
// listen there in a local server's place.
const QString kLocalSocket =
    QDir::tempPath() + QStringLiteral("/tovalin-local-%1.sock").arg(getpid());
// Setting the variable in an initialiser runs it before main, ahead of any test. Initialisers in
// one source file run from top to bottom, so kLocalSocket already has its value here.
const bool kLocalSocketSet = qputenv("MYSQL_UNIX_PORT", kLocalSocket.toLocal8Bit());

// A null window gives a null child instead of a crash, which boardAccount needs when there is no
// board.
template <typename T> T* child(QWidget* w, const char* name) {
    return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

class BackByItselfTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A failed ASSERT in the base SetUp leaves that function alone, so without this check the
        // lines below would go on without a usable database.
        if (HasFatalFailure()) {
            return;
        }
        // Both accounts start with 100 coins, so a test that expects nothing to be charged can
        // compare with that number. The server list starts with a prompt, 请选择服务器, followed by two
        // servers.
        ASSERT_TRUE(database->run(
            "INSERT INTO zdy (zdy_fuwuqi, zdy_gonggao) VALUES ('请选择服务器,艾欧尼亚,祖安', "
            "'公告');\n"
            "INSERT INTO Jifen (fabu, xiugai, tuijian) VALUES ('50', '30', '20');\n"
            "INSERT INTO user (User_id, User_password, User_jifen, User_name, User_fuwuqi) "
            "VALUES ('alice', 'Secret1', '100', '', ''), ('bob', 'Secret2', '100', '', '')"));
        web.serve(QStringLiteral("/page.html"), bootstrapPageFor(*database));
        ctx = std::make_unique<TestContext>(database.get());
        // Has to be set before openLogin, because opening the sign-in window is what makes use of
        // the page.
        ctx->context.deployment.bootstrapUrl = web.url(QStringLiteral("/page.html"));
        writeSetting(settingsFilePath(), kSection, QStringLiteral("协议"), QStringLiteral("同意"));
    }
    // The context goes while the web server and the database it was built on still exist.
    void TearDown() override { ctx.reset(); }

    WindowRegistry& registry() { return ctx->context.registry; }
    LoginWindow* login() { return qobject_cast<LoginWindow*>(registry().find(WindowKind::Login)); }
    LoginWindow* openLogin() {
        return qobject_cast<LoginWindow*>(registry().open(WindowKind::Login));
    }
    PublishWindow* publishWindow() {
        return qobject_cast<PublishWindow*>(registry().find(WindowKind::Publish));
    }
    // Gives an empty string when there is no board, so a comparison with an account name also
    // proves that the board is open.
    QString boardAccount() {
        auto* label = child<QLabel>(registry().find(WindowKind::Main), "accountLabel");
        return label ? label->text() : QString();
    }
    // The sign-in window's form, filled and sent as the player does.
    void signIn(const QString& account, const QString& password) {
        // Clears earlier messages, so that what a test reads afterwards belongs to this attempt
        // alone.
        ctx->messages.shown.clear();
        child<QLineEdit>(login(), "accountEdit")->setText(account);
        child<QLineEdit>(login(), "passwordEdit")->setText(password);
        child<PictureButton>(login(), "loginButton")->click();
        settle();
    }
    // Ends the sign-in window's connection from the server's side.
    void killLoginConnection() {
        // The session keeps its connection object; the next use of it is what meets the closed
        // link.
        ASSERT_TRUE(database->endConnection(ctx->context.session.loginDb.get()));
    }
    QString coins(const QString& account) {
        // Reads over a fresh connection, so the answer does not depend on the application's own
        // connections, which these tests break on purpose.
        auto c = database->connect();
        auto rs = db::findRecords(c.get(), "user", "User_jifen", "User_id='" + account + "'", "");
        QString value;
        db::readField(rs.get(), 0, value);
        return value;
    }

    WebServer web;
    std::unique_ptr<TestContext> ctx;
};

} // namespace

TEST_F(BackByItselfTest, ASignInAfterTheConnectionWasKilledGoesThrough) {
    ASSERT_NE(openLogin(), nullptr);
    killLoginConnection();
    signIn("alice", "Secret1");
    EXPECT_TRUE(ctx->messages.texts().isEmpty());
    EXPECT_EQ(boardAccount(), "alice");
    // The sign-in window is hidden rather than destroyed after a success, so login() can still be
    // dereferenced here.
    EXPECT_FALSE(login()->isVisible());
}

TEST_F(BackByItselfTest, ASignInWithoutAnAnswerSaysSoAndTheNextOneGoesThrough) {
    ASSERT_NE(openLogin(), nullptr);
    // A reference into the live session: changing the port through it affects the next connection
    // that the already open window makes.
    BootstrapConfig& b = ctx->context.session.bootstrap;
    const int port = b.dbPort;
    // The database is gone: the connection ends and no new one opens.
    b.dbPort = 1;
    // Both steps are needed. The changed port stops new connections, and this ends the one that is
    // already open and could still answer.
    killLoginConnection();
    // An existing and an unknown account must get the same message. Without an answer from the
    // database nobody can say that an account does not exist.
    for (const char* account : {"alice", "nobody"}) {
        signIn(QString::fromLatin1(account), "Secret1");
        EXPECT_EQ(ctx->messages.texts(), QStringList{kNoServer}) << account;
        EXPECT_TRUE(login()->isVisible()) << account;
        EXPECT_FALSE(registry().exists(WindowKind::Main)) << account;
    }
    // Back again: the same window signs in without a restart.
    b.dbPort = port;
    signIn("nobody", "Secret1");
    // With the database back, the unknown account gets the specific answer, which shows that the
    // message above came from the lost connection and not from the name.
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("此用户不存在！")});
    signIn("alice", "Secret1");
    EXPECT_TRUE(ctx->messages.texts().isEmpty());
    EXPECT_EQ(boardAccount(), "alice");
}

TEST_F(BackByItselfTest, AnUnreachablePageConnectsNowhereAndKeepsTheSavedServerList) {
    // A local server on the socket the client library falls back to.
    QLocalServer::removeServer(kLocalSocket);
    // Stands where a connection with an empty host would end up. If the application tried to
    // connect without having read the page, the attempt would show here.
    QLocalServer local;
    ASSERT_TRUE(kLocalSocketSet);
    ASSERT_TRUE(local.listen(kLocalSocket)) << local.errorString().toStdString();
    // A connection without a host does reach it (and gives up: it never answers).
    EXPECT_FALSE(db::connect(QString(), QString(), QString(), QString(), 0, {.timeoutSeconds = 1}));
    // Proves that the trap works before the test relies on it staying empty.
    ASSERT_TRUE(local.waitForNewConnection(1000));
    // Takes the probe's own connection out of the queue, so that hasPendingConnections below can
    // report new ones only.
    delete local.nextPendingConnection();

    // Lacks 祖安, which the database's list has, so replacing the saved list with the database's one
    // would change the bytes. It is compared as GBK bytes, the form in which it is stored.
    const QByteArray saved = toGbk(QStringLiteral("请选择服务器,艾欧尼亚"));
    ctx->context.deployment.bootstrapUrl = QStringLiteral("http://127.0.0.1:1/none.html");
    // Runs once without an EarlyStart and once with one built on the same unreachable address;
    // both have to end alike.
    for (bool early : {false, true}) {
        ctx->messages.shown.clear();
        ASSERT_TRUE(
            writeSettingBytes(settingsFilePath(), kSection, QStringLiteral("服务器列表"), saved));
        // Counted anew in each round, so connections that were open beforehand do not matter.
        const int before = db::openConnectionCount();
        std::unique_ptr<EarlyStart> start;
        if (early) {
            start = std::make_unique<EarlyStart>(ctx->context.deployment.bootstrapUrl,
                                                 ctx->context.deployment.httpTimeoutSeconds);
            ctx->context.early = start.get();
        }
        openLogin();
        settle();
        // The context holds a plain pointer to an object owned here. It is cleared before the
        // owner lets go, so it never points at a destroyed object.
        ctx->context.early = nullptr;
        start.reset();
        EXPECT_EQ(ctx->messages.texts(), QStringList{kNoServer}) << early;
        // Without the page the sign-in window does not stay: the failure is told and the window is
        // gone.
        EXPECT_FALSE(registry().exists(WindowKind::Login)) << early;
        EXPECT_EQ(db::openConnectionCount(), before) << early;
        EXPECT_FALSE(local.hasPendingConnections()) << early;
        EXPECT_EQ(readSettingBytes(settingsFilePath(), kSection, QStringLiteral("服务器列表")),
                  saved)
            << early;
    }
    local.close();
}

TEST_F(BackByItselfTest, AServerListThatCannotBeReadKeepsTheSavedOne) {
    const QByteArray saved = toGbk(QStringLiteral("请选择服务器,艾欧尼亚"));
    // The database stays reachable but has no row to read the list from, unlike the previous test,
    // where nothing could be reached.
    ASSERT_TRUE(database->run("DELETE FROM zdy"));
    ASSERT_TRUE(
        writeSettingBytes(settingsFilePath(), kSection, QStringLiteral("服务器列表"), saved));
    ASSERT_NE(openLogin(), nullptr);
    EXPECT_EQ(readSettingBytes(settingsFilePath(), kSection, QStringLiteral("服务器列表")), saved);
    // In the session the list carries a comma in front of the saved text. Its two entries are the
    // prompt and one server, and the count of 1 leaves the prompt out.
    EXPECT_EQ(ctx->context.session.serverListText, QStringLiteral(",请选择服务器,艾欧尼亚"));
    EXPECT_EQ(ctx->context.session.serverCount, 1);
}

namespace {

// What happens to alice's session while her publish window is open.
struct Replacement {
    const char* name;
    const char* signsInNext; // empty: nobody
    bool submit;             // or close the window
};

// Reuses the whole fixture and adds a Replacement as parameter, so each row runs on freshly
// prepared data.
class PublishForEndedSessionTest : public BackByItselfTest,
                                   public ::testing::WithParamInterface<Replacement> {};

} // namespace

TEST_P(PublishForEndedSessionTest, PublishesNothingAndLeavesTheBoardAlone) {
    const Replacement& r = GetParam();
    ASSERT_NE(openLogin(), nullptr);
    signIn("alice", "Secret1");
    ASSERT_EQ(boardAccount(), "alice");
    child<PictureButton>(registry().find(WindowKind::Main), "publishButton")->click();
    settle();
    // Becomes null by itself when the window is deleted, so the test can tell later whether the
    // window went without touching freed memory.
    QPointer<PublishWindow> publish = publishWindow();
    ASSERT_TRUE(publish);
    // A period of 0 means that the load timer has stopped. Waiting for it keeps the sign-out below
    // from falling into the middle of loading.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return child<PeriodTimer>(publish, "loadTimer")->period() == 0; }, 10000));
    settle();
    // The board is gone while the publish window is open, so a board seen later must have been
    // opened by a new sign-in.
    ASSERT_FALSE(registry().exists(WindowKind::Main));

    // The tray's 注销, then perhaps another sign-in.
    QWidget* close = registry().find(WindowKind::CloseSettings);
    // The tray menu belongs to this window, which outlives the board here and so still offers the
    // sign-out.
    ASSERT_NE(close, nullptr);
    child<QMenu>(close, "trayMenu")->findChild<QAction*>("logoutItem")->trigger();
    settle();
    registry().destroy(WindowKind::SpokenNotice);
    ASSERT_TRUE(login()->isVisible());
    const QString next = QString::fromLatin1(r.signsInNext);
    if (!next.isEmpty()) {
        signIn(next, next == "alice" ? "Secret1" : "Secret2");
        ASSERT_EQ(boardAccount(), next);
    }

    ctx->messages.shown.clear();
    // The publish window has survived the sign-out, so it now belongs to a session that has ended.
    ASSERT_TRUE(publish);
    // The whole form is filled in, so that a refusal comes from the ended session and not from an
    // empty field.
    child<QComboBox>(publish, "serverCombo")->setCurrentText(QStringLiteral("艾欧尼亚"));
    child<QComboBox>(publish, "tierCombo")->setCurrentText(QStringLiteral("黄金1"));
    child<QComboBox>(publish, "positionCombo")->setCurrentText(QStringLiteral("中单"));
    child<QLineEdit>(publish, "roleNameEdit")->setText(QStringLiteral("新角色"));
    child<QLineEdit>(publish, "qqEdit")->setText(QStringLiteral("12345"));
    child<QPlainTextEdit>(publish, "introEdit")->setPlainText(QStringLiteral("稳定上分"));
    child<PictureButton>(publish, r.submit ? "submitButton" : "publishCloseButton")->click();
    settle();

    // Submitting is answered with one message, closing with none; in neither case is a place
    // stored.
    EXPECT_EQ(ctx->messages.texts(), r.submit ? QStringList{kNoServer} : QStringList{});
    EXPECT_FALSE(publish);
    EXPECT_EQ(database->rowCount("fuwu"), 0);
    // Both balances are checked, because a charge could hit the account that opened the window or
    // the one signed in now.
    EXPECT_EQ(coins("alice"), "100");
    EXPECT_EQ(coins("bob"), "100");
    // The board exists exactly when somebody signed in again. Closing the stale window must
    // neither bring one back nor take one away.
    EXPECT_EQ(registry().exists(WindowKind::Main), !next.isEmpty());
    EXPECT_EQ(boardAccount(), next);
    EXPECT_EQ(login()->isVisible(), next.isEmpty());
}

// Three states of the session, each with submit and close, make six tests. Signing in again as
// alice counts as a replacement too, since the new session is not the one the window was opened
// under.
INSTANTIATE_TEST_SUITE_P(Sessions, PublishForEndedSessionTest,
                         ::testing::Values(Replacement{"SignedOutSubmit", "", true},
                                           Replacement{"SignedOutClose", "", false},
                                           Replacement{"AnotherAccountSubmit", "bob", true},
                                           Replacement{"AnotherAccountClose", "bob", false},
                                           Replacement{"SameAccountAgainSubmit", "alice", true},
                                           Replacement{"SameAccountAgainClose", "alice", false}),
                         [](const auto& info) { return std::string(info.param.name); });
