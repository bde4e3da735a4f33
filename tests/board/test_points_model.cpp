/*
 * Checks that check-ins and place purchases stay correct when several clients act at once on one
 * database. Two tests force a fixed order: one connection holds a row lock in an open transaction
 * while the tested call waits in a thread, and then commits. The others release all clients
 * together, ten rounds each, and reset the rows before every round. The calls run on
 * published-account connections, while a separate admin connection reads balances and places to
 * compare with the outcomes returned.
 */
#include "board/model/points.h"
#include "core/clock.h"
#include "store/board_calls.h"
#include "support/test_db.h"

#include <QHash>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace tovalin;
using tovalin::test::DbTest;

namespace {

// The database keeps the day by its own clock.
const QString kToday = dayText(QDate::currentDate());
using calls::Outcome;

class PointsModelTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The balances expected below follow from this row: a check-in pays 5 coins and a place
        // costs 30.
        ASSERT_TRUE(database->run("INSERT INTO Jifen (qiandao, time, zhituijian) "
                                  "VALUES ('5', '30', '30')"));
        admin = database->connect();
    }

    // An account with a published entry (placed on entryDay) unless noEntry.
    void addAccount(const QString& id, const QString& coins, const QString& entryDay = QString(),
                    bool noEntry = false) {
        // User_name gets the same text as weixin in the entry below, which is what links an
        // account to its entry in these tests.
        QString sql = QStringLiteral("INSERT INTO user (User_id, User_jifen, User_name, "
                                     "User_fuwuqi) VALUES ('%1', '%2', '%3', '%4')")
                          .arg(id, coins, noEntry ? QString() : QStringLiteral("角色") + id,
                               noEntry ? QString() : QStringLiteral("祖安"));
        if (!noEntry) {
            sql += QStringLiteral(";\nINSERT INTO fuwu (fuwuqi, weixin, tuijian) "
                                  "VALUES ('祖安', '角色%1', '%2')")
                       .arg(id, entryDay);
        }
        ASSERT_TRUE(database->run(sql));
        // The entry was inserted directly, so the kept row count has to be brought up to date.
        ASSERT_TRUE(database->recountBoard());
    }
    // Reads the first field of the result over the admin connection, so it sees what the clients
    // have committed and not their open changes.
    QString value(const QString& sql) {
        db::execute(admin.get(), sql);
        auto rs = db::storeResult(admin.get());
        QString v;
        db::readField(rs.get(), 0, v);
        return v;
    }
    QString coins(const QString& id) {
        return value(QStringLiteral("SELECT User_jifen FROM user WHERE User_id='%1'").arg(id));
    }
    // An entry is in the bar when its tuijian holds today's date; entries with an empty or older
    // date do not count.
    int barSize() {
        return value(QStringLiteral("SELECT COUNT(*) FROM fuwu WHERE tuijian='%1'").arg(kToday))
            .toInt();
    }
    bool placed(const QString& id) {
        return value(QStringLiteral("SELECT tuijian FROM fuwu WHERE weixin='角色%1'").arg(id)) ==
               kToday;
    }
    // The server's id for this connection, by which waitForHeld finds its transaction. It must be
    // asked before the connection is busy in another thread.
    static QString connectionId(db::DbConnection* client) {
        db::execute(client, QByteArray("SELECT CONNECTION_ID()"));
        auto rs = db::storeResult(client);
        QString id;
        db::readField(rs.get(), 0, id);
        return id;
    }
    // Waits until the connection waits for a lock another transaction holds,
    // or its work is done.
    void waitForHeld(const QString& id, const std::atomic<bool>& done) {
        // Sleeps at most 1000 times 5 ms, about five seconds, and then returns without failing.
        // The checks after it decide the test.
        for (int i = 0; i < 1000 && !done; ++i) {
            if (value(QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX "
                                     "WHERE trx_mysql_thread_id=%1 AND trx_state='LOCK WAIT'")
                          .arg(id))
                    .toInt() > 0) {
                return;
            }
            QThread::msleep(5);
        }
    }
    // One connection per thread, because a connection can carry only one query at a time.
    std::vector<db::Connection> clients(int n) {
        std::vector<db::Connection> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(database->connectPublished());
        }
        return out;
    }

    // Caches one session per account. The racing tests fill the cache before their threads start,
    // since inserting into a QHash from several threads at once is a data race.
    QString token(const QString& id) {
        if (!tokens.contains(id)) {
            tokens[id] = database->sessionFor(id);
        }
        return tokens[id];
    }

    db::Connection admin;
    QHash<QString, QString> tokens;
};

// Runs job(i, connection i) on every client at the same moment.
template <typename R>
std::vector<R> together(std::vector<db::Connection>& clients,
                        const std::function<R(int, db::DbConnection*)>& job) {
    // Sized up front so each thread writes only its own element and no lock is needed. R must not
    // be bool, because the packed elements of std::vector<bool> share memory.
    std::vector<R> results(clients.size());
    // Counts down once per client; the last thread to arrive releases them all, so the jobs
    // overlap instead of running in the order the threads were created.
    std::latch start(static_cast<std::ptrdiff_t>(clients.size()));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < clients.size(); ++i) {
        // i is captured by value because the loop goes on changing it while the threads run. The
        // rest is captured by reference, which the joins below keep valid.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = job(int(i), clients[i].get());
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    return results;
}

// Works for results with an outcome member; each comparison adds 0 or 1.
template <typename R, typename E> int countOf(const std::vector<R>& results, E result) {
    int n = 0;
    for (const R& r : results) {
        n += r.outcome == result;
    }
    return n;
}

} // namespace

TEST(CheckInWait, OperatorSecondsBecomeATimerPeriod) {
    // Text that is no number and negative values give 0, while a tiny positive value is raised to
    // 1 ms instead of vanishing. 99999999 seconds would be 99999999000 ms, more than an int holds,
    // so it is capped.
    const struct {
        const char* seconds;
        int ms;
    } cases[] = {{"30", 30000}, {"1.5", 1500}, {"0", 0},      {"", 0},
                 {"abc", 0},    {"-5", 0},     {"0.0001", 1}, {"99999999", INT_MAX}};
    for (const auto& c : cases) {
        EXPECT_EQ(checkInWaitMilliseconds(QString::fromUtf8(c.seconds)), c.ms) << c.seconds;
    }
}

// The other client holds the account row; ours must wait for it and then see
// that the day is already paid.
TEST_F(PointsModelTest, ACheckInWaitingForAnotherClientIsNotPaidTwice) {
    addAccount("alice", "100");
    auto other = database->connect();
    auto mine = database->connectPublished();
    const QString mineId = connectionId(mine.get());
    ASSERT_TRUE(db::execute(other.get(), QByteArray("START TRANSACTION")));
    // The lock clause is passed as part of the condition, so this read locks alice's row until the
    // COMMIT below.
    ASSERT_TRUE(db::findRecords(other.get(), "user", "User_jifen", "User_id='alice' for update",
                                QString()));
    // Atomic because the main thread polls it while the other thread sets it. The outcome needs no
    // such care, as it is read only after join.
    std::atomic<bool> done = false;
    calls::CoinOutcome outcome;
    std::thread checkingIn([&] {
        outcome = calls::checkIn(mine.get(), token("alice"));
        done = true;
    });
    // The update must not be committed before our call is waiting, or the call would simply find
    // the day paid and the wait would go untested.
    waitForHeld(mineId, done);
    ASSERT_TRUE(db::updateRecords(other.get(), "user",
                                  QStringLiteral("User_jifen='105',User_qiandao='%1'").arg(kToday),
                                  "User_id='alice'"));
    ASSERT_TRUE(db::execute(other.get(), QByteArray("COMMIT")));
    checkingIn.join();
    EXPECT_EQ(outcome.outcome, Outcome::CheckedInToday);
    // 105 is the other client's payment alone; a second one would show as 110.
    EXPECT_EQ(coins("alice"), "105");
}

// Another buyer is putting the fifth entry into the bar; ours must wait and
// then find the bar full instead of taking a sixth place.
TEST_F(PointsModelTest, ABuyerWaitingForTheFifthPlaceFindsTheBarFull) {
    // Four places are taken for today. The account fifth has an entry outside the bar, which the
    // other connection moves in.
    for (const char* id : {"p1", "p2", "p3", "p4"}) {
        addAccount(id, "0", kToday);
    }
    addAccount("fifth", "30");
    addAccount("alice", "100");
    auto other = database->connect();
    auto mine = database->connectPublished();
    const QString mineId = connectionId(mine.get());
    ASSERT_TRUE(db::execute(other.get(), QByteArray("START TRANSACTION")));
    // Not committed yet, so a plain read by another client would still count four places and find
    // one free.
    ASSERT_TRUE(db::updateRecords(other.get(), "fuwu", QStringLiteral("tuijian='%1'").arg(kToday),
                                  QStringLiteral("weixin='角色fifth'")));
    std::atomic<bool> done = false;
    calls::CoinOutcome outcome;
    std::thread buyer([&] {
        outcome = calls::buyPlace(mine.get(), token("alice"));
        done = true;
    });
    waitForHeld(mineId, done);
    ASSERT_TRUE(db::execute(other.get(), QByteArray("COMMIT")));
    buyer.join();
    EXPECT_EQ(outcome.outcome, Outcome::BarFull);
    EXPECT_EQ(barSize(), 5);
    // Being turned away must cost nothing: the balance is untouched and the entry stays out of the
    // bar.
    EXPECT_EQ(coins("alice"), "100");
    EXPECT_FALSE(placed("alice"));
}

TEST_F(PointsModelTest, ClientsOfOneAccountCheckingInAtOnceArePaidOnce) {
    addAccount("alice", "100");
    auto conns = clients(6);
    const QString aliceToken = token("alice");
    for (int round = 0; round < 10; ++round) {
        // Clearing User_qiandao makes the account eligible again; otherwise every call after the
        // first round would report the day as already paid.
        ASSERT_TRUE(database->run(
            "UPDATE user SET User_jifen='100', User_qiandao='' WHERE User_id='alice'"));
        auto results = together<calls::CoinOutcome>(
            conns, [&](int, db::DbConnection* c) { return calls::checkIn(c, aliceToken); });
        // Exactly one of the six is paid and the other five are told so, which also rules out
        // calls that fail for some other reason.
        EXPECT_EQ(countOf(results, Outcome::Done), 1) << round;
        EXPECT_EQ(countOf(results, Outcome::CheckedInToday), 5) << round;
        EXPECT_EQ(coins("alice"), "105") << round;
    }
}

TEST_F(PointsModelTest, BuyersRacingForTheLastPlacesNeverFillASixth) {
    for (const char* id : {"p1", "p2", "p3"}) {
        addAccount(id, "0", kToday);
    }
    QStringList racers;
    for (int i = 0; i < 6; ++i) {
        racers << QStringLiteral("r%1").arg(i);
        addAccount(racers.last(), "30");
        // Fills the cache now; the threads below only read it, through the const value().
        token(racers.last());
    }
    auto conns = clients(6);
    for (int round = 0; round < 10; ++round) {
        // Only the r accounts are reset. p1 to p3 keep their places, so each round starts with two
        // free.
        ASSERT_TRUE(database->run("UPDATE user SET User_jifen='30' WHERE User_id LIKE 'r%';\n"
                                  "UPDATE fuwu SET tuijian='' WHERE weixin LIKE '角色r%'"));
        auto results = together<calls::CoinOutcome>(conns, [&](int i, db::DbConnection* c) {
            return calls::buyPlace(c, tokens.value(racers[i]));
        });
        // Five places less three taken leaves two winners, and four of the six are turned away.
        EXPECT_EQ(countOf(results, Outcome::Done), 2) << round;
        EXPECT_EQ(countOf(results, Outcome::BarFull), 4) << round;
        EXPECT_EQ(barSize(), 5) << round;
        for (int i = 0; i < 6; ++i) {
            // Paid exactly when placed.
            EXPECT_EQ(coins(racers[i]), placed(racers[i]) ? "0" : "30") << round;
            // The reported outcome must agree with the stored entry, buyer by buyer, not just in
            // total.
            EXPECT_EQ(placed(racers[i]), results[i].outcome == Outcome::Done) << round;
        }
    }
}

TEST_F(PointsModelTest, BuyersRacingForAnEmptyBarFillExactlyFive) {
    QStringList racers;
    for (int i = 0; i < 8; ++i) {
        racers << QStringLiteral("r%1").arg(i);
        addAccount(racers.last(), "30");
        token(racers.last());
    }
    auto conns = clients(8);
    for (int round = 0; round < 10; ++round) {
        // Empties the whole bar and gives each buyer the price of exactly one place.
        ASSERT_TRUE(database->run("UPDATE user SET User_jifen='30';\n"
                                  "UPDATE fuwu SET tuijian=''"));
        auto results = together<calls::CoinOutcome>(conns, [&](int i, db::DbConnection* c) {
            return calls::buyPlace(c, tokens.value(racers[i]));
        });
        // Buyers take turns: nobody is turned away while places are left.
        EXPECT_EQ(countOf(results, Outcome::Done), 5) << round;
        EXPECT_EQ(countOf(results, Outcome::BarFull), 3) << round;
        EXPECT_EQ(barSize(), 5) << round;
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(coins(racers[i]), placed(racers[i]) ? "0" : "30") << round;
        }
    }
}

TEST_F(PointsModelTest, ClientsOfOneAccountBuyingAtOnceBuyOnePlace) {
    // 60 coins would pay for two places, so it is the placed entry and not the balance that has to
    // stop the second purchase.
    addAccount("alice", "60");
    auto conns = clients(4);
    const QString aliceToken = token("alice");
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(database->run("UPDATE user SET User_jifen='60';\n"
                                  "UPDATE fuwu SET tuijian=''"));
        auto results = together<calls::CoinOutcome>(
            conns, [&](int, db::DbConnection* c) { return calls::buyPlace(c, aliceToken); });
        EXPECT_EQ(countOf(results, Outcome::Done), 1) << round;
        EXPECT_EQ(countOf(results, Outcome::AlreadyPlaced), 3) << round;
        // 60 - 30 = 30: the three refused calls took nothing.
        EXPECT_EQ(coins("alice"), "30") << round;
    }
}

// A check-in and a purchase of one account at once: neither balance change is lost.
TEST_F(PointsModelTest, CheckInAndPurchaseAtOnceLoseNoUpdate) {
    addAccount("alice", "100");
    auto conns = clients(2);
    const QString aliceToken = token("alice");
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(database->run("UPDATE user SET User_jifen='100', User_qiandao='';\n"
                                  "UPDATE fuwu SET tuijian=''"));
        // The results are plain ints here because the two clients make different calls; client 0
        // checks in and client 1 buys.
        auto results = together<int>(conns, [&](int i, db::DbConnection* c) {
            return i == 0 ? int(calls::checkIn(c, aliceToken).outcome)
                          : int(calls::buyPlace(c, aliceToken).outcome);
        });
        EXPECT_EQ(results[0], int(Outcome::Done));
        EXPECT_EQ(results[1], int(Outcome::Done));
        // 100 + 5 - 30 = 75 in either order. A lost update would leave 105 or 70.
        EXPECT_EQ(coins("alice"), "75") << round;
    }
}
