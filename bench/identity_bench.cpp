// What a database identity per player would cost, how sign-in and
// registration grow with the accounts stored, and how writes fare beside a
// million expired sessions and request ids: on one server and, when
// TOVALIN_TEST_CLUSTER_HOSTS names one, on the Galera cluster (users and
// accounts made through node 1, other players on node 2). Run through
// scripts/bench; nothing here asserts a time.
//
// Settings (environment or --name=value): TOVALIN_IDENTITY_ACCOUNTS
// ("1000,10000,100000"), TOVALIN_IDENTITY_SAMPLES per size (200),
// TOVALIN_IDENTITY_ROWS of expired sessions and request ids stored while
// TOVALIN_IDENTITY_PLAYERS (10) sign in and write at once (1000000),
// TOVALIN_IDENTITY_USERS ("1000,10000"), TOVALIN_IDENTITY_RATES of sign-ins
// a second ("0,10"; 0: back to back), TOVALIN_IDENTITY_SECONDS per run
// (10), TOVALIN_IDENTITY_PARTS ("server,cluster").

#include "bench_setting.h"
#include "identity_bench.h"

#include "support/cluster_db.h"
#include "support/test_db.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <string>

namespace {

using namespace tovalin;
using namespace tovalin::bench;

std::vector<int> numbers(const QString& list) {
    std::vector<int> values;
    for (const QString& item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        values.push_back(item.toInt());
    }
    return values;
}

struct Plan {
    std::vector<int> accounts;
    int samples = 200;
    int rows = 1000000;
    int players = 10;
    std::vector<int> users;
    std::vector<double> rates;
    double seconds = 10;
};

bool runBoth(const Place& place, const Plan& plan) {
    const bool accounts = timeAccounts(place, plan.accounts, plan.samples);
    const bool rows =
        accounts && timeRows(place, plan.rows, plan.accounts.empty() ? 0 : plan.accounts.back(),
                             plan.players, plan.seconds);
    const bool users = timeIdentities(place, plan.users, plan.rates, plan.seconds);
    return accounts && rows && users;
}

bool runServer(const Plan& plan) {
    test::TestDatabase database;
    if (!database.ok()) {
        std::fprintf(stderr, "no test database: run through scripts/bench\n");
        return false;
    }
    Place place;
    place.label = "one server";
    place.databaseName = database.name();
    place.admin = [&] { return database.connect(); };
    place.otherAdmin = place.admin;
    place.published = [&] { return database.connectPublished(); };
    return runBoth(place, plan);
}

bool runCluster(const Plan& plan) {
    test::ClusterDatabase cluster;
    if (!cluster.ok()) {
        std::fprintf(stderr, "no cluster database: %s\n", qPrintable(cluster.error()));
        return false;
    }
    Place place;
    place.label = "cluster";
    place.databaseName = cluster.name();
    place.admin = [&] { return cluster.connect(1); };
    place.otherAdmin = [&] { return cluster.connect(2); };
    place.published = [&] { return cluster.connectPublished(2); };
    return runBoth(place, plan);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Each figure as soon as it is known: a full run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Plan plan;
    plan.accounts =
        numbers(textSetting(argc, argv, "accounts", "TOVALIN_IDENTITY_ACCOUNTS", "1000,10000,100000"));
    plan.samples = textSetting(argc, argv, "samples", "TOVALIN_IDENTITY_SAMPLES", "200").toInt();
    plan.rows = textSetting(argc, argv, "rows", "TOVALIN_IDENTITY_ROWS", "1000000").toInt();
    plan.players = textSetting(argc, argv, "players", "TOVALIN_IDENTITY_PLAYERS", "10").toInt();
    plan.users = numbers(textSetting(argc, argv, "users", "TOVALIN_IDENTITY_USERS", "1000,10000"));
    for (const int rate : numbers(textSetting(argc, argv, "rates", "TOVALIN_IDENTITY_RATES", "0,10"))) {
        plan.rates.push_back(rate);
    }
    plan.seconds = textSetting(argc, argv, "seconds", "TOVALIN_IDENTITY_SECONDS", "10").toDouble();
    if (plan.samples < 1 || plan.seconds <= 0) {
        std::fprintf(stderr, "samples and seconds must be positive\n");
        return 2;
    }
    const QStringList parts =
        textSetting(argc, argv, "parts", "TOVALIN_IDENTITY_PARTS", "server,cluster")
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool ok = true;
    if (parts.contains(QLatin1String("server"))) {
        ok = runServer(plan);
    }
    if (parts.contains(QLatin1String("cluster"))) {
        if (qEnvironmentVariableIsEmpty("TOVALIN_TEST_CLUSTER_HOSTS")) {
            std::printf("\nno cluster part: TOVALIN_TEST_CLUSTER_HOSTS names no cluster\n");
        } else {
            ok = runCluster(plan) && ok;
        }
    }
    return ok ? 0 : 1;
}
