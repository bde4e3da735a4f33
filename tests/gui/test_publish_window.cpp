/*
 * Tests the window in which a player publishes an entry or modifies the existing one, from loading
 * the form through its checks to the charge and the return to the board. Each test signs an
 * account in, fills the form, submits it, and compares the messages and the stored rows with what
 * is expected. Opening the publish window replaces the board, and leaving it brings a new board
 * back, so the helpers look windows up afresh. Role names are checked through an embedded browser
 * that is pointed at a local web server. A thread with its own connection plays another client
 * where the window has to wait for a locked row.
 */
#include "board/main_window.h"
#include "board/model/player_lookup.h"
#include "board/publish_window.h"
#include "shell/aside.h"
#include "shell/skin/picture_button.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QComboBox>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace tovalin;
using namespace tovalin::test;

namespace {

const QString kDuplicate = QStringLiteral("此用户已发布，请勿重复发布！");
const QString kAdvert = QStringLiteral("介绍内有非法字符，请勿发布广告！");
const QString kUnchanged = QStringLiteral("对不起，您尚未修改任何信息！");
// The amounts in these texts are those of the seeded Jifen row, 50 to publish and 30 to modify. A
// test that changes the prices has to spell out its own message.
const QString kPublishShort = QStringLiteral("对不起，发布信息需要50排位币，您的排位币不够！");
const QString kModifyShort = QStringLiteral("对不起，修改信息需要30排位币，您的排位币不够！");
const QString kPublished = QStringLiteral("发布成功！您已消费50排位币！");
const QString kModified = QStringLiteral("修改成功！您已消费30排位币！");
const QString kNoServer = QStringLiteral("连接服务器失败！");

// The defaults make a complete form that passes the checks for a first publication, so a case
// changes just the field it is about. The order of the members matters, as carolsEntry(),
// emptyForm() and form() fill them by position.
struct Form {
    QString server = QStringLiteral("艾欧尼亚");
    QString tier = QStringLiteral("黄金1");
    QString position = QStringLiteral("中单");
    QString roleName = QStringLiteral("新角色");
    QString qq = QStringLiteral("12345");
    QString intro = QStringLiteral("稳定上分");
};

// carol's entry as stored.
Form carolsEntry() {
    return {QStringLiteral("艾欧尼亚"), QStringLiteral("黄金1"), QStringLiteral("中单"),
            QStringLiteral("卡萝"),     QStringLiteral("12345"), QStringLiteral("稳定上分")};
}

// The first three values are the prompts of the boxes, which the window treats as nothing chosen.
Form emptyForm() {
    return {QStringLiteral("请选择服务器"),
            QStringLiteral("请选择分段"),
            QStringLiteral("请选择擅长位置"),
            {},
            {},
            {}};
}

// Another client's transaction on an account: it locks the row, makes its
// changes and commits only once a transaction of this process waits for that
// row, so the window's write comes between its own checks and the other's.
class RivalClient {
public:
    // The thread refers to the database, which must therefore outlive it; the account and the
    // statements are copied into the thread.
    RivalClient(const TestDatabase& database, const QString& account, QStringList statements) {
        // Started in the constructor's body and not in the initializer list: thread_ is declared
        // before the flags, and by now the flags that the thread uses are initialized.
        thread_ = std::thread([this, &database, account, statements] {
            db::Connection c = database.connect();
            // FOR UPDATE takes the row lock that the window's write will run into. From here on
            // each step depends on ok, so the first failure skips the remaining statements and the
            // polling.
            bool ok = c && db::execute(c.get(), QByteArray("START TRANSACTION")) &&
                      db::execute(c.get(), QStringLiteral("SELECT User_jifen FROM user WHERE "
                                                          "User_id='%1' FOR UPDATE")
                                               .arg(account));
            // The result of the SELECT has to be taken off the connection before it can carry the
            // next statement.
            db::storeResult(c.get());
            for (const QString& statement : statements) {
                ok = ok && db::execute(c.get(), statement);
            }
            // holding_ is set before started_, because waitUntilHolding() waits for started_ and
            // then reads holding_. The other way round it could read the flag too early and report
            // a failure.
            holding_ = ok;
            started_ = true;
            // A call of this database seen in two polls in a row is waiting
            // for the row: calls that do not wait end within a millisecond.
            int seen = 0;
            // At most 800 polls with pauses of 10 ms, about 8 seconds. If nobody comes to wait,
            // the loop still ends and the row is released, and finish() then returns false.
            for (int i = 0; ok && i < 800 && !sawWaiter_; ++i) {
                // Looks for a statement beginning with "call tv" on another connection to the same
                // database; the thread's own connection is left out.
                db::execute(c.get(),
                            QByteArray("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                       "WHERE DB = DATABASE() AND ID <> CONNECTION_ID() "
                                       "AND INFO LIKE 'call tv%'"));
                auto rs = db::storeResult(c.get());
                QString waiting;
                db::readField(rs.get(), 0, waiting);
                // Counts hits in a row, and a poll without one starts again at 0. Polls of hit,
                // miss, hit, hit give 1, 0, 1, 2, and only the last value ends the loop.
                seen = waiting.toInt() > 0 ? seen + 1 : 0;
                sawWaiter_ = seen >= 2;
                if (!sawWaiter_) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            // Releases the row. The waiting call then goes on and meets the values committed here.
            db::execute(c.get(), QByteArray("COMMIT"));
        });
    }
    // Joins on every way out of a test, including a failed assertion that returns early.
    // Destroying a std::thread that is still joinable would end the program.
    ~RivalClient() { finish(); }

    // Gives the thread about 10 seconds to get hold of the row. False means that a statement
    // failed or the time ran out, and the test must not submit in either case.
    bool waitUntilHolding() {
        for (int i = 0; i < 1000 && !started_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return holding_;
    }
    // True when the window waited for the row instead of writing past it.
    bool finish() {
        // Makes a second call harmless: the test calls finish() itself and the destructor calls it
        // again.
        if (thread_.joinable()) {
            thread_.join();
        }
        return sawWaiter_;
    }

private:
    std::thread thread_;
    // The flags are written by the thread and read by the test while both run, hence atomics.
    std::atomic<bool> started_{false};
    std::atomic<bool> holding_{false};
    std::atomic<bool> sawWaiter_{false};
};

class PublishWindowTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // alice and bob have no entry, carol owns the first and dave the second; an account is
        // tied to its entry by role name and server. bob is the referrer of alice and carol. The
        // new entries are expected to get the ids 1 and 2, on which kStartEntries relies.
        ASSERT_TRUE(database->run(
            "INSERT INTO Jifen (fabu, xiugai, tuijian) VALUES ('50', '30', '20');\n"
            "INSERT INTO zdy (zdy_fuwuqi, zdy_1, zdy_2, gl, ts_1, ts_2, ts_3) VALUES "
            "('请选择服务器,艾欧尼亚,祖安,教育专区,测试服', '模板一：稳定上分', '', "
            "'代练,加群,广告', '提示', '提示', '提示');\n"
            "INSERT INTO user (User_id, User_jifen, User_tuijian, User_name, User_fuwuqi) VALUES "
            "('alice', '100', 'bob', '', ''), ('bob', '7', '', '', ''), "
            "('carol', '100', 'bob', '卡萝', '艾欧尼亚'), ('dave', '100', '', '甲', '祖安');\n"
            "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES "
            "('艾欧尼亚', '黄金1', '中单', '12345', '卡萝', '稳定上分'), "
            "('祖安', '钻石2', '打野', '99999', '甲', '老玩家')"));
        ASSERT_TRUE(database->recountBoard());
        ctx = std::make_unique<TestContext>(database.get());
        // Sends the role name lookups to the local server, so each test decides what the lookup
        // site answers.
        ctx->context.deployment.lookupSiteBase = web.base();
        ctx->context.session.serverListText =
            QStringLiteral(",请选择服务器,艾欧尼亚,祖安,教育专区,测试服");
        // Counts the four real servers. The prompt is in the list text too but is not counted,
        // while the server box shows all five.
        ctx->context.session.serverCount = 4;
    }
    void TearDown() override { ctx.reset(); }

    WindowRegistry& registry() { return ctx->context.registry; }
    // Null once the window has closed, which several tests use as the sign that a submission or a
    // close went through.
    PublishWindow* publishWindow() {
        return qobject_cast<PublishWindow*>(registry().find(WindowKind::Publish));
    }
    MainWindow* board() { return qobject_cast<MainWindow*>(registry().find(WindowKind::Main)); }
    template <typename T> T* field(const char* name) {
        return publishWindow()->findChild<T*>(QString::fromLatin1(name));
    }

    // Waits for the one-shot loading (or for the window to give up).
    void waitLoaded() {
        // Loading that fails closes the window and takes its timer along, so both are held by
        // pointers that turn null instead of dangling.
        QPointer<PublishWindow> w = publishWindow();
        ASSERT_TRUE(w);
        QPointer<PeriodTimer> timer = w->findChild<PeriodTimer*>(QStringLiteral("loadTimer"));
        // Loading is over when the timer has stopped, which a period of 0 shows, or when it has
        // gone together with the window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !timer || timer->period() == 0; }, 10000));
        settle();
    }
    // Opens the window directly, without a board before it. The returned pointer is meant for
    // tests in which loading succeeds, as a failed load closes the window.
    PublishWindow* openPublish(const QString& account) {
        ctx->context.session.accountToken = database->sessionFor(account);
        auto* w = qobject_cast<PublishWindow*>(registry().open(WindowKind::Publish));
        w->setAccount(account);
        waitLoaded();
        return w;
    }
    MainWindow* openBoard(const QString& account) {
        auto* w = qobject_cast<MainWindow*>(registry().open(WindowKind::Main));
        ctx->context.session.accountToken = database->sessionFor(account);
        w->findChild<QLabel*>(QStringLiteral("accountLabel"))->setText(account);
        settle();
        return w;
    }
    // The board's publish or modify button.
    void clickPublishOnBoard() {
        // A click does not always lead to the publish window: with too few coins the board stays
        // and shows a message, so loading is waited for only when the window is there.
        board()->findChild<PictureButton*>(QStringLiteral("publishButton"))->click();
        settle();
        if (publishWindow()) {
            waitLoaded();
        }
    }

    void fill(const Form& f) {
        // The server goes first. The role name box is disabled and emptied while the server box
        // shows its prompt, so a role name set earlier could be lost.
        field<QComboBox>("serverCombo")->setCurrentText(f.server);
        field<QComboBox>("tierCombo")->setCurrentText(f.tier);
        field<QComboBox>("positionCombo")->setCurrentText(f.position);
        field<QLineEdit>("roleNameEdit")->setText(f.roleName);
        field<QLineEdit>("qqEdit")->setText(f.qq);
        field<QPlainTextEdit>("introEdit")->setPlainText(f.intro);
    }
    Form form() {
        return {field<QComboBox>("serverCombo")->currentText(),
                field<QComboBox>("tierCombo")->currentText(),
                field<QComboBox>("positionCombo")->currentText(),
                field<QLineEdit>("roleNameEdit")->text(),
                field<QLineEdit>("qqEdit")->text(),
                field<QPlainTextEdit>("introEdit")->toPlainText()};
    }
    QStringList submit() {
        // Old messages are dropped so that the returned list belongs to this submission alone. A
        // successful submission closes the window, so callers look it up again afterwards.
        ctx->messages.shown.clear();
        field<PictureButton>("submitButton")->click();
        settle();
        return ctx->messages.texts();
    }

    QString userColumn(const QString& account, const char* column) {
        // Reads over a new connection every time, so nothing held by the window's connection or by
        // an earlier read can colour the result.
        auto c = database->connect();
        auto rs = db::findRecords(c.get(), "user", QString::fromLatin1(column),
                                  "User_id=" + db::quoteValue(c.get(), account), "");
        QString value;
        db::readField(rs.get(), 0, value);
        return value;
    }
    void setBalance(const QString& account, const QString& coins) {
        ASSERT_TRUE(
            database->run(QStringLiteral("UPDATE user SET User_jifen='%1' WHERE User_id='%2'")
                              .arg(coins, account)));
    }
    // Every entry as "id server tier position qq role intro", oldest first.
    QStringList entries() {
        auto c = database->connect();
        auto rs = db::findRecords(c.get(), "fuwu", "id,fuwuqi,fenduan,weizhi,qq,weixin,geyan", "",
                                  "id ASC");
        QStringList out;
        // readField() works on the current record, so the loop moves on at its end after the seven
        // columns have been joined.
        for (qint64 r = 0; r < db::recordCount(rs.get()); ++r) {
            QStringList row;
            for (int i = 0; i < 7; ++i) {
                QString value;
                db::readField(rs.get(), i, value);
                row << value;
            }
            out << row.join(' ');
            db::nextRecord(rs.get());
        }
        return out;
    }

    // Declared before ctx and so destroyed after it: the server stays up for as long as windows
    // can still send requests to it.
    WebServer web;
    std::unique_ptr<TestContext> ctx;
};

// The seeded entries in the format of entries(). A publication adds a third line with id 3, and a
// modification changes one line in place.
const QStringList kStartEntries = {QStringLiteral("1 艾欧尼亚 黄金1 中单 12345 卡萝 稳定上分"),
                                   QStringLiteral("2 祖安 钻石2 打野 99999 甲 老玩家")};

} // namespace

// The expected order when publishing is the advertising words, then the fields, then the
// duplicate. All cases share one window, which works because a refused submission leaves it open
// with its content.
TEST_F(PublishWindowTest, PublishChecksStopAtTheFirstFailure) {
    openPublish("alice");
    const struct {
        const char* what;
        std::function<void(Form&)> change;
        QString message;
    } cases[] = {
        {"nothing chosen", [](Form& f) { f = emptyForm(); }, "请选择要发布服务器"},
        {"advertising word before every field",
         [](Form& f) {
             f = emptyForm();
             f.intro = "接代练";
         },
         kAdvert},
        {"the text after the last comma is no word",
         [](Form& f) {
             f = emptyForm();
             f.intro = "广告";
         },
         "请选择要发布服务器"},
        {"no tier", [](Form& f) { f.tier = "请选择分段"; }, "请选择要发布的分段"},
        {"no position", [](Form& f) { f.position = "请选择擅长位置"; }, "请选择要发布的擅长位置"},
        {"no role name", [](Form& f) { f.roleName.clear(); }, "请输入角色名字"},
        {"no QQ", [](Form& f) { f.qq.clear(); }, "请输入联系QQ"},
        {"no introduction", [](Form& f) { f.intro.clear(); }, "请输入介绍"},
        {"fields come before the duplicate",
         [](Form& f) {
             f.server = "祖安";
             f.roleName = "甲";
             f.qq.clear();
         },
         "请输入联系QQ"},
        {"another account's entry",
         [](Form& f) {
             // dave's entry: the same server and role name are enough for a duplicate, although
             // the QQ number and the introduction differ.
             f.server = "祖安";
             f.roleName = "甲";
         },
         kDuplicate},
    };
    for (const auto& c : cases) {
        Form f;
        c.change(f);
        fill(f);
        EXPECT_EQ(submit(), QStringList{c.message}) << c.what;
        ASSERT_NE(publishWindow(), nullptr) << c.what;
        // The refusal must not empty the form, so that the player can correct it and submit again.
        EXPECT_EQ(form().qq, f.qq) << c.what;
    }
    // Checked once after the loop: none of the refused submissions may have stored an entry, taken
    // a coin or given the account a role name.
    EXPECT_EQ(entries(), kStartEntries);
    EXPECT_EQ(userColumn("alice", "User_jifen"), "100");
    EXPECT_EQ(userColumn("alice", "User_name"), "");
}

// The order differs from publishing: the advertising words and the price come before the
// duplicate, and the duplicate comes before the empty fields.
TEST_F(PublishWindowTest, ModifyChecksStopAtTheFirstFailure) {
    openPublish("carol");
    ASSERT_EQ(form().roleName, QStringLiteral("卡萝"));
    const struct {
        const char* what;
        std::function<void(Form&)> change;
        QString message;
        // The default covers the cases that are not about coins; only the one with too few sets
        // its own value.
        const char* balance = "100";
    } cases[] = {
        {"nothing changed", [](Form&) {}, kUnchanged},
        {"texts moved between neighbours",
         [](Form& f) {
             // The comparison with the loaded entry works on the joined texts: 卡萝1 and 2345 give
             // 卡萝12345, just as the stored 卡萝 and 12345 do, so the form counts as unchanged.
             f.roleName = "卡萝1";
             f.qq = "2345";
         },
         kUnchanged},
        {"advertising word first",
         [](Form& f) {
             f.intro = "代练";
             f.qq.clear();
         },
         kAdvert},
        {"too few coins before the duplicate",
         [](Form& f) {
             // This form is also a duplicate of dave's entry. With 29.5 coins against a price of
             // 30, the message shows that the price is checked first.
             f.server = "祖安";
             f.roleName = "甲";
         },
         kModifyShort, "29.5"},
        {"another entry's server and role name before the fields",
         [](Form& f) {
             f.server = "祖安";
             f.roleName = "甲";
             f.qq.clear();
         },
         kDuplicate},
        {"no QQ", [](Form& f) { f.qq.clear(); }, "请输入联系QQ"},
        {"no tier", [](Form& f) { f.tier = "请选择分段"; }, "请选择要发布的分段"},
        {"no introduction", [](Form& f) { f.intro.clear(); }, "请输入介绍"},
    };
    for (const auto& c : cases) {
        // Set while the window is already open, so the case also relies on the balance being read
        // at the submission and not kept from loading.
        setBalance("carol", QString::fromLatin1(c.balance));
        Form f = carolsEntry();
        c.change(f);
        fill(f);
        EXPECT_EQ(submit(), QStringList{c.message}) << c.what;
        ASSERT_NE(publishWindow(), nullptr) << c.what;
    }
    EXPECT_EQ(entries(), kStartEntries);
    EXPECT_EQ(userColumn("carol", "User_jifen"), "100");
}

TEST_F(PublishWindowTest, PublishThenModifyFromTheBoard) {
    openBoard("alice");
    clickPublishOnBoard();
    ASSERT_NE(publishWindow(), nullptr);
    EXPECT_EQ(board(), nullptr);
    EXPECT_EQ(publishWindow()->account(), "alice");
    EXPECT_EQ(field<PictureButton>("submitButton")->pictureSet(), ":/skin/buttons/publishSubmit");
    // The replaced board marked the account offline before loading marked it online.
    EXPECT_EQ(userColumn("alice", "User_zhuangtai"), QStringLiteral("在线"));

    // The empty braces stand for a Form with its default values, not for an empty form.
    fill({});
    EXPECT_EQ(submit(), QStringList{kPublished});
    EXPECT_EQ(entries(), kStartEntries + QStringList{QStringLiteral(
                                             "3 艾欧尼亚 黄金1 中单 12345 新角色 稳定上分")});
    EXPECT_EQ(userColumn("alice", "User_name"), QStringLiteral("新角色"));
    EXPECT_EQ(userColumn("alice", "User_fuwuqi"), QStringLiteral("艾欧尼亚"));
    // 100 minus the price of 50. The referrer in the next line gets the 20 of the settings on top
    // of his 7.
    EXPECT_EQ(userColumn("alice", "User_jifen"), "50");
    EXPECT_EQ(userColumn("bob", "User_jifen"), "27");

    // A new board for the same account shows the entry and offers to modify it.
    EXPECT_EQ(publishWindow(), nullptr);
    ASSERT_NE(board(), nullptr);
    EXPECT_EQ(board()->account(), "alice");
    // The new board loads its data in its own time, so the label is polled. The button below
    // should be clicked only once the board knows that the account has an entry.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return board()->findChild<QLabel*>("ownRoleLabel")->text() ==
                   QStringLiteral("角色名字：新角色");
        },
        10000));
    clickPublishOnBoard();
    ASSERT_NE(publishWindow(), nullptr);
    EXPECT_EQ(field<PictureButton>("submitButton")->pictureSet(), ":/skin/buttons/modifySubmit");
    Form changed = form();
    EXPECT_EQ(changed.roleName, QStringLiteral("新角色"));
    changed.tier = QStringLiteral("钻石1");
    fill(changed);
    EXPECT_EQ(submit(), QStringList{kModified});
    // Changed in place; the referrer is paid for the first publication only.
    EXPECT_EQ(entries(), kStartEntries + QStringList{QStringLiteral(
                                             "3 艾欧尼亚 钻石1 中单 12345 新角色 稳定上分")});
    // The 50 left after publishing minus 30 for the modification.
    EXPECT_EQ(userColumn("alice", "User_jifen"), "20");
    EXPECT_EQ(userColumn("bob", "User_jifen"), "27");
    EXPECT_EQ(board()->account(), "alice");
}

TEST_F(PublishWindowTest, AccountStaysOnlineWhenTheBoardGoesLate) {
    openBoard("alice");
    // The button runs inside a nested loop, so the board is deleted only after
    // the publish window's first ticks.
    QTimer::singleShot(0, [this] {
        board()->findChild<PictureButton*>(QStringLiteral("publishButton"))->click();
        QEventLoop nested;
        // For 200 ms the publish window loads while the old board, already replaced, still exists.
        QTimer::singleShot(200, &nested, &QEventLoop::quit);
        nested.exec();
    });
    ASSERT_TRUE(QTest::qWaitFor([this] { return publishWindow() != nullptr; }, 10000));
    waitLoaded();
    EXPECT_EQ(board(), nullptr);
    // The departing board marks the account offline. Even when it does so late, the account must
    // end up online.
    EXPECT_EQ(userColumn("alice", "User_zhuangtai"), QStringLiteral("在线"));
}

TEST_F(PublishWindowTest, ModifyMovesTheEntryAndItsAccountTogether) {
    openPublish("carol");
    Form f = carolsEntry();
    f.server = QStringLiteral("教育专区");
    // Server and role name are what tie the account to its entry, so the user row has to change
    // together with the entry. If only one of them changed, the account would lose its entry.
    f.roleName = QStringLiteral("卡萝二号");
    f.intro = QStringLiteral("换区了\n第二行");
    fill(f);
    EXPECT_EQ(submit(), QStringList{kModified});
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("1 教育专区 黄金1 中单 12345 卡萝二号 换区了\n第二行"),
                           kStartEntries[1]}));
    EXPECT_EQ(userColumn("carol", "User_name"), QStringLiteral("卡萝二号"));
    EXPECT_EQ(userColumn("carol", "User_fuwuqi"), QStringLiteral("教育专区"));
    EXPECT_EQ(userColumn("carol", "User_jifen"), "70");
    // carol has a referrer too, but a modification pays no reward, so bob keeps his 7.
    EXPECT_EQ(userColumn("bob", "User_jifen"), "7");
}

TEST_F(PublishWindowTest, FirstPublicationRewardsOnlyAnExistingReferrer) {
    // Fractions test the arithmetic: 100 minus 12.5 is 87.5, and 7 plus 0.1 is 7.1. p2 has no
    // referrer, and p3 names one that does not exist.
    ASSERT_TRUE(database->run("UPDATE Jifen SET fabu='12.5', tuijian='0.1';\n"
                              "INSERT INTO user (User_id, User_jifen, User_tuijian) VALUES "
                              "('p1', '100', 'bob'), ('p2', '100', ''), ('p3', '100', 'ghost')"));
    const struct {
        const char* account;
        // Stays at 7.1 after the first row, because only p1 has bob as the referrer.
        const char* bobAfter;
    } cases[] = {{"p1", "7.1"}, {"p2", "7.1"}, {"p3", "7.1"}};
    int n = 0;
    for (const auto& c : cases) {
        openPublish(c.account);
        Form f;
        // Every account needs a role name of its own, since the same name on the same server would
        // be refused as a duplicate.
        f.roleName = QStringLiteral("角色%1").arg(++n);
        fill(f);
        EXPECT_EQ(submit(), QStringList{QStringLiteral("发布成功！您已消费12.5排位币！")});
        EXPECT_EQ(userColumn(c.account, "User_jifen"), "87.5") << c.account;
        EXPECT_EQ(userColumn("bob", "User_jifen"), c.bobAfter) << c.account;
        ctx->closeAllWindows();
    }
    // None of the three publishes or is named as a referrer here, so a change would mean that a
    // reward or a charge hit the wrong row.
    for (const char* other : {"alice", "carol", "dave"}) {
        EXPECT_EQ(userColumn(other, "User_jifen"), "100") << other;
    }
}

TEST_F(PublishWindowTest, TooFewCoinsKeepsTheBoard) {
    const struct {
        const char* account;
        const char* balance;
        QString message; // empty: the publish window opens
    } cases[] = {
        {"alice", "49", kPublishShort},
        {"carol", "29", kModifyShort},
        {"carol", "30", {}},
        {"alice", "49.99999995", {}}, // short by less than rounding noise
    };
    for (const auto& c : cases) {
        // The prices are 50 without an entry and 30 with one: alice is refused at 49 and carol at
        // 29, while carol gets through with exactly 30.
        setBalance(c.account, c.balance);
        ctx->messages.shown.clear();
        openBoard(c.account);
        clickPublishOnBoard();
        const std::string what = std::string(c.account) + " " + c.balance;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(ctx->messages.shown.isEmpty()) << what;
            EXPECT_NE(publishWindow(), nullptr) << what;
            EXPECT_EQ(board(), nullptr) << what;
        } else {
            EXPECT_EQ(ctx->messages.texts(), QStringList{c.message}) << what;
            EXPECT_EQ(publishWindow(), nullptr) << what;
            EXPECT_NE(board(), nullptr) << what;
        }
        // Opening the window costs nothing; the charge belongs to the submission. The text is
        // compared, so even 49.99999995 must not have been rewritten.
        EXPECT_EQ(userColumn(c.account, "User_jifen"), c.balance) << what;
        ctx->closeAllWindows();
    }
}

TEST_F(PublishWindowTest, LoadingFillsTheFormForAnEntryOrANewOne) {
    // A stored tier that is not one of the box's items is still shown.
    ASSERT_TRUE(database->run("UPDATE fuwu SET fenduan='大师' WHERE weixin='卡萝'"));
    openPublish("carol");
    Form loaded = carolsEntry();
    loaded.tier = QStringLiteral("大师");
    EXPECT_EQ(form().tier, loaded.tier);
    // The unlisted tier must also compare as unchanged. If the box had fallen back to one of its
    // items, this submission would count as a change.
    EXPECT_EQ(submit(), QStringList{kUnchanged});
    // These two labels keep the server and role name as loaded, whatever is later typed into the
    // form.
    EXPECT_EQ(field<QLabel>("previousServerLabel")->text(), QStringLiteral("艾欧尼亚"));
    EXPECT_EQ(field<QLabel>("previousRoleNameLabel")->text(), QStringLiteral("卡萝"));
    EXPECT_TRUE(field<QLineEdit>("roleNameEdit")->isEnabled());
    EXPECT_EQ(field<PictureButton>("submitButton")->pictureSet(), ":/skin/buttons/modifySubmit");
    ctx->closeAllWindows();

    openPublish("alice");
    const Form blank = form();
    EXPECT_EQ(blank.server, QStringLiteral("请选择服务器"));
    EXPECT_EQ(blank.tier, QStringLiteral("请选择分段"));
    EXPECT_EQ(blank.position, QStringLiteral("请选择擅长位置"));
    // The prompt and the four servers. The empty part before the leading comma of the list text
    // must not become an item.
    EXPECT_EQ(field<QComboBox>("serverCombo")->count(), 5);
    EXPECT_EQ(field<QComboBox>("tierCombo")->count(), 28);
    EXPECT_EQ(field<QComboBox>("positionCombo")->count(), 7);
    // Each prompt shows whole inside the box's gold frame, clear of its arrow.
    for (const char* name : {"serverCombo", "tierCombo", "positionCombo"}) {
        auto* box = field<QComboBox>(name);
        // Rebuilds the option by hand to ask the style for the text area. initFrom() copies just
        // the general widget state, so the frame has to be switched on separately.
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.frame = true;
        const QRect text = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, box);
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->currentText()), text.width()) << name;
    }
    auto* roleName = field<QLineEdit>("roleNameEdit");
    EXPECT_FALSE(roleName->isEnabled());
    EXPECT_EQ(field<PictureButton>("submitButton")->pictureSet(), ":/skin/buttons/publishSubmit");
    auto* server = field<QComboBox>("serverCombo");
    // Any server other than the prompt at index 0 opens the role name box. Changing from one
    // server to another, as further down, keeps the name already typed.
    server->setCurrentIndex(2);
    EXPECT_TRUE(roleName->isEnabled());
    roleName->setText(QStringLiteral("新角色"));
    server->setCurrentIndex(1);
    EXPECT_EQ(roleName->text(), QStringLiteral("新角色"));
    // Back to the prompt: no server, so no role name either.
    server->setCurrentIndex(0);
    EXPECT_FALSE(roleName->isEnabled());
    EXPECT_EQ(roleName->text(), "");
}

TEST_F(PublishWindowTest, ClosingBringsBackABoardForTheSameAccount) {
    // A pointer could come back equal after a new board takes the old one's memory.
    QPointer<MainWindow> first = openBoard("carol");
    clickPublishOnBoard();
    ASSERT_NE(publishWindow(), nullptr);
    field<PictureButton>("publishCloseButton")->click();
    settle();
    EXPECT_EQ(publishWindow(), nullptr);
    ASSERT_NE(board(), nullptr);
    // Shows that the board found above is a new window and not the first one that had merely been
    // hidden.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(board()->account(), "carol");
    // The coins appear only after the new board has loaded, so they are waited for; they also show
    // that closing without submitting costs nothing.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return board()->findChild<QLabel*>("coinsLabel")->text() ==
                   QStringLiteral("您拥有排位币：100币");
        },
        10000));
    EXPECT_EQ(entries(), kStartEntries);
}

TEST_F(PublishWindowTest, ConnectionFailures) {
    openPublish("carol");
    // A reference into the session, so the changes below apply to the next connection the window
    // tries to open.
    BootstrapConfig& b = ctx->context.session.bootstrap;
    const int port = b.dbPort;
    b.dbHost = QStringLiteral("127.0.0.1");
    // Nothing is expected to listen on this port, so opening a new connection fails. The real port
    // is kept for the second half of the test.
    b.dbPort = 1;
    // Ends the window's open connection from the server's side. The submission thus finds it dead
    // and has to try the new settings, which fail.
    ASSERT_TRUE(database->endConnection(ctx->context.session.publishDb.get()));
    Form f = carolsEntry();
    f.tier = QStringLiteral("钻石1");
    fill(f);
    // Submitting: the message, and the window stays as it was.
    EXPECT_EQ(submit(), QStringList{kNoServer});
    ASSERT_NE(publishWindow(), nullptr);
    EXPECT_EQ(form().tier, QStringLiteral("钻石1"));
    ctx->closeAllWindows();

    // Loading: the message, then the window goes and a board comes back.
    ctx->messages.shown.clear();
    // The server is back by the time the board opens again.
    ctx->messages.whileOpen = [&] { b.dbPort = port; };
    // Leaving ended the session; a new one, as after signing in again.
    ctx->context.session.accountToken = database->sessionFor(QStringLiteral("carol"));
    auto* w = qobject_cast<PublishWindow*>(registry().open(WindowKind::Publish));
    w->setAccount("carol");
    // Copes with the window closing itself in the meantime, which is what this load is expected to
    // do.
    waitLoaded();
    EXPECT_EQ(ctx->messages.texts(), QStringList{kNoServer});
    EXPECT_EQ(publishWindow(), nullptr);
    ASSERT_NE(board(), nullptr);
    EXPECT_EQ(board()->account(), "carol");
    EXPECT_EQ(entries(), kStartEntries);
}

TEST_F(PublishWindowTest, TemplatesReplaceTheWholeIntroduction) {
    openPublish("alice");
    auto* intro = field<QPlainTextEdit>("introEdit");
    // A text of the player's own, to show that a template replaces it instead of being added to
    // it.
    intro->setPlainText(QStringLiteral("我自己写的"));
    field<PictureButton>("template1Button")->click();
    EXPECT_EQ(intro->toPlainText(), QStringLiteral("模板一：稳定上分"));
    // An empty template empties the box too.
    field<PictureButton>("template2Button")->click();
    EXPECT_EQ(intro->toPlainText(), "");
}

// Text is filtered on both ways into the box, committed by the input method and typed by key. The
// emoji and the Korean syllable of the second commit have no GBK code, so that commit leaves
// nothing behind.
TEST_F(PublishWindowTest, IntroductionDropsWhatGbkCannotHold) {
    openPublish("alice");
    auto* intro = field<QPlainTextEdit>("introEdit");
    intro->setFocus();
    // Chinese text arrives through the input method.
    for (const QString& text :
         {QStringLiteral("上分"), QStringLiteral("😀한"), QStringLiteral("中")}) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(intro, &event);
    }
    QTest::keyClicks(intro, QStringLiteral("ok"));
    EXPECT_EQ(intro->toPlainText(), QStringLiteral("上分中ok"));
}

TEST_F(PublishWindowTest, BoxesHoldWhatTheirColumnsKeep) {
    openPublish("alice");
    // The role name box opens only once a server is chosen, so the boxes'
    // own checks are asked directly.
    for (const auto& [box, bytes] : {std::pair{"roleNameEdit", 64}, std::pair{"qqEdit", 32}}) {
        const QValidator* check = field<QLineEdit>(box)->validator();
        ASSERT_NE(check, nullptr) << box;
        int pos = 0;
        // The limits count bytes, and a Chinese character takes two in GBK. For the limit of 64,
        // 32 characters fit exactly, and the digit added in the next line makes 65 and must be
        // refused.
        QString fits(bytes / 2, QChar(0x4e2d));
        QString over = fits + QStringLiteral("1");
        EXPECT_EQ(check->validate(fits, pos), QValidator::Acceptable) << box;
        EXPECT_EQ(check->validate(over, pos), QValidator::Invalid) << box;
    }
    auto* intro = field<QPlainTextEdit>("introEdit");
    const auto commit = [&](const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(intro, &event);
    };
    // Text set at once keeps its start.
    intro->setPlainText(QString(300, QChar(0x4e2d)));
    // 256 characters of two bytes each make 512 bytes, so the last 44 of the 300 are cut off.
    EXPECT_EQ(intro->toPlainText(), QString(256, QChar(0x4e2d)));
    // Typed or pasted at the cursor: what does not fit goes, the rest stays put.
    intro->setPlainText(QStringLiteral("a") + QString(254, QChar(0x4e2d)) + QStringLiteral("z"));
    QTextCursor cursor = intro->textCursor();
    // Right behind the a. The box holds 1 + 254 * 2 + 1 = 510 bytes at this point, which leaves
    // room for two more.
    cursor.setPosition(1);
    intro->setTextCursor(cursor);
    intro->setFocus();
    // Four characters need 8 bytes and only 2 are free, so just the first is kept. The text behind
    // the cursor stays whole, and the cursor ends up after the inserted character, at 2.
    commit(QStringLiteral("上分上分"));
    EXPECT_EQ(intro->toPlainText(),
              QStringLiteral("a上") + QString(254, QChar(0x4e2d)) + QStringLiteral("z"));
    EXPECT_EQ(intro->textCursor().position(), 2);
}

TEST_F(PublishWindowTest, RoleNameIsCheckedOnTheLookupSite) {
    // A second server with an address of its own, so a redirect to it counts as leaving the lookup
    // site.
    WebServer elsewhere;
    elsewhere.serve("/other.html", "<html><body>other</body></html>");
    const QString errorPage = QStringLiteral("/error.php?msg=%E6%9A%82%E6%97%A0%E6%95%B0%E6%8D%AE"
                                             "%EF%BC%81");
    QString closedSite;
    {
        // Lives only for this block. Its address stays behind in closedSite with no server
        // answering there any more.
        WebServer gone;
        closedSite = gone.base();
    }
    const struct {
        const char* what;
        std::function<void()> site;
        QString message; // empty: the role name stays
    } cases[] = {
        {"found", [&] { web.serve("/playerDetail.php", "<html><body>record</body></html>"); }, {}},
        {"not found",
         [&] {
             web.redirect("/playerDetail.php", errorPage);
             web.serve("/error.php", "<html><body>暂无数据！</body></html>");
         },
         QStringLiteral("对不起，在服务器上查询不到您角色名字！")},
        {"sent off the site",
         [&] { web.redirect("/playerDetail.php", elsewhere.url("/other.html")); },
         QStringLiteral("网络连接失败！")},
        {"site unreachable", [&] { ctx->context.deployment.lookupSiteBase = closedSite; },
         QStringLiteral("网络连接失败！")},
    };
    for (const auto& c : cases) {
        // Set back for each case, because the unreachable one changes it. It has to come before
        // site(), which may replace it again.
        ctx->context.deployment.lookupSiteBase = web.base();
        c.site();
        PublishWindow* w = openPublish("alice");
        // The window comes up with the focus on the QQ box, so the only box
        // the focus leaves is the role name.
        field<QLineEdit>("qqEdit")->setFocus();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        auto* view = field<QWebEngineView>("verifyBrowser");
        // Attached before the focus leaves the role name, so that the load started by that cannot
        // be missed.
        QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
        field<QComboBox>("serverCombo")->setCurrentText(QStringLiteral("教育专区"));
        auto* roleName = field<QLineEdit>("roleNameEdit");
        roleName->setFocus(Qt::MouseFocusReason);
        // A space, a percent sign and a hash would change the meaning of a URL if they went in
        // unescaped.
        QTest::keyClicks(roleName, QStringLiteral("a b%#"));
        // Leaving the role name box is what starts the lookup; no button is involved.
        field<QLineEdit>("qqEdit")->setFocus(Qt::TabFocusReason);
        // The expected URL comes from the same function that the lookup code offers, so this
        // checks which server and name were asked for rather than how they are encoded.
        EXPECT_EQ(view->url(),
                  QUrl(*buildPlayerLookupUrl(ctx->context.deployment.lookupSiteBase,
                                             QStringLiteral("教育专区"), QStringLiteral("a b%#"))))
            << c.what;
        ASSERT_TRUE(loaded.wait(30000)) << c.what;
        settle();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(ctx->messages.shown.isEmpty()) << c.what;
            EXPECT_EQ(roleName->text(), QStringLiteral("a b%#")) << c.what;
        } else {
            // The message may appear some time after the page has finished loading, so it is
            // waited for.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !ctx->messages.shown.isEmpty(); }, 10000))
                << c.what;
            EXPECT_EQ(ctx->messages.texts(), QStringList{c.message}) << c.what;
            // The name is cleared for a failed connection too, not only when the site does not
            // know it. An unchecked name therefore does not stay in the form.
            EXPECT_EQ(roleName->text(), "") << c.what;
        }
        ctx->messages.shown.clear();
        ctx->closeAllWindows();
    }
}

// carol's form is loaded with a role name, so leaving the server box alone has something to look
// up.
TEST_F(PublishWindowTest, ServerLeavingFocusChecksToo) {
    web.redirect("/playerDetail.php",
                 "/error.php?msg=%E6%9A%82%E6%97%A0%E6%95%B0%E6%8D%AE%EF%BC%81");
    PublishWindow* w = openPublish("carol");
    field<QLineEdit>("qqEdit")->setFocus();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    auto* view = field<QWebEngineView>("verifyBrowser");
    auto* server = field<QComboBox>("serverCombo");
    // A server the lookup site has no code for: nothing is loaded.
    server->setCurrentText(QStringLiteral("测试服"));
    server->setFocus(Qt::MouseFocusReason);
    field<QLineEdit>("qqEdit")->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(view->url().isEmpty()) << view->url().toString().toStdString();

    // Created after the step that must not load anything, so whatever it records belongs to the
    // lookup for the second server.
    QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
    server->setCurrentText(QStringLiteral("祖安"));
    server->setFocus(Qt::MouseFocusReason);
    field<QLineEdit>("qqEdit")->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ctx->messages.shown.isEmpty(); }, 10000));
    EXPECT_EQ(ctx->messages.texts(),
              QStringList{QStringLiteral("对不起，在服务器上查询不到您角色名字！")});
    EXPECT_EQ(field<QLineEdit>("roleNameEdit")->text(), "");
    // The emptied role name is what the submission then refuses.
    EXPECT_EQ(submit(), QStringList{QStringLiteral("请输入角色名字")});
}

TEST_F(PublishWindowTest, AnEmptyRoleNameIsNotLookedUp) {
    // If an empty name were looked up, this answer would produce a message. The empty message list
    // below thus shows that no lookup took place.
    web.redirect("/playerDetail.php",
                 "/error.php?msg=%E6%9A%82%E6%97%A0%E6%95%B0%E6%8D%AE%EF%BC%81");
    PublishWindow* w = openPublish("alice");
    field<QLineEdit>("qqEdit")->setFocus();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    auto* view = field<QWebEngineView>("verifyBrowser");
    auto* server = field<QComboBox>("serverCombo");
    auto* roleName = field<QLineEdit>("roleNameEdit");
    // A server chosen before any name, then each box left in turn.
    server->setCurrentText(QStringLiteral("祖安"));
    // Each pass gives one box the focus and takes it away again, covering both boxes whose leaving
    // starts a lookup.
    for (QWidget* left : {static_cast<QWidget*>(server), static_cast<QWidget*>(roleName)}) {
        left->setFocus(Qt::MouseFocusReason);
        field<QLineEdit>("qqEdit")->setFocus(Qt::TabFocusReason);
    }
    settle();
    EXPECT_TRUE(view->url().isEmpty()) << view->url().toString().toStdString();
    EXPECT_TRUE(ctx->messages.shown.isEmpty()) << ctx->messages.texts().join(' ').toStdString();
    // The submission still refuses the missing name.
    Form f = carolsEntry();
    f.roleName.clear();
    fill(f);
    EXPECT_EQ(submit(), QStringList{QStringLiteral("请输入角色名字")});
}

TEST_F(PublishWindowTest, ATemplateThatCannotBeReadKeepsTheIntroduction) {
    openPublish("alice");
    auto* intro = field<QPlainTextEdit>("introEdit");
    intro->setPlainText(QStringLiteral("我自己写的"));
    // The connection is gone and no new one can be opened.
    BootstrapConfig& b = ctx->context.session.bootstrap;
    b.dbHost = QStringLiteral("127.0.0.1");
    b.dbPort = 1;
    // Without a connection the window has to open one to read the template, and the settings above
    // make that fail.
    ctx->context.session.publishDb.reset();
    // The second template is empty in the database. A failed read must not be mistaken for that,
    // or it would empty the box.
    for (const char* button : {"template1Button", "template2Button"}) {
        ctx->messages.shown.clear();
        field<PictureButton>(button)->click();
        EXPECT_EQ(ctx->messages.texts(), QStringList{kNoServer}) << button;
        EXPECT_EQ(intro->toPlainText(), QStringLiteral("我自己写的")) << button;
    }
}

TEST_F(PublishWindowTest, ANewerCheckReplacesOneStillLoading) {
    // Holds the lookup page back, so the first check is still loading when the second one begins.
    web.hang("/playerDetail.php", 1500);
    PublishWindow* w = openPublish("carol");
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    auto* view = field<QWebEngineView>("verifyBrowser");
    QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
    auto* roleName = field<QLineEdit>("roleNameEdit");
    auto* qq = field<QLineEdit>("qqEdit");
    // Each pass changes the name and leaves the box, so the second lookup starts while the first
    // is still waiting for its page.
    for (const char* name : {"卡萝", "卡萝2"}) {
        roleName->setFocus(Qt::MouseFocusReason);
        roleName->setText(QString::fromUtf8(name));
        qq->setFocus(Qt::TabFocusReason);
    }
    // Waits for a successful end and not just for any end, as the replaced load may report an
    // unsuccessful one first.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !loaded.isEmpty() && loaded.last().at(0).toBool(); }, 30000));
    settle();
    // The first page never finished; that is no failure to report.
    EXPECT_TRUE(ctx->messages.shown.isEmpty()) << ctx->messages.texts().join(' ').toStdString();
    EXPECT_EQ(roleName->text(), QStringLiteral("卡萝2"));
}

TEST_F(PublishWindowTest, BalanceSpentElsewhereAfterOpeningIsNotSpentAgain) {
    openBoard("alice");
    clickPublishOnBoard();
    ASSERT_NE(publishWindow(), nullptr);
    // Written after the window has loaded with 100 coins. The submission must go by the stored 10,
    // which is below the price of 50.
    setBalance("alice", "10");
    fill({});
    EXPECT_EQ(submit(), QStringList{kPublishShort});
    EXPECT_EQ(userColumn("alice", "User_jifen"), "10");
    EXPECT_EQ(userColumn("alice", "User_name"), "");
    EXPECT_EQ(userColumn("bob", "User_jifen"), "7");
    EXPECT_EQ(entries(), kStartEntries);
    EXPECT_NE(publishWindow(), nullptr);
}

TEST_F(PublishWindowTest, WriteWaitsForAnotherClientHoldingTheAccount) {
    const struct {
        const char* what;
        const char* account;
        // Run while the other client holds the row and committed before the window's write can go
        // on, so the window has to decide by these new values.
        QStringList rivalStatements;
        QString message;
        QStringList balances; // account=coins after both
        QStringList entriesAfter;
    } cases[] = {
        {"the other client spends the balance",
         "carol",
         {"UPDATE user SET User_jifen='10' WHERE User_id='carol'"},
         kModifyShort,
         {"carol=10", "bob=7"},
         kStartEntries},
        {"the other client adds coins",
         "carol",
         {"UPDATE user SET User_jifen='105' WHERE User_id='carol'"},
         kModified,
         {"carol=75", "bob=7"},
         {QStringLiteral("1 艾欧尼亚 钻石1 中单 12345 卡萝 稳定上分"), kStartEntries[1]}},
        {"the other client publishes for the same account first",
         "alice",
         {"INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES "
          "('祖安', '青铜5', '辅助', '888', '别的角色', '抢先')",
          "UPDATE user SET User_name='别的角色', User_fuwuqi='祖安', User_jifen='50' "
          "WHERE User_id='alice'",
          "UPDATE user SET User_jifen='27' WHERE User_id='bob'"},
         kDuplicate,
         {"alice=50", "bob=27"},
         kStartEntries + QStringList{QStringLiteral("3 祖安 青铜5 辅助 888 别的角色 抢先")}},
    };
    for (const auto& c : cases) {
        // Puts both accounts, the referrer and the entries back to the seeded state, as the cases
        // store real changes: entries above id 2 go, and entry 1 gets its tier back.
        ASSERT_TRUE(database->run("UPDATE user SET User_jifen='100', User_name='', User_fuwuqi='' "
                                  "WHERE User_id='alice';\n"
                                  "UPDATE user SET User_jifen='100' WHERE User_id='carol';\n"
                                  "UPDATE user SET User_jifen='7' WHERE User_id='bob';\n"
                                  "DELETE FROM fuwu WHERE id > 2;\n"
                                  "UPDATE fuwu SET fenduan='黄金1' WHERE id = 1"));
        ASSERT_TRUE(database->recountBoard());
        openPublish(c.account);
        Form f = QLatin1String(c.account) == QLatin1String("carol") ? carolsEntry() : Form{};
        // Gives carol a change to submit, as her untouched entry would be refused as unchanged
        // before any waiting.
        f.tier = QStringLiteral("钻石1");
        fill(f);
        // Started only once the form is loaded and filled, so the row is locked for the submission
        // and not for the loading.
        RivalClient rival(*database, QString::fromLatin1(c.account), c.rivalStatements);
        ASSERT_TRUE(rival.waitUntilHolding()) << c.what;
        // Returns only after the other client has committed. With its 105 coins, carol pays 30 and
        // keeps 75; with its 10, the price is refused.
        EXPECT_EQ(submit(), QStringList{c.message}) << c.what;
        // The right balances alone could be luck of timing. This shows that the window's call
        // really stood waiting for the row.
        EXPECT_TRUE(rival.finish()) << c.what << ": the window never waited for the row";
        ASSERT_TRUE(database->recountBoard());
        // Splits "carol=75" at the equals sign into the account and its expected coins. bob
        // appears in every case to show that the referrer is not paid by the window's write.
        for (const QString& pair : c.balances) {
            const QString account = pair.section('=', 0, 0);
            EXPECT_EQ(userColumn(account, "User_jifen"), pair.section('=', 1)) << c.what;
        }
        EXPECT_EQ(entries(), c.entriesAfter) << c.what;
        ctx->closeAllWindows();
    }
}

// The operator's advertising words are those of the moment the player
// submits, read with the account in the submission's one call.
TEST_F(PublishWindowTest, AdvertisingWordsAreReadAtEachSubmission) {
    openPublish("alice");
    fill(Form());
    // The default introduction 稳定上分 contains the second word. Each word needs a comma behind it to
    // count, hence the one at the end.
    ASSERT_TRUE(database->run("UPDATE zdy SET gl = '代练,稳定,'"));
    EXPECT_EQ(submit(), QStringList{kAdvert});
    // The window is still open from the refusal and the form is unchanged, so only the new word
    // list can explain that the same text is now accepted.
    ASSERT_TRUE(database->run("UPDATE zdy SET gl = '代练,'"));
    EXPECT_EQ(submit(), QStringList{kPublished});
}

// Closed by the window manager while its save waits: the save that went
// through is told, once, and a board for the account comes back.
TEST_F(PublishWindowTest, ClosedWhileTheModifyWaitsTellsWhatWasDone) {
    openBoard("carol");
    clickPublishOnBoard();
    // The window is closed during submit(), so it is held by a pointer that shows when it is gone.
    QPointer<PublishWindow> w = publishWindow();
    ASSERT_TRUE(w);
    Form changed = carolsEntry();
    changed.intro = QStringLiteral("换个介绍");
    fill(changed);
    // The submission's second wait is the save.
    duringNextWait([&] { duringNextWait([&] { w->close(); }); });
    EXPECT_EQ(submit(), QStringList{kModified});
    settle();
    EXPECT_FALSE(w);
    EXPECT_EQ(userColumn("carol", "User_jifen"), QStringLiteral("70"));
    // One ledger row for one charge: being closed in the middle must not lead to a second save.
    EXPECT_EQ(database->rowCount(QStringLiteral("tv_ledger")), 1);
    ASSERT_NE(board(), nullptr);
    EXPECT_EQ(board()->account(), QStringLiteral("carol"));
}

TEST_F(PublishWindowTest, ClosedWhileTheFormLoadsBringsTheBoardBack) {
    openBoard("carol");
    // The button's own read, then the form's loading.
    duringNextWait([&] { duringNextWait([&] { publishWindow()->close(); }); });
    clickPublishOnBoard();
    settle();
    // The window is closed before its form has loaded, and clickPublishOnBoard() then no longer
    // finds it to wait for.
    EXPECT_EQ(publishWindow(), nullptr);
    ASSERT_NE(board(), nullptr);
    EXPECT_EQ(board()->account(), QStringLiteral("carol"));
    EXPECT_TRUE(ctx->messages.shown.isEmpty()) << ctx->messages.texts().join(' ').toStdString();
}

// The lookup's answer opens no box inside another wait (nobody could answer
// it there), and an answer about a name the box no longer holds is dropped.
TEST_F(PublishWindowTest, TheLookupsAnswerWaitsForTheWaitAndForItsOwnName) {
    web.redirect("/playerDetail.php",
                 "/error.php?msg=%E6%9A%82%E6%97%A0%E6%95%B0%E6%8D%AE%EF%BC%81");
    web.serve("/error.php", "<html><body>暂无数据！</body></html>");
    // Both runs get the same negative answer. They differ in whether the box still holds the name
    // asked about when the wait ends.
    for (bool renamed : {false, true}) {
        PublishWindow* w = openPublish("carol");
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        auto* view = field<QWebEngineView>("verifyBrowser");
        QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
        auto* roleName = field<QLineEdit>("roleNameEdit");
        roleName->setFocus(Qt::MouseFocusReason);
        roleName->setText(QStringLiteral("无此人"));
        field<QLineEdit>("qqEdit")->setFocus(Qt::TabFocusReason);
        // Starts as true, so the test also fails if the callback never runs.
        bool shownInside = true;
        duringNextWait([&] {
            // Lets the lookup finish inside the other wait. The 50 ms after it give a message box
            // that comes too early the time to show up.
            ASSERT_TRUE(loaded.wait(30000));
            QTest::qWait(50);
            shownInside = !ctx->messages.shown.isEmpty();
            if (renamed) {
                roleName->setText(QStringLiteral("卡萝"));
            }
        });
        // Reading the template is the wait in which the callback above runs; the template itself
        // plays no part in the checks.
        field<PictureButton>("template1Button")->click();
        settle();
        EXPECT_FALSE(shownInside) << renamed;
        if (renamed) {
            EXPECT_TRUE(ctx->messages.shown.isEmpty())
                << ctx->messages.texts().join(' ').toStdString();
            // The answer was about 无此人, so it must neither be reported nor clear the name that has
            // replaced it.
            EXPECT_EQ(roleName->text(), QStringLiteral("卡萝"));
        } else {
            EXPECT_EQ(ctx->messages.texts(),
                      QStringList{QStringLiteral("对不起，在服务器上查询不到您角色名字！")});
            EXPECT_EQ(roleName->text(), QString());
        }
        ctx->messages.shown.clear();
        ctx->closeAllWindows();
    }
}
