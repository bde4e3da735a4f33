/*
 * Checks the window that asks what closing the board should mean, and the tray icon and menu that
 * belong to it. The fixture opens the sign-in window, hides it and opens the board, which brings
 * the close settings window along. Tests then choose through the tray menu or through the radio
 * buttons and confirm button, and look at which windows are left, what was spoken and how the
 * account is marked in the database. Signing out or leaving destroys the close settings window, so
 * a pointer to it holds only until then.
 */
#include "core/clock.h"
#include "shell/close_settings_window.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace {

class CloseSettingsTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // One of today's recommended places, so both lists have a row.
        ASSERT_TRUE(database->run(
            QStringLiteral(
                "INSERT INTO user (User_id, User_zhuangtai) VALUES ('alice', '在线');\n"
                "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan, tuijian) VALUES "
                "('祖安','黄金1','中单','1111','甲','介绍甲','%1')")
                .arg(dayText(QDate::currentDate()))));
        // Comes after the inserts and before the board opens, so that the new place is included.
        ASSERT_TRUE(database->recountBoard());
        ctx = std::make_unique<TestContext>(database.get());
        web.serve("/page.html", bootstrapPageFor(*database));
        ctx->context.deployment.bootstrapUrl = web.url("/page.html");
        // Opened first, because the board depends on what this window reads from the page into the
        // session. It is then hidden, as after a sign-in.
        registry().open(WindowKind::Login);
        // Set once the page has been read, so this text is the one that stands when the sign-out
        // speaks it.
        ctx->context.session.bootstrap.spokenNotice2 = QByteArray("bye");
        registry().hide(WindowKind::Login);
        QWidget* main = registry().open(WindowKind::Main);
        ctx->context.session.accountToken = database->sessionFor(QStringLiteral("alice"));
        main->findChild<QLabel*>("accountLabel")->setText("alice");
        settle();
        // Nobody opens this window here: it exists as a result of opening the board.
        close = qobject_cast<CloseSettingsWindow*>(registry().find(WindowKind::CloseSettings));
        ASSERT_NE(close, nullptr);
    }
    void TearDown() override { ctx.reset(); }
    WindowRegistry& registry() { return ctx->context.registry; }
    // A window that does not exist counts as not visible, so use exists() where that difference
    // matters.
    bool visible(WindowKind kind) {
        QWidget* w = registry().find(kind);
        return w && w->isVisible();
    }
    // Triggers the action directly, so the menu need not be on screen.
    void trigger(const char* item) {
        close->findChild<QMenu*>("trayMenu")->findChild<QAction*>(item)->trigger();
        settle();
    }
    void confirmWith(const char* option) {
        close->findChild<QRadioButton*>(option)->setChecked(true);
        close->findChild<PictureButton*>("confirmButton")->click();
        settle();
    }
    // Reads the online mark over its own connection; the application's may be gone after a
    // sign-out.
    QString state() {
        auto c = database->connect();
        auto rs = db::findRecords(c.get(), "user", "User_zhuangtai", "User_id='alice'", "");
        QString value;
        db::readField(rs.get(), 0, value);
        return value;
    }

    WebServer web;
    std::unique_ptr<TestContext> ctx;
    // Not owned here. After a test has made the window go, the pointer has to be looked up again.
    CloseSettingsWindow* close = nullptr;
};

} // namespace

TEST_F(CloseSettingsTest, CreatedHiddenWithTheTrayIconAndTrayChosen) {
    // The window is created hidden along with the board, since the tray icon is needed before
    // anyone asks to close.
    EXPECT_FALSE(close->isVisible());
    EXPECT_EQ(close->windowTitle(), QStringLiteral("等待设置"));
    EXPECT_EQ(close->size(), QSize(220, 108));
    ASSERT_NE(close->trayIcon(), nullptr);
    EXPECT_EQ(close->trayIcon()->toolTip(), "Tovalin");
    EXPECT_TRUE(close->findChild<QRadioButton*>("trayOption")->isChecked());
    // The board's close button shows the choices and hides the board.
    registry().find(WindowKind::Main)->findChild<PictureButton*>("closeButton")->click();
    EXPECT_TRUE(close->isVisible());
    EXPECT_FALSE(visible(WindowKind::Main));
}

TEST_F(CloseSettingsTest, TrayChoiceHidesAndAClickBringsTheBoardBack) {
    registry().find(WindowKind::Main)->findChild<PictureButton*>("closeButton")->click();
    confirmWith("trayOption");
    EXPECT_FALSE(close->isVisible());
    // The tray choice hides the board but keeps it alive, so the click below shows the same board
    // again.
    EXPECT_TRUE(registry().exists(WindowKind::Main));
    // Calls the handler directly, because a test cannot count on a real click on the system tray.
    close->onTrayActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(visible(WindowKind::Main));
    EXPECT_FALSE(close->isVisible());
}

TEST_F(CloseSettingsTest, ShowItemShowsTheBoardAndHidesTheChoices) {
    registry().find(WindowKind::Main)->findChild<PictureButton*>("closeButton")->click();
    close->onTrayActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(close->isVisible()); // a tray click leaves the choices as they are
    trigger("showItem");
    EXPECT_TRUE(visible(WindowKind::Main));
    EXPECT_FALSE(close->isVisible());
}

TEST_F(CloseSettingsTest, LogOutByEitherPathReturnsToSignIn) {
    // The menu item and the confirmed choice must have the same effect. The first round destroys
    // the board and the choices, so the end of the loop builds them again.
    for (const char* path : {"menu", "confirm"}) {
        if (QByteArray(path) == "menu") {
            trigger("logoutItem");
        } else {
            confirmWith("logoutOption");
        }
        EXPECT_TRUE(visible(WindowKind::Login)) << path;
        EXPECT_FALSE(registry().exists(WindowKind::Main)) << path;
        EXPECT_FALSE(registry().exists(WindowKind::CloseSettings)) << path;
        EXPECT_TRUE(registry().exists(WindowKind::SpokenNotice)) << path;
        // The sign-out has reached the database: the account was stored as 在线 and now reads 下线.
        EXPECT_EQ(state(), QStringLiteral("下线"));
        EXPECT_EQ(ctx->speaker.spoken.last(), QByteArray("bye"));
        // Sign in again for the second path.
        registry().destroy(WindowKind::SpokenNotice);
        // The notice was removed first so that the second round cannot pass on the first one's
        // window. The board comes back with a new session token, as the sign-out has ended the old
        // one.
        QWidget* main = registry().open(WindowKind::Main);
        ctx->context.session.accountToken = database->sessionFor(QStringLiteral("alice"));
        main->findChild<QLabel*>("accountLabel")->setText("alice");
        settle();
        close = qobject_cast<CloseSettingsWindow*>(registry().find(WindowKind::CloseSettings));
        ASSERT_NE(close, nullptr);
    }
}

TEST_F(CloseSettingsTest, ExitLeavesOnlyTheSpokenNoticeThenEnds) {
    registry().open(WindowKind::Search);
    // Has to listen before the exit is triggered, or the signal could be missed.
    QSignalSpy gone(&registry(), &WindowRegistry::allWindowsGone);
    trigger("exitItem");
    for (WindowKind kind :
         {WindowKind::Login, WindowKind::Main, WindowKind::Search, WindowKind::CloseSettings}) {
        EXPECT_FALSE(registry().exists(kind));
    }
    EXPECT_TRUE(registry().exists(WindowKind::SpokenNotice));
    EXPECT_EQ(registry().liveWindows(), 1);
    // The notice closes itself after a while, and with the last window gone the registry sends the
    // signal. Eight seconds are the upper limit of the wait.
    ASSERT_TRUE(gone.wait(8000));
}

TEST_F(CloseSettingsTest, ExitChoiceKeepsAnOpenSearchWindow) {
    registry().open(WindowKind::Search);
    // Unlike the tray's exit item in the test before, the exit choice leaves an open search window
    // alone.
    confirmWith("exitOption");
    EXPECT_FALSE(registry().exists(WindowKind::Main));
    EXPECT_FALSE(registry().exists(WindowKind::Login));
    EXPECT_FALSE(registry().exists(WindowKind::CloseSettings));
    EXPECT_TRUE(registry().exists(WindowKind::Search));
}

namespace {

// A tray item to leave by, and the list whose row opens the details.
struct LeaveCase {
    const char* item;
    const char* list;
};

class LeaveWhileDetailsOpenTest : public CloseSettingsTest,
                                  public ::testing::WithParamInterface<LeaveCase> {};

} // namespace

// The board waits inside its click handler while the details are open; the
// tray can still end the board, and the handler must come back to a live one.
TEST_P(LeaveWhileDetailsOpenTest, BoardGoesOnlyAfterItsHandlerReturns) {
    const LeaveCase c = GetParam();
    QWidget* main = registry().find(WindowKind::Main);
    auto* list = main->findChild<ReportList*>(c.list);
    ASSERT_GT(list->rowCount(), 0);
    bool left = false;
    // The mouse click below does not return while the details are open, so the rest has to run
    // from inside their event loop. A timer of 0 set beforehand fires there. Captures by reference
    // hold because the click returns after this has run.
    QTimer::singleShot(0, [&] {
        QWidget* detail = registry().find(WindowKind::Detail);
        // A failure here leaves just the lambda. The flag then stays false, and the check after
        // the click ends the test.
        ASSERT_NE(detail, nullptr);
        EXPECT_TRUE(detail->isVisible());
        close->findChild<QMenu*>("trayMenu")->findChild<QAction*>(c.item)->trigger();
        left = true;
    });
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    // Item views take mouse input through their viewport, and the row's rectangle is given in the
    // viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(left);
    settle();
    EXPECT_FALSE(registry().exists(WindowKind::Detail));
    EXPECT_FALSE(registry().exists(WindowKind::Main));
    EXPECT_FALSE(registry().exists(WindowKind::CloseSettings));
    EXPECT_TRUE(registry().exists(WindowKind::SpokenNotice));
    EXPECT_EQ(visible(WindowKind::Login), QByteArray(c.item) == "logoutItem");
    // After a sign-out the sign-in window and the spoken notice are left, which makes 2; after an
    // exit only the notice, which makes 1.
    EXPECT_EQ(registry().liveWindows(), QByteArray(c.item) == "logoutItem" ? 2 : 1);
    EXPECT_EQ(state(), QStringLiteral("下线"));
}

// Both tray items with both lists make four tests, named like logoutItem_boardList.
INSTANTIATE_TEST_SUITE_P(TrayItems, LeaveWhileDetailsOpenTest,
                         ::testing::Values(LeaveCase{"logoutItem", "boardList"},
                                           LeaveCase{"logoutItem", "recommendList"},
                                           LeaveCase{"exitItem", "boardList"},
                                           LeaveCase{"exitItem", "recommendList"}),
                         [](const auto& info) {
                             return std::string(info.param.item) + "_" + info.param.list;
                         });
