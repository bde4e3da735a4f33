/*
 * Drives the real main window against a test database and compares what it shows, and what it
 * leaves in the session, with rows the tests wrote themselves. The fixture seeds tips, adverts and
 * one account, then builds a context whose registry opens windows and whose message boxes and
 * browser calls are recorded. A typical test adds entries, opens the board, lets the event loop
 * settle so that the first refresh runs, then clicks buttons by object name. Rows must be in place
 * before the settle, because the board reads them there.
 */
#include "board/main_window.h"
#include "core/clock.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "shell/skin/transparent_label.h"
#include "support/test_context.h"

#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// Both days are fixed once at program start, in the text form that the tuijian column stores, so a
// test can date an entry by plain string.
const QString kToday = dayText(QDate::currentDate());
const QString kYesterday = dayText(QDate::currentDate().addDays(-1));

// Gives each test a fresh context over a seeded database, with helpers that reach widgets by
// object name. The helpers look the board up in the registry, so they work only while a board is
// open.
class MainWindowTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the lines below would go on to use a database that may not be there.
        if (HasFatalFailure()) {
            return;
        }
        // The seed is what later checks count on: three tips, three adverts whose second address
        // is not a web address, and alice with 120 coins.
        ASSERT_TRUE(database->run(
            "INSERT INTO zdy (zdy_fuwuqi, ts_1, ts_2, ts_3) VALUES ('艾欧尼亚', '提示一', "
            "'提示二', "
            "'提示三');\n"
            "INSERT INTO advert (advert_name, advert_url) VALUES ('攻略', 'https://a.example/1'), "
            "('出装', 'javascript:alert(1)'), ('赛事', 'https://a.example/3');\n"
            "INSERT INTO user (User_id, User_password, User_jifen) VALUES ('alice', 'x', '120')"));
        ctx = std::make_unique<TestContext>(database.get());
    }
    // The context was built on a raw pointer to the database, so it is dropped while the database
    // still exists.
    void TearDown() override { ctx.reset(); }

    // Adds the half-open range from..to, so addEntries(0, 3) writes 角色0, 角色1 and 角色2. An empty
    // range returns early because an INSERT without value rows is not valid SQL. Leaving out the
    // day stores an empty tuijian, an entry that was never recommended.
    void addEntries(int from, int to, const QString& day = QString()) {
        if (from >= to) {
            return;
        }
        QString sql =
            "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan, tuijian) VALUES ";
        for (int i = from; i < to; ++i) {
            // The number goes into both the qq and the weixin column, which lets a test recognise
            // a row by either. The comma is put before each row but the first.
            sql += QStringLiteral("%1('祖安','黄金1','中单','%2','角色%2','介绍','%3')")
                       .arg(i == from ? "" : ",")
                       .arg(i)
                       .arg(day);
        }
        ASSERT_TRUE(database->run(sql));
        ASSERT_TRUE(database->recountBoard());
    }
    // Writes the same name and server into the new entry and into the account's row, which is how
    // the board knows the entry as the player's own. A second call with another name points the
    // account at the newer entry.
    void publishFor(const QString& account, const QString& name, const QString& day) {
        ASSERT_TRUE(database->run(
            QStringLiteral(
                "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan, tuijian) "
                "VALUES ('艾欧尼亚','钻石2','打野','123456','%1','介绍','%2');\n"
                "UPDATE user SET User_name='%1', User_fuwuqi='艾欧尼亚' WHERE User_id='%3'")
                .arg(name, day, account)));
        ASSERT_TRUE(database->recountBoard());
    }
    // Opening the window does not read yet; the first refresh runs inside settle. The session
    // token therefore has to be set between the two, or the board would read without a logged-in
    // account. When that refresh fails the board is destroyed, so the returned pointer must not be
    // used after a failed connection.
    MainWindow* openBoard(const QString& account = QStringLiteral("alice")) {
        auto* w = qobject_cast<MainWindow*>(ctx->context.registry.open(WindowKind::Main));
        ctx->context.session.accountToken = database->sessionFor(account);
        w->findChild<QLabel*>(QStringLiteral("accountLabel"))->setText(account);
        settle();
        return w;
    }
    // findChild gives null for a wrong name or a wrong type, and the callers dereference the
    // result directly, so a renamed widget shows up as a crash of the test.
    template <typename T> T* child(const char* name) {
        return ctx->context.registry.find(WindowKind::Main)
            ->findChild<T*>(QString::fromLatin1(name));
    }
    QString text(const char* label) { return child<QLabel>(label)->text(); }
    bool enabled(const char* button) { return child<PictureButton>(button)->isEnabled(); }
    // Column 5 is the weixin value, counted from 0 in the order id, fuwuqi, fenduan, weizhi, qq,
    // weixin, geyan. It holds the 角色 names that addEntries wrote, so comparing this list checks
    // both which rows are shown and their order.
    QStringList boardNames() {
        QStringList names;
        auto* list = child<ReportList>("boardList");
        for (int r = 0; r < list->rowCount(); ++r) {
            names << list->cellText(r, 5);
        }
        return names;
    }
    void click(const char* button) { child<PictureButton>(button)->click(); }
    // The window row of a label's first painted pixel: where its text begins.
    int inkTop(const char* label) {
        auto* l = child<QLabel>(label);
        QImage drawn(l->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        // Passing DrawChildren alone leaves out the window background flag. The image stays
        // transparent where the label paints nothing, so an alpha above 0 means ink.
        l->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        // Scans row by row from the top, so the first hit is the highest painted row. Adding the
        // label's own y puts it in the parent's coordinates, which makes labels with the same
        // parent comparable.
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (qAlpha(drawn.pixel(x, y)) > 0) {
                    return l->y() + y;
                }
            }
        }
        // A label that painted nothing has no top.
        return -1;
    }
    // The server ends the board's connection, as at a KILL or a restart.
    void killBoardConnection() {
        // The session keeps its handle to the dead connection, so the board learns of the loss
        // only when it next uses it.
        ASSERT_TRUE(database->endConnection(ctx->context.session.mainDb.get()));
    }

    std::unique_ptr<TestContext> ctx;
};

// Expected names from high down to low, both included, in the board's newest-first order. names(8,
// 0) is nine names, a full page; names(6, 0) is the seven left on the third page of 25.
QStringList names(int high, int low) {
    QStringList out;
    for (int i = high; i >= low; --i) {
        out << QStringLiteral("角色%1").arg(i);
    }
    return out;
}

} // namespace

// Pages hold nine rows, so the page count is the entries divided by nine, rounded up: 25 gives 3.
// The cursor is the position, counted from the oldest row as 0, of the next row to show: with 25
// rows the first page shows 24 to 16 and leaves 15. It is -1 when nothing older remains.
TEST_F(MainWindowTest, RefreshShowsTheNewestPage) {
    const struct {
        int entries;
        QStringList rows;
        const char* page;
        int pageCount;
        int cursor;
        bool paging;
    } cases[] = {
        {0, {}, "一共有0页，当前第0页", 0, -1, false},
        {9, names(8, 0), "1/1", 1, -1, true},
        {10, names(9, 1), "1/2", 2, 0, true},
        {25, names(24, 16), "1/3", 3, 15, true},
    };
    // The table is kept between cases and only grows, so each round inserts just the difference: 0
    // to 9, then 9 to 10, then 10 to 25.
    int added = 0;
    for (const auto& c : cases) {
        addEntries(added, c.entries);
        added = c.entries;
        openBoard();
        EXPECT_EQ(boardNames(), c.rows) << c.entries;
        EXPECT_EQ(text("totalLabel"), QStringLiteral("一共有%1条数据！").arg(c.entries));
        EXPECT_EQ(text("pageLabel"), QString::fromUtf8(c.page));
        EXPECT_EQ(text("modeLabel"), "0");
        EXPECT_EQ(text("rowCountLabel"), QString::number(c.entries));
        EXPECT_EQ(ctx->context.session.boardPageCount, c.pageCount);
        // The session says page 1 even on an empty board, although the label then reads page 0.
        EXPECT_EQ(ctx->context.session.boardPage, 1);
        EXPECT_EQ(ctx->context.session.boardRowCursor, c.cursor) << c.entries;
        EXPECT_EQ(enabled("firstPageButton"), c.paging);
        // With nine entries there is one page, yet the next button starts enabled. It is switched
        // off when a click finds no further page, as the edge case test checks.
        EXPECT_EQ(enabled("nextPageButton"), c.paging);
        EXPECT_EQ(enabled("lastPageButton"), c.paging);
        EXPECT_FALSE(enabled("prevPageButton"));
        // Closing the board makes the next openBoard build a new one that reads the grown table.
        ctx->closeAllWindows();
    }
}

// Follows the account panel from no entry to an entry never recommended, one recommended yesterday
// and one recommended today. Only the last has the recommend button disabled, since an entry
// already in the bar today cannot be placed there again.
TEST_F(MainWindowTest, OwnEntryCoinsAndRecommendedBar) {
    // Dated today, these three entries fill the recommended bar. They belong to no account, so
    // alice still counts as having published nothing.
    addEntries(0, 3, kToday);
    // Without an entry: the not-published text, publish pictures, no recommending.
    openBoard();
    EXPECT_EQ(text("ownStatusLabel"),
              QStringLiteral("您未发布任何一条\r\n\r\n信息，快点击发布\r\n\r\n吧！"));
    // All five lines stay inside the account panel, clear of its frame.
    auto* status = child<TransparentLabel>("ownStatusLabel");
    const QRect panel = child<QWidget>("accountPanel")->geometry();
    // The text height is checked apart from the label's box because drawn text can be taller than
    // the label that holds it.
    EXPECT_LE(status->y() + status->textHeight(), panel.bottom() - 8);
    EXPECT_LE(status->geometry().bottom(), panel.bottom() - 8);
    EXPECT_EQ(child<PictureButton>("publishButton")->pictureSet(), ":/skin/buttons/publish");
    EXPECT_TRUE(enabled("publishButton"));
    EXPECT_FALSE(enabled("recommendButton"));
    EXPECT_EQ(text("coinsLabel"), QStringLiteral("您拥有排位币：120币"));
    auto* recommended = child<ReportList>("recommendList");
    ASSERT_EQ(recommended->rowCount(), 3);
    // The bar has its own column order: name in 1, server in 2, and the qq number, here 0, in 3.
    EXPECT_EQ(recommended->cellText(0, 1), QStringLiteral("角色0"));
    EXPECT_EQ(recommended->cellText(0, 2), QStringLiteral("祖安"));
    EXPECT_EQ(recommended->cellText(0, 3), QStringLiteral("0"));
    // The session keeps as many records as the bar has rows.
    EXPECT_EQ(db::recordCount(ctx->context.session.recommendedRecords.get()), 3);
    ctx->closeAllWindows();

    const struct {
        QString day;
        bool recommendEnabled;
    } cases[] = {{QString(), true}, {kYesterday, true}, {kToday, false}};
    int n = 0;
    for (const auto& c : cases) {
        // A new name each round ties the account to the entry just added, so the earlier rounds'
        // rows no longer decide what the panel shows.
        const QString name = QStringLiteral("我的角色%1").arg(n++);
        publishFor("alice", name, c.day);
        openBoard();
        EXPECT_EQ(text("ownStatusLabel"), QStringLiteral("您已发布："));
        EXPECT_EQ(text("ownServerLabel"), QStringLiteral("服务器：艾欧尼亚"));
        EXPECT_EQ(text("ownTierLabel"), QStringLiteral("分段：钻石2"));
        EXPECT_EQ(text("ownPositionLabel"), QStringLiteral("擅长位置：打野"));
        EXPECT_EQ(text("ownRoleLabel"), QStringLiteral("角色名字：") + name);
        // The entry's two columns read as two lines.
        EXPECT_NEAR(inkTop("ownServerLabel"), inkTop("ownPositionLabel"), 1);
        EXPECT_NEAR(inkTop("ownTierLabel"), inkTop("ownRoleLabel"), 1);
        EXPECT_EQ(child<PictureButton>("publishButton")->pictureSet(), ":/skin/buttons/modify");
        EXPECT_EQ(enabled("recommendButton"), c.recommendEnabled) << c.day.toStdString();
        ctx->closeAllWindows();
    }
}

// Walks 25 rows as pages of nine, nine and seven in both directions. The cursor follows the oldest
// row on show: -1 after the last page, and 6 after stepping back to the page that shows 15 to 7.
TEST_F(MainWindowTest, PagingThroughTheWholeBoard) {
    addEntries(0, 25);
    openBoard();
    click("lastPageButton");
    EXPECT_EQ(boardNames(), names(6, 0));
    EXPECT_EQ(text("pageLabel"), "3/3");
    EXPECT_EQ(ctx->context.session.boardRowCursor, -1);
    EXPECT_TRUE(enabled("prevPageButton"));
    EXPECT_FALSE(enabled("nextPageButton"));
    click("prevPageButton");
    EXPECT_EQ(boardNames(), names(15, 7));
    EXPECT_EQ(ctx->context.session.boardRowCursor, 6);
    EXPECT_TRUE(enabled("nextPageButton"));
    click("prevPageButton");
    EXPECT_EQ(boardNames(), names(24, 16));
    EXPECT_FALSE(enabled("prevPageButton"));
    click("nextPageButton");
    click("nextPageButton");
    EXPECT_EQ(boardNames(), names(6, 0));
    click("firstPageButton");
    EXPECT_EQ(boardNames(), names(24, 16));
    EXPECT_EQ(text("pageLabel"), "1/3");

    // Rows added since the refresh move every page down; the count stays.
    addEntries(25, 29);
    // There are now 29 rows but still three known pages. Page 2 skips the nine newest, 28 to 20,
    // and starts at 19.
    click("nextPageButton");
    EXPECT_EQ(boardNames(), names(19, 11));
    click("lastPageButton");
    // The last page skips two pages, 28 to 11, and shows whatever is left. That is eleven rows
    // here, more than a normal page, so the oldest entries stay reachable although the page count
    // is out of date.
    EXPECT_EQ(boardNames(), names(10, 0));
    EXPECT_EQ(text("pageLabel"), "3/3");
}

// Covers row counts at the edge of a page: 27 rows fill three pages exactly, so the last one must
// be full and not empty, then nine rows make one page and four rows less than one.
TEST_F(MainWindowTest, PagingEdgeCases) {
    addEntries(0, 27);
    openBoard();
    click("lastPageButton");
    EXPECT_EQ(boardNames(), names(8, 0));
    ctx->closeAllWindows();

    // Ids start at 1 while the names start at 0, so keeping ids up to 9 keeps 角色0 to 角色8.
    ASSERT_TRUE(database->run("DELETE FROM fuwu WHERE id > 9"));
    ASSERT_TRUE(database->recountBoard());
    openBoard();
    // With a single page, both buttons must leave the same rows and label in place and end with
    // next disabled.
    for (const char* button : {"nextPageButton", "lastPageButton"}) {
        click(button);
        EXPECT_EQ(boardNames(), names(8, 0)) << button;
        EXPECT_EQ(text("pageLabel"), "1/1");
        EXPECT_FALSE(enabled("nextPageButton"));
    }
    ctx->closeAllWindows();

    ASSERT_TRUE(database->run("DELETE FROM fuwu WHERE id > 4"));
    ASSERT_TRUE(database->recountBoard());
    openBoard();
    // Going to the first page keeps the next button enabled even when four rows are the whole
    // board.
    click("firstPageButton");
    EXPECT_EQ(boardNames(), names(3, 0));
    EXPECT_TRUE(enabled("nextPageButton"));
}

// Paging must read the stored result when a search mode is set. The test puts that state together
// by hand: records in the session, mode 4 in the label, and a page count and page to match.
TEST_F(MainWindowTest, PagingFollowsAStoredSearchResult) {
    addEntries(0, 12);
    openBoard();
    Session& s = ctx->context.session;
    auto c = database->connect();
    // Ids up to 11 are 角色0 to 角色10, in ascending order. Eleven rows make two pages: 10 to 2, then
    // 1 and 0.
    s.boardByServer = db::findRecords(c.get(), "fuwu", "id,fuwuqi,fenduan,weizhi,qq,weixin,geyan",
                                      "id <= 11", "id ASC");
    child<QLabel>("modeLabel")->setText("4");
    s.boardPageCount = 2;
    s.boardPage = 1;
    // With the table emptied, any name shown afterwards can only come from the stored result.
    ASSERT_TRUE(database->run("DELETE FROM fuwu"));
    ASSERT_TRUE(database->recountBoard());
    click("lastPageButton");
    EXPECT_EQ(boardNames(), names(1, 0));
    click("firstPageButton");
    EXPECT_EQ(boardNames(), names(10, 2));
}

TEST_F(MainWindowTest, NoticeIsShownStyledUntilRead) {
    ASSERT_TRUE(database->run("UPDATE user SET User_tishi='维护通知' WHERE User_id='alice'"));
    ctx->messages.answer(false); // 忽略
    MainWindow* w = openBoard();
    ASSERT_EQ(ctx->messages.shown.size(), 1);
    // This is a reference into the recorded list, so it is read before a further refresh adds
    // another box.
    const auto& shown = ctx->messages.shown[0];
    EXPECT_EQ(shown.kind, "styled");
    EXPECT_EQ(shown.text, QStringLiteral("维护通知"));
    EXPECT_EQ(shown.title, QStringLiteral("服务器信息："));
    EXPECT_EQ(shown.settings.okCaption, QStringLiteral("已读"));
    EXPECT_EQ(shown.settings.cancelCaption, QStringLiteral("忽略"));
    EXPECT_EQ(shown.settings.fontFamily, QStringLiteral("方正兰亭超细黑简体"));
    EXPECT_EQ(shown.settings.pointSize, 10);
    EXPECT_TRUE(shown.settings.bold);
    // Ignored: it comes back at the next refresh; read: never again.
    ctx->messages.answer(true);
    // The box comes back because the first answer was to ignore it. This time it is answered as
    // read, so the refresh after this one must add none.
    w->refresh();
    EXPECT_EQ(ctx->messages.shown.size(), 2);
    w->refresh();
    EXPECT_EQ(ctx->messages.shown.size(), 2);
}

// Before its first read the board says it is reading, not a count with no number.
TEST_F(MainWindowTest, UntilTheFirstReadTheCountSaysItIsReading) {
    addEntries(0, 3);
    // Opened directly through the registry because openBoard would settle and so finish the first
    // read before the label could be checked.
    ctx->context.registry.open(WindowKind::Main);
    EXPECT_EQ(text("totalLabel"), QStringLiteral("正在读取…"));
    EXPECT_TRUE(boardNames().isEmpty());
    ctx->context.session.accountToken = database->sessionFor(QStringLiteral("alice"));
    settle();
    EXPECT_EQ(text("totalLabel"), QStringLiteral("一共有3条数据！"));
}

TEST_F(MainWindowTest, ARefreshRequestedDuringARefreshIsDropped) {
    ASSERT_TRUE(database->run("UPDATE user SET User_tishi='维护通知' WHERE User_id='alice'"));
    MainWindow* w = nullptr;
    // Starts at -1 so that a callback that never ran cannot pass for one that saw a single box.
    int nestedBoxes = -1;
    // The notice box is open inside the refresh when the player asks again.
    ctx->messages.answer(false);
    ctx->messages.whileOpen = [&] {
        // openBoard has not returned yet when this runs, so the window is looked up in the
        // registry. The pointer is kept for the checks after the refresh.
        w = qobject_cast<MainWindow*>(ctx->context.registry.find(WindowKind::Main));
        w->refresh();
        nestedBoxes = int(ctx->messages.shown.size());
    };
    ctx->messages.answer(true);
    openBoard();
    EXPECT_EQ(nestedBoxes, 1); // nothing ran nested
    settle();
    // The notice was ignored, so any refresh that really ran would show it again. A count of one
    // therefore proves that the nested request was neither run nor saved for later.
    EXPECT_EQ(ctx->messages.shown.size(), 1); // nor afterwards
    EXPECT_FALSE(w->findChild<PeriodTimer*>("refreshTimer")->isRunning());
    // The outer refresh still went on to the adverts after the box closed.
    EXPECT_EQ(child<ReportList>("adList")->rowCount(), 3);
    // The next request is a new one and runs.
    w->refresh();
    EXPECT_EQ(ctx->messages.shown.size(), 2);
}

TEST_F(MainWindowTest, RefreshesNeitherDuplicateRowsNorHoldConnections) {
    addEntries(0, 5, kToday);
    MainWindow* w = openBoard();
    // Taken after the first refresh, so the limit below measures what the 30 further refreshes
    // leave behind. A single connection kept by each would exceed it many times over.
    const int connections = database->databaseConnections();
    for (int i = 0; i < 30; ++i) {
        w->refresh();
    }
    EXPECT_EQ(child<ReportList>("boardList")->rowCount(), 5);
    EXPECT_EQ(child<ReportList>("recommendList")->rowCount(), 5);
    EXPECT_EQ(child<ReportList>("adList")->rowCount(), 3);
    EXPECT_LE(database->databaseConnections(), connections + 2);
    EXPECT_LE(db::openConnectionCount(), 3);
}

// The address is looked up when the player clicks, by the row's position, and not kept from when
// the list was filled. The checks cover no selection, an address that is not opened, a browser
// that fails to start and a row that has gone.
TEST_F(MainWindowTest, AdClickOpensTheRowAtTheSelectedPosition) {
    openBoard();
    auto* ads = child<ReportList>("adList");
    ASSERT_EQ(ads->rowCount(), 3);
    EXPECT_EQ(ads->cellText(0, 1), QStringLiteral("攻略"));
    emit ads->clicked(); // nothing selected
    EXPECT_TRUE(ctx->urls.opened.isEmpty());
    for (int row : {2, 1, 0}) {
        ads->setSelectedIndex(row);
        emit ads->clicked();
        // The selection is cleared after each click, also when nothing was opened, so the same
        // advert can be picked again.
        EXPECT_EQ(ads->selectedIndex(), -1);
    }
    // The javascript: address of the second row is never handed to a browser.
    EXPECT_EQ(ctx->urls.opened, (QStringList{"https://a.example/3", "https://a.example/1"}));
    // The operator removed rows since the list was filled: nothing opens.
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
    // No browser can be started: the player is told.
    ctx->urls.browserStarts = false;
    ads->setSelectedIndex(0);
    emit ads->clicked();
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("无法打开浏览器！")});
    ctx->messages.shown.clear();
    // Taken after the failed start, so that attempt does not affect the comparison below.
    const qsizetype tried = ctx->urls.opened.size();
    ASSERT_TRUE(database->run("DELETE FROM advert"));
    // The list still shows three rows, but the table behind them is empty.
    ads->setSelectedIndex(2);
    emit ads->clicked();
    EXPECT_EQ(ctx->urls.opened.size(), tried);
}

TEST_F(MainWindowTest, TipsAnimationAndPause) {
    MainWindow* w = openBoard();
    const QStringList tips = {QStringLiteral("提示一"), QStringLiteral("提示二"),
                              QStringLiteral("提示三")};
    // Which of the three tips comes first is not fixed, so the test accepts any of them.
    EXPECT_TRUE(tips.contains(text("tipLabel")));
    auto* background = child<PictureButton>("backgroundPicture");
    auto* timerA = w->findChild<PeriodTimer*>("frameTimerA");
    auto* timerB = w->findChild<PeriodTimer*>("frameTimerB");
    auto* timerC = w->findChild<PeriodTimer*>("frameTimerC");
    const QImage frameA = QPixmap(QString::fromLatin1(MainWindow::kFrames[0])).toImage();
    const QImage frameB = QPixmap(QString::fromLatin1(MainWindow::kFrames[1])).toImage();
    // The timers are fired by hand, so the test needs no waiting. Each frame shows its picture and
    // hands over: A stops itself, seen as period 0, and starts B at 100, then B does the same for
    // C.
    emit timerA->fired();
    EXPECT_EQ(background->currentPicture().toImage(), frameA);
    EXPECT_EQ(timerA->period(), 0);
    EXPECT_EQ(timerB->period(), 100);
    emit timerB->fired();
    EXPECT_EQ(background->currentPicture().toImage(), frameB);
    EXPECT_EQ(timerC->period(), 100);

    // Pausing goes back to the first frame and stops all three timers. Resuming starts A alone, so
    // the chain begins again with one timer running.
    click("animToggleButton");
    EXPECT_EQ(text("animPausedLabel"), "1");
    EXPECT_EQ(background->currentPicture().toImage(), frameA);
    for (PeriodTimer* t : {timerA, timerB, timerC}) {
        EXPECT_FALSE(t->isRunning());
    }
    click("animToggleButton");
    EXPECT_EQ(text("animPausedLabel"), "0");
    EXPECT_EQ(timerA->period(), 100);
    EXPECT_FALSE(timerB->isRunning());
}

TEST_F(MainWindowTest, DestroyingTheBoardMarksTheAccountOffline) {
    // The account is put online first; otherwise the final state could not show that destroying
    // the board changed it.
    ASSERT_TRUE(database->run("UPDATE user SET User_zhuangtai='在线' WHERE User_id='alice'"));
    openBoard();
    ctx->context.registry.destroy(WindowKind::Main);
    settle();
    // The state is read over a separate connection because the board is gone by now.
    auto c = database->connect();
    auto rs = db::findRecords(c.get(), "user", "User_zhuangtai", "User_id='alice'", "");
    QString state;
    db::readField(rs.get(), 0, state);
    EXPECT_EQ(state, QStringLiteral("下线"));
}

TEST_F(MainWindowTest, FailedConnectionDestroysTheBoard) {
    // Port 1 on the local machine stands for a server that cannot be reached. The test's own
    // database object does not use these settings, so openBoard can still make a session token.
    ctx->context.session.bootstrap.dbPort = 1;
    ctx->context.session.bootstrap.dbHost = QStringLiteral("127.0.0.1");
    openBoard();
    settle();
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("连接服务器失败！")});
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Main));
    // The tray goes with the board, as at log-out.
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::CloseSettings));
}

// A lost connection is replaced without a word when the server can be reached. When it cannot, the
// click gives one message and changes neither rows, label nor page number.
TEST_F(MainWindowTest, PagingAfterALostConnectionReconnectsOnceOrSaysSo) {
    addEntries(0, 25);
    openBoard();
    Session& s = ctx->context.session;
    killBoardConnection();
    click("nextPageButton");
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
    EXPECT_EQ(text("pageLabel"), "2/3");
    EXPECT_EQ(boardNames(), names(15, 7));

    // Down for good: the page stays as it was and the player is told.
    killBoardConnection();
    s.bootstrap.dbHost = QStringLiteral("127.0.0.1");
    s.bootstrap.dbPort = 1;
    for (const char* button : {"nextPageButton", "firstPageButton", "lastPageButton"}) {
        // Cleared for each button, so that exactly one message is expected per click.
        ctx->messages.shown.clear();
        click(button);
        EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("连接服务器失败！")}) << button;
        EXPECT_EQ(text("pageLabel"), "2/3") << button;
        EXPECT_EQ(boardNames(), names(15, 7)) << button;
        EXPECT_EQ(s.boardPage, 2);
    }
    // Unlike a failure at the first refresh, a failure while paging leaves the board open.
    EXPECT_TRUE(ctx->context.registry.exists(WindowKind::Main));
}

// A read the server cut off is made again on a new connection, and the board
// goes on; a write is made again under its request id, so it is done once
// and the player is told what truly happened.
TEST_F(MainWindowTest, ReadsAndWritesOutliveAKilledConnection) {
    addEntries(0, 25);
    publishFor(QStringLiteral("alice"), QStringLiteral("我的角色"), QString());
    // The third price, 30, is what recommending costs, and the success text below must name it.
    // Alice's 120 coins cover it.
    ASSERT_TRUE(database->run("INSERT INTO Jifen (fabu, xiugai, zhituijian) "
                              "VALUES ('10', '5', '30')"));
    openBoard();
    const QStringList tips{QStringLiteral("提示一"), QStringLiteral("提示二"),
                           QStringLiteral("提示三")};
    // Emptied so that a tip found later must have been put there by the timer.
    child<QLabel>("tipLabel")->clear();
    killBoardConnection();
    // Tips come from the texts the refresh read: no connection needed.
    emit child<PeriodTimer>("tipTimer")->fired();
    EXPECT_TRUE(tips.contains(text("tipLabel"))) << text("tipLabel").toStdString();

    // The connection was ended above and nothing has replaced it yet, so this write meets the dead
    // one.
    click("recommendButton");
    EXPECT_EQ(ctx->messages.texts(),
              QStringList{QStringLiteral("置推荐栏成功！您已消费30排位币！")});
    auto admin = database->connect();
    auto placed = db::findRecords(admin.get(), "fuwu", "tuijian", "weixin='我的角色'", "");
    // The stored day is compared with the database's own idea of today and not with the test's
    // clock.
    auto today = db::findRecords(admin.get(), "dual", "tv_today() AS today", "", "");
    EXPECT_EQ(db::fieldText(placed.get(), QStringLiteral("tuijian")),
              db::fieldText(today.get(), QStringLiteral("today")));
    // One ledger row with this reason shows that repeating the write did not charge twice.
    auto booked = db::findRecords(admin.get(), "tv_ledger", "COUNT(*) AS n", "reason='place'", "");
    EXPECT_EQ(db::fieldText(booked.get(), QStringLiteral("n")), "1");
    // The next refresh opens a new connection as always.
    click("refreshButton");
    settle();
    // The player's entry was added last, so it leads the page and leaves room for eight others, 24
    // to 17.
    EXPECT_EQ(boardNames(), QStringList{QStringLiteral("我的角色")} + names(24, 17));
    EXPECT_EQ(ctx->messages.shown.size(), 1);

    // The price and the balance are read again before the publish window.
    int publishOpened = 0;
    // A plain widget replaces the publish window, since the test needs only to know that it was
    // opened, and how often.
    ctx->context.registry.setFactory(WindowKind::Publish, [&] {
        ++publishOpened;
        return new QWidget;
    });
    ctx->messages.shown.clear();
    killBoardConnection();
    click("publishButton");
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
    EXPECT_EQ(publishOpened, 1);
}

TEST_F(MainWindowTest, AdClickKeepsTheBoardsWorkingConnection) {
    addEntries(0, 25);
    openBoard();
    Session& s = ctx->context.session;
    // Kept to compare identity: the board must hold this same connection object afterwards, not an
    // equal new one.
    const db::DbConnection* working = s.mainDb.get();
    // New connections fail from now on; the board's own still works.
    s.bootstrap.dbHost = QStringLiteral("127.0.0.1");
    s.bootstrap.dbPort = 1;
    auto* ads = child<ReportList>("adList");
    ads->setSelectedIndex(0);
    emit ads->clicked();
    EXPECT_EQ(ctx->urls.opened, QStringList{"https://a.example/1"});
    EXPECT_EQ(s.mainDb.get(), working);
    // Paging proves that the kept connection still answers, since a replacement could not be
    // opened with the changed settings.
    click("nextPageButton");
    EXPECT_EQ(text("pageLabel"), "2/3");
    EXPECT_EQ(boardNames(), names(15, 7));
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
}

TEST_F(MainWindowTest, ListClicksOpenTheDetailsModally) {
    addEntries(0, 2, kToday);
    openBoard();
    auto* board = child<ReportList>("boardList");
    auto* recommended = child<ReportList>("recommendList");
    int opened = 0;
    QString source;
    // The factory runs while the window is being opened, so reading the source label here shows
    // that the board set it beforehand: 1 for the board list, 2 for the recommended bar.
    ctx->context.registry.setFactory(WindowKind::Detail, [&] {
        ++opened;
        source = text("detailSourceLabel");
        auto* w = new QWidget;
        // The click does not return while the modal window is open. The zero timer fires in that
        // window's event loop and destroys it; without it the test would hang at the emit.
        QTimer::singleShot(0, [this] { ctx->context.registry.destroy(WindowKind::Detail); });
        return w;
    });
    // Nothing is selected yet, so this click must not open a window.
    emit board->clicked();
    EXPECT_EQ(opened, 0);
    board->setSelectedIndex(1);
    emit board->clicked();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(source, "1");
    recommended->setSelectedIndex(0);
    emit recommended->clicked();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(source, "2");
    EXPECT_EQ(recommended->selectedIndex(), -1);
}
