/*
 * Drives the registration window the way a player would, against a real test database and a small
 * web server, and checks the messages, the stored rows and the local marker together. The fixture
 * seeds the tables, serves the address page and opens windows through the registry; a form of
 * valid defaults is put into the boxes, the button is clicked, and the recorded messages come back
 * as the result. A test usually changes one part of that form or of the surroundings: switch,
 * echoed address, clock, focus. Messages, database and marker file are shared by all attempts
 * within one test, so loops close windows and use new account names where needed. The address
 * parser is tested alone, without a window.
 */
#include "accounts/login_window.h"
#include "accounts/model/account_rules.h"
#include "accounts/register_window.h"
#include "base/gbk.h"
#include "core/settings_file.h"
#include "shell/aside.h"
#include "shell/skin/picture_button.h"
#include "shell/skin/transparent_label.h"
#include "support/secrets.h"
#include "support/test_context.h"
#include "support/web_server.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace tovalin;
using namespace tovalin::test;

namespace {

// Both the local marker check and the database refuse with this one text, so a test that must tell
// them apart reads throttleFlagLabel as well.
const QString kThrottled = QStringLiteral("已开启防频繁注册系统，请勿频繁注册！");
const QString kDone = QStringLiteral("注册成功！");
// Worked out once when the program loads, so each marker comparison uses the same day string.
const QString kToday = dayText(QDate::currentDate());

// Chinese text arrives through the input method, not as key presses.
void typeText(QWidget* box, const QString& text) {
    // sendEvent delivers the commit before it returns, so the text is in the box for the next
    // line. It goes in at the cursor, which is why callers clear the box first when they want only
    // their own text.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(box, &event);
}

// The defaults make a registration that succeeds, so a test sets only the part it is about. Item 5
// is "您的爱好？"; item 0 is the prompt and counts as no question chosen.
struct Form {
    QString account = QStringLiteral("newbie1");
    QString password = QStringLiteral("secret1");
    QString repeat = QStringLiteral("secret1");
    int question = 5; // item index; -1 types typedQuestion instead
    QString typedQuestion;
    QString answer = QStringLiteral("篮球");
    std::optional<QString> referrer; // untouched when absent
};

// Gives each test seeded tables, an address page and a context of its own. The seeded numbers are
// the ones the tests expect back, so change them together.
class RegisterTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check the
        // code below would go on to use a database that may not be there.
        if (HasFatalFailure()) {
            return;
        }
        // New accounts must start with the 30 from zhuce. The balances 12 and 5 are there to show
        // that registering pays neither existing user, and throttling starts switched off.
        ASSERT_TRUE(
            database->run("INSERT INTO Jifen (zhuce, tuijian, kg) VALUES ('30', '8', '关');\n"
                          "INSERT INTO zdy (zdy_fuwuqi, zdy_gonggao) VALUES ('艾欧尼亚', '');\n"
                          "INSERT INTO user (User_id, User_password, User_jifen) VALUES "
                          "('referrer1', 'x', '12'), ('taken01', 'x', '5')"));
        echoAddress(QStringLiteral("10.20.30.40"));
        web.serve(QStringLiteral("/page.html"), bootstrapPageFor(*database));
        ctx = std::make_unique<TestContext>(database.get());
        // Both addresses must be in place before a window is opened, since the context would
        // otherwise not point at the local server.
        ctx->context.deployment.ipEchoUrl = web.url(QStringLiteral("/ip"));
        ctx->context.deployment.bootstrapUrl = web.url(QStringLiteral("/page.html"));
    }
    // The context was given a plain pointer to the database, so it goes first, while the database
    // and the web server still exist.
    void TearDown() override { ctx.reset(); }

    // The spacing and quotes of the assignment matter: publicAddressFromPage finds nothing when
    // the blanks around the equals sign are missing. Calling this again makes the next lookup see
    // another address.
    void echoAddress(const QString& address) {
        web.serve(QStringLiteral("/ip"),
                  "<html><script>var ipaddress = '" + address.toLatin1() + "';</script></html>");
    }
    // Updates without a condition because only one settings row is seeded. The value is pasted
    // between quotes as it is, so it must hold no quote itself. A failed assertion leaves only
    // this helper; the calling test runs on, marked as failed.
    void setSwitch(const QString& kg) {
        ASSERT_TRUE(database->run(QStringLiteral("UPDATE Jifen SET kg='%1'").arg(kg)));
    }

    // Gives null when the registry returns no window or one of another type, so callers check the
    // result before using it.
    RegisterWindow* openRegister() {
        return qobject_cast<RegisterWindow*>(ctx->context.registry.open(WindowKind::Register));
    }
    // Searches the whole tree below the widget by object name and type. A wrong name or type gives
    // null, so renaming a control in the window breaks the tests here.
    template <typename T> static T* child(QWidget* w, const char* name) {
        return w->findChild<T*>(QString::fromLatin1(name));
    }
    // setText gives no box the focus, so the referrer box keeps its "可不填" hint when the form has
    // no referrer. An empty referrer is a different case: it wipes the hint.
    static void fill(RegisterWindow* w, const Form& f) {
        child<QLineEdit>(w, "registerAccountEdit")->setText(f.account);
        child<QLineEdit>(w, "registerPasswordEdit")->setText(f.password);
        child<QLineEdit>(w, "registerRepeatEdit")->setText(f.repeat);
        auto* combo = child<QComboBox>(w, "registerQuestionCombo");
        if (f.question >= 0) {
            combo->setCurrentIndex(f.question);
        } else {
            // The prompt of item 0 is still in the box, and the committed text would be added to
            // it rather than replace it.
            combo->lineEdit()->clear();
            typeText(combo->lineEdit(), f.typedQuestion);
        }
        child<QLineEdit>(w, "registerAnswerEdit")->setText(f.answer);
        if (f.referrer) {
            child<QLineEdit>(w, "registerReferrerEdit")->setText(*f.referrer);
        }
    }
    // Fills a fresh window and clicks register; returns the messages shown.
    QStringList registerWith(const Form& f) {
        // Several attempts share one context; without this the returned list would also hold the
        // messages of earlier ones.
        ctx->messages.shown.clear();
        RegisterWindow* w = openRegister();
        EXPECT_NE(w, nullptr);
        if (!w) {
            return {};
        }
        fill(w, f);
        QTest::mouseClick(child<PictureButton>(w, "registerButton"), Qt::LeftButton);
        // Lets work queued by the click finish. Callers go on to check that the window has gone or
        // is still registered, which is only settled after this.
        settle();
        return ctx->messages.texts();
    }
    // Reads through a connection of its own, so it sees what is really stored. With no matching
    // row the value stays empty, and tests compare User_id with "" to show that an account was not
    // created. The result is declared after the connection and is therefore released before it.
    QString column(const QString& account, const QString& name) {
        auto c = database->connect();
        auto rs = db::findRecords(c.get(), "user", name,
                                  "User_id=" + db::quoteValue(c.get(), account), "");
        QString value;
        db::readField(rs.get(), 0, value);
        return value;
    }
    QString marker() {
        return readSetting(ctx->context.deployment.registrationMarkerPath, kMarkerSection,
                           kMarkerKey);
    }

    WebServer web;
    std::unique_ptr<TestContext> ctx;
};

} // namespace

TEST_F(RegisterTest, OpensWithEveryControlInPlaceAndThePromptSelected) {
    RegisterWindow* w = openRegister();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
    EXPECT_EQ(w->size(), QSize(380, 600));
    // A null text means that the control's text is not compared, as for the buttons and the
    // question list, which is checked further down.
    const struct {
        const char* role;
        QRect place;
        const char* text;
    } controls[] = {
        {"registerAccountLabel", {78, 168, 72, 24}, "注册账号："},
        {"registerPasswordLabel", {78, 225, 80, 24}, "注册密码："},
        {"registerRepeatLabel", {78, 273, 80, 24}, "重复密码："},
        {"registerQuestionLabel", {78, 318, 72, 24}, "密保问题："},
        {"registerAnswerLabel", {78, 360, 80, 24}, "密保答案："},
        {"registerReferrerLabel", {78, 399, 56, 24}, "推荐人："},
        {"throttleFlagLabel", {136, 496, 48, 32}, "0"},
        {"registerAccountEdit", {153, 171, 152, 24}, ""},
        {"registerPasswordEdit", {153, 226, 152, 24}, ""},
        {"registerRepeatEdit", {153, 275, 152, 24}, ""},
        {"registerQuestionCombo", {153, 320, 152, 20}, nullptr},
        {"registerAnswerEdit", {153, 359, 152, 24}, ""},
        {"registerReferrerEdit", {153, 399, 152, 24}, "可不填"},
        {"registerButton", {224, 432, 80, 30}, nullptr},
        {"closeRegisterButton", {323, 61, 17, 17}, nullptr},
    };
    for (const auto& c : controls) {
        // Looked up as a plain QWidget so one table can hold labels, edits, buttons and the combo;
        // the casts below then choose the text check that fits.
        auto* control = child<QWidget>(w, c.role);
        ASSERT_NE(control, nullptr) << c.role;
        EXPECT_EQ(control->geometry(), c.place) << c.role;
        if (auto* label = qobject_cast<QLabel*>(control); label && c.text) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text)) << c.role;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(control); edit && c.text) {
            EXPECT_EQ(edit->text(), QString::fromUtf8(c.text)) << c.role;
        }
    }
    // The label is never meant for the player. It carries the throttle flag as "0" or "1", and
    // later tests read it.
    EXPECT_FALSE(child<QLabel>(w, "throttleFlagLabel")->isVisible());
    for (const char* masked : {"registerPasswordEdit", "registerRepeatEdit"}) {
        auto* box = child<QLineEdit>(w, masked);
        // Two Chinese characters and a digit must show as three asterisks: the mask counts
        // characters, not bytes.
        box->setText(QStringLiteral("密码1"));
        EXPECT_EQ(box->displayText(), "***") << masked;
    }
    EXPECT_EQ(child<QLineEdit>(w, "registerAnswerEdit")->echoMode(), QLineEdit::Normal);

    auto* combo = child<QComboBox>(w, "registerQuestionCombo");
    EXPECT_TRUE(combo->isEditable());
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    // The order matters beyond this test, since Form picks questions by index. The prompt is an
    // ordinary item at index 0, so the window itself has to refuse it.
    EXPECT_EQ(items, (QStringList{"请选择密保问题", "您妻子的名字？", "您父亲的名字？",
                                  "您母亲的名字", "您的生日？", "您的爱好？", "您的居住地？"}));
    EXPECT_EQ(combo->currentIndex(), 0);

    QTest::mouseClick(child<PictureButton>(w, "closeRegisterButton"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Register));
    EXPECT_TRUE(ctx->messages.shown.isEmpty());
}

TEST_F(RegisterTest, UnreachableDatabaseClosesTheWindowAfterOneMessage) {
    // Nothing is expected to listen on port 1, so the connection made while the window opens
    // fails.
    ctx->context.session.bootstrap.dbPort = 1;
    ctx->context.registry.open(WindowKind::Register);
    settle();
    EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("连接服务器失败！")});
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Register));
}

// Each refusal shows only the first failing check's message, writes nothing
// and leaves the boxes as they were (bar a missing referrer).
TEST_F(RegisterTest, FirstFailingCheckWins) {
    // Starts from the valid form and applies one change, so the message can only come from what
    // the case alters.
    auto form = [](auto change) {
        Form f;
        change(f);
        return f;
    };
    // The rows follow the order of the checks: account, password, repeat, question, answer, taken
    // name, referrer. The hint comes back only when the referrer itself is refused; an earlier
    // refusal leaves "nobody1" in its box. The referrer containing quote marks must be looked up
    // as one literal name and so not be found.
    const struct {
        Form form;
        const char* message;
        const char* referrerAfter;
    } cases[] = {
        {form([](Form& f) { f = {"", "", "", 0, "", "", std::nullopt}; }), "请输入注册账号！",
         "可不填"},
        {form([](Form& f) { f = {"abcde", "", "", 0, "", "", std::nullopt}; }),
         "注册账号必须6位以上！", "可不填"},
        {form([](Form& f) { f.account = "张三"; }), "注册账号必须6位以上！", "可不填"},
        {form([](Form& f) {
             // Length is counted in GBK bytes: three characters make 6 and pass, so the empty
             // password is reported next, while the two characters of the case before make 4 and
             // fail.
             f.account = "张三丰";
             f.password = "";
         }),
         "请输入注册密码！", "可不填"},
        {form([](Form& f) { f.password = "12345"; }), "密码必须6位以上！", "可不填"},
        {form([](Form& f) {
             // Six is just long enough, one more than the refused "12345", so the check moves on
             // to the repeat.
             f.password = "123456";
             f.repeat = "";
         }),
         "请输入第二次密码！", "可不填"},
        {form([](Form& f) {
             f.password = "123456";
             f.repeat = "123457";
         }),
         "两次密码不正确", "可不填"},
        {form([](Form& f) { f.repeat = "Secret1"; }), "两次密码不正确", "可不填"},
        {form([](Form& f) {
             // Question and answer are both missing here, and the question is named first.
             f.question = 0;
             f.answer = "";
         }),
         "请选择密保问题！", "可不填"},
        {form([](Form& f) { f.answer = ""; }), "请输入密保答案！", "可不填"},
        // A taken name is reported before a referrer that does not exist.
        {form([](Form& f) {
             // Only "taken01" is seeded, so this also shows that names are compared without regard
             // to case.
             f.account = "TAKEN01";
             f.referrer = "nobody1";
         }),
         "此用户名已被注册！", "nobody1"},
        {form([](Form& f) { f.referrer = "nobody1"; }), "推荐人不存在！", "可不填"},
        {form([](Form& f) { f.referrer = "referrer1' or '1'='1"; }), "推荐人不存在！", "可不填"},
    };
    const int users = database->rowCount("user");
    for (const auto& c : cases) {
        const QString label = c.form.account + "/" + c.form.password + "/" + c.form.repeat;
        EXPECT_EQ(registerWith(c.form), QStringList{QString::fromUtf8(c.message)})
            << label.toStdString();
        // Uses find, not open, because opening could hide that the refusal had closed the window
        // or changed its boxes.
        RegisterWindow* w =
            qobject_cast<RegisterWindow*>(ctx->context.registry.find(WindowKind::Register));
        ASSERT_NE(w, nullptr) << label.toStdString();
        EXPECT_EQ(child<QLineEdit>(w, "registerAccountEdit")->text(), c.form.account);
        EXPECT_EQ(child<QLineEdit>(w, "registerPasswordEdit")->text(), c.form.password);
        EXPECT_EQ(child<QLineEdit>(w, "registerReferrerEdit")->text(),
                  QString::fromUtf8(c.referrerAfter))
            << label.toStdString();
        // The next case needs a fresh window with the hint back in the referrer box.
        ctx->closeAllWindows();
    }
    EXPECT_EQ(database->rowCount("user"), users);
    EXPECT_EQ(marker(), "");
}

TEST_F(RegisterTest, NewAccountHoldsHashedSecretsTheBonusAndTheReferrer) {
    // An untouched hint and an emptied box must both be stored as no referrer. "REFERRER1" matches
    // the seeded "referrer1" but is kept as typed. The quote and backslash in the last name must
    // come back unchanged from the database.
    const struct {
        const char* account;
        std::optional<QString> referrer;
        const char* storedReferrer;
    } cases[] = {
        {"plain01", std::nullopt, ""},
        {"emptyref", QString(), ""},
        {"张三丰", QStringLiteral("referrer1"), "referrer1"},
        {"o'brien\\1", QStringLiteral("REFERRER1"), "REFERRER1"},
    };
    for (const auto& c : cases) {
        const QString account = QString::fromUtf8(c.account);
        Form f;
        f.account = account;
        f.password = QStringLiteral("口令pass1");
        f.repeat = f.password;
        f.answer = QStringLiteral("Blue Sky");
        f.referrer = c.referrer;
        EXPECT_EQ(registerWith(f), QStringList{kDone}) << c.account;
        // Success closes the registration window but opens the sign-in window, which is what
        // closeAllWindows at the end of each pass clears away.
        EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Register));

        EXPECT_EQ(column(account, "User_id"), account);
        const QByteArray password = column(account, "User_password").toLatin1();
        const QByteArray answer = column(account, "User_mibao").toLatin1();
        // Checked by prefix and by matching, not against a fixed string, so the test does not
        // depend on the exact stored text.
        EXPECT_TRUE(password.startsWith("$tv1$")) << password.constData();
        EXPECT_TRUE(answer.startsWith("$tv1$")) << answer.constData();
        EXPECT_TRUE(storedSecretMatches(QStringLiteral("口令pass1"), password));
        EXPECT_TRUE(storedSecretMatches(QStringLiteral("Blue Sky"), answer));
        // Letter case counts in the security answer, unlike in account names.
        EXPECT_FALSE(storedSecretMatches(QStringLiteral("blue sky"), answer));
        EXPECT_EQ(column(account, "User_wenti"), QStringLiteral("您的爱好？"));
        EXPECT_EQ(column(account, "User_jifen"), "30");
        EXPECT_EQ(column(account, "User_tuijian"), QString::fromUtf8(c.storedReferrer));
        ctx->closeAllWindows();
    }
    // Nobody is paid at registration.
    EXPECT_EQ(column("referrer1", "User_jifen"), "12");
    EXPECT_EQ(column("taken01", "User_jifen"), "5");
}

TEST_F(RegisterTest, TypedQuestionIsStoredAsTyped) {
    Form f;
    // Sends fill down the path that clears the combo's edit and commits typedQuestion through the
    // input method.
    f.question = -1;
    f.typedQuestion = QStringLiteral("我的小学叫什么");
    EXPECT_EQ(registerWith(f), QStringList{kDone});
    EXPECT_EQ(column("newbie1", "User_wenti"), QStringLiteral("我的小学叫什么"));

    // Typing over the prompt counts as a question of its own too.
    f.account = QStringLiteral("newbie2");
    // Differs from the prompt only in its last character, which the prompt lacks, and that is
    // enough to make it a question rather than a missing choice.
    f.typedQuestion = QStringLiteral("请选择密保问题?");
    EXPECT_EQ(registerWith(f), QStringList{kDone});
    EXPECT_EQ(column("newbie2", "User_wenti"), QStringLiteral("请选择密保问题?"));
}

TEST_F(RegisterTest, ClearedQuestionBoxCountsAsNone) {
    // A combo can keep its chosen index after its text is deleted, so the middle case fails if the
    // window goes by the index alone. Two blanks must count as empty too.
    const struct {
        const char* name;
        int chosen; // item chosen first, -1 for a typed question
        QString left;
    } cases[] = {
        {"typed then cleared", -1, QString()},
        {"chosen then cleared", 3, QString()},
        {"typed blanks", -1, QStringLiteral("  ")},
    };
    const int users = database->rowCount("user");
    for (const auto& c : cases) {
        // The box has to be edited between filling and clicking, so the steps of registerWith are
        // repeated here instead of calling it.
        ctx->messages.shown.clear();
        RegisterWindow* w = openRegister();
        ASSERT_NE(w, nullptr);
        Form f;
        f.question = c.chosen < 0 ? -1 : c.chosen;
        f.typedQuestion = QStringLiteral("我的小学叫什么");
        fill(w, f);
        QLineEdit* box = child<QComboBox>(w, "registerQuestionCombo")->lineEdit();
        // As the player does it: everything selected and deleted.
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, c.left);
        // Makes sure the box really holds the intended leftover; otherwise a refusal below would
        // prove nothing about it.
        ASSERT_EQ(box->text(), c.left) << c.name;
        QTest::mouseClick(child<PictureButton>(w, "registerButton"), Qt::LeftButton);
        settle();
        EXPECT_EQ(ctx->messages.texts(), QStringList{QStringLiteral("请选择密保问题！")}) << c.name;
        EXPECT_EQ(database->rowCount("user"), users) << c.name;
        ctx->closeAllWindows();
    }
}

TEST_F(RegisterTest, BoxesHoldWhatTheirColumnsKeep) {
    RegisterWindow* w = openRegister();
    // Limits are in bytes of the stored encoding, not in characters: 64 bytes hold 64 letters or
    // 32 Chinese characters.
    const struct {
        const char* box;
        int bytes;
    } boxes[] = {{"registerAccountEdit", 64},
                 {"registerPasswordEdit", 64},
                 {"registerRepeatEdit", 64},
                 {"registerAnswerEdit", 64},
                 {"registerReferrerEdit", 64}};
    for (const auto& b : boxes) {
        auto* edit = child<QLineEdit>(w, b.box);
        edit->clear();
        edit->setFocus();
        // Types 69 letters into a 64-byte box, so the last five must be refused.
        QTest::keyClicks(edit, QString(b.bytes + 5, QLatin1Char('a')));
        EXPECT_EQ(edit->text().size(), b.bytes) << b.box;
        // Two bytes a character: a half that would not fit is refused whole.
        edit->clear();
        // One letter first makes the space left odd: 63 bytes take 31 characters, giving 1 + 62 =
        // 63, and the last byte stays unused. That is the 64 / 2 - 1 expected below.
        QTest::keyClicks(edit, QStringLiteral("a"));
        for (int i = 0; i < b.bytes; ++i) {
            typeText(edit, QStringLiteral("中"));
        }
        EXPECT_EQ(edit->text(), QStringLiteral("a") + QString(b.bytes / 2 - 1, QChar(0x4e2d)))
            << b.box;
    }
    QLineEdit* question = child<QComboBox>(w, "registerQuestionCombo")->lineEdit();
    question->clear();
    for (int i = 0; i < 70; ++i) {
        typeText(question, QStringLiteral("问"));
    }
    // The question box is wider than the others: of 70 characters it keeps 64, where a 64-byte box
    // would stop at 32.
    EXPECT_EQ(question->text(), QString(64, QChar(0x95ee)));

    // A name of the column's full size is stored whole.
    ctx->closeAllWindows();
    Form f;
    // 32 characters of two bytes fill the 64 bytes exactly, so a cut in the box or in the column
    // would show in the value read back.
    f.account = QString(32, QChar(0x4e2d));
    EXPECT_EQ(registerWith(f), QStringList{kDone});
    EXPECT_EQ(column(f.account, "User_id"), f.account);
}

TEST_F(RegisterTest, ReferrerBoxEmptiesOnFocusAndGetsItsHintBack) {
    RegisterWindow* w = openRegister();
    // Focus events reach the boxes only in an active window, so the test waits for that before
    // moving the focus.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    auto* referrer = child<QLineEdit>(w, "registerReferrerEdit");
    auto* account = child<QLineEdit>(w, "registerAccountEdit");

    referrer->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(referrer->text(), "");
    // Leaving the box empty restores the hint; leaving it with a name, as below, must not.
    account->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(referrer->text(), QStringLiteral("可不填"));

    referrer->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(referrer, QStringLiteral("referrer1"));
    account->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(referrer->text(), QStringLiteral("referrer1"));
    // Coming back empties it even though it holds a name.
    referrer->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(referrer->text(), "");

    // A message box taking and giving back the window's focus is not the
    // player coming back to the box: what was typed stays.
    QTest::keyClicks(referrer, QStringLiteral("referrer1"));
    // The events are sent by hand because only their reason matters: the mouse and tab reasons
    // empty the box, the active-window reason must not. Otherwise a refusal message would wipe the
    // referrer before the player could try again.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(referrer, &away);
    QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(referrer, &back);
    EXPECT_EQ(referrer->text(), QStringLiteral("referrer1"));
}

TEST_F(RegisterTest, ThrottlingRefusesASecondRegistrationOnTheSameDayLocallyAndInTheDatabase) {
    setSwitch(QStringLiteral("开"));
    Form f;
    f.account = QStringLiteral("first01");
    EXPECT_EQ(registerWith(f), QStringList{kDone});
    EXPECT_EQ(marker(), "10.20.30.40" + kToday);

    // Refused before any other check, even with every box empty.
    EXPECT_EQ(registerWith({"", "", "", 0, "", "", std::nullopt}), QStringList{kThrottled});
    RegisterWindow* w =
        qobject_cast<RegisterWindow*>(ctx->context.registry.find(WindowKind::Register));
    ASSERT_NE(w, nullptr);
    // "1" means the local record matched the echoed address and day, so the refusal did not need
    // the database's count.
    EXPECT_EQ(child<QLabel>(w, "throttleFlagLabel")->text(), "1");

    // The local record names another address, or the player's clock is
    // already on the next day: the database still counts this connection's
    // registrations by the server's day, and refuses with the same words.
    const struct {
        const char* name;
        QString echoed;
        QDateTime clock;
    } elsewhere[] = {
        {"another echoed address", QStringLiteral("10.20.30.41"), QDateTime::currentDateTime()},
        {"the clock past midnight", QStringLiteral("10.20.30.40"),
         QDateTime(QDate::currentDate().addDays(1), QTime(0, 1))},
    };
    f.account = QStringLiteral("second2");
    for (const auto& c : elsewhere) {
        echoAddress(c.echoed);
        ctx->clock.at = c.clock;
        // The address and the clock must be changed before the window is opened anew, or an open
        // one could keep its old flag.
        ctx->closeAllWindows();
        EXPECT_EQ(registerWith(f), QStringList{kThrottled}) << c.name;
        w = qobject_cast<RegisterWindow*>(ctx->context.registry.find(WindowKind::Register));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(child<QLabel>(w, "throttleFlagLabel")->text(), "0") << c.name;
        EXPECT_EQ(column("second2", "User_id"), "") << c.name;
        // A refused attempt must leave the record of the successful one alone.
        EXPECT_EQ(marker(), "10.20.30.40" + kToday) << c.name;
    }

    // With the switch off the database lets it through.
    setSwitch(QStringLiteral("关"));
    ctx->closeAllWindows();
    EXPECT_EQ(registerWith(f), QStringList{kDone});
    EXPECT_EQ(column("second2", "User_id"), "second2");
}

TEST_F(RegisterTest, SwitchedOffThrottlingNeverRefusesButStillRecords) {
    // Only the exact text "开" switches throttling on; the off value, an empty one and "开" with a
    // trailing blank all let the second account of the same day through.
    for (const QString& kg : {QStringLiteral("关"), QString(), QStringLiteral("开 ")}) {
        setSwitch(kg);
        for (const char* account : {"again01", "again02"}) {
            Form f;
            // The switch value is added to the name because the passes share one database and
            // would otherwise hit the taken-name check.
            f.account = QString::fromUtf8(account) + kg;
            EXPECT_EQ(registerWith(f), QStringList{kDone}) << kg.toStdString() << account;
            EXPECT_EQ(marker(), "10.20.30.40" + kToday);
        }
        ctx->closeAllWindows();
    }
}

// The flag a window once showed stays until the window is opened again.
TEST_F(RegisterTest, ThrottleFlagOutlivesTheSwitchUntilTheWindowReopens) {
    // Written by hand so that the window finds a matching record although the database holds no
    // registration from today. The refusal can then come only from the flag.
    writeSetting(ctx->context.deployment.registrationMarkerPath, kMarkerSection, kMarkerKey,
                 "10.20.30.40" + kToday);
    setSwitch(QStringLiteral("开"));
    EXPECT_EQ(registerWith(Form{}), QStringList{kThrottled});
    setSwitch(QStringLiteral("关"));
    auto* w = qobject_cast<RegisterWindow*>(ctx->context.registry.find(WindowKind::Register));
    ctx->messages.shown.clear();
    // Called on the window already open, since registerWith would go through open first and the
    // point is what the old flag still does.
    w->registerAccount();
    EXPECT_EQ(ctx->messages.texts(), QStringList{kThrottled});
    ctx->closeAllWindows();
    EXPECT_EQ(registerWith(Form{}), QStringList{kDone});
}

TEST_F(RegisterTest, WithoutTheEchoPageTheRecordIsTheDayAlone) {
    // Nothing is expected to answer on port 1, so the address stays empty and must not stop the
    // registration.
    ctx->context.deployment.ipEchoUrl = QStringLiteral("http://127.0.0.1:1/ip");
    setSwitch(QStringLiteral("开"));
    EXPECT_EQ(registerWith(Form{}), QStringList{kDone});
    EXPECT_EQ(marker(), kToday);
    Form f;
    f.account = QStringLiteral("newbie2");
    // An empty address is compared like any other: the record is the day alone both times, so the
    // second attempt is refused.
    EXPECT_EQ(registerWith(f), QStringList{kThrottled});

    // A page without the address marker gives the same empty address.
    ctx->context.deployment.ipEchoUrl = web.url(QStringLiteral("/ip"));
    web.serve(QStringLiteral("/ip"), "<html>busy</html>");
    ctx->closeAllWindows();
    EXPECT_EQ(registerWith(f), QStringList{kThrottled});
}

TEST_F(RegisterTest, RefusedInsertIsReportedAndRecordsNothing) {
    // Makes the server reject the insert after all the window's own checks have passed, a failure
    // no form input could bring about.
    ASSERT_TRUE(database->run("CREATE TRIGGER refuse_user BEFORE INSERT ON user FOR EACH ROW "
                              "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
    setSwitch(QStringLiteral("开"));
    EXPECT_EQ(registerWith(Form{}), QStringList{QStringLiteral("注册失败！")});
    EXPECT_TRUE(ctx->context.registry.exists(WindowKind::Register));
    // If a failed attempt left a record, the player's next try on the same day would be refused as
    // throttled.
    EXPECT_EQ(marker(), "");
    EXPECT_EQ(column("newbie1", "User_id"), "");
}

TEST_F(RegisterTest, SuccessBringsTheOpenSignInWindowForwardWithoutRunningItAgain) {
    auto* login = qobject_cast<LoginWindow*>(ctx->context.registry.open(WindowKind::Login));
    ASSERT_NE(login, nullptr);
    // Counted after the sign-in window has opened, so a rise later would mean its opening steps
    // ran a second time.
    const auto spoken = ctx->speaker.spoken.size();
    // The sign-in window has a button of the same name; the search stays below the given window,
    // so the two do not mix.
    QTest::mouseClick(child<PictureButton>(login, "registerButton"), Qt::LeftButton);
    auto* w = qobject_cast<RegisterWindow*>(ctx->context.registry.find(WindowKind::Register));
    ASSERT_NE(w, nullptr);
    fill(w, Form{});
    w->registerAccount();
    settle();
    EXPECT_EQ(ctx->messages.texts(), QStringList{kDone});
    // The same pointer, not merely some sign-in window: it has to be reused, not replaced.
    EXPECT_EQ(ctx->context.registry.find(WindowKind::Login), login);
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(ctx->speaker.spoken.size(), spoken);
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Register));

    // With the sign-in window gone, a registration opens a new one.
    ctx->closeAllWindows();
    Form f;
    f.account = QStringLiteral("newbie2");
    EXPECT_EQ(registerWith(f), QStringList{kDone});
    EXPECT_TRUE(ctx->context.registry.exists(WindowKind::Login));
}

TEST(RegisterRules, PublicAddressFromTheEchoPage) {
    // Puts a zero byte after each character, as a page in UTF-16 little endian would have; the
    // parser has to see through them.
    QByteArray utf16;
    for (char c : QByteArray("<p>var ipaddress = '8.8.4.4';</p>")) {
        utf16.append(c).append('\0');
    }
    const struct {
        QByteArray page;
        const char* address;
    } cases[] = {
        {"<script>var ipaddress = '1.2.3.4';</script>", "1.2.3.4"},
        {"VAR IPAddress = '1.2.3.4'", "1.2.3.4"},
        {utf16, "8.8.4.4"},
        {QByteArray("var ip\0address = '5.6.7.8'", 26), "5.6.7.8"},
        {"var ipaddress = '255.255.255.255'", "255.255.255.255"},
        {"var ipaddress = '1234567890123456'", ""},
        {"var ipaddress = '1.2.3.4", ""},
        {"var ipaddress = ''", ""},
        {"var ipaddress='1.2.3.4'", ""},
        {"", ""},
        {"var ipaddress = '1.1.1.1'; var ipaddress = '2.2.2.2'", "1.1.1.1"},
    };
    // Failure text stops at the first zero byte, so the UTF-16 page shows up there as a lone "<".
    for (const auto& c : cases) {
        EXPECT_EQ(publicAddressFromPage(c.page), QString::fromLatin1(c.address))
            << c.page.constData();
    }
}

// Closed by the window manager while its click waits: the handler finishes
// on a window that still exists, the account made is told, and the window
// and its connection go afterwards.
TEST_F(RegisterTest, ClosedWhileRegisteringTellsTheAccountMade) {
    // QPointer turns null when the window is destroyed, which lets the test check this without
    // touching a dead object.
    QPointer<RegisterWindow> w = openRegister();
    ASSERT_TRUE(w);
    fill(w, Form());
    // Has to be set up before the click, because the close must happen while the click's handler
    // is still waiting.
    duringNextWait([&] { w->close(); });
    QTest::mouseClick(child<PictureButton>(w, "registerButton"), Qt::LeftButton);
    // The registry forgets the window as soon as it is closed; the object itself is only expected
    // to be gone after settle.
    EXPECT_FALSE(ctx->context.registry.exists(WindowKind::Register));
    settle();
    EXPECT_FALSE(w);
    EXPECT_EQ(ctx->messages.texts(), QStringList{kDone});
    EXPECT_EQ(column(QStringLiteral("newbie1"), QStringLiteral("User_id")),
              QStringLiteral("newbie1"));
}
