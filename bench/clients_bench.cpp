// Many players on one server: each client is a thread with its own
// connections, signed in as its own account through the published database
// account, and does what the board does when its player refreshes, pages,
// checks in and buys a recommended place, through the same calls and reads.
// The same workload runs with one client and then with many; the summary
// gives operations per second and the times of a refresh and a page click,
// and checks that every call got an expected answer, that no coin was lost
// and that no day had more than five places. Then the many clients beside
// thousands of idle signed-in players' connections. Then, when a cluster is
// given, the many clients on one of its nodes, spread over its nodes, and
// spread with a node killed halfway (bench/clients_cluster.cpp). Run through
// scripts/bench; nothing here asserts a time.
//
// Settings (environment or --name=value): TOVALIN_CLIENTS (50),
// TOVALIN_CLIENTS_SECONDS per run (60), TOVALIN_CLIENTS_ENTRIES on the board
// (100000), TOVALIN_CLIENTS_DAY_SECONDS (10): the operator's stand-in for
// midnight, which clears today's check-ins and places so that every run
// sees many days of races for them; TOVALIN_CLIENTS_IDLE (10000): idle
// connections held beside the many clients in the "idle" part;
// TOVALIN_CLIENTS_PARTS ("server,idle,cluster"): the parts to run, the
// cluster one only with TOVALIN_TEST_CLUSTER_HOSTS.

#include "bench_setting.h"
#include "clients_cluster.h"
#include "clients_run.h"
#include "support/test_db.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace tovalin;
using namespace tovalin::bench;

int setting(int argc, char** argv, const char* flag, const char* variable, int fallback) {
    bool ok = false;
    const int value = textSetting(argc, argv, flag, variable, "").toInt(&ok);
    return ok ? value : fallback;
}

class ServerBoard : public BenchBoard {
public:
    explicit ServerBoard(const test::TestDatabase& database) : database_(database) {}

    int nodeCount() const override { return 1; }
    db::Connection admin(int) const override { return database_.connect(); }
    db::Connection published() const override { return database_.connectPublished(); }
    bool run(const QString& sql) const override { return database_.run(sql); }

    BootstrapConfig config(const std::vector<int>&) const override {
        BootstrapConfig config;
        config.dbHost = database_.host();
        config.dbPort = database_.port();
        config.dbName = database_.name();
        config.dbUser = database_.publishedUser();
        config.dbPassword = database_.publishedPassword();
        return config;
    }

private:
    const test::TestDatabase& database_;
};

// A fresh test database's board, filled, its accounts signed in.
bool ready(const test::TestDatabase& database, const ServerBoard& board, const Settings& settings,
           std::vector<Account>& accounts) {
    if (!database.ok()) {
        std::fprintf(stderr, "no test database: run through scripts/bench\n");
        return false;
    }
    return prepareBoard(board, settings, accounts);
}

bool runServerPart(const Settings& settings) {
    test::TestDatabase database;
    const ServerBoard board(database);
    std::vector<Account> accounts;
    if (!ready(database, board, settings, accounts)) {
        return false;
    }
    const RunResult alone = runClients(board, accounts, {"", 1}, settings);
    const RunResult many = runClients(board, accounts, {"", settings.clients}, settings);

    std::printf("\n%d clients on one server: %d entries, %d s per run, a new day every %d s\n",
                settings.clients, settings.entries, settings.seconds, settings.daySeconds);
    bool ok = true;
    for (const RunResult* r : {&alone, &many}) {
        printRun(*r);
        ok = checkRun(*r) && ok;
    }
    const double rewards = alone.tally.rewards + many.tally.rewards;
    const double spent = alone.tally.spent + many.tally.spent;
    const bool kept = coinsKept(alone) && coinsKept(many) && alone.coinsAfter == many.coinsBefore;
    std::printf("  coins: %.0f before + %.0f rewards - %.0f prices = %.0f; %.0f after: %s\n",
                alone.coinsBefore, rewards, spent, alone.coinsBefore + rewards - spent,
                many.coinsAfter, kept ? "none lost" : "LOST");
    ok = ok && kept;

    const auto p95 = [](const RunResult& r, Op op) { return percentile(r.tally.ms[op], 0.95); };
    std::printf("\n  %-28s %10s %10s %8s\n", "", "1 client", "many", "ratio");
    std::printf("  %-28s %10.1f %10.1f %7.2fx\n", "operations per second", perSecond(alone),
                perSecond(many), perSecond(many) / perSecond(alone));
    for (const Op op : {Refresh, Click}) {
        const std::string label = std::string(kOpNames[op]) + ", p95 ms";
        std::printf("  %-28s %10.2f %10.2f %7.2fx\n", label.c_str(), p95(alone, op), p95(many, op),
                    p95(many, op) / std::max(p95(alone, op), 1e-9));
    }
    std::printf("  checks: %s\n", ok ? "passed" : "FAILED");
    return ok;
}

// The server's own count of the memory it holds (Memory_used), in MiB.
double serverMiB(const test::TestDatabase& database) {
    const db::Connection admin = database.connect();
    if (!admin || !db::execute(admin.get(), QByteArray("SHOW GLOBAL STATUS LIKE 'Memory_used'"))) {
        return -1;
    }
    const db::Records row = db::storeResult(admin.get());
    QString value;
    return db::readField(row.get(), 1, value) ? value.toDouble() / (1024 * 1024) : -1;
}

// Players signed in and idle hold a connection each: `idle` of them open
// (the published account's and the server's limits raised for the run),
// then the many clients' workload runs beside them.
bool runIdlePart(const Settings& settings, int idle) {
    test::TestDatabase database;
    const ServerBoard board(database);
    std::vector<Account> accounts;
    const QString limit = QString::number(idle + settings.clients * 4 + 100);
    if (!ready(database, board, settings, accounts) ||
        !database.run(
            QStringLiteral("SET GLOBAL max_connections = %1;\nALTER USER '%2'@'127.0.0.1' WITH "
                           "MAX_USER_CONNECTIONS %1")
                .arg(limit, database.publishedUser()))) {
        return false;
    }
    const double memoryBefore = serverMiB(database);
    const Clock::time_point start = Clock::now();
    std::vector<db::Connection> held(static_cast<size_t>(idle));
    std::vector<std::thread> openers;
    constexpr int kOpeners = 4;
    for (int t = 0; t < kOpeners; ++t) {
        openers.emplace_back([&, t] {
            for (size_t i = static_cast<size_t>(t); i < held.size(); i += kOpeners) {
                held[i] = database.connectPublished();
            }
        });
    }
    for (std::thread& t : openers) {
        t.join();
    }
    const auto open = std::count_if(held.begin(), held.end(), [](const auto& c) { return !!c; });
    const double openSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double memoryIdle = serverMiB(database);
    const RunResult many = runClients(board, accounts, {"", settings.clients}, settings);
    std::printf("\n%d clients on one server beside %ld idle connections of the published account"
                " (%ld of %d opened, in %.1f s)\n",
                settings.clients, static_cast<long>(open), static_cast<long>(open), idle,
                openSeconds);
    std::printf("  server memory (Memory_used): %.0f MiB before, %.0f MiB with them idle"
                " (%.1f KiB each), %.0f MiB after the run\n",
                memoryBefore, memoryIdle,
                open ? (memoryIdle - memoryBefore) * 1024 / static_cast<double>(open) : 0.0,
                serverMiB(database));
    printRun(many);
    const bool ok = checkRun(many) && coinsKept(many) && open == idle;
    std::printf("  checks: %s\n", ok ? "passed" : "FAILED");
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Settings settings;
    settings.clients = setting(argc, argv, "clients", "TOVALIN_CLIENTS", settings.clients);
    settings.seconds = setting(argc, argv, "seconds", "TOVALIN_CLIENTS_SECONDS", settings.seconds);
    settings.entries = setting(argc, argv, "entries", "TOVALIN_CLIENTS_ENTRIES", settings.entries);
    settings.daySeconds =
        setting(argc, argv, "day-seconds", "TOVALIN_CLIENTS_DAY_SECONDS", settings.daySeconds);
    if (settings.clients < 1 || settings.seconds < 1 || settings.entries < 1 ||
        settings.daySeconds < 1) {
        std::fprintf(stderr, "clients, seconds, entries and day-seconds must be positive\n");
        return 2;
    }
    const QStringList parts =
        textSetting(argc, argv, "parts", "TOVALIN_CLIENTS_PARTS", "server,idle,cluster")
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool ok = true;
    if (parts.contains(QLatin1String("server"))) {
        ok = runServerPart(settings);
    }
    if (parts.contains(QLatin1String("idle"))) {
        ok =
            runIdlePart(settings, setting(argc, argv, "idle", "TOVALIN_CLIENTS_IDLE", 10000)) && ok;
    }
    if (parts.contains(QLatin1String("cluster"))) {
        if (qEnvironmentVariableIsEmpty("TOVALIN_TEST_CLUSTER_HOSTS")) {
            std::printf("\nno cluster part: TOVALIN_TEST_CLUSTER_HOSTS names no cluster\n");
        } else {
            ok = runClusterPart(settings) && ok;
        }
    }
    return ok ? 0 : 1;
}
