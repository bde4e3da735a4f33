// A node killed with SIGKILL while players spread over the cluster act
// through the client's calls. Each player owns its accounts, so it knows
// what every balance must be from the outcomes it was shown: an action shown
// as done is in the ledger exactly once under its request id, an action
// shown as failed changed nothing. Players on the lost node go on on the
// others; once the node is back, all three hold the same tables and
// tovalin-admin check finds nothing.
#include "cluster/cluster_board.h"
#include "core/bootstrap.h"
#include "core/early_start.h"
#include "store/nodes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>

using namespace tovalin;
using calls::Outcome;
using test::ClusterBoardTest;

namespace {

constexpr int kLostNode = 2;
constexpr int kPlayers = 6;
constexpr int kLives = 12;

struct Expected {
    int coins = 100;
    std::map<QString, int> booked; // ledger rows by reason
};

// Progress of all players, which the test waits on instead of the clock.
class Progress {
public:
    void count(int player, bool afterLoss) {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            ++total_;
            if (afterLoss) {
                ++afterLoss_[player];
            }
        }
        changed_.notify_all();
    }
    // Whether `done` holds before a generous guard against players stuck
    // for good (which would otherwise keep the node down until the run is
    // killed).
    template <typename Done> bool waitFor(Done done) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::minutes(2), [&] { return done(*this); });
    }
    int total() const { return total_; }
    int afterLoss(int player) const { return afterLoss_[player]; }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int total_ = 0;
    int afterLoss_[kPlayers] = {};
};

std::string text(const std::map<QString, int>& counts) {
    QStringList parts;
    for (const auto& [reason, n] : counts) {
        parts << QStringLiteral("%1 %2").arg(reason).arg(n);
    }
    return parts.join(QStringLiteral(", ")).toStdString();
}

struct Tally {
    std::atomic<int> actions{0};
    std::atomic<int> done{0};
    std::atomic<int> refused{0};
    std::atomic<int> failed{0};
};

class NodeLossTest : public ClusterBoardTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariable("TOVALIN_CLUSTER_DIR").isEmpty())
            << "TOVALIN_CLUSTER_DIR not set: the test kills and restarts a cluster node";
        ClusterBoardTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        for (int p = 0; p < kPlayers; ++p) {
            for (int life = 0; life < kLives; ++life) {
                accounts[p] << QStringLiteral("p%1x%2").arg(p).arg(life);
            }
            ASSERT_NO_FATAL_FAILURE(addAccounts(accounts[p], 100));
            tokens[p] = sessions(accounts[p]);
        }
        settle();
    }
    void TearDown() override {
        if (killed) {
            test::startNode(kLostNode);
        }
        ClusterBoardTest::TearDown();
    }

    // CHECKSUM TABLE of every table of the board, on the node.
    std::string checksums(int node) {
        settle();
        QStringList tables;
        for (const auto& [table, kind] : pairs("SHOW FULL TABLES", node)) {
            if (kind == QLatin1String("BASE TABLE")) {
                tables << table;
            }
        }
        EXPECT_FALSE(tables.isEmpty());
        return rows("CHECKSUM TABLE " + tables.join(", "), node);
    }

    // tovalin-admin check against the node.
    void expectCheckClean(int node) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TOVALIN_ADMIN_HOST", cluster->host(node));
        env.insert("TOVALIN_ADMIN_PORT", QString::number(cluster->port(node)));
        env.insert("TOVALIN_ADMIN_USER", cluster->user());
        env.insert("TOVALIN_ADMIN_PASSWORD", cluster->password());
        env.insert("TOVALIN_ADMIN_DATABASE", cluster->name());
        env.insert("TOVALIN_ADMIN_TLS_FINGERPRINT", cluster->tlsFingerprint());
        env.insert("XDG_CONFIG_HOME", home.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TOVALIN_ADMIN_EXE), {QStringLiteral("check")});
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 0) << "node " << node << ": " << out.toStdString()
                                   << p.readAllStandardError().toStdString();
        EXPECT_TRUE(out.contains("every rule holds"))
            << "node " << node << ": " << out.toStdString();
    }

    QStringList accounts[kPlayers];
    QStringList tokens[kPlayers];
    bool killed = false;
};

// One player, as one client process: it starts on its home node and moves
// to the next one, as the client does, when a connection is lost.
class Player {
public:
    Player(const test::ClusterDatabase& cluster, int home, Tally& tally)
        : nodes_(std::make_shared<db::NodeList>(cluster.hostList(), 0, home - 1)), home_(home),
          tally_(tally), link_{connection_,
                               [this] { return openBoardConnection(config_, nodes_); }} {
        config_.dbHost = cluster.hostList();
        config_.dbName = cluster.name();
        config_.dbUser = cluster.publishedUser();
        config_.dbPassword = cluster.publishedPassword();
        config_.dbTlsFingerprint = cluster.tlsFingerprint();
        connection_ = link_.reopen();
    }

    // One account's day: check in, publish, modify, try for a place. Each
    // player also registers one new account, some before the loss, some after.
    template <typename Count>
    void live(const QString& account, const QString& token, int life, Expected& mine,
              std::map<QString, Expected>& registered, Count counted) {
        const auto count = [&](Outcome outcome, const char* reason, int change,
                               Expected& expected) {
            ++tally_.actions;
            if (outcome == Outcome::Done) {
                ++tally_.done;
                expected.coins += change;
                ++expected.booked[QString::fromLatin1(reason)];
            } else if (test::failed(outcome)) {
                ++tally_.failed;
            } else {
                ++tally_.refused;
            }
            counted();
            return outcome == Outcome::Done;
        };
        if (life == 3 + home_ % 2 * 5) {
            const QString name = account + QStringLiteral("new");
            Expected& made = registered[name];
            made.coins = 0;
            count(
                calls::registerAccount(
                    link_,
                    {name, QStringLiteral("pw1234"), QStringLiteral("q"), QStringLiteral("a"), {}}),
                "register", 50, made);
        }
        count(calls::checkIn(link_, token).outcome, "check-in", 5, mine);
        calls::EntryValues entry = test::entryFor(QStringLiteral("祖安"), account + "角色");
        if (!count(calls::saveEntry(link_, token, entry, {}, {}).outcome, "publish", -10, mine)) {
            return;
        }
        entry.tier = QStringLiteral("黄金2");
        count(calls::saveEntry(link_, token, entry, entry.server, entry.roleName).outcome, "modify",
              -5, mine);
        count(calls::buyPlace(link_, token).outcome, "place", -30, mine);
    }

private:
    BootstrapConfig config_;
    std::shared_ptr<db::NodeList> nodes_;
    const int home_;
    Tally& tally_;
    db::Connection connection_;
    db::ReadLink link_;
};

} // namespace

TEST_F(NodeLossTest, ANodeKilledUnderLoadLosesNothingAndRejoinsEqual) {
    Tally tally;
    Progress progress;
    std::atomic<bool> lost{false};
    std::atomic<bool> stop{false};
    std::map<QString, Expected> expected[kPlayers];
    std::map<QString, Expected> registered[kPlayers];
    std::vector<std::thread> players;
    // Players stop and are joined however the test ends.
    const auto joinPlayers = [&] {
        stop = true;
        for (auto& t : players) {
            t.join();
        }
        players.clear();
    };
    struct Joiner {
        std::function<void()> join;
        ~Joiner() { join(); }
    } joiner{joinPlayers};
    for (int p = 0; p < kPlayers; ++p) {
        players.emplace_back([&, p] {
            Player player(*cluster, test::nodeOf(p), tally);
            for (int life = 0; life < kLives && !stop; ++life) {
                player.live(accounts[p][life], tokens[p][life], life,
                            expected[p][accounts[p][life]], registered[p],
                            [&] { progress.count(p, lost); });
            }
        });
    }

    ASSERT_TRUE(progress.waitFor([](const Progress& p) { return p.total() >= 20; }));
    killed = true;
    ASSERT_TRUE(test::killNode(kLostNode));
    lost = true;
    // Every player goes on, those of the lost node on another one.
    EXPECT_TRUE(progress.waitFor([](const Progress& p) {
        for (int player = 0; player < kPlayers; ++player) {
            if (p.afterLoss(player) < 3) {
                return false;
            }
        }
        return true;
    })) << "players made no progress after node "
        << kLostNode << " was lost";
    // The node comes back; players still on their lives go on meanwhile.
    ASSERT_TRUE(test::startNode(kLostNode));
    killed = false;
    ASSERT_NO_FATAL_FAILURE(connectAdmin(kLostNode));
    for (auto& t : players) {
        t.join();
    }
    players.clear();
    std::printf("node loss: %d actions: %d done, %d refused by a rule, %d failed\n",
                tally.actions.load(), tally.done.load(), tally.refused.load(), tally.failed.load());

    // What each player was shown against what the cluster holds.
    std::map<QString, Expected> shown;
    for (int p = 0; p < kPlayers; ++p) {
        shown.insert(expected[p].begin(), expected[p].end());
        shown.insert(registered[p].begin(), registered[p].end());
    }
    const auto balances = pairs("SELECT User_id, User_jifen FROM user");
    std::map<QString, std::map<QString, int>> booked;
    for (const auto& [key, n] :
         pairs("SELECT CONCAT(account, ' ', reason), COUNT(*) FROM tv_ledger WHERE reason <> "
               "'opening' GROUP BY account, reason")) {
        booked[key.section(' ', 0, 0)][key.section(' ', 1)] = n.toInt();
    }
    // A request id done for an account and its one ledger row.
    const auto recorded = pairs(
        "SELECT r.account, COUNT(*) FROM tv_request r WHERE r.outcome = 0 AND (SELECT COUNT(*) "
        "FROM tv_ledger l WHERE l.request = r.id AND l.account = r.account) = 1 GROUP BY "
        "r.account");
    for (const auto& [account, want] : shown) {
        SCOPED_TRACE(account.toStdString());
        const bool made = want.booked.count(QStringLiteral("register")) > 0 ||
                          !account.endsWith(QLatin1String("new"));
        EXPECT_EQ(balances.count(account) > 0, made);
        if (made) {
            EXPECT_EQ(balances.at(account), QString::number(want.coins));
        }
        EXPECT_EQ(text(booked[account]), text(want.booked));
        int actions = 0;
        for (const auto& [reason, n] : want.booked) {
            actions += n;
        }
        EXPECT_EQ(recorded.count(account) ? recorded.at(account).toInt() : 0, actions);
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM tv_ledger WHERE reason <> 'opening' AND NOT EXISTS "
                     "(SELECT 1 FROM tv_request r WHERE r.id = tv_ledger.request AND r.outcome = "
                     "0)"),
              0);

    const auto first = checksums(1);
    for (int node = 2; node <= test::kNodes; ++node) {
        EXPECT_EQ(checksums(node), first) << "node " << node;
    }
    for (int node = 1; node <= test::kNodes; ++node) {
        expectCheckClean(node);
    }
}
