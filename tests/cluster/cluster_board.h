#pragma once

#include "store/board_calls.h"
#include "store/call.h"
#include "support/cluster_db.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <thread>
#include <vector>

namespace tovalin::test {

using calls::Outcome;

constexpr int kNodes = 3;

// The node the i-th player of a race plays on: players spread over all three.
inline int nodeOf(int player) {
    return player % kNodes + 1;
}

inline bool failed(Outcome outcome) {
    return outcome == Outcome::CallFailed || outcome == Outcome::Failed;
}

// A player's connection to one node, which a write replaces with a new one
// to the same node when it is lost (as the client replaces its own): on a
// loaded machine a call can outlast the client's read time-out.
class NodeLink {
public:
    NodeLink() = default;
    NodeLink(const NodeLink&) = delete;
    NodeLink& operator=(const NodeLink&) = delete;

    // Connects to the node; false when it does not answer.
    bool open(const ClusterDatabase& cluster, int node) {
        link_.reopen = [&cluster, node] { return cluster.connectPublished(node); };
        db_ = link_.reopen();
        return db_ != nullptr;
    }
    calls::Target target() const { return calls::Target(link_); }

private:
    db::Connection db_;
    db::ReadLink link_{db_, {}};
};

// Runs body(i) for every i below n, each in its own thread, all let go at
// the same moment so that their calls meet on the cluster.
template <typename Body> void together(int n, Body body) {
    std::latch start(n);
    std::vector<std::thread> threads;
    threads.reserve(n);
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&start, &body, i] {
            start.arrive_and_wait();
            body(i);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
}

// Holds the players of a race at the database and lets them all go at the
// same moment, for calls that do slow work of their own before they reach it
// (a registration derives two secrets first). On every node an operator's
// open transaction writes the row the players' calls lock (say the new
// account's name); once each player waits for it, or has finished without
// waiting, every node rolls back at once.
class Gate {
public:
    Gate(const ClusterDatabase& cluster, const QString& hold) {
        for (int node = 1; node <= kNodes; ++node) {
            db::Connection& c = holders_[node - 1];
            c = cluster.connect(node);
            EXPECT_TRUE(c && db::execute(c.get(), QByteArray("START TRANSACTION")) &&
                        db::execute(c.get(), hold))
                << "node " << node << ": " << db::lastError(c.get()).toStdString();
        }
    }
    // Runs body(i) for every i below n in its own thread through the gate.
    template <typename Body> void pass(int n, Body body) {
        std::atomic<int> finished{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                body(i);
                ++finished;
            });
        }
        // Polled, since the server tells no one when a call starts to wait;
        // and no faster than every 0.15 s: InnoDB renews the transactions
        // it lists only when nobody read them in the last 0.1 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (waiting() + finished < n && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        EXPECT_EQ(waiting() + finished, n) << "the players never reached the gate";
        together(kNodes,
                 [&](int node) { db::execute(holders_[node].get(), QByteArray("ROLLBACK")); });
        for (auto& t : threads) {
            t.join();
        }
    }

private:
    // Calls waiting for a lock in this database, over all nodes.
    int waiting() {
        int sum = 0;
        for (db::Connection& c : holders_) {
            db::execute(c.get(),
                        QByteArray("SELECT COUNT(*) FROM information_schema.INNODB_TRX t JOIN "
                                   "information_schema.PROCESSLIST p ON p.ID = "
                                   "t.trx_mysql_thread_id WHERE t.trx_state = 'LOCK WAIT' AND "
                                   "p.DB = DATABASE()"));
            const db::Records rs = db::storeResult(c.get());
            QString n;
            db::readField(rs.get(), 0, n);
            sum += n.toInt();
        }
        return sum;
    }

    db::Connection holders_[kNodes];
};

// What the players of one race were told: how many were done, how many got
// the refusal the rule gives, how many calls failed, and anything else.
struct Tally {
    int done = 0;
    int refused = 0;
    int failed = 0;
    QStringList other;

    void add(Outcome outcome, Outcome refusal) {
        if (outcome == Outcome::Done) {
            ++done;
        } else if (outcome == refusal) {
            ++refused;
        } else if (test::failed(outcome)) {
            ++failed;
            other << QString::number(static_cast<int>(outcome));
        } else {
            other << QString::number(static_cast<int>(outcome));
        }
    }
    std::string text() const {
        return QStringLiteral("%1 done, %2 refused, %3 failed, other outcomes: [%4]")
            .arg(done)
            .arg(refused)
            .arg(failed)
            .arg(other.join(' '))
            .toStdString();
    }
};

inline calls::EntryValues entryFor(const QString& server, const QString& role) {
    return {server, QStringLiteral("黄金1"),   QStringLiteral("中单"), QStringLiteral("123"),
            role,   QStringLiteral("稳定上分")};
}

// A board on the cluster with an operator's prices (check-in 5, place 30,
// publish 10, modify 5, registration 50, referral 20). Accounts are made by
// the operator, each with its opening ledger row and live sessions, so that
// races start at once; every read of the fixture waits until its node has
// applied every write committed before it.
class ClusterBoardTest : public ClusterTest {
protected:
    void SetUp() override {
        ClusterTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(cluster->run(
            1, "INSERT INTO Jifen (qiandao, time, zhituijian, fabu, xiugai, zhuce, tuijian) VALUES "
               "('5', '0', '30', '10', '5', '50', '20');\n"
               "INSERT INTO zdy (gl) VALUES ('代练,')"));
        for (int node = 1; node <= kNodes; ++node) {
            ASSERT_NO_FATAL_FAILURE(connectAdmin(node));
        }
    }
    // The operator's connection to the node, whose reads wait until the node
    // has applied every write committed before them.
    void connectAdmin(int node) {
        db::Connection& admin = admins[node - 1];
        admin = cluster->connect(node);
        ASSERT_NE(admin, nullptr) << "node " << node;
        ASSERT_TRUE(db::execute(admin.get(), QByteArray("SET SESSION wsrep_sync_wait = 1")));
    }

    // Accounts holding coins, named by their referrer when one is given.
    void addAccounts(const QStringList& accounts, int coins, const QString& referrer = {}) {
        QStringList rows;
        QStringList names;
        for (const QString& account : accounts) {
            rows << QStringLiteral("('%1', 'x', '问题', 'x', '%2', '%3')")
                        .arg(account)
                        .arg(coins)
                        .arg(referrer);
            names << QStringLiteral("'%1'").arg(account);
        }
        ASSERT_TRUE(cluster->run(
            1, QStringLiteral("INSERT INTO user (User_id, User_password, User_wenti, User_mibao, "
                              "User_jifen, User_tuijian) VALUES %1;\n"
                              "INSERT INTO tv_ledger (account, amount, reason, note, at, day) "
                              "SELECT User_id, tv_amount(User_jifen), 'opening', '', "
                              "UTC_TIMESTAMP(), tv_today() FROM user WHERE User_id IN (%2)")
                   .arg(rows.join(','), names.join(','))));
    }
    // The account's entry on the board, recommended today when placed.
    void addEntry(const QString& account, const QString& server, const QString& role,
                  bool placed = false) {
        ASSERT_TRUE(cluster->run(
            1,
            QStringLiteral("INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan, tuijian) "
                           "VALUES ('%1', '黄金1', '中单', '123', '%2', '介绍', %3);\n"
                           "UPDATE user SET User_name = '%2', User_fuwuqi = '%1' WHERE "
                           "User_id = '%4'")
                .arg(server, role, placed ? QStringLiteral("tv_today()") : QStringLiteral("''"),
                     account)));
        ASSERT_TRUE(cluster->recountBoard());
    }
    // A live session token for each account, as a sign-in hands out.
    QStringList sessions(const QStringList& accounts) {
        QStringList tokens;
        QStringList rows;
        for (const QString& account : accounts) {
            QByteArray token(32, '\0');
            for (char& c : token) {
                c = static_cast<char>(QRandomGenerator::global()->bounded(256));
            }
            tokens << QString::fromLatin1(token.toHex());
            rows << QStringLiteral("(UNHEX(SHA2(UNHEX('%1'), 256)), '%2', "
                                   "UNHEX(SHA2(CONCAT(UNHEX('%1'), 'call'), 256)), "
                                   "UTC_TIMESTAMP(), UTC_TIMESTAMP())")
                        .arg(tokens.last(), account);
        }
        EXPECT_TRUE(cluster->run(1, QStringLiteral("INSERT INTO tv_session (digest, account, "
                                                   "call_key, created, last_used) VALUES %1")
                                        .arg(rows.join(','))));
        return tokens;
    }

    // The first field of a statement's first row, read on the node.
    QString value(const QString& sql, int node = 1) {
        db::DbConnection* admin = admins[node - 1].get();
        EXPECT_TRUE(db::execute(admin, sql))
            << sql.toStdString() << ": " << db::lastError(admin).toStdString();
        auto rs = db::storeResult(admin);
        QString v;
        db::readField(rs.get(), 0, v);
        return v;
    }
    int number(const QString& sql, int node = 1) { return value(sql, node).toInt(); }
    // Two fields of every row as one text: "first=second; ...".
    std::string rows(const QString& sql, int node = 1) {
        QStringList lines;
        for (const auto& [key, v] : pairs(sql, node)) {
            lines << key + QLatin1Char('=') + v;
        }
        return lines.join(QStringLiteral("; ")).toStdString();
    }
    // The second field by the first, over every row.
    std::map<QString, QString> pairs(const QString& sql, int node = 1) {
        db::DbConnection* admin = admins[node - 1].get();
        EXPECT_TRUE(db::execute(admin, sql)) << sql.toStdString();
        auto rs = db::storeResult(admin);
        std::map<QString, QString> found;
        for (qint64 i = 0; i < db::recordCount(rs.get()); ++i) {
            db::seekRecord(rs.get(), i);
            QString key;
            QString v;
            db::readField(rs.get(), 0, key);
            db::readField(rs.get(), 1, v);
            found[key] = v;
        }
        return found;
    }
    // Waits until every node has applied every write committed so far, so
    // that a race starts from the same rows everywhere.
    void settle() {
        for (int node = 1; node <= kNodes; ++node) {
            value(QStringLiteral("SELECT COUNT(*) FROM tv_session"), node);
        }
    }
    // Transactions the nodes refused at certification or aborted for a
    // replicated one, over the whole cluster: shows that races met.
    int conflicts() {
        int sum = 0;
        for (int node = 1; node <= kNodes; ++node) {
            for (const auto& [name, v] :
                 pairs(QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name IN "
                                      "('wsrep_local_cert_failures', 'wsrep_local_bf_aborts')"),
                       node)) {
                sum += v.toInt();
            }
        }
        return sum;
    }

    db::Connection admins[kNodes];
};

} // namespace tovalin::test
