// Writes carry a request id: the first call with an id does the work, any
// later call with it answers the same and changes nothing, and every change of
// a balance is a ledger row that adds up to the balance. Only a conflict is
// tried again; a sign-in tried again names its first try's token.
#include "accounts/model/sign_in_steps.h"
#include "base/gbk.h"
#include "db/board_rules_fixture.h"
#include "store/secret_proof.h"
#include "support/tcp_proxy.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <chrono>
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
const QByteArray kVersion = QByteArray::number(kClientVersion);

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

// Counts the tries of every write: each try opens its request id, and a row
// of a table no rollback empties (MyISAM) is written before it.
class TriesTest : public ExactlyOnceTest {
protected:
    void SetUp() override {
        ExactlyOnceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(
            database->run("CREATE TABLE tries (n INT AUTO_INCREMENT PRIMARY KEY) ENGINE=MyISAM;\n"
                          "CREATE TRIGGER count_tries BEFORE INSERT ON tv_request FOR EACH ROW "
                          "INSERT INTO tries VALUES (NULL)"));
    }
    int tries() { return value("SELECT COUNT(*) FROM tries").toInt(); }
};

// Until the trigger has counted `passAt` tries, each fails with `error`.
QString conflictUntil(const char* table, const char* event, int error, int passAt) {
    return QStringLiteral("DELIMITER $$\n"
                          "CREATE OR REPLACE TRIGGER fault BEFORE %1 ON %2 FOR EACH ROW "
                          "IF (SELECT COUNT(*) FROM tries) < %4 THEN "
                          "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = %3; END IF$$")
        .arg(QLatin1String(event), QLatin1String(table))
        .arg(error)
        .arg(passAt);
}

// A routine of the board that does not load while `condition` holds, as a
// Galera node reports one whose loading an abort cut short.
QString loadFailsWhile(int error, const QString& condition, const char* table = "tv_ledger") {
    return QStringLiteral("DELIMITER $$\n"
                          "CREATE OR REPLACE TRIGGER fault BEFORE INSERT ON %3 FOR EACH ROW "
                          "BEGIN DECLARE m VARCHAR(200) DEFAULT "
                          "CONCAT('FUNCTION ', DATABASE(), '.tv_amount does not exist'); "
                          "IF %2 THEN "
                          "SIGNAL SQLSTATE '42000' SET MYSQL_ERRNO = %1, MESSAGE_TEXT = m; "
                          "END IF; END$$")
        .arg(error)
        .arg(condition, QLatin1String(table));
}

// ... until the given try.
QString loadFailsUntil(int error, int passAt) {
    return loadFailsWhile(error, QStringLiteral("(SELECT COUNT(*) FROM tries) < %1").arg(passAt));
}

// The server's id of a connection.
QString connectionId(db::DbConnection* c) {
    db::execute(c, QByteArray("SELECT CONNECTION_ID()"));
    const db::Records rs = db::storeResult(c);
    QString id;
    db::readField(rs.get(), 0, id);
    return id;
}

// As conflictUntil, with a later error reported after the conflict, as a
// Galera node does when it aborts a call while the call loads a routine.
QString conflictUnder(int error, int reported, int passAt) {
    return QStringLiteral("DELIMITER $$\n"
                          "CREATE OR REPLACE TRIGGER fault BEFORE INSERT ON tv_ledger FOR EACH ROW "
                          "BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '40001' "
                          "RESIGNAL SQLSTATE '42000' SET MYSQL_ERRNO = %2; "
                          "IF (SELECT COUNT(*) FROM tries) < %3 THEN "
                          "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = %1; END IF; END$$")
        .arg(error)
        .arg(reported)
        .arg(passAt);
}

// Something the check-in needs, broken by the operator (or by a conflict).
struct Fault {
    const char* what;
    QString sql;
    Outcome outcome; // of the client's check-in
    int error;       // answered beside outcome 99
    int tries;
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.what;
}

class FaultTest : public TriesTest, public ::testing::WithParamInterface<Fault> {};

std::string faultName(const ::testing::TestParamInfo<Fault>& info) {
    std::string name = info.param.what;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

} // namespace

// A write the database fails for a reason of its own would fail the same way
// at every try: it is answered at once, with the server's error beside outcome
// 99. A conflict with another write is tried again under the same id, and
// done once.
TEST_P(FaultTest, OnlyAConflictIsTriedAgain) {
    const Fault& f = GetParam();
    ASSERT_TRUE(database->run(f.sql));
    const QString token = database->sessionFor("alice");
    EXPECT_EQ(calls::checkIn(client.get(), token).outcome, f.outcome);
    EXPECT_EQ(tries(), f.tries);
    if (f.outcome == Outcome::Failed) {
        EXPECT_EQ(call(client.get(), "tv_check_in",
                       {calls::sessionArgument(client.get(), token), id('c')}),
                  QStringLiteral("99||%1").arg(f.error));
        EXPECT_EQ(column("alice", "User_jifen"), "100");
        EXPECT_EQ(value("SELECT COUNT(*) FROM tv_request"), "0");
    } else {
        EXPECT_EQ(column("alice", "User_jifen"), "105");
        EXPECT_EQ(value("SELECT COUNT(*) FROM tv_ledger WHERE reason = 'check-in'"), "1");
        EXPECT_EQ(unbalanced(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        Fault{
            "a trigger refuses the ledger row",
            "CREATE TRIGGER fault BEFORE INSERT ON tv_ledger FOR EACH ROW SIGNAL SQLSTATE '45000'",
            Outcome::Failed, 1644, 1},
        Fault{"a check constraint refuses it",
              "ALTER TABLE tv_ledger ADD CONSTRAINT no_check_in CHECK (reason <> 'check-in')",
              Outcome::Failed, 4025, 1},
        Fault{"the ledger was dropped", "DROP TABLE tv_ledger", Outcome::Failed, 1146, 1},
        Fault{"a value too long for its column",
              "CREATE TRIGGER fault BEFORE INSERT ON tv_ledger FOR EACH ROW "
              "SET NEW.note = REPEAT('x', 100)",
              Outcome::Failed, 1406, 1},
        Fault{"a deadlock or failed certification", conflictUntil("tv_ledger", "INSERT", 1213, 3),
              Outcome::Done, 0, 3},
        Fault{"a lock wait", conflictUntil("tv_ledger", "INSERT", 1205, 3), Outcome::Done, 0, 3},
        Fault{"a lock wait past the statement's time",
              conflictUntil("tv_ledger", "INSERT", 1969, 3), Outcome::Done, 0, 3},
        Fault{"a lock wait another node's write ended",
              conflictUntil("tv_ledger", "INSERT", 1317, 3), Outcome::Done, 0, 3},
        Fault{"a row changed since read", conflictUntil("tv_ledger", "INSERT", 1020, 3),
              Outcome::Done, 0, 3},
        Fault{"a failed commit", conflictUntil("tv_ledger", "INSERT", 1180, 3), Outcome::Done, 0,
              3},
        Fault{"a node not ready", conflictUntil("tv_ledger", "INSERT", 1047, 3), Outcome::Done, 0,
              3},
        Fault{"a routine that does not exist",
              "CREATE TRIGGER fault BEFORE INSERT ON tv_ledger FOR EACH ROW "
              "SET NEW.note = no_such_routine()",
              Outcome::Failed, 1305, 1},
        Fault{"an abort reported under a routine that would not load", conflictUnder(1317, 1305, 3),
              Outcome::Done, 0, 3},
        Fault{"a deadlock reported under a routine that would not parse",
              conflictUnder(1213, 1064, 3), Outcome::Done, 0, 3},
        Fault{"a routine of the board that would not load", loadFailsUntil(1305, 3), Outcome::Done,
              0, 3},
        Fault{"a routine body that would not parse", loadFailsUntil(1064, 3), Outcome::Done, 0, 3}),
    faultName);

// A node whose writes keep failing for a reason of its own (a table or
// trigger broken there) is left: after two such failures in a row, the next
// write goes over a new connection (on a cluster, to the next node).
TEST_F(ExactlyOnceTest, WritesThatKeepFailingMoveToANewConnection) {
    db::Connection first = database->connectPublished();
    const db::ReadLink link{first, [this] { return database->connectPublished(); }};
    const auto threadId = [&link] { return connectionId(link.db.get()); };
    const QString firstId = threadId();
    const QString token = database->sessionFor("alice");
    ASSERT_TRUE(database->run("CREATE TRIGGER fault BEFORE UPDATE ON user FOR EACH ROW "
                              "SIGNAL SQLSTATE '45000'"));
    for (int i = 0; i < calls::kWritesFailedBeforeMoving; ++i) {
        EXPECT_EQ(calls::setOnline(link, token, true), Outcome::Failed) << i;
        EXPECT_EQ(threadId(), firstId) << i;
    }
    ASSERT_TRUE(database->run("DROP TRIGGER fault"));
    EXPECT_EQ(calls::checkIn(link, token).outcome, Outcome::Done);
    EXPECT_NE(threadId(), firstId);
    // A write that goes through starts the count again.
    EXPECT_EQ(link.db->failedWrites, 0);
}

// A connection a routine keeps failing to load for (as a cluster node leaves
// one whose loading an abort cut short) is no use for another try: the write
// is made again at once over a new connection, and done once.
TEST_F(TriesTest, AWriteARoutineWillNotLoadForGoesOnOverANewConnection) {
    db::Connection first = database->connectPublished();
    const QString firstId = connectionId(first.get());
    db::DbConnection* spoiled = first.get();
    const db::ReadLink link{first, [this] { return database->connectPublished(); }};
    const QString token = database->sessionFor("alice");
    ASSERT_TRUE(database->run(loadFailsWhile(1305, "CONNECTION_ID() = " + firstId)));
    EXPECT_EQ(call(spoiled, "tv_check_in", {calls::sessionArgument(spoiled, token), id('c')}),
              "99||1457");
    const int before = tries();
    EXPECT_EQ(calls::checkIn(link, token).outcome, Outcome::Done);
    EXPECT_NE(connectionId(link.db.get()), firstId);
    EXPECT_EQ(tries() - before, 2);
    EXPECT_EQ(column("alice", "User_jifen"), "105");
    EXPECT_EQ(unbalanced(), "");
}

// The same for a sign-in: its steps are made once more over a new connection,
// and the account has one session.
TEST_F(ExactlyOnceTest, ASignInARoutineWillNotLoadForGoesOnOverANewConnection) {
    Session session;
    session.bootstrap = database->publishedBootstrap();
    session.loginDb = session.openSessionDb();
    ASSERT_NE(session.loginDb, nullptr);
    const QString firstId = connectionId(session.loginDb.get());
    ASSERT_TRUE(database->run(loadFailsWhile(1305, "CONNECTION_ID() = " + firstId, "tv_session")));
    SignInParamsAhead ahead;
    readSignInParamsAhead(session, ahead, "alice");
    ASSERT_EQ(ahead.params.outcome, Outcome::Done);
    const calls::SignIn signedIn = signInSteps(session, ahead, "alice", "alicepw");
    EXPECT_EQ(signedIn.outcome, Outcome::Done);
    EXPECT_NE(connectionId(session.loginDb.get()), firstId);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_session WHERE account = 'alice'"), "1");
    EXPECT_EQ(calls::accountState(session.loginDb.get(), signedIn.token).outcome, Outcome::Done);
}

// Registration tries itself again after a lost deadlock; any other failure
// comes back from the procedure's inner attempt with its error number.
TEST_F(TriesTest, ARegistrationAnswersItsErrorOrGoesThroughOnce) {
    const struct {
        const char* what;
        QString sql;
        Outcome outcome;
        QString again; // a call with a new id: what the procedure answers
        int tries;
    } cases[] = {
        {"a trigger refuses the account",
         "CREATE OR REPLACE TRIGGER fault BEFORE INSERT ON user FOR EACH ROW "
         "SIGNAL SQLSTATE '45000'",
         Outcome::Failed, "99|1644", 1},
        // Within one call: the procedure makes its attempt again.
        {"two lost deadlocks", conflictUntil("user", "INSERT", 1213, 3), Outcome::Done, "4", 3},
        // Across calls: the client makes it again.
        {"two lock waits", conflictUntil("user", "INSERT", 1205, 3), Outcome::Done, "4", 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(database->run("DELETE FROM tries"));
        ASSERT_TRUE(database->run(c.sql));
        const QString account = QStringLiteral("newbie%1").arg(++n);
        EXPECT_EQ(calls::registerAccount(client.get(), {account, "pw", "q", "a", {}}), c.outcome);
        EXPECT_EQ(tries(), c.tries);
        EXPECT_EQ(value("SELECT COUNT(*) FROM user WHERE User_id = '" + account + "'"),
                  c.outcome == Outcome::Done ? "1" : "0");
        EXPECT_EQ(call(client.get(), "tv_register",
                       {account.toLatin1(),
                        kParams,
                        kProof,
                        QByteArray("q"),
                        kParams,
                        kProof,
                        {},
                        kVersion,
                        id(static_cast<char>('a' + n))}),
                  c.again);
    }
    EXPECT_EQ(unbalanced(), "");
}

// A read that lost a conflict is made once more (a node that is not ready on
// a new connection); one that failed for a reason of its own is not.
TEST_F(TriesTest, AReadIsMadeAgainOnlyAfterAConflict) {
    const QString token = database->sessionFor("alice");
    const db::ReadLink link{client, [this] { return database->connectPublished(); }};
    const struct {
        int error;
        Outcome outcome;
        int tries;
    } cases[] = {
        {1213, Outcome::Done, 2}, {1205, Outcome::Done, 2}, {1020, Outcome::Done, 2},
        {1180, Outcome::Done, 2}, {1047, Outcome::Done, 2}, {1644, Outcome::CallFailed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Reading the state keeps the session alive: an update a trigger counts.
        ASSERT_TRUE(database->run(
            "DROP TRIGGER IF EXISTS fault;\n"
            "DELETE FROM tries;\n"
            "UPDATE tv_session SET last_used = UTC_TIMESTAMP() - INTERVAL 2 MINUTE;\n"
            "DELIMITER $$\n"
            "CREATE OR REPLACE TRIGGER fault BEFORE UPDATE ON tv_session FOR EACH ROW BEGIN "
            "INSERT INTO tries VALUES (NULL); IF (SELECT COUNT(*) FROM tries) < 2 THEN "
            "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = " +
            QString::number(c.error) + "; END IF; END$$"));
        EXPECT_EQ(calls::accountState(link, token).outcome, c.outcome);
        EXPECT_EQ(tries(), c.tries);
    }
}

TEST_F(ExactlyOnceTest, ARepeatedIdAnswersTheFirstOutcomeAndChangesNothing) {
    ASSERT_TRUE(database->run("UPDATE user SET User_jifen = '100' WHERE User_id = 'bobby1'"));
    ASSERT_TRUE(database->run("UPDATE tv_ledger SET amount = 100 WHERE account = 'bobby1'"));
    const QByteArray alice = calls::sessionArgument(client.get(), database->sessionFor("alice"));
    const QByteArray bobby = calls::sessionArgument(client.get(), database->sessionFor("bobby1"));
    const QByteArray carol = calls::sessionArgument(client.get(), database->sessionFor("carol1"));
    const struct {
        const char* what;
        const char* procedure;
        std::vector<db::CallArgument> args;
        QString answer;
        // What the same call answers again; empty: the same answer. A sign-out's
        // request id is its account's, which its ended session no longer names.
        QString repeated;
    } writes[] = {
        {"register",
         "tv_register",
         {QByteArray("newbie1"), kParams, kProof, QByteArray("q"), kParams, kProof,
          QByteArray("alice"), kVersion, id('1')},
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
         {QByteArray("alice"), challengeAnswer(toGbk(QStringLiteral("答案")), true, client->nonce),
          kProof, kParams, kParams, kProof, kVersion, id('7')},
         "0"},
        {"sign-out", "tv_sign_out", {bobby, id('8')}, "0", "1"},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        EXPECT_EQ(call(client.get(), w.procedure, w.args), w.answer);
        const QString after = tables() + value("SELECT COUNT(*) FROM tv_ledger");
        EXPECT_EQ(call(client.get(), w.procedure, w.args),
                  w.repeated.isEmpty() ? w.answer : w.repeated);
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
    EXPECT_EQ(call(client.get(), "tv_check_in",
                   {calls::sessionArgument(client.get(), database->sessionFor("alice")), id('9')}),
              "7|5");
}

TEST_F(ExactlyOnceTest, TheSameIdAtTheSameMomentIsDoneOnce) {
    const QString token = database->sessionFor("alice");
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
            const QByteArray session = calls::sessionArgument(connections[i].get(), token);
            answers[i] = call(connections[i].get(), "tv_check_in", {session, id('a')});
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
    const QByteArray token = calls::sessionArgument(client.get(), database->sessionFor("bobby1"));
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
    EXPECT_EQ(call(client.get(), "tv_check_in",
                   {calls::sessionArgument(client.get(), database->sessionFor("alice")), {}}),
              "0|0.1");
    EXPECT_EQ(column("alice", "User_jifen"), "0.3");
    EXPECT_EQ(unbalanced(), "");
}

// A sign-in sends a token its client made once for the whole action, so a
// try made again after its answer was lost (on this connection or a new one)
// finds the session the first one opened: it answers the same, and nothing is
// opened, changed or counted twice. That holds for a clear-text row too,
// which the first try rewrote as its proof's verifier.
TEST_F(ExactlyOnceTest, ASignInMadeAgainUnderItsTokenOpensOneSession) {
    const calls::SignInParams params = calls::signInParams(client.get(), "alice");
    ASSERT_TRUE(params.challenge.clearText);
    const QString token = calls::newSessionToken();
    const calls::SignIn in =
        calls::signIn(client.get(), "alice", "alicepw", params.challenge, token);
    ASSERT_EQ(in.outcome, Outcome::Done);
    EXPECT_EQ(in.token, token);
    const QString after = tables() + value("SELECT COUNT(*) FROM tv_guard");
    db::Connection other = database->connectPublished();
    ASSERT_NE(other, nullptr);
    for (db::DbConnection* c : {client.get(), other.get()}) {
        const calls::SignIn again = calls::signIn(c, "alice", "alicepw", params.challenge, token);
        EXPECT_EQ(again.outcome, Outcome::Done);
        EXPECT_EQ(again.token, token);
    }
    EXPECT_EQ(tables() + value("SELECT COUNT(*) FROM tv_guard"), after);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_session WHERE account = 'alice'"), "1");
    EXPECT_TRUE(column("alice", "User_password").startsWith("$tv1$"));
    EXPECT_EQ(calls::accountState(client.get(), token).outcome, Outcome::Done);
    // Another sign-in action is another session.
    const QString second = signIn("alice", "alicepw");
    EXPECT_NE(second, token);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_session WHERE account = 'alice'"), "2");
}

// A sealed token that is not 64 hex digits is refused before the password
// is checked or a failure counted, and one that holds another account's
// session is refused even with the right password: it cannot take another
// player's session over.
TEST_F(ExactlyOnceTest, ASignInRefusesATokenItCannotHold) {
    const QString bobby = database->sessionFor("bobby1");
    const calls::SignInParams params = calls::signInParams(client.get(), "alice");
    ASSERT_EQ(params.outcome, Outcome::Done);
    const QByteArray answer = challengeAnswer(toGbk("alicepw"), true, client->nonce);
    const struct {
        const char* what;
        db::CallArgument sealed;
    } malformed[] = {
        {"none", std::nullopt},
        {"empty", QByteArray()},
        {"63 digits", QByteArray(63, 'a')},
        {"65 digits", QByteArray(65, 'a')},
        {"not hex", QByteArray(64, 'g')},
        {"quoted text", QByteArray("' OR 1=1 -- ").leftJustified(64, 'a')},
    };
    const QString before = tables();
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(client.get(), "tv_sign_in",
                       {QByteArray("alice"), answer, {}, kParams, c.sealed, kVersion}),
                  "17");
    }
    EXPECT_EQ(calls::signIn(client.get(), "alice", "alicepw", params.challenge, bobby).outcome,
              Outcome::Malformed);
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_guard"), "0");
    EXPECT_EQ(value("SELECT GROUP_CONCAT(account) FROM tv_session"), "bobby1");
    EXPECT_EQ(calls::accountState(client.get(), bobby).account, "bobby1");
    // The same answer with a token of its own goes through.
    EXPECT_EQ(call(client.get(), "tv_sign_in",
                   {QByteArray("alice"), answer, {}, kParams, QByteArray(64, 'e'), kVersion}),
              "0");
}

// The database stalls while a sign-in runs, past the moment the client gives
// its connection up; the client then reads the parameters again on a new
// connection and signs in again. When the database goes on, both tries run:
// the account still has one session, the one the client holds.
TEST_F(ExactlyOnceTest, ASignInMadeAgainAfterALostAnswerOpensOneSession) {
    // Both tries must still be waiting when the second comes, which on a
    // loaded machine may be later than the account's usual ten seconds.
    ASSERT_TRUE(database->run(QStringLiteral("ALTER USER '%1'@'127.0.0.1' WITH MAX_STATEMENT_TIME "
                                             "60;\nUPDATE tv_setting SET value = '60' WHERE name = "
                                             "'statement_seconds'")
                                  .arg(database->publishedUser())));
    test::TcpProxy relay(database->host(), database->port());
    ASSERT_TRUE(relay.ok());
    Session session;
    session.bootstrap = database->publishedBootstrap(relay.port());
    session.loginDb = session.openSessionDb();
    ASSERT_NE(session.loginDb, nullptr);
    SignInParamsAhead ahead;
    readSignInParamsAhead(session, ahead, "alice");
    ASSERT_EQ(ahead.params.outcome, Outcome::Done);
    // The account's row held elsewhere: each try waits for it inside the database.
    db::Connection holder = database->connect();
    ASSERT_TRUE(db::execute(holder.get(), QByteArray("START TRANSACTION")));
    ASSERT_TRUE(db::execute(holder.get(),
                            QByteArray("SELECT * FROM user WHERE User_id = 'alice' FOR UPDATE")));
    db::storeResult(holder.get());
    const QString waiting =
        "SELECT COUNT(*) FROM information_schema.INNODB_TRX t JOIN information_schema.PROCESSLIST "
        "p ON p.ID = t.trx_mysql_thread_id WHERE p.DB = '" +
        database->name() + "' AND t.trx_state = 'LOCK WAIT'";
    // How long the steps below may take at most; never what the test checks.
    // InnoDB refreshes its transaction table only when it was left unread
    // for 0.1 s, so it is read less often than that.
    const auto becomes = [&](const QString& query, const QString& wanted) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (value(query) != wanted) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return true;
    };
    calls::SignIn signedIn;
    std::thread player([&] { signedIn = signInSteps(session, ahead, "alice", "alicepw"); });
    const bool firstWaits = becomes(waiting, "1");
    // The first try's answer never comes back; the client tries again.
    relay.cutAll();
    // The try made again (its read of the parameters first) waits behind it.
    const bool bothWait = firstWaits && becomes(waiting, "2");
    db::execute(holder.get(), QByteArray("COMMIT"));
    player.join();
    ASSERT_TRUE(firstWaits);
    ASSERT_TRUE(bothWait);
    EXPECT_EQ(signedIn.outcome, Outcome::Done);
    // The first try, whose client is gone, has run to its end.
    ASSERT_TRUE(becomes("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                            database->name() + "' AND COMMAND = 'Query' AND ID <> CONNECTION_ID()",
                        "0"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_session WHERE account = 'alice'"), "1");
    // A connection of the account's new time: the fixture's is below it now.
    const db::Connection after = database->connectPublished();
    EXPECT_EQ(calls::accountState(after.get(), signedIn.token).outcome, Outcome::Done);
}

// A client of version 1 sent proofs another connection could replay: a
// sign-in, registration or recovery that does not name version 2 is refused
// before anything is checked, counted or written, even with a right answer.
TEST_F(ExactlyOnceTest, AnOlderClientsSecretsAreRefused) {
    ASSERT_EQ(calls::signInParams(client.get(), "alice").outcome, Outcome::Done);
    const QByteArray password = challengeAnswer(toGbk("alicepw"), true, client->nonce);
    const QByteArray answer = challengeAnswer(toGbk(QStringLiteral("答案")), true, client->nonce);
    const QString before = tables();
    for (const db::CallArgument& version : {db::CallArgument("1"), db::CallArgument()}) {
        EXPECT_EQ(call(client.get(), "tv_sign_in",
                       {QByteArray("alice"), password, {}, kParams, QByteArray(64, 'e'), version}),
                  "17");
        EXPECT_EQ(call(client.get(), "tv_register",
                       {QByteArray("newbie1"),
                        kParams,
                        kProof,
                        QByteArray("q"),
                        kParams,
                        kProof,
                        {},
                        version,
                        id('1')}),
                  "17");
        EXPECT_EQ(
            call(client.get(), "tv_reset_password",
                 {QByteArray("alice"), answer, {}, kParams, kParams, kProof, version, id('2')}),
            "17");
    }
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_guard") + value("SELECT COUNT(*) FROM tv_session"),
              "00");
}
