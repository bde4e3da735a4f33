/*
 * Runs the simulated clients against a Galera cluster on one node, then spread over the nodes,
 * then, where allowed, spread with a node killed partway. ClusterBoard gives the shared filling
 * and client routines their connections and addresses. The board is filled once and the runs
 * follow each other on the same accounts. The killed node is restarted only after the runs are
 * checked, and its tables are then compared with the other nodes'. One flag gathers the verdicts
 * while the printing goes on.
 */
#include "clients_cluster.h"

#include "board/model/points.h"
#include "support/cluster_db.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tovalin::bench {

namespace {

constexpr int kKilledNode = 3;

// Holds only a reference to the cluster, which must outlive the board; runClusterPart declares
// them in that order. Nodes are numbered from 1.
class ClusterBoard : public BenchBoard {
public:
    explicit ClusterBoard(const test::ClusterDatabase& cluster) : cluster_(cluster) {}

    int nodeCount() const override { return cluster_.nodeCount(); }

    db::Connection admin(int node) const override {
        db::Connection c = cluster_.connect(node);
        // With wsrep_sync_wait=1 a read waits until the node has applied what the cluster had
        // committed by then. Without it, a count on one node could miss a write just made on
        // another and look like a loss. If the setting is refused, the caller gets nullptr instead
        // of an unsynced connection.
        if (c && !db::execute(c.get(), QByteArray("SET SESSION wsrep_sync_wait=1"))) {
            return nullptr;
        }
        return c;
    }

    db::Connection published() const override { return cluster_.connectPublished(1); }

    bool run(const QString& sql) const override { return cluster_.run(1, sql); }

    BootstrapConfig config(const std::vector<int>& nodes) const override {
        QStringList hosts;
        for (const int node : nodes) {
            hosts << QStringLiteral("%1:%2").arg(cluster_.host(node)).arg(cluster_.port(node));
        }
        BootstrapConfig config;
        config.dbHost = hosts.join(QLatin1Char(','));
        config.dbPort = 3306;
        config.dbName = cluster_.name();
        config.dbUser = cluster_.publishedUser();
        config.dbPassword = cluster_.publishedPassword();
        config.dbTlsFingerprint = cluster_.tlsFingerprint();
        return config;
    }

private:
    const test::ClusterDatabase& cluster_;
};

std::vector<int> allNodes(const BenchBoard& board) {
    std::vector<int> nodes;
    for (int node = 1; node <= board.nodeCount(); ++node) {
        nodes.push_back(node);
    }
    return nodes;
}

// Calls finished in each second from two before the node was gone to ten
// after.
std::vector<int> finishedPerSecond(const RunResult& r, double goneAt) {
    std::vector<int> counts(12, 0);
    for (int op = 0; op < kOpCount; ++op) {
        for (size_t i = 0; i < r.tally.ms[op].size(); ++i) {
            const double end = r.tally.began[op][i] + r.tally.ms[op][i] / 1000;
            // A call is dated by its end, in seconds. With goneAt 30, an end at 28.4 gives
            // floor(0.4), slot 0, and 30.5 gives slot 2; ends from 40 on fall outside the 12
            // slots. A plain cast would turn -0.3 into 0 and count a call from before the window.
            const double slot = std::floor(end - goneAt + 2);
            if (slot >= 0 && slot < static_cast<double>(counts.size())) {
                counts[static_cast<size_t>(slot)]++;
            }
        }
    }
    return counts;
}

// The node is killed by scripts/cluster, whose own start takes a moment on a
// busy machine: the node is surely gone once it returns, and calls are
// timed against that.
void printStalls(const RunResult& r, double killAt, double goneAt) {
    std::printf("    node %d: kill-node run at %.1f s, node gone by %.1f s; calls finished"
                " per second from 2 s before:",
                kKilledNode, killAt, goneAt);
    for (const int n : finishedPerSecond(r, goneAt)) {
        std::printf(" %d", n);
    }
    // Calls under way at some time within the 10 s after.
    int over = 0;
    int overAll = 0;
    double longest = 0;
    for (int op = 0; op < kOpCount; ++op) {
        for (size_t i = 0; i < r.tally.ms[op].size(); ++i) {
            const double began = r.tally.began[op][i];
            const double ms = r.tally.ms[op][i];
            // Overlap decides, so a call begun before the kill and still waiting then is included.
            // With the kill at 30, a call from 29.5 lasting 2000 ms counts, while one from 29.5
            // lasting 300 ms ends at 29.8 and does not.
            const bool around = began < goneAt + 10 && began + ms / 1000 > killAt;
            overAll += ms > 1000;
            over += around && ms > 1000;
            longest = around ? std::max(longest, ms) : longest;
        }
    }
    std::printf("\n    calls under way from the kill to 10 s after it: longest %.0f ms, %d over"
                " 1 s (%d over 1 s in the whole run); over 1 s by kind:",
                longest, over, overAll);
    for (int op = 0; op < kOpCount; ++op) {
        const auto& times = r.tally.ms[op];
        std::printf(" %s %td%s", kOpNames[op],
                    std::count_if(times.begin(), times.end(), [](double ms) { return ms > 1000; }),
                    op + 1 < kOpCount ? "," : "\n");
    }
}

void printClientsOnNodes(const RunResult& r) {

    if (r.clientsOnNode.empty()) {
        return;
    }
    std::printf("    clients on each node at the end:");
    for (size_t i = 0; i < r.clientsOnNode.size(); ++i) {
        std::printf(" node %zu: %d", i + 1, r.clientsOnNode[i]);
    }
    std::printf("\n");
}

// Each table's CHECKSUM TABLE on every node, once each has applied all the
// cluster committed; empty when they all agree, else what differed.
QString checksumDifference(const BenchBoard& board) {
    const db::Connection first = board.admin(1);
    if (!db::execute(first.get(), QByteArray("SHOW FULL TABLES WHERE Table_type='BASE TABLE'"))) {
        return QStringLiteral("no table list: %1").arg(db::lastError(first.get()));
    }
    const db::Records tables = db::storeResult(first.get());
    QStringList names;
    for (const auto& row : tables->rows()) {
        names << QString::fromLatin1(row[0].value_or(QByteArray()));
    }
    // One statement names every table, so the nodes answer in the same order and their sums can be
    // compared by position.
    const QString statement = QStringLiteral("CHECKSUM TABLE ") + names.join(QLatin1Char(','));
    QList<QStringList> sums;
    for (int node = 1; node <= board.nodeCount(); ++node) {
        const db::Connection c = board.admin(node);
        // The SELECT waits, under the session's wsrep_sync_wait, for writes still on their way to
        // this node; otherwise a lag would be reported as a difference. Its result is fetched
        // first to free the connection for the next statement.
        if (!db::execute(c.get(), QByteArray("SELECT 1")) || !db::storeResult(c.get()) ||
            !db::execute(c.get(), statement)) {
            return QStringLiteral("node %1: %2").arg(node).arg(db::lastError(c.get()));
        }
        const db::Records rows = db::storeResult(c.get());
        QStringList values;
        for (const auto& row : rows->rows()) {
            values << QString::fromLatin1(row[1].value_or("NULL"));
        }
        sums << values;
    }
    QStringList differ;
    for (qsizetype t = 0; t < names.size(); ++t) {
        for (const QStringList& values : sums) {
            // Each node is held against node 1. Past the end of a list value() gives an empty
            // string, so a node that answered too few rows shows as different. The break keeps a
            // table from being named twice.
            if (values.value(t) != sums.first().value(t)) {
                differ << names[t];
                break;
            }
        }
    }
    return differ.isEmpty() ? QString()
                            : QStringLiteral("%1 of %2 tables differ: %3")
                                  .arg(differ.size())
                                  .arg(names.size())
                                  .arg(differ.join(QStringLiteral(", ")));
}

} // namespace

bool runClusterPart(const Settings& settings) {
    test::ClusterDatabase cluster;
    if (!cluster.ok()) {
        std::fprintf(stderr, "no cluster database: %s\n", cluster.error().toStdString().c_str());
        return false;
    }
    const ClusterBoard board(cluster);
    std::vector<Account> accounts;
    if (!prepareBoard(board, settings, accounts)) {
        return false;
    }
    const std::vector<int> nodes = allNodes(board);
    std::vector<RunResult> runs;
    runs.push_back(
        runClients(board, accounts, {"one node", settings.clients, {1}, false}, settings));
    runs.push_back(
        runClients(board, accounts, {"three nodes", settings.clients, nodes, true}, settings));

    // Halfway through the day that holds the run's middle, clear of the
    // operator's midnight.
    const double killAt =
        std::floor(settings.seconds / 2.0 / settings.daySeconds) * settings.daySeconds +
        settings.daySeconds / 2.0;
    const bool mayKill = !qEnvironmentVariableIsEmpty("TOVALIN_CLUSTER_DIR") &&
                         board.nodeCount() >= kKilledNode && killAt < settings.seconds;
    bool killed = false;
    Clock::time_point gone;
    if (mayKill) {
        RunPlan plan{"three nodes, one killed", settings.clients, nodes, true};
        plan.eventAt = killAt;
        // Called on a thread that runClients joins before it returns, so killed and gone can be
        // read afterwards without a lock.
        plan.event = [&] {
            killed = test::killNode(kKilledNode);
            gone = Clock::now();
        };
        runs.push_back(runClients(board, accounts, plan, settings));
    }

    std::printf("\n%d clients on a %d-node Galera cluster: %d entries, %d s per run, a new day"
                " every %d s\n",
                settings.clients, board.nodeCount(), settings.entries, settings.seconds,
                settings.daySeconds);
    bool ok = true;
    for (const RunResult& r : runs) {
        printRun(r);
        printClientsOnNodes(r);
        // checkRun stands first so that it prints its figures even when an earlier run has failed.
        ok = checkRun(r) && ok;
        std::printf("    coins: %.0f before + %.0f rewards - %.0f prices = %.0f; %.0f after: %s\n",
                    r.coinsBefore, r.tally.rewards, r.tally.spent,
                    r.coinsBefore + r.tally.rewards - r.tally.spent, r.coinsAfter,
                    coinsKept(r) ? "none lost" : "LOST");
        ok = ok && coinsKept(r);
    }
    if (!mayKill) {
        std::printf("  no node killed: TOVALIN_CLUSTER_DIR names no cluster to kill a node of\n");
    } else {
        // The run with the kill was added last. gone is turned into seconds from that run's start,
        // the scale killAt and the calls' own times use.
        const RunResult& lost = runs.back();
        printStalls(lost, killAt, std::chrono::duration<double>(gone - lost.started).count());
        ok = ok && killed;
        const auto restarted = Clock::now();
        // The node must be back before the comparison, which asks every node. If it does not
        // start, a text takes the place of the difference and the check fails.
        const bool back = test::startNode(kKilledNode);
        std::printf("  node %d %s in %.1f s\n", kKilledNode,
                    back ? "started again and synced" : "did NOT start again",
                    std::chrono::duration<double>(Clock::now() - restarted).count());
        const QString differ = back ? checksumDifference(board) : QStringLiteral("node down");
        std::printf("  CHECKSUM TABLE on every node: %s\n",
                    differ.isEmpty() ? "all tables agree" : differ.toStdString().c_str());
        ok = ok && back && differ.isEmpty();
    }

    std::printf("\n  %-28s", "");
    for (const RunResult& r : runs) {
        std::printf(" %24s", r.label.c_str());
    }
    const auto row = [&runs](const char* label, auto value) {
        std::printf("\n  %-28s", label);
        for (const RunResult& r : runs) {
            std::printf(" %24s", value(r).c_str());
        }
    };
    const auto number = [](double v, int decimals) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        return std::string(text);
    };
    row("operations per second", [&](const RunResult& r) { return number(perSecond(r), 1); });
    row("refresh, p95 ms",
        [&](const RunResult& r) { return number(percentile(r.tally.ms[Refresh], 0.95), 2); });
    row("page click, p95 ms",
        [&](const RunResult& r) { return number(percentile(r.tally.ms[Click], 0.95), 2); });
    row("longest call, ms", [&](const RunResult& r) { return number(longestMs(r), 0); });
    row("calls over 1 s", [&](const RunResult& r) { return number(callsOver(r, 1000), 0); });
    row("failed calls", [&](const RunResult& r) { return number(r.tally.failures, 0); });
    row("coins kept", [](const RunResult& r) { return std::string(coinsKept(r) ? "yes" : "NO"); });
    row("most places a day", [&](const RunResult& r) {
        return number(mostPlacesADay(r), 0) + " of " + number(kRecommendedPlaces, 0);
    });
    std::printf("\n  checks: %s\n", ok ? "passed" : "FAILED");
    return ok;
}

} // namespace tovalin::bench
