// What one caller can pile up stays small and out of the others' way: request
// ids are found through their key and kept a few per account and kind,
// sessions a few per account, and old rows go a batch at a time.
#include "db/board_rules_fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace tovalin;
using calls::Outcome;
using test::BoardRulesTest;

namespace {

class BoundedRowsTest : public BoardRulesTest {
protected:
    // The first column of a call's first row.
    QString outcome(db::DbConnection* c, const char* procedure,
                    const std::vector<db::CallArgument>& args) {
        db::Records rs = db::callProcedure(c, procedure, args);
        QString code;
        if (!rs || !db::readField(rs.get(), 0, code)) {
            return QStringLiteral("no answer");
        }
        return code;
    }
    // Rows the caller's session has read through any index or none so far.
    qint64 rowsRead(db::DbConnection* c) {
        if (!db::execute(c, QByteArray("SELECT SUM(VARIABLE_VALUE) FROM "
                                       "information_schema.SESSION_STATUS WHERE VARIABLE_NAME IN "
                                       "('HANDLER_READ_NEXT', 'HANDLER_READ_RND_NEXT', "
                                       "'HANDLER_READ_PREV')"))) {
            return -1;
        }
        const db::Records rs = db::storeResult(c);
        QString v;
        db::readField(rs.get(), 0, v);
        return v.toLongLong();
    }
    // 250 expired sessions of bobby1 and 250 expired request ids, the
    // oldest first in seq order.
    static constexpr const char* kExpiredRows =
        "INSERT INTO tv_session (digest, account, created, last_used) SELECT "
        "UNHEX(SHA2(seq, 256)), 'bobby1', UTC_TIMESTAMP() - INTERVAL 3 DAY, "
        "UTC_TIMESTAMP() - INTERVAL 2 DAY - INTERVAL 250 - seq SECOND FROM seq_1_to_250;\n"
        "INSERT INTO tv_request (account, id, kind, outcome, created) SELECT CONCAT('p', seq), "
        "LPAD(HEX(seq), 32, '0'), 'online', 0, UTC_TIMESTAMP() - INTERVAL 2 DAY - INTERVAL "
        "250 - seq SECOND FROM seq_1_to_250";
    static QByteArray requestId(int n) { return QByteArray::number(n, 16).rightJustified(32, '0'); }
    // Accounts player0 .. player<count - 1>.
    void addPlayers(int count) {
        ASSERT_TRUE(database->run(
            QStringLiteral("INSERT INTO user (User_id, User_password, User_jifen) SELECT "
                           "CONCAT('player', seq), 'pw', '100' FROM seq_0_to_%1")
                .arg(count - 1)));
    }
};

} // namespace

// Other accounts' request ids are never read: a write finds its own through
// the key, however many the table holds.
TEST_F(BoundedRowsTest, ARequestIdIsFoundThroughTheKey) {
    addPlayers(1);
    ASSERT_TRUE(database->run(
        "INSERT INTO tv_request (account, id, kind, outcome, created) SELECT "
        "CONCAT('player', seq % 500), LPAD(HEX(seq), 32, '0'), 'online', 0, UTC_TIMESTAMP() "
        "FROM seq_1_to_20000"));
    const QByteArray token = calls::sessionArgument(client.get(), database->sessionFor("alice"));
    const struct {
        const char* what;
        QByteArray id;
        QString answer;
    } calls[] = {{"a new id", requestId(1), "0"}, {"the same id again", requestId(1), "0"}};
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        const qint64 before = rowsRead(client.get());
        EXPECT_EQ(outcome(client.get(), "tv_set_online", {token, QByteArray("1"), c.id}), c.answer);
        // The status read itself and the account's few rows; a scan would be 20,000.
        EXPECT_LT(rowsRead(client.get()) - before, 200);
    }
}

// Ten players writing at once wait for nobody's request rows: none of their
// writes is given up for a deadlock.
TEST_F(BoundedRowsTest, TenPlayersWritingAtOnceNeverDeadlock) {
    addPlayers(10);
    std::vector<QByteArray> tokens;
    std::vector<db::Connection> connections;
    for (int i = 0; i < 10; ++i) {
        connections.push_back(database->connectPublished());
        ASSERT_NE(connections.back(), nullptr);
        tokens.push_back(calls::sessionArgument(
            connections.back().get(), database->sessionFor(QStringLiteral("player%1").arg(i))));
    }
    std::atomic<int> done{0};
    std::latch start(10);
    std::vector<std::thread> players;
    for (int i = 0; i < 10; ++i) {
        players.emplace_back([&, i] {
            start.arrive_and_wait();
            for (int n = 0; n < 5; ++n) {
                const QByteArray online = QByteArray::number(n % 2);
                if (outcome(connections[i].get(), "tv_set_online",
                            {tokens[i], online, requestId(i * 100 + n)}) == "0") {
                    ++done;
                }
            }
        });
    }
    for (std::thread& t : players) {
        t.join();
    }
    EXPECT_EQ(done.load(), 50);
}

TEST_F(BoundedRowsTest, AnAccountKeepsItsNewestTenIdsOfAKind) {
    const QByteArray token = calls::sessionArgument(client.get(), database->sessionFor("alice"));
    ASSERT_TRUE(database->run("INSERT INTO tv_request (account, id, kind, outcome, created) "
                              "SELECT 'alice', LPAD(HEX(seq), 32, 'f'), 'online', 0, "
                              "UTC_TIMESTAMP() - INTERVAL seq MINUTE FROM seq_1_to_30;\n"
                              "INSERT INTO tv_request (account, id, kind, outcome, created) "
                              "VALUES ('bobby1', REPEAT('b', 32), 'online', 0, "
                              "UTC_TIMESTAMP() - INTERVAL 1 HOUR)"));
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(outcome(client.get(), "tv_set_online", {token, QByteArray("1"), requestId(n)}),
                  "0");
    }
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_request WHERE account = 'alice'"), "10");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_request WHERE account = 'alice' AND id IN ('" +
                    requestId(0) + "', '" + requestId(1) + "', '" + requestId(2) + "')"),
              "3");
    // Another kind of write and another account keep theirs.
    ASSERT_EQ(outcome(client.get(), "tv_check_in", {token, requestId(9)}), "0");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_request WHERE account = 'alice'"), "11");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_request WHERE account = 'bobby1'"), "1");
}

// Request ids are per account: another account's id names nothing here, and
// answers nothing of the write it was first used for.
TEST_F(BoundedRowsTest, AnotherAccountsIdIsANewOne) {
    const QByteArray alice = calls::sessionArgument(client.get(), database->sessionFor("alice"));
    const QByteArray bobby = calls::sessionArgument(client.get(), database->sessionFor("bobby1"));
    EXPECT_EQ(outcome(client.get(), "tv_check_in", {alice, requestId(7)}), "0");
    EXPECT_EQ(outcome(client.get(), "tv_check_in", {bobby, requestId(7)}), "0");
    EXPECT_EQ(column("bobby1", "User_jifen"), "13");
}

TEST_F(BoundedRowsTest, AnAccountHoldsFiveSessions) {
    std::vector<QString> tokens;
    for (int i = 0; i < 7; ++i) {
        tokens.push_back(signIn("alice", "alicepw"));
        // Sessions older by a second each, as they are used.
        ASSERT_TRUE(database->run("UPDATE tv_session SET last_used = last_used - INTERVAL 1 "
                                  "SECOND, created = created - INTERVAL 1 SECOND"));
    }
    const QString other = database->sessionFor("bobby1");
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_session WHERE account = 'alice'"), "5");
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(calls::accountState(client.get(), tokens[i]).outcome,
                  i < 2 ? Outcome::NoSession : Outcome::Done)
            << i;
    }
    EXPECT_EQ(calls::accountState(client.get(), other).outcome, Outcome::Done);
}

// However many expired rows piled up, a sign-in takes away a batch of them
// and goes on.
TEST_F(BoundedRowsTest, ExpiredRowsGoABatchAtATime) {
    ASSERT_TRUE(database->run(kExpiredRows));
    for (int expected : {150, 50, 0}) {
        EXPECT_FALSE(signIn("alice", "alicepw").isEmpty());
        EXPECT_EQ(value("SELECT COUNT(*) FROM tv_session WHERE account = 'bobby1'").toInt(),
                  expected);
        EXPECT_EQ(value("SELECT COUNT(*) FROM tv_request").toInt(), expected);
    }
}

// Sign-ins at once sweep different old rows: one never waits for the rows
// another's sweep holds, and its own sign-in stands whatever its sweep finds.
TEST_F(BoundedRowsTest, ASweepPassesOverRowsAnotherHolds) {
    ASSERT_TRUE(database->run(kExpiredRows));
    const db::Connection holder = database->connect();
    ASSERT_TRUE(db::execute(holder.get(), QByteArray("START TRANSACTION")));
    ASSERT_TRUE(db::execute(
        holder.get(), QByteArray("SELECT COUNT(*) FROM (SELECT digest FROM tv_session FORCE INDEX "
                                 "(tv_session_last_used) "
                                 "ORDER BY last_used LIMIT 100 FOR UPDATE) AS held")));
    db::dropPendingResult(holder.get());
    ASSERT_TRUE(db::execute(
        holder.get(), QByteArray("SELECT COUNT(*) FROM (SELECT id FROM tv_request FORCE INDEX "
                                 "(tv_request_created) "
                                 "ORDER BY created LIMIT 100 FOR UPDATE) AS held")));
    db::dropPendingResult(holder.get());

    EXPECT_FALSE(signIn("alice", "alicepw").isEmpty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_session WHERE account = 'bobby1'").toInt(), 150);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_request").toInt(), 150);
    // The held rows are the oldest ones, still there; the next 100 went.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_session WHERE account = 'bobby1' AND last_used < "
                    "(SELECT MIN(last_used) FROM tv_session WHERE account = 'bobby1') + "
                    "INTERVAL 100 SECOND")
                  .toInt(),
              100);
    ASSERT_TRUE(db::execute(holder.get(), QByteArray("ROLLBACK")));
}
