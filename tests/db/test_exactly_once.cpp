// Writes carry a request id: the first call with an id does the work, any
// later call with it answers the same and changes nothing, and every change of
// a balance is a ledger row that adds up to the balance.
#include "base/gbk.h"
#include "db/board_rules_fixture.h"

#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace tovalin;
using calls::Outcome;
using test::BoardRulesTest;
using test::kNewEntry;

namespace {

const QByteArray kParams = "m=65536,t=2,p=1$abcdefghijklmnopqrstuv";
const QByteArray kProof(64, 'a');

class ExactlyOnceTest : public BoardRulesTest {
protected:
    void SetUp() override {
        BoardRulesTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The fixture's accounts were made by hand: open their ledger as an
        // upgrade does.
        ASSERT_TRUE(database->run(
            "INSERT INTO tv_ledger (account, amount, reason, note, at, day) SELECT User_id, "
            "tv_amount(User_jifen), 'opening', '', UTC_TIMESTAMP(), tv_today() FROM user"));
    }
    // The first row of a call, as "outcome|second column|third column".
    QString call(db::DbConnection* c, const char* procedure,
                 const std::vector<db::CallArgument>& args) {
        db::Records rs = db::callProcedure(c, procedure, args);
        if (!rs || db::recordCount(rs.get()) == 0) {
            return QStringLiteral("no answer");
        }
        QStringList cells;
        for (int i = 0; i < static_cast<int>(rs->fieldNames().size()); ++i) {
            QString v;
            db::readField(rs.get(), i, v);
            cells << v;
        }
        return cells.join('|');
    }
    // Accounts whose ledger does not add up to their balance.
    QString unbalanced() {
        return value("SELECT COALESCE(GROUP_CONCAT(User_id), '') FROM user u WHERE "
                     "tv_amount(User_jifen) <> (SELECT COALESCE(SUM(amount), 0) FROM tv_ledger l "
                     "WHERE l.account = u.User_id)");
    }
};

QByteArray id(char digit) {
    return QByteArray(32, digit);
}

} // namespace

TEST_F(ExactlyOnceTest, ARepeatedIdAnswersTheFirstOutcomeAndChangesNothing) {
    ASSERT_TRUE(database->run("UPDATE user SET User_jifen = '100' WHERE User_id = 'bobby1'"));
    ASSERT_TRUE(database->run("UPDATE tv_ledger SET amount = 100 WHERE account = 'bobby1'"));
    const QByteArray alice = database->sessionFor("alice").toLatin1();
    const QByteArray bobby = database->sessionFor("bobby1").toLatin1();
    const QByteArray carol = database->sessionFor("carol1").toLatin1();
    const struct {
        const char* what;
        const char* procedure;
        std::vector<db::CallArgument> args;
        QString answer;
    } writes[] = {
        {"register",
         "tv_register",
         {QByteArray("newbie1"), kParams, kProof, QByteArray("q"), kParams, kProof,
          QByteArray("alice"), id('1')},
         "0"},
        {"check-in", "tv_check_in", {alice, id('2')}, "0|5"},
        {"place", "tv_buy_place", {carol, id('3')}, "0|30"},
        {"publish",
         "tv_save_entry",
         {bobby, toGbk(kNewEntry.server), toGbk(kNewEntry.tier), toGbk(kNewEntry.position),
          toGbk(kNewEntry.qq), toGbk(kNewEntry.roleName), toGbk(kNewEntry.intro), QByteArray(),
          QByteArray(), id('4')},
         "0|0|10"},
        {"modify",
         "tv_save_entry",
         {carol, toGbk(QStringLiteral("祖安")), toGbk(QStringLiteral("钻石1")),
          toGbk(QStringLiteral("中单")), QByteArray("123"), QByteArray("Ahri"),
          toGbk(QStringLiteral("介绍")), toGbk(QStringLiteral("祖安")), QByteArray("Ahri"),
          id('5')},
         "0|0|5"},
        {"online mark", "tv_set_online", {alice, QByteArray("0"), id('6')}, "0"},
        {"reset",
         "tv_reset_password",
         {QByteArray("alice"), kProof, toGbk(QStringLiteral("答案")), kParams, kParams, kProof,
          id('7')},
         "0"},
        {"sign-out", "tv_sign_out", {bobby, id('8')}, "0"},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        EXPECT_EQ(call(client.get(), w.procedure, w.args), w.answer);
        const QString after = tables() + value("SELECT COUNT(*) FROM tv_ledger");
        EXPECT_EQ(call(client.get(), w.procedure, w.args), w.answer);
        EXPECT_EQ(tables() + value("SELECT COUNT(*) FROM tv_ledger"), after);
    }
    // Ledger: bonus, check-in, place, publish, referral, modify.
    EXPECT_EQ(value("SELECT GROUP_CONCAT(CONCAT(account, ':', reason, ':', CAST(amount AS DOUBLE)) "
                    "ORDER BY "
                    "id) FROM tv_ledger WHERE reason <> 'opening'"),
              "newbie1:register:50,alice:check-in:5,carol1:place:-30,alice:referral:20,"
              "bobby1:publish:-10,carol1:modify:-5");
    EXPECT_EQ(unbalanced(), "");
    // A new id is a new action: checked in today already.
    EXPECT_EQ(
        call(client.get(), "tv_check_in", {database->sessionFor("alice").toLatin1(), id('9')}),
        "7|5");
}

TEST_F(ExactlyOnceTest, TheSameIdAtTheSameMomentIsDoneOnce) {
    const QByteArray token = database->sessionFor("alice").toLatin1();
    constexpr int kCallers = 4;
    db::Connection connections[kCallers];
    for (auto& c : connections) {
        c = database->connectPublished();
        ASSERT_NE(c, nullptr);
    }
    QString answers[kCallers];
    std::latch start(kCallers);
    std::thread callers[kCallers];
    for (int i = 0; i < kCallers; ++i) {
        callers[i] = std::thread([&, i] {
            start.arrive_and_wait();
            answers[i] = call(connections[i].get(), "tv_check_in", {token, id('a')});
        });
    }
    for (auto& t : callers) {
        t.join();
    }
    for (const QString& answer : answers) {
        EXPECT_EQ(answer, "0|5");
    }
    EXPECT_EQ(column("alice", "User_jifen"), "105");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_ledger WHERE reason = 'check-in'"), "1");
}

TEST_F(ExactlyOnceTest, MalformedIdsAreRefusedAndRefusalsAreNotKept) {
    const QByteArray token = database->sessionFor("bobby1").toLatin1();
    for (const QByteArray& bad : {QByteArray("x"), QByteArray(31, 'a'), QByteArray(32, 'g'),
                                  QByteArray("' or 1=1 -- ") + QByteArray(20, 'a')}) {
        EXPECT_EQ(call(client.get(), "tv_check_in", {token, bad}), "17|") << bad.constData();
    }
    // Too few coins for a place: refused, and the same id may try again later.
    EXPECT_EQ(call(client.get(), "tv_buy_place", {token, id('b')}), "10|30");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_request"), "0");
    const QString before = tables();
    EXPECT_EQ(call(client.get(), "tv_check_in", {token, {}}), "0|5");
    EXPECT_NE(tables(), before);
    EXPECT_EQ(unbalanced(), "");
}

TEST_F(ExactlyOnceTest, AmountsAddUpExactly) {
    ASSERT_TRUE(database->run("UPDATE Jifen SET qiandao = '0.1';\n"
                              "UPDATE user SET User_jifen = '0.2', User_qiandao = '' WHERE "
                              "User_id = 'alice';\n"
                              "UPDATE tv_ledger SET amount = 0.2 WHERE account = 'alice'"));
    EXPECT_EQ(call(client.get(), "tv_check_in", {database->sessionFor("alice").toLatin1(), {}}),
              "0|0.1");
    EXPECT_EQ(column("alice", "User_jifen"), "0.3");
    EXPECT_EQ(unbalanced(), "");
}
