/*
 * Runs a table of ways in which a window can end, each with and without a system tray, and
 * compares what is left on screen. The fixture brings up a signed-in board; a table row then acts
 * on it through the fixture's helpers, for instance by cutting off the database, ending the
 * session or using the tray while a handler is waiting. One shared test body checks the visible
 * windows, the messages, and the sign-in form where it is expected. A new way out needs just a new
 * row.
 */
#include "board/main_window.h"
#include "board/publish_window.h"
#include "shell/aside.h"
#include "shell/close_settings_window.h"
#include "shell/skin/picture_button.h"
#include "store/board_calls.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

// Whatever ends a window, the player is left a visible window or a tray icon.

namespace {

const QString kNoServer = QStringLiteral("连接服务器失败！");

// The order matters: visibleKinds reports in this order and the lists are compared position by
// position. A table row must therefore name Login before SpokenNotice.
const WindowKind kWatched[] = {WindowKind::Login,   WindowKind::Main,   WindowKind::CloseSettings,
                               WindowKind::Publish, WindowKind::Search, WindowKind::SpokenNotice};

// Plain functions, so that their addresses can stand in for the check for a system tray. Both
// cases can then run on a machine with or without one.
bool withTray() {
    return true;
}
bool withoutTray() {
    return false;
}

// Named ahead because the table's actions take the fixture by reference, while the fixture itself
// is defined further down.
class DeadEndTest;

struct PathCase {
    const char* name;
    std::function<void(DeadEndTest&)> act;
    QList<WindowKind> visible;       // with a tray
    // An empty list means the same windows as with a tray. A row therefore cannot say that nothing
    // is visible without one, which would be a dead end anyway.
    QList<WindowKind> visibleNoTray; // without one, when it differs
    QStringList messages;
};

// The parameter is a position in kPaths and whether there is a tray. The members are public
// because the table's lambdas call them from outside the class.
class DeadEndTest : public DbTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {
public:
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(
            database->run("INSERT INTO user (User_id, User_zhuangtai, User_jifen) VALUES "
                          "('alice', '在线', '120');\n"
                          "INSERT INTO Jifen (fabu, xiugai) VALUES ('10', '5');\n"
                          "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES "
                          "('祖安','黄金1','中单','1111','甲','介绍甲')"));
        ASSERT_TRUE(database->recountBoard());
        ctx = std::make_unique<TestContext>(database.get());
        web.serve("/page.html", bootstrapPageFor(*database));
        ctx->context.deployment.bootstrapUrl = web.url("/page.html");
        registry().open(WindowKind::Login);
        // Typed before the window is hidden, so the test can check at the end that the form kept
        // it.
        accountBox()->setText(QStringLiteral("alice"));
        registry().hide(WindowKind::Login);
        QWidget* main = registry().open(WindowKind::Main);
        ctx->context.session.accountToken = database->sessionFor(QStringLiteral("alice"));
        main->findChild<QLabel*>("accountLabel")->setText("alice");
        settle();
        auto* close = closeSettings();
        ASSERT_NE(close, nullptr);
        // Set before the path acts, since the outcome of the tray choice depends on it.
        close->setTrayCheck(tray() ? &withTray : &withoutTray);
        // Nothing may have been said so far, because the test compares the whole list of messages
        // with the row's.
        ASSERT_TRUE(ctx->messages.shown.isEmpty());
    }
    void TearDown() override { ctx.reset(); }

    QLineEdit* accountBox() {
        return registry().find(WindowKind::Login)->findChild<QLineEdit*>("accountEdit");
    }
    bool tray() const { return std::get<1>(GetParam()); }
    WindowRegistry& registry() { return ctx->context.registry; }
    MainWindow* board() { return qobject_cast<MainWindow*>(registry().find(WindowKind::Main)); }
    CloseSettingsWindow* closeSettings() {
        return qobject_cast<CloseSettingsWindow*>(registry().find(WindowKind::CloseSettings));
    }
    // Turns away new connections by pointing the session at a port that does not answer. The real
    // server keeps running, so the helpers below can still query it. A connection already open is
    // not affected, hence endBoardConnection.
    void stopDatabase() {
        ctx->context.session.bootstrap.dbHost = QStringLiteral("127.0.0.1");
        ctx->context.session.bootstrap.dbPort = 1;
    }
    // The board keeps its connection between refreshes: the server ends it.
    void endBoardConnection() {
        ASSERT_TRUE(database->endConnection(ctx->context.session.mainDb.get()));
    }
    // Ends the session in the database alone. The board still holds its token and finds out with
    // its next call.
    void endSession() {
        auto c = database->connect();
        calls::signOut(c.get(), ctx->context.session.accountToken);
    }
    void clickBoard(const char* button) {
        board()->findChild<PictureButton*>(button)->click();
        settle();
    }
    void trayItem(const char* item) {
        closeSettings()->findChild<QMenu*>("trayMenu")->findChild<QAction*>(item)->trigger();
        settle();
    }
    void confirmChoice(const char* option) {
        // Goes through the board's close button first, since that is what brings up the choices.
        clickBoard("closeButton");
        closeSettings()->findChild<QRadioButton*>(option)->setChecked(true);
        closeSettings()->findChild<PictureButton*>("confirmButton")->click();
        settle();
    }
    int sessions() const { return database->rowCount(QStringLiteral("tv_session")); }
    // The sign-out and the online mark of the windows that went.
    void settleAll() {
        settle();
        settle();
    }
    void waitFor(const std::function<bool()>& done) {
        // A timeout ends just this helper and not the path that called it; the test body looks for
        // the failure afterwards.
        ASSERT_TRUE(QTest::qWaitFor(done, 10000));
        settle();
    }
    void closeByWindowManager(WindowKind kind) {
        QWidget* w = registry().find(kind);
        ASSERT_NE(w, nullptr);
        // QWidget::close sends the same close event as a click on the frame's close button, so the
        // window's own handling decides what happens.
        w->close();
        settle();
    }
    QList<WindowKind> visibleKinds() {
        QList<WindowKind> out;
        for (WindowKind kind : kWatched) {
            QWidget* w = registry().find(kind);
            // Windows that are hidden and windows that do not exist are both left out.
            if (w && w->isVisible()) {
                out << kind;
            }
        }
        return out;
    }
    bool trayIconShown() {
        CloseSettingsWindow* close = closeSettings();
        // Asks step by step, because the window that holds the icon may be gone after a sign-out.
        return tray() && close && close->trayIcon() && close->trayIcon()->isVisible();
    }
    QString state() {
        auto c = database->connect();
        auto rs = db::findRecords(c.get(), "user", "User_zhuangtai", "User_id='alice'", "");
        QString value;
        db::readField(rs.get(), 0, value);
        return value;
    }

    WebServer web;
    std::unique_ptr<TestContext> ctx;
};

const PathCase kPaths[] = {
    {"refreshFailure",
     [](DeadEndTest& t) {
         // The order is safe to rely on here: new connections are blocked first, then the open one
         // is ended, so the refresh has no way left to the database.
         t.stopDatabase();
         t.endBoardConnection();
         t.board()->refresh();
         t.waitFor([&] { return !t.registry().exists(WindowKind::Main); });
     },
     {WindowKind::Login, WindowKind::SpokenNotice},
     {},
     {kNoServer}},
    {"refreshWithAnEndedSession",
     [](DeadEndTest& t) {
         // The database can be reached, but the session is over. The player gets the same message
         // and ends at the sign-in window, just as in the row above.
         t.endSession();
         t.board()->refresh();
         t.waitFor([&] { return !t.registry().exists(WindowKind::Main); });
         EXPECT_EQ(t.state(), QStringLiteral("下线"));
     },
     {WindowKind::Login, WindowKind::SpokenNotice},
     {},
     {kNoServer}},
    {"publishButtonFailure",
     [](DeadEndTest& t) {
         // Here the ended session is met by the publish button, and the board stays up after the
         // message.
         t.endSession();
         t.clickBoard("publishButton");
     },
     {WindowKind::Main},
     {},
     {kNoServer}},
    {"publishWindowLoadFailure",
     [](DeadEndTest& t) {
         // The database goes away as the publish window opens: neither its
         // load nor the board that comes back reaches it.
         t.registry().setFactory(WindowKind::Publish, [&t] {
             // Runs while the publish window is being created. By then the button has done its own
             // work on a live database, so the failure falls into the window's loading.
             t.stopDatabase();
             t.endBoardConnection();
             return new PublishWindow(t.ctx->context);
         });
         t.clickBoard("publishButton");
         // The sign-in window has been there since SetUp, hidden, so what is awaited is its return
         // to the screen. Two messages are expected, one for the load and one for the board.
         t.waitFor([&] { return t.registry().find(WindowKind::Login)->isVisible(); });
     },
     {WindowKind::Login, WindowKind::SpokenNotice},
     {},
     {kNoServer, kNoServer}},
    {"closeBoard",
     [](DeadEndTest& t) { t.closeByWindowManager(WindowKind::Main); },
     {WindowKind::Main},
     {},
     {}},
    {"closeChoices",
     [](DeadEndTest& t) {
         t.clickBoard("closeButton");
         t.closeByWindowManager(WindowKind::CloseSettings);
         // Closed this way, the window is hidden but kept, because the tray icon and its menu hang
         // on it.
         EXPECT_TRUE(t.registry().exists(WindowKind::CloseSettings));
     },
     {WindowKind::Main},
     {},
     {}},
    {"closeSearch",
     [](DeadEndTest& t) {
         t.clickBoard("searchButton");
         t.closeByWindowManager(WindowKind::Search);
     },
     {WindowKind::Main},
     {},
     {}},
    {"closePublish",
     [](DeadEndTest& t) {
         t.clickBoard("publishButton");
         ASSERT_TRUE(t.registry().exists(WindowKind::Publish));
         t.closeByWindowManager(WindowKind::Publish);
         // The board was given up when the publish window opened, so this waits for a new one.
         t.waitFor([&] { return t.board() != nullptr; });
     },
     {WindowKind::Main},
     {},
     {}},
    {"trayChoice",
     [](DeadEndTest& t) { t.confirmChoice("trayOption"); },
     {},
     {WindowKind::Main},
     {}},
    {"logOut",
     [](DeadEndTest& t) { t.trayItem("logoutItem"); },
     {WindowKind::Login, WindowKind::SpokenNotice},
     {},
     {}},
    {"logOutChoice",
     [](DeadEndTest& t) { t.confirmChoice("logoutOption"); },
     {WindowKind::Login, WindowKind::SpokenNotice},
     {},
     {}},
    // The program ends once the notice has been spoken.
    {"exit", [](DeadEndTest& t) { t.trayItem("exitItem"); }, {WindowKind::SpokenNotice}, {}, {}},
    // The tray's items while a board handler waits for the database: the
    // handler comes back to its board, which goes only afterwards.
    {"logOutDuringARefresh",
     [](DeadEndTest& t) {
         // Turns null when the board is deleted, which shows after settling that the board did go
         // in the end.
         QPointer<MainWindow> board = t.board();
         // Arranged before the refresh, so that the sign-out strikes while the refresh is waiting
         // for the database.
         duringNextWait([&t] { t.trayItem("logoutItem"); });
         board->refresh();
         t.settleAll();
         EXPECT_FALSE(board);
         EXPECT_EQ(t.state(), QStringLiteral("下线"));
         // The session row is gone, so the sign-out was completed although it began in the middle
         // of another call.
         EXPECT_EQ(t.sessions(), 0);
     },
     {WindowKind::Login, WindowKind::SpokenNotice},
     {},
     {}},
    {"exitDuringAPageTurn",
     [](DeadEndTest& t) {
         // The same with leaving the program during a page turn, where only the spoken notice may
         // stay visible.
         duringNextWait([&t] { t.trayItem("exitItem"); });
         t.clickBoard("nextPageButton");
         t.settleAll();
         EXPECT_EQ(t.sessions(), 0);
     },
     {WindowKind::SpokenNotice},
     {},
     {}},
    {"logOutDuringThePublishButton",
     [](DeadEndTest& t) {
         duringNextWait([&t] { t.trayItem("logoutItem"); });
         t.clickBoard("publishButton");
         t.settleAll();
         // The button's handler goes on after the sign-out and must not open a publish window for
         // a session that has ended.
         EXPECT_FALSE(t.registry().exists(WindowKind::Publish));
     },
     {WindowKind::Login, WindowKind::SpokenNotice},
     {},
     {}},
};

} // namespace

TEST_P(DeadEndTest, PlayerIsLeftAWayOn) {
    const PathCase& c = kPaths[std::get<0>(GetParam())];
    c.act(*this);
    // Assertions inside the path's helpers return from the helper only, so the test has to stop
    // here itself.
    if (HasFatalFailure()) {
        return;
    }
    // The tray choice is the row where the two lists differ: with a tray nothing stays visible,
    // without one the board does.
    const QList<WindowKind> expected =
        !tray() && !c.visibleNoTray.isEmpty() ? c.visibleNoTray : c.visible;
    EXPECT_EQ(visibleKinds(), expected);
    // The rule behind the whole table, checked apart from the row's own list: if no window is
    // visible, the tray icon has to be.
    EXPECT_TRUE(!visibleKinds().isEmpty() || trayIconShown());
    EXPECT_EQ(ctx->messages.texts(), c.messages);
    // A sign-in form left on screen keeps what was typed.
    if (expected.contains(WindowKind::Login)) {
        EXPECT_EQ(accountBox()->text(), QStringLiteral("alice"));
        // Back at the sign-in form nobody is signed in any more, so neither the token nor the
        // window with the tray icon may remain.
        EXPECT_TRUE(ctx->context.session.accountToken.isEmpty());
        EXPECT_FALSE(registry().exists(WindowKind::CloseSettings));
    }
}

// Range leaves out its upper end, so the positions run from 0 to the last row. With 15 rows and
// two tray settings that makes 30 tests.
INSTANTIATE_TEST_SUITE_P(Paths, DeadEndTest,
                         ::testing::Combine(::testing::Range(0, int(std::size(kPaths))),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             // The name is looked up by position, which gives names such as
                             // logOut_withTray. Row names must be unique and made of letters,
                             // digits or underscores.
                             return std::string(kPaths[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "_withTray" : "_withoutTray");
                         });
