/*
 * Drives the board window against a test database through two paid features: the daily check-in,
 * which adds coins after a countdown, and the purchase of a place in today's recommendation bar.
 * The fixture seeds one account, its entry and the settings, opens the board, and then emits timer
 * signals and sends clicks instead of waiting in real time. A second connection plays another
 * client that changes rows behind the board's back, and it also reads back what was stored. The
 * widget helpers look up the currently registered board, so openBoard() has to run before them.
 * Tests that loop over cases close the windows after each case so that the next board loads fresh
 * rows.
 */
#include "board/main_window.h"
#include "core/clock.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "shell/skin/transparent_label.h"
#include "support/test_context.h"

#include <QLabel>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// Fixed once at program start from the local date. The tests therefore assume that the run stays
// within one day and that the database is on that same day.
const QString kToday = dayText(QDate::currentDate());
const QString kYesterday = dayText(QDate::currentDate().addDays(-1));
const QString kAvailable = QStringLiteral(":/skin/buttons/checkInAvailable_normal.png");
const QString kPressed = QStringLiteral(":/skin/buttons/checkInPressed_normal.png");
const QString kCheckedIn = QStringLiteral(":/skin/buttons/checkedIn_normal.png");
const QString kBarFull = QStringLiteral("今日推荐栏已满！请明日置推荐栏，提示:凌晨0点更新！");

// The base fixture supplies the database; this one adds the seed rows, the application context and
// the second connection. Helpers that touch widgets need an open board, while stored(),
// ownPlaceDay() and barSize() work without one.
class PointsTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The amounts in the tests follow from these rows: a reward of 5.0, a countdown of 30
        // seconds and a bar price of 30, against a balance of 120. One check-in therefore leaves
        // 125, one purchase 90, and both together 95.
        ASSERT_TRUE(database->run(
            "INSERT INTO Jifen (qiandao, time, zhituijian) VALUES ('5.0', '30', '30');\n"
            "INSERT INTO user (User_id, User_password, User_jifen, User_name, User_fuwuqi) "
            "VALUES ('alice', 'x', '120', '我的角色', '艾欧尼亚');\n"
            "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) "
            "VALUES ('艾欧尼亚', '钻石2', '打野', '123456', '我的角色', '介绍')"));
        // Rows of fuwu inserted or deleted with plain SQL are followed by a recount, here and in
        // the tests below. Updates that only set or clear the day mark go without one.
        ASSERT_TRUE(database->recountBoard());
        ctx = std::make_unique<TestContext>(database.get());
        other = database->connect();
    }
    // Destroys the context while the database it was built on still exists, since that belongs to
    // the base fixture.
    void TearDown() override { ctx.reset(); }

    // Opens the board and signs alice in by hand. The token and the account label are both in
    // place before settle(), because the tests read the loaded check-in state straight after this
    // returns.
    MainWindow* openBoard() {
        auto* w = qobject_cast<MainWindow*>(ctx->context.registry.open(WindowKind::Main));
        ctx->context.session.accountToken = database->sessionFor(QStringLiteral("alice"));
        w->findChild<QLabel*>(QStringLiteral("accountLabel"))->setText(QStringLiteral("alice"));
        settle();
        return w;
    }
    // Asks the registry each time instead of keeping a pointer, so the helpers keep working after
    // a test closes one board and opens another.
    MainWindow* board() {
        return qobject_cast<MainWindow*>(ctx->context.registry.find(WindowKind::Main));
    }
    // The callers use the result without a null check, so a board must be open and both the object
    // name and the widget type must match.
    template <typename T> T* child(const char* name) {
        return board()->findChild<T*>(QString::fromLatin1(name));
    }
    PeriodTimer* timer(const char* name) { return child<PeriodTimer>(name); }
    QString checkInText() { return child<QLabel>("checkInLabel")->text(); }
    // Compares pixels rather than paths, so the result does not depend on how the button came to
    // its picture.
    bool showing(const QString& picture) {
        return child<PictureButton>("checkInButton")->currentPicture().toImage() ==
               QPixmap(picture).toImage();
    }
    // Ends the countdown the way its timer does.
    void waitOutCountdown() { emit timer("checkInWaitTimer")->fired(); }
    // The press goes to the label carrying the text, not to checkInButton, whose picture is merely
    // read here. No release follows, so the check-in has to react to the press alone.
    void pressCheckIn() { QTest::mousePress(child<QLabel>("checkInLabel"), Qt::LeftButton); }
    void clickRecommend() { child<PictureButton>("recommendButton")->click(); }

    // Another client's write, committed at once.
    void otherClient(const QString& sql) { ASSERT_TRUE(db::execute(other.get(), sql)); }
    QString stored(const QString& column) {
        auto rs = db::findRecords(other.get(), "user", column, "User_id='alice'", QString());
        QString v;
        db::readField(rs.get(), 0, v);
        return v;
    }
    // Finds the entry by its role name. Once the entry has been deleted there is no row to read,
    // and the purchase cases count that as not placed.
    QString ownPlaceDay() {
        auto rs = db::findRecords(other.get(), "fuwu", "tuijian", "weixin='我的角色'", QString());
        QString v;
        db::readField(rs.get(), 0, v);
        return v;
    }
    // Adds one entry marked for today for each number in the half-open range from..to. The number
    // becomes part of the name, so calls within one case use separate ranges: (0, 4) and then (10,
    // 11) make five entries.
    void placeOthersToday(int from, int to) {
        for (int i = from; i < to; ++i) {
            // The first arg() fills both %1 markers, the name and the QQ number, and the second
            // fills the day.
            otherClient(QStringLiteral("INSERT INTO fuwu (fuwuqi, weixin, qq, tuijian) VALUES "
                                       "('祖安', '别人%1', '%1', '%2')")
                            .arg(i)
                            .arg(kToday));
        }
        ASSERT_TRUE(database->recountBoard());
    }
    int barSize() {
        auto rs = db::findRecords(other.get(), "fuwu", "id",
                                  QStringLiteral("tuijian='%1'").arg(kToday), QString());
        return int(db::recordCount(rs.get()));
    }

    std::unique_ptr<TestContext> ctx;
    // A session apart from the window's own, so what it reads has left the window's connection and
    // what it writes comes as a surprise to the window.
    db::Connection other;
};

} // namespace

TEST_F(PointsTest, CheckInStateFollowsTheLastCheckInDay) {
    const struct {
        QString lastDay;
        QString label;
        QString picture;
        int wait;
    } cases[] = {
        {QString(), QStringLiteral("30秒后签到"), kAvailable, 30000},
        {kYesterday, QStringLiteral("30秒后签到"), kAvailable, 30000},
        // Only the same day text counts, not the same date of another year.
        {QStringLiteral("2025年12月15日"), QStringLiteral("30秒后签到"), kAvailable, 30000},
        {kToday, QStringLiteral("已签到"), kCheckedIn, 0},
    };
    for (const auto& c : cases) {
        // A null lastDay is written as an empty string, which is the case of an account that has
        // never checked in.
        otherClient(QStringLiteral("UPDATE user SET User_qiandao='%1'").arg(c.lastDay));
        openBoard();
        EXPECT_EQ(checkInText(), c.label) << c.lastDay.toStdString();
        EXPECT_TRUE(showing(c.picture)) << c.lastDay.toStdString();
        // The setting counts seconds and the timer milliseconds, so 30 becomes 30000. A period of
        // 0 stands for a stopped timer, which is what a day already taken must give.
        EXPECT_EQ(timer("checkInWaitTimer")->period(), c.wait);
        EXPECT_EQ(timer("checkInTickTimer")->period(), c.wait ? 1000 : 0);
        EXPECT_EQ(timer("checkInStatusTimer")->period(), 0);
        // The next case needs a new board that loads the row just changed.
        ctx->closeAllWindows();
    }
}

// Another client of the account checked in while this board counted down: the
// next refresh shows the day taken, and the old countdown cannot offer it again.
TEST_F(PointsTest, ADayTakenElsewhereStopsTheRunningCountdown) {
    MainWindow* w = openBoard();
    // Without a running countdown here, the checks that it has stopped would pass without proving
    // anything.
    ASSERT_TRUE(timer("checkInWaitTimer")->isRunning());
    otherClient(QStringLiteral("UPDATE user SET User_qiandao='%1'").arg(kToday));
    w->refresh();
    settle();
    EXPECT_EQ(checkInText(), QStringLiteral("已签到"));
    EXPECT_FALSE(timer("checkInWaitTimer")->isRunning());
    EXPECT_FALSE(timer("checkInTickTimer")->isRunning());
}

TEST_F(PointsTest, CountdownEndsInTheOfferToCheckIn) {
    MainWindow* w = openBoard();
    ASSERT_EQ(checkInText(), QStringLiteral("30秒后签到"));
    // The session holds the remaining seconds as text, not as a number.
    EXPECT_EQ(ctx->context.session.checkInCountdown, "30");
    emit timer("checkInTickTimer")->fired();
    EXPECT_EQ(checkInText(), QStringLiteral("29秒后签到"));
    // The first tick took the label from 30 to 29; these 28 take it from 29 to 1. The step from
    // the last second to the offer belongs to the wait timer, not to another tick.
    for (int i = 0; i < 28; ++i) {
        emit timer("checkInTickTimer")->fired();
    }
    EXPECT_EQ(checkInText(), QStringLiteral("1秒后签到"));
    waitOutCountdown();
    EXPECT_EQ(checkInText(), QStringLiteral("点击签到"));
    EXPECT_TRUE(showing(kAvailable));
    EXPECT_FALSE(timer("checkInWaitTimer")->isRunning());
    EXPECT_FALSE(timer("checkInTickTimer")->isRunning());

    // Every refresh starts the countdown again while the day is not taken.
    w->refresh();
    settle();
    EXPECT_EQ(checkInText(), QStringLiteral("30秒后签到"));
    EXPECT_EQ(timer("checkInWaitTimer")->period(), 30000);
}

// A wait of 0 would be a stopped timer and the offer would never come.
TEST_F(PointsTest, NoCountdownOffersTheCheckInAtOnce) {
    otherClient("UPDATE Jifen SET time='0'");
    openBoard();
    EXPECT_EQ(checkInText(), QStringLiteral("点击签到"));
    EXPECT_TRUE(showing(kAvailable));
    EXPECT_FALSE(timer("checkInTickTimer")->isRunning());
    // The offer must also work, not just be shown: the press comes with no countdown behind it and
    // still adds the 5 coins to 120.
    pressCheckIn();
    EXPECT_EQ(stored("User_jifen"), "125");
}

TEST_F(PointsTest, CheckInPaysTheRewardOnceADay) {
    openBoard();
    waitOutCountdown();
    pressCheckIn();
    // The reward is quoted as the operator wrote it.
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("签到成功！已增加5.0排位币")});
    EXPECT_EQ(checkInText(), QStringLiteral("已签到"));
    EXPECT_TRUE(showing(kCheckedIn));
    // Has to be read before settle(): the check-in schedules a refresh one millisecond ahead, and
    // the new balance is expected on the label only after that refresh has run.
    EXPECT_EQ(timer("refreshTimer")->period(), 1);
    // The reward is added as a number although the message quotes its text: 120 plus 5.0 is stored
    // as 125, without a decimal part.
    EXPECT_EQ(stored("User_jifen"), "125");
    EXPECT_EQ(stored("User_qiandao"), kToday);
    settle();
    EXPECT_EQ(child<QLabel>("coinsLabel")->text(), QStringLiteral("您拥有排位币：125币"));
    EXPECT_EQ(checkInText(), QStringLiteral("已签到"));

    // Two further presses, one on this board and one on a new board for the same account. Neither
    // may add a message or a coin, so the counts below still describe the first press.
    pressCheckIn();
    ctx->closeAllWindows();
    openBoard();
    EXPECT_EQ(checkInText(), QStringLiteral("已签到"));
    pressCheckIn();
    EXPECT_EQ(ctx->messages.shown.size(), 1);
    EXPECT_EQ(stored("User_jifen"), "125");
}

TEST_F(PointsTest, PressesOutsideTheOfferDoNothing) {
    const struct {
        const char* state;
        // Runs on an open board and brings it from the fresh countdown into the state under test.
        std::function<void()> setUp;
    } cases[] = {
        {"counting down", [] {}},
        {"checked in",
         [this] {
             otherClient(QStringLiteral("UPDATE user SET User_qiandao='%1'").arg(kToday));
             board()->refresh();
             settle();
         }},
        // The label alone is not enough: the checked-in picture still refuses.
        {"checked-in picture",
         [this] {
             // The countdown is over, so the label makes the offer. Only the picture is then
             // swapped for the checked-in one, which leaves it as the one thing that can refuse
             // the press.
             waitOutCountdown();
             child<PictureButton>("checkInButton")->setStaticPicture(QPixmap(kCheckedIn));
         }},
    };
    for (const auto& c : cases) {
        otherClient("UPDATE user SET User_qiandao='', User_jifen='120'");
        openBoard();
        c.setUp();
        // Taken after setUp(), because each state shows a different text and the press has to
        // leave exactly that one.
        const QString before = checkInText();
        pressCheckIn();
        EXPECT_EQ(checkInText(), before) << c.state;
        EXPECT_TRUE(ctx->messages.shown.isEmpty()) << c.state;
        EXPECT_EQ(stored("User_jifen"), "120") << c.state;
        ctx->closeAllWindows();
    }
}

// The day is the database's: a player whose clock (or time zone) is on
// another day checks in once and finds the place bought in today's bar, and
// no refresh starts the countdown again.
TEST_F(PointsTest, TheBoardCountsByTheServersDayWhateverThePlayersClock) {
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char* name;
        QDateTime clock;
    } cases[] = {
        {"a day behind", now.addDays(-1)},
        {"a day ahead", now.addDays(1)},
        {"another year", now.addYears(1)},
        {"the same day", now},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        otherClient("UPDATE user SET User_qiandao='', User_jifen='120'");
        otherClient("UPDATE fuwu SET tuijian=''");
        ctx->messages.shown.clear();
        // Moves the clock of the application context, not that of the database, and does so before
        // the board opens so that the first load already runs under the shifted day.
        ctx->clock.at = c.clock;
        MainWindow* w = openBoard();
        ASSERT_EQ(checkInText(), QStringLiteral("30秒后签到"));
        waitOutCountdown();
        pressCheckIn();
        settle();
        EXPECT_EQ(stored("User_qiandao"), kToday);
        // Two passes, each ending in a refresh: the first looks at the state right after the
        // check-in, the second at the state after a refresh. Either would show a new countdown if
        // the player's own day were compared.
        for (int refresh = 0; refresh < 2; ++refresh) {
            EXPECT_EQ(checkInText(), QStringLiteral("已签到"));
            EXPECT_TRUE(showing(kCheckedIn));
            EXPECT_FALSE(timer("checkInWaitTimer")->isRunning());
            EXPECT_FALSE(timer("checkInTickTimer")->isRunning());
            w->refresh();
            settle();
        }

        clickRecommend();
        settle();
        EXPECT_EQ(ctx->messages.texts(),
                  (QStringList{QStringLiteral("签到成功！已增加5.0排位币"),
                               QStringLiteral("置推荐栏成功！您已消费30排位币！")}));
        EXPECT_EQ(ownPlaceDay(), kToday);
        auto* bar = child<ReportList>("recommendList");
        // An assertion rather than an expectation, because the next line reads a cell of row 0.
        ASSERT_EQ(bar->rowCount(), 1);
        EXPECT_EQ(bar->cellText(0, 1), QStringLiteral("我的角色"));
        EXPECT_FALSE(child<PictureButton>("recommendButton")->isEnabled());
        // Both steps count: 120 plus the reward of 5 minus the price of 30 leaves 95.
        EXPECT_EQ(child<QLabel>("coinsLabel")->text(), QStringLiteral("您拥有排位币：95币"));
        ctx->closeAllWindows();
    }
}

// The other client of the same account was paid after this board's countdown
// began: no second reward, and the board shows the day as taken.
TEST_F(PointsTest, AnotherClientsCheckInTodayIsNotPaidAgain) {
    openBoard();
    waitOutCountdown();
    // There is no refresh after this write, so the board still offers the check-in and the press
    // gets through to the database. Refusing the second payment is up to the stored day.
    otherClient(QStringLiteral("UPDATE user SET User_jifen='125', User_qiandao='%1'").arg(kToday));
    pressCheckIn();
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
    EXPECT_EQ(checkInText(), QStringLiteral("已签到"));
    EXPECT_TRUE(showing(kCheckedIn));
    EXPECT_EQ(stored("User_jifen"), "125");
}

TEST_F(PointsTest, APressWhileTheRewardIsAnnouncedPaysOnce) {
    openBoard();
    waitOutCountdown();
    // The callback runs while the success message is open, so the second press arrives before the
    // first one has finished its work.
    ctx->messages.whileOpen = [this] { pressCheckIn(); };
    pressCheckIn();
    EXPECT_EQ(ctx->messages.shown.size(), 1);
    EXPECT_EQ(stored("User_jifen"), "125");
}

TEST_F(PointsTest, AFailedCheckInChangesNothingAndCanBeRetried) {
    openBoard();
    waitOutCountdown();
    // The trigger makes every update of the user table fail, so neither the reward nor the day can
    // be stored. It is dropped before the retry below.
    ASSERT_TRUE(database->run("CREATE TRIGGER refuse_user BEFORE UPDATE ON user FOR EACH ROW "
                              "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'"));
    pressCheckIn();
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("签到失败！")});
    // The label goes back to the offer while the picture stays pressed. The retry below works from
    // exactly this state, without a refresh in between.
    EXPECT_EQ(checkInText(), QStringLiteral("点击签到"));
    EXPECT_TRUE(showing(kPressed));
    EXPECT_EQ(stored("User_jifen"), "120");
    EXPECT_EQ(stored("User_qiandao"), "");

    ASSERT_TRUE(database->run("DROP TRIGGER refuse_user"));
    pressCheckIn();
    // The list still holds the earlier failure message, so only its last element belongs to the
    // retry.
    EXPECT_EQ(ctx->messages.texts().last(), QStringLiteral("签到成功！已增加5.0排位币"));
    EXPECT_EQ(stored("User_jifen"), "125");
}

TEST_F(PointsTest, BuyingAPlaceInTodaysBar) {
    const QString paid = QStringLiteral("置推荐栏成功！您已消费30排位币！");
    const QString tooFew = QStringLiteral("对不起，置推荐栏需要30排位币，您的排位币不够！");
    const struct {
        const char* name;
        QString coins;
        QString price;
        int othersToday;
        std::function<void()> meanwhile; // another client, after the refresh
        QString message;
        QString coinsAfter;
        bool placed;
        int barAfter;
    } cases[] = {
        {"enough", "100", "30", 0, {}, paid, "70", true, 1},
        {"exactly the price", "30", "30", 0, {}, paid, "0", true, 1},
        {"price quoted as stored",
         "100",
         "30.50",
         0,
         {},
         QStringLiteral("置推荐栏成功！您已消费30.50排位币！"),
         "69.5",
         true,
         1},
        {"too few", "29.9", "30", 0, {}, tooFew, "29.9", false, 0},
        {"the fifth place", "100", "30", 4, {}, paid, "70", true, 5},
        // Full at the refresh: refused before the price or the coins count.
        {"bar full", "0", "30", 5, {}, kBarFull, "0", false, 5},
        {"more than five already", "100", "30", 6, {}, kBarFull, "100", false, 6},
        {"bar filled meanwhile", "100", "30", 4, [this] { placeOthersToday(10, 11); }, kBarFull,
         "100", false, 5},
        {"placed meanwhile by the same account", "100", "30", 0,
         [this] {
             otherClient(QStringLiteral("UPDATE fuwu SET tuijian='%1' WHERE weixin='我的角色'")
                             .arg(kToday));
             otherClient("UPDATE user SET User_jifen='70'");
         },
         QStringLiteral("对不起，请勿重复申请！"), "70", true, 1},
        {"coins spent meanwhile", "100", "30", 0,
         [this] { otherClient("UPDATE user SET User_jifen='10'"); }, tooFew, "10", false, 0},
        // Paying for an entry that is gone would buy nothing.
        {"entry removed meanwhile", "100", "30", 0,
         [this] {
             otherClient("DELETE FROM fuwu WHERE weixin='我的角色'");
             ASSERT_TRUE(database->recountBoard());
         },
         QStringLiteral("置推荐失败！"), "100", false, 0},
    };
    for (const auto& c : cases) {
        // The steps below undo whatever the previous case left behind. The order matters: the
        // missing own entry is created again first, then every day mark is cleared, and only then
        // are the other entries of today added, as clearing later would wipe their marks.
        otherClient("DELETE FROM fuwu WHERE weixin <> '我的角色'");
        otherClient("INSERT INTO fuwu (fuwuqi, weixin, qq) SELECT '艾欧尼亚', '我的角色', '123456' "
                    "FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM fuwu WHERE weixin='我的角色')");
        ASSERT_TRUE(database->recountBoard());
        otherClient("UPDATE fuwu SET tuijian=''");
        otherClient(QStringLiteral("UPDATE user SET User_jifen='%1'").arg(c.coins));
        otherClient(QStringLiteral("UPDATE Jifen SET zhituijian='%1'").arg(c.price));
        placeOthersToday(0, c.othersToday);
        ctx->messages.shown.clear();
        openBoard();
        // The button is enabled even when the bar is already full or the coins are too few, so
        // those refusals come as a message after the click.
        ASSERT_TRUE(child<PictureButton>("recommendButton")->isEnabled()) << c.name;
        // Runs after the board has loaded, so the board acts on outdated data and the purchase
        // must check the stored rows again. An empty function counts as false and is skipped.
        if (c.meanwhile) {
            c.meanwhile();
        }
        clickRecommend();
        EXPECT_EQ(ctx->messages.texts(), QStringList{c.message}) << c.name;
        EXPECT_EQ(stored("User_jifen"), c.coinsAfter) << c.name;
        // Compares the mark with today's date and not with an empty text, so a removed entry
        // counts as not placed as well.
        EXPECT_EQ(ownPlaceDay() == kToday, c.placed) << c.name;
        EXPECT_EQ(barSize(), c.barAfter) << c.name;
        settle();
        if (c.message.startsWith(QStringLiteral("置推荐栏成功"))) {
            // The refresh shows the entry in the bar and takes the button away.
            auto* bar = child<ReportList>("recommendList");
            EXPECT_EQ(bar->rowCount(), c.barAfter) << c.name;
            EXPECT_FALSE(child<PictureButton>("recommendButton")->isEnabled()) << c.name;
            EXPECT_EQ(child<QLabel>("coinsLabel")->text(),
                      QStringLiteral("您拥有排位币：%1币").arg(c.coinsAfter));
        }
        ctx->closeAllWindows();
    }
}

TEST_F(PointsTest, AFailedPurchaseKeepsNeitherThePlaceNorTheCharge) {
    // The bar mark failing, and the charge failing after the mark.
    for (const char* table : {"fuwu", "user"}) {
        openBoard();
        // Created only after the board is open, so that the refused update is the one made by the
        // purchase. In the user pass the bar mark has already been set when the charge fails, and
        // it has to be undone with it.
        ASSERT_TRUE(
            database->run(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON %1 FOR EACH ROW "
                                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'")
                              .arg(table)));
        clickRecommend();
        EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("置推荐失败！")}) << table;
        EXPECT_EQ(stored("User_jifen"), "120") << table;
        EXPECT_EQ(ownPlaceDay(), "") << table;
        // The next pass creates a trigger of the same name on the other table, so this one has to
        // go first.
        ASSERT_TRUE(database->run("DROP TRIGGER refuse"));
        ctx->messages.shown.clear();
        ctx->closeAllWindows();
    }
}

TEST_F(PointsTest, AClickWhileThePurchaseIsAnnouncedBuysOnce) {
    openBoard();
    // The click made while the success message is open gets an answer of its own, the one for a
    // repeated request, and no second charge: 120 minus one price of 30 leaves 90.
    ctx->messages.whileOpen = [this] { clickRecommend(); };
    clickRecommend();
    EXPECT_EQ(ctx->messages.texts(),
              (QStringList{QStringLiteral("置推荐栏成功！您已消费30排位币！"),
                           QStringLiteral("对不起，请勿重复申请！")}));
    EXPECT_EQ(stored("User_jifen"), "90");
    EXPECT_EQ(barSize(), 1);
}
