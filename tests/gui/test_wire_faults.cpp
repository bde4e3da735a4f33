// Every window action that talks to the database, with a fault on the wire
// between client and server: what the player is told, whether a window is
// left, and how long the window thread stood still.
#include "accounts/login_window.h"
#include "board/publish_window.h"
#include "core/settings_file.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/report_list.h"
#include "store/board_calls.h"
#include "support/freeze_meter.h"
#include "support/secrets.h"
#include "support/tcp_proxy.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// A window action waits at most for: a read, its one reconnect and the read
// again, then a write whose last try starts within the write budget and may
// need a reconnect and a full read time-out of its own.
const qint64 kFreezeBoundMs =
    (calls::kWriteBudgetSeconds + 5 * db::ConnectOptions{}.timeoutSeconds) * 1000LL;

// Delay, Stall and Drop are standing modes of the proxy that last until it is set back to Pass,
// while the two cuts are single calls made at the moment the fault is armed.
enum class Fault { Delay, Stall, Drop, CutAtOnce, CutMidResult };

const char* faultName(Fault f) {
    switch (f) {
    case Fault::Delay:
        return "delay 150 ms";
    case Fault::Stall:
        return "stall";
    case Fault::Drop:
        return "drop";
    case Fault::CutAtOnce:
        return "cut at once";
    case Fault::CutMidResult:
        return "cut mid-result";
    }
    // Reached only for a value outside the enum. With no default case above, a compiler can still
    // warn when a new fault is left out of the switch.
    return "";
}

// One line of the printed table: a single action under a single fault, with the messages already
// joined into one string.
struct Row {
    std::string fault;
    std::string action;
    std::string shown;
    qint64 freezeMs;
};

// The static is built on first use, so it is ready whatever the order of static initialization. It
// lives for the whole process and gathers rows from every test case that runs.
std::vector<Row>& table() {
    static std::vector<Row> rows;
    return rows;
}

// The table, for the record, once every case has run.
class TablePrinter : public ::testing::Environment {
public:
    // GoogleTest calls this once, after the last test, so the rows of all fault cases stand in one
    // table. With a filter that runs no case here, only the headings and a longest freeze of 0 ms
    // are printed.
    void TearDown() override {
        std::printf("\n| fault | action | what the player saw | longest freeze |\n"
                    "|---|---|---|---|\n");
        qint64 longest = 0;
        for (const Row& r : table()) {
            std::printf("| %s | %s | %s | %lld ms |\n", r.fault.c_str(), r.action.c_str(),
                        r.shown.c_str(), static_cast<long long>(r.freezeMs));
            longest = std::max(longest, r.freezeMs);
        }
        std::printf("longest freeze over all cases: %lld ms (bound %lld ms)\n",
                    static_cast<long long>(longest), static_cast<long long>(kFreezeBoundMs));
        std::fflush(stdout);
    }
};
// Runs during static initialization, before RUN_ALL_TESTS, which is when an environment has to be
// registered. GoogleTest takes ownership of the object, so nothing here deletes it; the variable
// exists only to make the call happen.
[[maybe_unused]] const auto* printer = ::testing::AddGlobalTestEnvironment(new TablePrinter);

const QString kSection = QStringLiteral("配置");

class WireFaultTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be looked for here before the database is used.
        if (HasFatalFailure()) {
            return;
        }
        // Each piece starts with a comma because the string is appended straight after the second
        // literal row of the last INSERT. The loop adds 12 rows on 祖安, numbered 0 to 11, so fuwu
        // holds 14 rows in all.
        QString entries;
        for (int i = 0; i < 12; ++i) {
            entries += QStringLiteral(",('祖安','黄金1','中单','%1','角色%1','介绍','')").arg(i);
        }
        // All four accounts start at 120, and the checks below depend on these numbers: 5.0 in
        // qiandao makes 125 after a check-in, 50 in fabu leaves 70 after publishing, 30 in xiugai
        // leaves 90 after a change. Owner and buyer carry the role name and server of the two
        // literal fuwu rows; player and checker have neither. The recovery answer is stored as an
        // Argon2id string of 篮球, the word the recovery action types in.
        ASSERT_TRUE(database->run(
            "INSERT INTO Jifen (qiandao, time, zhituijian, fabu, xiugai, tuijian, zhuce, kg) "
            "VALUES ('5.0', '0', '30', '50', '30', '20', '30', '关');\n"
            "INSERT INTO zdy (zdy_fuwuqi, zdy_gonggao, zdy_1, gl, ts_1, ts_2, ts_3) VALUES "
            "('请选择服务器,艾欧尼亚,祖安', '公告', '模板一', '代练,广告', '提示', '提示', "
            "'提示');\n"
            "INSERT INTO user (User_id, User_password, User_jifen, User_name, User_fuwuqi, "
            "User_wenti, User_mibao) VALUES "
            "('player', 'Secret1', '120', '', '', '您的爱好？', '" +
            QString::fromLatin1(argon2idString(QStringLiteral("篮球"))) +
            "'), ('owner', 'Secret1', '120', '我的角色', '艾欧尼亚', '', ''), "
            "('buyer', 'Secret1', '120', '买家角色', '艾欧尼亚', '', ''), "
            "('checker', 'Secret1', '120', '', '', '', '');\n"
            "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan, tuijian) VALUES "
            "('艾欧尼亚','钻石2','打野','123456','我的角色','介绍',''), "
            "('艾欧尼亚','钻石1','上单','654321','买家角色','介绍','')" +
            entries));
        // The rows above went in as plain SQL, so the board's count is brought up to date in a
        // step of its own.
        ASSERT_TRUE(database->recountBoard());
        // The proxy needs the real host and port, and the page served next needs the proxy's port,
        // so the three are set up in this order.
        proxy = std::make_unique<TcpProxy>(database->host(), database->port());
        ASSERT_TRUE(proxy->ok());
        web.serve(QStringLiteral("/page.html"), relayedPageFor(*database, proxy->port()));
        web.serve(QStringLiteral("/ip"),
                  "<html><script>var ipaddress = '10.20.30.40';</script></html>");
    }
    void TearDown() override {
        // The client goes first, while the proxy its windows connect through still exists.
        ctx.reset();
        proxy.reset();
    }

    // A fresh client whose windows reach the database through the proxy.
    void newClient() {
        // The old client is destroyed before the new one is built, so two never exist side by
        // side, and the proxy is back in Pass before any window of the new client can connect.
        ctx.reset();
        proxy->setMode(TcpProxy::Mode::Pass);
        ctx = std::make_unique<TestContext>(database.get());
        ctx->context.session.bootstrap.dbPort = proxy->port();
        ctx->context.deployment.bootstrapUrl = web.url(QStringLiteral("/page.html"));
        ctx->context.deployment.ipEchoUrl = web.url(QStringLiteral("/ip"));
        // The text begins with a comma and the prompt entry 请选择服务器, and the count covers only the
        // two real servers after them.
        ctx->context.session.serverListText = QStringLiteral(",请选择服务器,艾欧尼亚,祖安");
        ctx->context.session.serverCount = 2;
        writeSetting(settingsFilePath(), kSection, QStringLiteral("协议"), QStringLiteral("同意"));
    }
    WindowRegistry& registry() { return ctx->context.registry; }
    // Gives null both when no window of that kind is registered and when the window has no child
    // of that type and name.
    template <typename T> T* child(WindowKind kind, const char* name) {
        QWidget* w = registry().find(kind);
        return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // Presses the button by a direct call, without mouse events. The ASSERT returns from this
    // helper only, so a missing button is recorded as a failure and the calling lambda goes on.
    void click(WindowKind kind, const char* button) {
        auto* b = child<PictureButton>(kind, button);
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }
    // As after a sign-in: the sign-in window stays, hidden, behind the board.
    void openBoard(const QString& account) {
        // The hidden sign-in window does not count for aWindowIsLeft(), which asks for visible
        // ones. The session token comes from the test database, so no sign-in has to run before
        // the board opens.
        QWidget* login = registry().open(WindowKind::Login);
        ASSERT_NE(login, nullptr);
        login->hide();
        ctx->context.session.accountToken = database->sessionFor(account);
        QWidget* main = registry().open(WindowKind::Main);
        ASSERT_NE(main, nullptr);
        main->findChild<QLabel*>(QStringLiteral("accountLabel"))->setText(account);
        settle();
    }
    void openPublish(const QString& account) {
        ctx->context.session.accountToken = database->sessionFor(account);
        auto* w = qobject_cast<PublishWindow*>(registry().open(WindowKind::Publish));
        ASSERT_NE(w, nullptr);
        w->setAccount(account);
        // The timer may be deleted while the wait runs, hence the QPointer: both a vanished timer
        // and one with period 0 count as finished. Waiting here keeps the form's own loading out
        // of the time under the fault.
        QPointer<PeriodTimer> timer = w->findChild<PeriodTimer*>(QStringLiteral("loadTimer"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !timer || timer->period() == 0; }, 30000));
        settle();
    }
    // The account's balance as stored; empty when there is no such account.
    QString coins(const QString& account) {
        // Asks over a connection of its own from the test database, not through the client's
        // session, so the answer does not depend on what the fault did to the client.
        auto c = database->connect();
        auto rs =
            db::findRecords(c.get(), "user", "User_jifen", "User_id='" + account + "'", QString());
        return db::recordCount(rs.get()) > 0 ? db::fieldText(rs.get(), "User_jifen") : QString();
    }
    bool aWindowIsLeft() {
        // Walks the enum by number, which works only while the kinds run without gaps from 0 and
        // SpokenNotice is the last. A kind added after it would not be looked at.
        for (int kind = 0; kind <= static_cast<int>(WindowKind::SpokenNotice); ++kind) {
            QWidget* w = registry().find(static_cast<WindowKind>(kind));
            if (w && w->isVisible()) {
                return true;
            }
        }
        return false;
    }

    // Called after the windows are prepared and just before the action. For the two cuts no mode
    // is set here; runUnder() sets Pass again after the action whatever the fault was.
    void arm(Fault fault) {
        switch (fault) {
        case Fault::Delay:
            proxy->setMode(TcpProxy::Mode::Delay, std::chrono::milliseconds(150));
            break;
        case Fault::Stall:
            proxy->setMode(TcpProxy::Mode::Stall);
            break;
        case Fault::Drop:
            proxy->setMode(TcpProxy::Mode::Drop);
            break;
        case Fault::CutAtOnce:
            proxy->cutAll();
            break;
        case Fault::CutMidResult:
            // Past a TLS record's header, inside the first answer's data.
            proxy->cutAfterServerBytes(40);
            break;
        }
    }

    // The four parts of a case, called by runUnder() in this order. An ASSERT inside one of the
    // lambdas returns from that lambda only, so the run still goes on to the next part. An empty
    // checkTrue means that the stored data is not compared.
    struct Action {
        const char* name;
        std::function<void()> prepare;   // opens the windows, fault-free
        std::function<void()> act;       // the player's action, under the fault
        std::function<void()> checkTrue; // what the database holds agrees with the message
    };

    // Runs each action under the fault on a fresh client and records the row.
    bool outcomeKnown_ = true;
    void runUnder(Fault fault, const std::vector<Action>& actions) {
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(faultName(fault)) + " / " + a.name);
            // A wire that stalls or drops for the whole action may have carried
            // a write whose answer never came back: its outcome stays unknown.
            outcomeKnown_ = fault != Fault::Stall && fault != Fault::Drop;
            newClient();
            a.prepare();
            const bool boardBefore = registry().exists(WindowKind::Main);
            // Messages from the preparation are thrown away, so the row holds only what the action
            // caused.
            ctx->messages.shown.clear();
            // The meter starts before the fault is armed and stops after the first settle(), so it
            // covers the action and the events it left behind, but not the return to a working
            // wire.
            FreezeMeter meter(10);
            arm(fault);
            a.act();
            settle();
            const qint64 freeze = meter.stop();
            // With the wire working again, a second settle() lets late messages arrive before the
            // texts are read and the windows are looked at.
            proxy->setMode(TcpProxy::Mode::Pass);
            settle();
            QString shown = ctx->messages.texts().join(QStringLiteral(" / "));
            // A sign-in can succeed without a message, and then the new board is the only sign of
            // it. Actions that had a board before they started do not get this note.
            if (!boardBefore && registry().exists(WindowKind::Main)) {
                shown = QStringLiteral("(board opened) ") + shown;
            }
            if (shown.isEmpty()) {
                shown = QStringLiteral("(no message)");
            }
            // Stored before the checks, so a case that fails them still has its row in the table.
            table().push_back({faultName(fault), a.name, shown.toStdString(), freeze});
            EXPECT_TRUE(aWindowIsLeft());
            EXPECT_LT(freeze, kFreezeBoundMs);
            if (a.checkTrue) {
                a.checkTrue();
            }
            ctx->closeAllWindows();
        }
    }

    // Needs the whole text to match, while sawPrefix() accepts a message that goes on after the
    // given words.
    bool saw(const QString& text) { return ctx->messages.texts().contains(text); }
    bool sawPrefix(const QString& prefix) {
        for (const QString& t : ctx->messages.texts()) {
            if (t.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }

    // The actions; suffix keeps the accounts of a run apart.
    std::vector<Action> actions(const QString& suffix) {
        const QString newcomer = QStringLiteral("newcomer") + suffix;
        return {
            {"sign-in",
             [this] {
                 auto* w = qobject_cast<LoginWindow*>(registry().open(WindowKind::Login));
                 ASSERT_NE(w, nullptr);
                 w->findChild<QLineEdit*>(QStringLiteral("accountEdit"))->setText("player");
                 w->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText("Secret1");
             },
             [this] {
                 // The reply to a question box has to be in place before signIn(), because control
                 // comes back here only after that call has ended.
                 ctx->messages.answer(false);
                 qobject_cast<LoginWindow*>(registry().find(WindowKind::Login))->signIn();
             },
             {}},
            {"registration", [this] { ASSERT_NE(registry().open(WindowKind::Register), nullptr); },
             [this, newcomer] {
                 WindowKind k = WindowKind::Register;
                 child<QLineEdit>(k, "registerAccountEdit")->setText(newcomer);
                 child<QLineEdit>(k, "registerPasswordEdit")->setText("secret1");
                 child<QLineEdit>(k, "registerRepeatEdit")->setText("secret1");
                 child<QComboBox>(k, "registerQuestionCombo")->setCurrentIndex(5);
                 child<QLineEdit>(k, "registerAnswerEdit")->setText(QStringLiteral("篮球"));
                 QTest::mouseClick(child<PictureButton>(k, "registerButton"), Qt::LeftButton);
             },
             [this, newcomer] {
                 // Compares in both directions: an account that exists without the success message
                 // fails, and so does the message without an account. An empty string from coins()
                 // means that there is no such account.
                 EXPECT_EQ(!coins(newcomer).isEmpty(), saw(QStringLiteral("注册成功！")));
             }},
            {"recovery",
             [this] { ASSERT_NE(registry().open(WindowKind::Recover), nullptr); },
             [this] {
                 WindowKind k = WindowKind::Recover;
                 child<QLineEdit>(k, "recoverAccountEdit")->setText("player");
                 child<QLineEdit>(k, "recoverAnswerEdit")->setText(QStringLiteral("篮球"));
                 child<QLineEdit>(k, "recoverNewPasswordEdit")->setText("newpass1");
                 child<QLineEdit>(k, "recoverRepeatEdit")->setText("newpass1");
                 QTest::mouseClick(child<PictureButton>(k, "recoverSubmitButton"), Qt::LeftButton);
             },
             {}},
            {"board refresh",
             [this] { openBoard("owner"); },
             [this] { click(WindowKind::Main, "refreshButton"); },
             {}},
            {"page click",
             [this] { openBoard("owner"); },
             [this] { click(WindowKind::Main, "nextPageButton"); },
             {}},
            {"search",
             [this] {
                 openBoard("owner");
                 click(WindowKind::Main, "searchButton");
                 settle();
             },
             [this] {
                 auto* c = child<QComboBox>(WindowKind::Search, "serverFilterCombo");
                 ASSERT_NE(c, nullptr);
                 const int index = c->findText(QStringLiteral("祖安"));
                 c->setCurrentIndex(index);
                 // Qt emits activated only when a user picks an item, not on setCurrentIndex(), so
                 // the signal is sent by hand for code that listens to it.
                 emit c->activated(index);
                 click(WindowKind::Search, "runSearchButton");
             },
             {}},
            {"detail open",
             [this] { openBoard("owner"); },
             [this] {
                 // Puts the choice of the first row into the board's label and list by hand, then
                 // opens the detail window directly. Its result is not asserted, since under a
                 // fault the window may fail to open.
                 child<QLabel>(WindowKind::Main, "detailSourceLabel")->setText("1");
                 child<ReportList>(WindowKind::Main, "boardList")->setSelectedIndex(0);
                 registry().open(WindowKind::Detail);
             },
             {}},
            {"check-in", [this] { openBoard("checker"); },
             [this] {
                 QTest::mousePress(child<QLabel>(WindowKind::Main, "checkInLabel"), Qt::LeftButton);
             },
             [this] {
                 const QString after = coins("checker");
                 // The comparison groups from the left: whether the balance is 125 must equal
                 // whether the success message was seen. With 125 and no message it is true ==
                 // false and fails; with 120 and no message it is false == false and passes. When
                 // the outcome is unknown, the message is not held against the balance.
                 EXPECT_TRUE(!outcomeKnown_ ||
                             (after == "125" == sawPrefix(QStringLiteral("签到成功"))))
                     << after.toStdString();
                 // Holds even when the outcome is unknown: the coins were added once or not at
                 // all. A write repeated after a lost answer would give 130 and fail here.
                 EXPECT_TRUE(after == "125" || after == "120") << after.toStdString();
             }},
            {"buy a place", [this] { openBoard("buyer"); },
             [this] { click(WindowKind::Main, "recommendButton"); },
             [this] {
                 const QString after = coins("buyer");
                 // Buyer's 120 less a price of 30 is 90, so 90 and the success message must come
                 // together or both be absent.
                 EXPECT_TRUE(!outcomeKnown_ ||
                             (after == "90" == sawPrefix(QStringLiteral("置推荐栏成功"))))
                     << after.toStdString();
             }},
            {"publish", [this] { openPublish("player"); },
             [this] {
                 WindowKind k = WindowKind::Publish;
                 child<QComboBox>(k, "serverCombo")->setCurrentText(QStringLiteral("祖安"));
                 child<QComboBox>(k, "tierCombo")->setCurrentText(QStringLiteral("黄金1"));
                 child<QComboBox>(k, "positionCombo")->setCurrentText(QStringLiteral("中单"));
                 child<QLineEdit>(k, "roleNameEdit")->setText(QStringLiteral("新角色"));
                 child<QLineEdit>(k, "qqEdit")->setText("12345");
                 child<QPlainTextEdit>(k, "introEdit")->setPlainText(QStringLiteral("稳定上分"));
                 click(k, "submitButton");
             },
             [this] {
                 const QString after = coins("player");
                 // Publishing costs 50, so 120 becomes 70 exactly when the success message was
                 // shown.
                 EXPECT_TRUE(!outcomeKnown_ ||
                             (after == "70" == sawPrefix(QStringLiteral("发布成功"))))
                     << after.toStdString();
             }},
            {"modify", [this] { openPublish("owner"); },
             [this] {
                 child<QPlainTextEdit>(WindowKind::Publish, "introEdit")
                     ->setPlainText(QStringLiteral("新的介绍"));
                 click(WindowKind::Publish, "submitButton");
             },
             [this] {
                 const QString after = coins("owner");
                 // Changing an entry costs 30, so 120 becomes 90 exactly when the success message
                 // was shown.
                 EXPECT_TRUE(!outcomeKnown_ ||
                             (after == "90" == sawPrefix(QStringLiteral("修改成功"))))
                     << after.toStdString();
             }},
        };
    }
    // Only the named actions, in the table's order.
    std::vector<Action> only(const QString& suffix, const QStringList& names) {
        std::vector<Action> out;
        for (Action& a : actions(suffix)) {
            if (names.contains(QString::fromLatin1(a.name))) {
                out.push_back(std::move(a));
            }
        }
        return out;
    }

    std::unique_ptr<TcpProxy> proxy;
    WebServer web;
    std::unique_ptr<TestContext> ctx;
};

} // namespace

TEST_F(WireFaultTest, Delay) {
    runUnder(Fault::Delay, actions("d"));
}

TEST_F(WireFaultTest, CutAtOnce) {
    runUnder(Fault::CutAtOnce, actions("c"));
}

TEST_F(WireFaultTest, CutMidResult) {
    runUnder(Fault::CutMidResult, actions("m"));
}

// A stalled or dropping wire costs each call its whole time-out (a board
// refresh about 50 s, a write about 20 s), so these two take one action each:
// the board's refresh, a read that reconnects, and a place bought, a write.
TEST_F(WireFaultTest, Stall) {
    runUnder(Fault::Stall, only("s", {"board refresh"}));
}

TEST_F(WireFaultTest, Drop) {
    // The outcome counts as unknown under this fault, so the balance is not compared with the
    // message; the visible window and the freeze bound are still required.
    runUnder(Fault::Drop, only("x", {"buy a place"}));
}
