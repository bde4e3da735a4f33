/*
 * Drives the password recovery window through its own widgets against a test database, then checks
 * the messages shown, the stored columns and which windows the registry holds. The fixture seeds
 * two accounts, alice with hashed secrets and carol with clear-text ones, so both storage forms go
 * through the same reset path. A typical test opens the window from the registry, fills four
 * boxes, clicks submit and compares the recorded messages. Stored values are read back over a
 * connection of their own, and some tests finish by signing in with the new password.
 */
#include "accounts/login_window.h"
#include "accounts/recover_window.h"
#include "core/settings_file.h"
#include "shell/aside.h"
#include "shell/skin/picture_button.h"
#include "support/secrets.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace {

const QString kWrongAnswer = QStringLiteral("密保答案不正确！");

// What goes into the four boxes for one attempt, as UTF-8. The pointers are borrowed, so the text
// behind them must outlive the call to submit().
struct Reset {
    const char* account;
    const char* answer;
    const char* newPassword;
    const char* repeat;
};

class RecoverTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A fatal failure in the base SetUp() returns only from that function, so it has to be
        // checked here before database is used.
        if (HasFatalFailure()) {
            return;
        }
        // Kept in a member because FirstFailingCheckWins later types the stored hash itself as the
        // answer.
        aliceAnswerHash = QString::fromLatin1(argon2idString(QStringLiteral("篮球")));
        // Tests rely on the difference between the rows: alice has a hash in both secret columns,
        // while carol has the plain words 'carolpw' and 'May 1st'.
        ASSERT_TRUE(database->run(
            "INSERT INTO zdy (zdy_fuwuqi, zdy_gonggao) VALUES ('艾欧尼亚', '');\n"
            "INSERT INTO user (User_id, User_password, User_wenti, User_mibao) VALUES "
            "('alice', '" +
            QString::fromLatin1(argon2idString(QStringLiteral("oldpass1"))) + "', '您的爱好？', '" +
            aliceAnswerHash +
            "'), "
            "('carol', 'carolpw', '您的生日？', 'May 1st')"));
        web.serve(QStringLiteral("/page.html"), bootstrapPageFor(*database));
        ctx = std::make_unique<TestContext>(database.get());
        ctx->context.deployment.bootstrapUrl = web.url(QStringLiteral("/page.html"));
    }
    // Ends the context while the web server and the database it was given still exist. It also
    // runs when SetUp() gave up early; ctx is then empty and the reset does nothing.
    void TearDown() override { ctx.reset(); }

    RecoverWindow* openRecover() {
        return qobject_cast<RecoverWindow*>(ctx->context.registry.open(WindowKind::Recover));
    }
    // Finds a descendant by object name and type together, and gives null when either differs.
    template <typename T> static T* child(QWidget* w, const char* name) {
        return w->findChild<T*>(QString::fromLatin1(name));
    }
    static QLineEdit* edit(QWidget* w, const char* name) { return child<QLineEdit>(w, name); }
    // setText() emits textChanged when the text differs, so filling the account box also starts
    // the question lookup. Setting the same account again starts none, which
    // ClosedWhileTheResetWaitsTellsWhatWasDone depends on.
    static void fill(RecoverWindow* w, const Reset& r) {
        edit(w, "recoverAccountEdit")->setText(QString::fromUtf8(r.account));
        edit(w, "recoverAnswerEdit")->setText(QString::fromUtf8(r.answer));
        edit(w, "recoverNewPasswordEdit")->setText(QString::fromUtf8(r.newPassword));
        edit(w, "recoverRepeatEdit")->setText(QString::fromUtf8(r.repeat));
    }
    QStringList submit(RecoverWindow* w, const Reset& r) {
        // Cleared before filling, so the returned list holds only what this attempt showed,
        // including anything the account lookup reports. The window is not touched after the
        // click, because a test may close it while the click is being handled.
        ctx->messages.shown.clear();
        fill(w, r);
        QTest::mouseClick(child<PictureButton>(w, "recoverSubmitButton"), Qt::LeftButton);
        return ctx->messages.texts();
    }
    QByteArray column(const QString& account, const QString& name) {
        // A fresh connection keeps this check independent of the window's own, which one test ends
        // on purpose. The account is quoted as a value, but the column name goes in as it stands.
        auto c = database->connect();
        auto rs = db::findRecords(c.get(), "user", name,
                                  "User_id=" + db::quoteValue(c.get(), account), "");
        QByteArray value;
        db::readFieldBytes(rs.get(), 0, value);
        return value;
    }
    LoginWindow* openAgreedLogin() {
        // The setting has to be written before the window opens, so that the agreement is already
        // in place for the sign-in.
        writeSetting(settingsFilePath(), QStringLiteral("配置"), QStringLiteral("协议"),
                     QStringLiteral("同意"));
        return qobject_cast<LoginWindow*>(ctx->context.registry.open(WindowKind::Login));
    }
    // Success is read from the main window being in the registry, so once one sign-in has worked a
    // later call would also return true. Try the password that must fail first.
    bool signsIn(LoginWindow* login, const QString& account, const QString& password) {
        edit(login, "accountEdit")->setText(account);
        edit(login, "passwordEdit")->setText(password);
        // Declines the offer to recover the password that a wrong one brings up; it must be set
        // before signIn() asks.
        ctx->messages.answer(false);
        login->signIn();
        return ctx->context.registry.exists(WindowKind::Main);
    }

    QString aliceAnswerHash;
    WebServer web;
    std::unique_ptr<TestContext> ctx;
};

} // namespace

TEST_F(RecoverTest, OpensWithEveryControlInPlace) {
    RecoverWindow* w = openRecover();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
    EXPECT_EQ(w->size(), QSize(380, 600));
    // One row per control: object name, geometry within its parent, initial text and whether
    // typing is hidden. The buttons carry no text to compare, hence nullptr.
    const struct {
        const char* role;
        QRect place;
        const char* text;
        bool masked;
    } controls[] = {
        {"recoverAccountLabel", {79, 173, 100, 24}, "找回账号：", false},
        {"recoverQuestionLabel", {80, 231, 100, 24}, "密保问题：", false},
        {"recoverAnswerLabel", {79, 284, 100, 24}, "密保答案：", false},
        {"recoverNewPasswordLabel", {90, 344, 100, 24}, "新密码：", false},
        {"recoverRepeatLabel", {81, 393, 100, 24}, "重复密码：", false},
        {"recoverAccountEdit", {152, 176, 152, 24}, "", false},
        {"recoverQuestionEdit", {152, 231, 152, 24}, "", false},
        {"recoverAnswerEdit", {152, 285, 152, 24}, "", true},
        {"recoverNewPasswordEdit", {152, 340, 152, 24}, "", true},
        {"recoverRepeatEdit", {152, 390, 152, 24}, "", true},
        {"recoverSubmitButton", {232, 432, 80, 30}, nullptr, false},
        {"closeRecoverButton", {327, 69, 17, 17}, nullptr, false},
    };
    for (const auto& c : controls) {
        auto* control = child<QWidget>(w, c.role);
        ASSERT_NE(control, nullptr) << c.role;
        EXPECT_EQ(control->geometry(), c.place) << c.role;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text)) << c.role;
        }
        if (auto* e = qobject_cast<QLineEdit*>(control)) {
            EXPECT_EQ(e->text(), QString::fromUtf8(c.text)) << c.role;
            // Three characters are typed, so a masked box must display exactly three asterisks and
            // an open one the text itself. The account row precedes the question row, and no
            // account has this name, so the question box is still expected to be empty when its
            // turn comes.
            e->setText(QStringLiteral("新密码"));
            EXPECT_EQ(e->displayText(), c.masked ? QStringLiteral("***") : QStringLiteral("新密码"))
                << c.role;
        }
    }
    QTest::mouseClick(child<PictureButton>(w, "closeRecoverButton"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Recover));
}

TEST_F(RecoverTest, UnreachableDatabaseClosesTheWindowAfterOneMessage) {
    // Changed before the window opens, so that connecting fails during opening. The pointer from
    // open() is not kept, since the window is expected to close again.
    ctx->context.session.bootstrap.dbPort = 1;
    ctx->context.registry.open(WindowKind::Recover);
    settle();
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("连接服务器失败！")});
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Recover));
}

TEST_F(RecoverTest, WrongSignInOpensItWithTheAccountAndItsQuestion) {
    LoginWindow* login = openAgreedLogin();
    ASSERT_NE(login, nullptr);
    edit(login, "accountEdit")->setText(QStringLiteral("alice"));
    edit(login, "passwordEdit")->setText(QStringLiteral("forgot"));
    // Accepts the offer in advance, because the question is asked inside signIn().
    ctx->messages.answer(true);
    login->signIn();
    // find() rather than open(): the window must already be there because the sign-in opened it.
    auto* w = qobject_cast<RecoverWindow*>(ctx->context.registry.find(WindowKind::Recover));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("密码错误！是否需要找回密码？")});
    EXPECT_EQ(edit(w, "recoverAccountEdit")->text(), "alice");
    // The cursor stands behind the five letters of "alice", so typing continues at the end.
    EXPECT_EQ(edit(w, "recoverAccountEdit")->cursorPosition(), 5);
    EXPECT_EQ(edit(w, "recoverQuestionEdit")->text(), QStringLiteral("您的爱好？"));
    EXPECT_TRUE(login->isVisible());
}

TEST_F(RecoverTest, QuestionFollowsTheAccountAsItIsTyped) {
    RecoverWindow* w = openRecover();
    auto* account = edit(w, "recoverAccountEdit");
    auto* question = edit(w, "recoverQuestionEdit");
    EXPECT_EQ(account->text(), ""); // no sign-in window to copy from
    // Four letters match no account, the fifth completes "alice" and brings her question, and
    // Backspace must take it away again rather than leave it stale.
    QTest::keyClicks(account, "alic");
    EXPECT_EQ(question->text(), "");
    QTest::keyClicks(account, "e");
    EXPECT_EQ(question->text(), QStringLiteral("您的爱好？"));
    QTest::keyClick(account, Qt::Key_Backspace);
    EXPECT_EQ(question->text(), "");
    // The lookup ignores case: CAROL finds the row stored as carol.
    account->setText(QStringLiteral("CAROL"));
    EXPECT_EQ(question->text(), QStringLiteral("您的生日？"));
    // The whole text must be taken as one account name. If its quote ended the SQL value, the
    // condition would hold for existing rows and a question would appear.
    account->setText(QStringLiteral("alice' or '1'='1"));
    EXPECT_EQ(question->text(), "");
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
}

TEST_F(RecoverTest, LeavingTheAccountBoxReportsAnUnknownAccount) {
    RecoverWindow* w = openRecover();
    w->activateWindow();
    // Focus changes reach the boxes only in an active window, so without this wait the loop below
    // could see no messages for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    auto* account = edit(w, "recoverAccountEdit");
    auto* answer = edit(w, "recoverAnswerEdit");
    const struct {
        const char* account;
        QStringList messages;
    } cases[] = {
        {"", {}},
        {"ghost", {QStringLiteral("此用户不存在")}},
        {"alice", {}},
    };
    for (const auto& c : cases) {
        account->setFocus(Qt::MouseFocusReason);
        account->setText(QString::fromUtf8(c.account));
        // Cleared after typing and before the focus moves, so only leaving the box can add a
        // message. Leaving it empty is not reported.
        ctx->messages.shown.clear();
        answer->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(ctx->messages.texts(), c.messages) << c.account;
    }
    // A message box taking the window's focus is not the player leaving.
    account->setFocus(Qt::MouseFocusReason);
    account->setText(QStringLiteral("ghost"));
    ctx->messages.shown.clear();
    // "ghost" was reported in the loop above when Tab moved the focus, so silence here comes from
    // the focus reason alone.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(account, &away);
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
}

// Every refusal shows one message and leaves the stored password alone.
TEST_F(RecoverTest, FirstFailingCheckWins) {
    // The rows follow the order of the checks. "12345" with an empty repeat gets the length
    // message, so length is tested before the repeat. "新密" is six bytes in UTF-8 but only two
    // characters, and is refused, so characters are counted. Answers are compared exactly: case,
    // an inner space and a trailing space all matter. An unknown account reads the same as a wrong
    // answer.
    const struct {
        Reset reset;
        const char* message;
    } cases[] = {
        {{"", "", "", ""}, "请输入找回账号！"},
        {{"", "篮球", "newpass1", "newpass1"}, "请输入找回账号！"},
        {{"alice", "", "", ""}, "请输入密保答案！"},
        {{"alice", "篮球", "", ""}, "请输入新密码！"},
        {{"alice", "篮球", "12345", ""}, "密码必须6位以上！"},
        {{"alice", "篮球", "新密", "新密"}, "密码必须6位以上！"},
        {{"alice", "篮球", "newpass1", ""}, "请输入第二次密码！"},
        {{"alice", "篮球", "newpass1", "newpass2"}, "两次密码不正确"},
        {{"alice", "篮 球", "newpass1", "newpass1"}, "密保答案不正确！"},
        {{"alice", "wrong", "newpass1", "newpass1"}, "密保答案不正确！"},
        {{"carol", "may 1st", "newpass1", "newpass1"}, "密保答案不正确！"},
        {{"carol", "May 1st ", "newpass1", "newpass1"}, "密保答案不正确！"},
        {{"ghost", "x", "newpass1", "newpass1"}, "密保答案不正确！"},
    };
    RecoverWindow* w = openRecover();
    // Read before the first attempt, because SetUp() does not keep this hash and the final check
    // compares it byte for byte.
    const QByteArray alicePassword = column("alice", "User_password");
    for (const auto& c : cases) {
        EXPECT_EQ(submit(w, c.reset), QStringList{QString::fromUtf8(c.message)})
            << c.reset.account << "/" << c.reset.answer << "/" << c.reset.newPassword;
        EXPECT_TRUE(ctx->context.registry.exists(WindowKind::Recover));
    }
    // Knowing the stored hash is no answer either.
    Reset byHash{"alice", nullptr, "newpass1", "newpass1"};
    // A named copy, because byHash holds only a pointer into its buffer; a temporary would be gone
    // before submit() reads it.
    const QByteArray hash = aliceAnswerHash.toLatin1();
    byHash.answer = hash.constData();
    EXPECT_EQ(submit(w, byHash), QStringList{kWrongAnswer});

    EXPECT_EQ(column("alice", "User_password"), alicePassword);
    EXPECT_EQ(column("carol", "User_password"), "carolpw");
    EXPECT_EQ(column("carol", "User_mibao"), "May 1st");
}

// After ten wrong answers from one address the database refuses that account
// from there for a while, the right answer too.
TEST_F(RecoverTest, TooManyWrongAnswersAreRefusedForAWhile) {
    RecoverWindow* w = openRecover();
    const QByteArray password = column("alice", "User_password");
    // All ten attempts, the tenth included, must still get the ordinary wrong-answer message; the
    // refusal starts with the eleventh.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(submit(w, {"alice", "wrong", "newpass1", "newpass1"}), QStringList{kWrongAnswer})
            << i;
    }
    EXPECT_EQ(submit(w, {"alice", "篮球", "newpass1", "newpass1"}),
              QStringList{QStringLiteral("尝试次数过多，请稍后再试！")});
    EXPECT_EQ(column("alice", "User_password"), password);
    // The same client can still reset carol, so the refusal is tied to the account and not to the
    // client as a whole.
    EXPECT_EQ(submit(w, {"carol", "May 1st", "carolnew1", "carolnew1"}),
              QStringList{RecoverWindow::kResetDone});
}

TEST_F(RecoverTest, ResetStoresTheNewPasswordHashedAndSignInTakesIt) {
    LoginWindow* login = openAgreedLogin();
    ASSERT_NE(login, nullptr);
    RecoverWindow* w = openRecover();
    // Six characters is the shortest password accepted; five are refused in FirstFailingCheckWins.
    const QStringList shown = submit(w, {"alice", "篮球", "654321", "654321"});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("重置成功！"))) << shown[0].toStdString();
    // The success message must not repeat the new password on screen.
    EXPECT_FALSE(shown[0].contains(QStringLiteral("654321")));
    EXPECT_TRUE(ctx->context.registry.exists(WindowKind::Recover));

    const QByteArray stored = column("alice", "User_password");
    EXPECT_TRUE(stored.startsWith("$tv1$")) << stored.constData();
    EXPECT_TRUE(storedSecretMatches(QStringLiteral("654321"), stored));
    // The answer kept by an earlier client is now kept as its proof's digest.
    EXPECT_TRUE(storedSecretMatches(QStringLiteral("篮球"), column("alice", "User_mibao")));

    // The old password goes first, because signsIn() would report success for anything once the
    // main window is open.
    EXPECT_FALSE(signsIn(login, QStringLiteral("alice"), QStringLiteral("oldpass1")));
    EXPECT_TRUE(signsIn(login, QStringLiteral("alice"), QStringLiteral("654321")));
}

TEST_F(RecoverTest, ClearTextAnswerWorksOnceAndIsThenStoredHashed) {
    RecoverWindow* w = openRecover();
    EXPECT_EQ(submit(w, {"carol", "May 1st", "carolnew1", "carolnew1"}),
              QStringList{RecoverWindow::kResetDone});
    const QByteArray answer = column("carol", "User_mibao");
    EXPECT_TRUE(answer.startsWith("$tv1$")) << answer.constData();
    EXPECT_TRUE(storedSecretMatches(QStringLiteral("carolnew1"), column("carol", "User_password")));

    // The hashed answer still opens the account, and only the right one does.
    EXPECT_EQ(submit(w, {"carol", "May 1st", "carolnew2", "carolnew2"}),
              QStringList{RecoverWindow::kResetDone});
    EXPECT_EQ(submit(w, {"carol", "May 2nd", "carolnew3", "carolnew3"}), QStringList{kWrongAnswer});
    // Still the second password: the wrong answer in between must not have stored carolnew3.
    EXPECT_TRUE(storedSecretMatches(QStringLiteral("carolnew2"), column("carol", "User_password")));
}

TEST_F(RecoverTest, RefusedUpdateIsReportedAndChangesNothing) {
    // Makes the database reject every UPDATE on user while reads still work, so a correct answer
    // gets as far as the write and fails there. Both columns are checked afterwards, as a reset
    // also rewrites a clear-text answer.
    ASSERT_TRUE(database->run("CREATE TRIGGER refuse_user BEFORE UPDATE ON user FOR EACH ROW "
                              "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
    RecoverWindow* w = openRecover();
    EXPECT_EQ(submit(w, {"carol", "May 1st", "carolnew1", "carolnew1"}),
              QStringList{QStringLiteral("重置失败！")});
    EXPECT_EQ(column("carol", "User_password"), "carolpw");
    EXPECT_EQ(column("carol", "User_mibao"), "May 1st");
}

TEST_F(RecoverTest, LostConnectionReadsAsAnUnknownAccount) {
    RecoverWindow* w = openRecover();
    // The server ended the connection and cannot be reached again.
    Session& s = ctx->context.session;
    // The window is opened first, while the database can be reached, since it would otherwise
    // close itself. Ending the connection is not enough alone: the address is changed as well, so
    // that a reconnect fails too.
    ASSERT_TRUE(database->endConnection(s.recoverDb.get()));
    s.bootstrap.dbHost = QStringLiteral("127.0.0.1");
    s.bootstrap.dbPort = 1;
    edit(w, "recoverAccountEdit")->setText(QStringLiteral("alice"));
    EXPECT_EQ(edit(w, "recoverQuestionEdit")->text(), "");
    EXPECT_EQ(submit(w, {"alice", "篮球", "newpass1", "newpass1"}), QStringList{kWrongAnswer});
}

// A lookup whose account the box no longer holds when its answer comes shows
// nothing: the question shown is the one of the account in the box, so its
// right answer is taken.
TEST_F(RecoverTest, AnOlderLookupNeverOverwritesTheQuestionShown) {
    RecoverWindow* w = openRecover();
    ASSERT_NE(w, nullptr);
    auto* account = edit(w, "recoverAccountEdit");
    // Set before alice is entered, so the change to carol happens while alice's lookup is waiting.
    // If the older result were still shown, the box would hold 您的爱好？ instead of carol's question.
    duringNextWait([&] { account->setText(QStringLiteral("carol")); });
    account->setText(QStringLiteral("alice"));
    settle();
    EXPECT_EQ(edit(w, "recoverQuestionEdit")->text(), QStringLiteral("您的生日？"));
    EXPECT_EQ(submit(w, {"carol", "May 1st", "newpass1", "newpass1"}),
              QStringList{RecoverWindow::kResetDone});
}

// Closed while the reset waits: the reset that went through is told.
TEST_F(RecoverTest, ClosedWhileTheResetWaitsTellsWhatWasDone) {
    // QPointer turns null when the window is deleted, which lets the test check that it is really
    // gone.
    QPointer<RecoverWindow> w = openRecover();
    ASSERT_TRUE(w);
    edit(w, "recoverAccountEdit")->setText(QStringLiteral("alice"));
    // Lets the account lookup finish first, so the next wait is the reset's own. submit() then
    // enters the same account, which changes nothing and starts no lookup that could use up the
    // hook.
    settle();
    duringNextWait([&] { w->close(); });
    EXPECT_EQ(submit(w, {"alice", "篮球", "newpass1", "newpass1"}),
              QStringList{RecoverWindow::kResetDone});
    settle();
    EXPECT_FALSE(w);
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Recover));
    LoginWindow* login = openAgreedLogin();
    // Signing in with the new password proves that the message was true and the reset was stored
    // although its window had closed.
    EXPECT_TRUE(signsIn(login, QStringLiteral("alice"), QStringLiteral("newpass1")));
}
