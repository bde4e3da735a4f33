/*
 * Measures what creating and dropping database users costs as more of them exist, and how much
 * that slows other connections. timeIdentities prepares a role, then for each level fills up the
 * users, takes one quiet measurement and compares it with a busy one for each rate. The users
 * belong to one Identities object working over a single administrator connection, and they are
 * dropped before the role at the end. These users never log in here: the timed calls use the
 * connections that Place supplies.
 */
#include "clients_run.h"
#include "identity_bench.h"
#include "identity_load.h"

#include <QRandomGenerator>
#include <QStringList>
#include <cstdio>
#include <deque>
#include <thread>

namespace tovalin::bench {

namespace {

const QString kRole = QStringLiteral("tovalin_bench_player");

// The quotes are part of the name, so it goes into statements as it is. The host '%' matches any
// host, and arg() leaves it alone because no digit follows it.
QString userName(int n) {
    return QStringLiteral("'tvb_%1'@'%'").arg(n);
}

// Two 64-bit numbers in hexadecimal, at most 32 characters. Only digits and the letters a to f
// occur, so the text needs no escaping inside SQL quotes.
QString randomPassword() {
    return QString::number(QRandomGenerator::system()->generate64(), 16) +
           QString::number(QRandomGenerator::system()->generate64(), 16);
}

// Accepts a null connection and reports each failure itself, so callers need only pass the result
// on.
bool run(db::DbConnection* db, const QString& statement) {
    if (db && db::execute(db, statement)) {
        return true;
    }
    std::fprintf(stderr, "%s: %s\n", qPrintable(statement.left(80)),
                 db ? qPrintable(db::lastError(db)) : "no connection");
    return false;
}

// The users a sign-in would make, one at a time, and their drops.
class Identities {
public:
    explicit Identities(db::DbConnection* admin) : admin_(admin) {}

    // Background users made many to a statement; their cost is not timed.
    bool growTo(int count) {
        constexpr int kBatch = 500;
        // Only the shortfall is made: going from 1000 users to 10000 adds 9000, in 18 statements
        // of 500. A count already reached does nothing, so levels are meant to ascend.
        while (static_cast<int>(live_.size()) < count) {
            QStringList created;
            QStringList names;
            for (int i = 0; i < kBatch && static_cast<int>(live_.size()) < count; ++i) {
                const int n = next_++;
                live_.push_back(n);
                names << userName(n);
                created << userName(n) +
                               QStringLiteral(" IDENTIFIED BY '%1'").arg(randomPassword());
            }
            if (!run(admin_, QStringLiteral("CREATE USER %1 WITH MAX_USER_CONNECTIONS 3")
                                 .arg(created.join(QLatin1Char(',')))) ||
                !run(admin_,
                     QStringLiteral("GRANT %1 TO %2").arg(kRole, names.join(QLatin1Char(','))))) {
                return false;
            }
        }
        return true;
    }

    // One player's identity made as a sign-in would, then the oldest
    // dropped as its sign-out would, so the number present stays.
    void signInAndOut() {
        // Numbers are not reused within one object, so a new user cannot clash with one this
        // object made earlier.
        const int n = next_++;
        const QString who = userName(n);
        Clock::time_point start = Clock::now();
        // The three statements are timed as one sign-in. The first to fail ends the attempt, which
        // then counts as a failure and adds no time.
        const bool made = run(admin_, QStringLiteral("CREATE USER %1 IDENTIFIED BY '%2' WITH "
                                                     "MAX_USER_CONNECTIONS 3")
                                          .arg(who, randomPassword())) &&
                          run(admin_, QStringLiteral("GRANT %1 TO %2").arg(kRole, who)) &&
                          run(admin_, QStringLiteral("SET DEFAULT ROLE %1 FOR %2").arg(kRole, who));
        if (!made) {
            ++failures;
            return;
        }
        makeMs.push_back(msSince(start));
        live_.push_back(n);
        start = Clock::now();
        // The new user is already in the queue, so the front is the oldest. It leaves the queue
        // only after the drop succeeds; otherwise the next call tries it again.
        if (!run(admin_, QStringLiteral("DROP USER %1").arg(userName(live_.front())))) {
            ++failures;
            return;
        }
        dropMs.push_back(msSince(start));
        live_.pop_front();
    }

    bool dropAll() {
        bool ok = true;
        while (!live_.empty()) {
            QStringList names;
            for (int i = 0; i < 500 && !live_.empty(); ++i) {
                names << userName(live_.front());
                live_.pop_front();
            }
            // run() stands before `&& ok` so that a failed batch does not keep the later ones from
            // being tried.
            ok = run(admin_,
                     QStringLiteral("DROP USER IF EXISTS %1").arg(names.join(QLatin1Char(',')))) &&
                 ok;
        }
        return ok;
    }

    std::vector<double> makeMs;
    std::vector<double> dropMs;
    int failures = 0;

private:
    // Not owned; the connection must outlive this object.
    db::DbConnection* admin_;
    // Numbers of the users present, oldest at the front.
    std::deque<int> live_;
    int next_ = 1;
};

void printCalls(const char* what, const std::vector<double>& quiet,
                const std::vector<double>& busy) {
    // The ratio compares the 99th percentiles: 2 ms quiet and 5 ms busy print as 2.50x. The tiny
    // lower bound avoids dividing by zero when the quiet figure is 0.
    const double q = percentile(quiet, 0.99);
    const double b = percentile(busy, 0.99);
    std::printf(
        "    %-7s p50 %7.2f -> %7.2f ms, p99 %7.2f -> %7.2f ms (%5.2fx), %zu -> %zu calls\n", what,
        percentile(quiet, 0.5), percentile(busy, 0.5), q, b, b / std::max(q, 1e-9), quiet.size(),
        busy.size());
}

bool sound(const Latencies& l) {
    if (l.failures > 0) {
        std::printf("    %d other calls FAILED, first: %s\n", l.failures, l.firstFailure.c_str());
    }
    return l.failures == 0;
}

// Sign-ins back to back (rate 0) or at a pace, and other players' calls
// meanwhile against the quiet figures.
bool timeSignIns(Identities& identities, const LoadPlan& plan, const Latencies& quiet,
                 double rate) {
    // The same object serves each rate, so the figures of the previous one are cleared; the users
    // themselves stay.
    identities.makeMs.clear();
    identities.dropMs.clear();
    identities.failures = 0;
    Clock::time_point due = Clock::now();
    // A rate of 10 gives a gap of 100000 microseconds. Due times follow a fixed schedule, so after
    // a slow sign-in the next ones start at once until they have caught up. With rate 0 the due
    // time never moves on and nothing waits.
    const auto gap = std::chrono::microseconds(rate > 0 ? static_cast<int>(1e6 / rate) : 0);
    const Latencies busy = timeOtherCalls(plan, [&] {
        std::this_thread::sleep_until(due);
        due += gap;
        identities.signInAndOut();
    });
    // Read without a lock, since timeOtherCalls has joined the thread that filled it.
    const std::vector<double>& made = identities.makeMs;
    std::printf(
        "    %s: %zu made (%.1f a second), p50 %.1f ms, p95 %.1f ms, max %.1f ms;"
        " dropped: p50 %.1f ms, p95 %.1f ms%s\n",
        rate > 0 ? qPrintable(QStringLiteral("%1 sign-ins a second").arg(rate)) : "back to back",
        made.size(), static_cast<double>(made.size()) / plan.seconds, percentile(made, 0.5),
        percentile(made, 0.95), made.empty() ? 0.0 : *std::max_element(made.begin(), made.end()),
        percentile(identities.dropMs, 0.5), percentile(identities.dropMs, 0.95),
        identities.failures ? "  (some FAILED)" : "");
    printCalls("reads", quiet.readMs, busy.readMs);
    printCalls("writes", quiet.writeMs, busy.writeMs);
    return sound(quiet) && sound(busy) && identities.failures == 0;
}

} // namespace

bool timeIdentities(const Place& place, const std::vector<int>& levels,
                    const std::vector<double>& rates, double seconds) {
    // An empty list skips this part as a success, before any connection is opened.
    if (levels.empty()) {
        return true;
    }
    const db::Connection admin = place.admin();
    const QString database = place.databaseName;
    // The role is dropped first because CREATE ROLE would fail on one remaining from an earlier
    // run.
    if (!admin || !run(admin.get(), QString::fromLatin1(kWriteTable)) ||
        !run(admin.get(), QStringLiteral("DROP ROLE IF EXISTS %1").arg(kRole)) ||
        !run(admin.get(), QStringLiteral("CREATE ROLE %1").arg(kRole))) {
        return false;
    }
    for (const char* procedure : {"tv_board_count", "tv_board_page", "tv_board_view"}) {
        if (!run(admin.get(), QStringLiteral("GRANT EXECUTE ON PROCEDURE `%1`.`%2` TO %3")
                                  .arg(database, QLatin1String(procedure), kRole))) {
            return false;
        }
    }
    LoadPlan plan;
    plan.reader = place.published;
    plan.writer = place.otherAdmin;
    plan.seconds = seconds;
    std::printf(
        "\n%s: a database user per signed-in player (CREATE USER with 3 connections, "
        "the player role, its default; DROP USER at sign-out), made back to back and at a pace; "
        "meanwhile %d readers (tv_board_count, published account) and %d writers "
        "(one-row inserts)%s, %.0f s quiet then %.0f s with sign-ins\n",
        place.label.c_str(), plan.readers, plan.writers,
        place.label == "cluster" ? " on node 2, users made on node 1" : "", seconds, seconds);
    Identities identities(admin.get());
    bool ok = true;
    for (const int level : levels) {
        const Clock::time_point start = Clock::now();
        if (!identities.growTo(level)) {
            return false;
        }
        std::printf("  %d users present (the last %.1f s to make in batches of 500)\n", level,
                    msSince(start) / 1000);
        // One quiet run per level, with its users present but no sign-ins, is the baseline for all
        // the rates below.
        const Latencies quiet = timeOtherCalls(plan);
        for (const double rate : rates) {
            ok = timeSignIns(identities, plan, quiet, rate) && ok;
        }
    }
    // dropAll comes first in the chain so that it runs even when an earlier measurement failed.
    ok = identities.dropAll() && run(admin.get(), QStringLiteral("DROP ROLE %1").arg(kRole)) && ok;
    return ok;
}

} // namespace tovalin::bench
