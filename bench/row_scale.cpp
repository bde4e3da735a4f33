/*
 * Measures whether sign-ins and online marks slow down once the session and request tables hold
 * many expired rows. timeRows() plays a round on the tables as they are, has fill() add the rows,
 * waits until the second node has them and plays the same round with other accounts. The players
 * use connections from place.published(), while filling and counting go through admin connections.
 * Each player thread keeps its own times and merges them into the shared Round at its end.
 */
#include "clients_run.h"
#include "identity_bench.h"
#include "identity_load.h"
#include "store/board_calls.h"

#include <cstdio>
#include <mutex>
#include <thread>

namespace tovalin::bench {

namespace {

using namespace tovalin::calls;

// Small enough for a cluster node to certify well within a read's time.
constexpr int kBatch = 20000;

// Expired sessions and request ids spread over the stored accounts, as a
// flood of sign-ins and writes a day ago would leave them.
bool fill(db::DbConnection* admin, int rows, int accounts) {
    // 50000 rows go in as 1 to 20000, 20001 to 40000 and 40001 to 50000.
    for (int first = 1; first <= rows; first += kBatch) {
        const int last = std::min(rows, first + kBatch - 1);
        // The name of a virtual table of MariaDB's sequence engine, which yields the numbers
        // without storing them.
        const QString range = QStringLiteral("FROM seq_%1_to_%2").arg(first).arg(last);
        // With 100 accounts, seq 1 gives acct2 and seq 100 gives acct1, so the names stay within
        // acct1 to acct100.
        const QString account = QStringLiteral("CONCAT('acct', 1 + seq % %1)").arg(accounts);
        if (!db::execute(admin, QStringLiteral("INSERT INTO tv_session (digest, account, created, "
                                               "last_used) SELECT UNHEX(SHA2(CONCAT('bench', "
                                               "seq), 256)), %1, UTC_TIMESTAMP() - INTERVAL 2 "
                                               "DAY, UTC_TIMESTAMP() - INTERVAL 2 DAY %2")
                                    .arg(account, range)) ||
            !db::execute(admin, QStringLiteral("INSERT INTO tv_request (account, id, kind, "
                                               "outcome, created) SELECT %1, MD5(seq), 'online', "
                                               "0, UTC_TIMESTAMP() - INTERVAL 2 DAY %2")
                                    .arg(account, range))) {
            std::fprintf(stderr, "filling failed: %s\n", qPrintable(db::lastError(admin)));
            return false;
        }
    }
    return true;
}

// signInMs has one value per player, writeMs the writes of all players together. `refused` counts
// sign-ins and writes that did not end as Done.
struct Round {
    std::vector<double> signInMs;
    std::vector<double> writeMs;
    int refused = 0;
};

// Each player signs in and then marks itself online and offline, all at
// once, for `seconds`.
Round playTogether(const Place& place, int players, double seconds, int offset) {
    Round round;
    std::mutex lock;
    // Fixed before the threads start, so connecting and signing in use up part of the writing
    // time.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    std::vector<std::thread> threads;
    for (int p = 0; p < players; ++p) {
        threads.emplace_back([&, p] {
            db::Connection c = place.published();
            // The offset keeps the rounds apart: with 10 players the first uses acct1 to acct10,
            // the second acct11 to acct20.
            const QString account = QStringLiteral("acct%1").arg(offset + p + 1);
            Clock::time_point start = Clock::now();
            const SignInParams params = signInParams(c.get(), account);
            const SignIn in = signIn(c.get(), account, QStringLiteral("Secret1"), params.challenge);
            // Covers both calls, fetching the parameters and signing in, but not the connecting.
            const double signInMs = msSince(start);
            std::vector<double> times;
            int refused = in.outcome == Outcome::Done ? 0 : 1;
            bool online = true;
            // A refused sign-in skips the loop and leaves no write times. A refused write is
            // counted, keeps its time and does not end the loop.
            while (in.outcome == Outcome::Done && Clock::now() < deadline) {
                start = Clock::now();
                const Outcome o = setOnline(Target(c.get()), in.token, online);
                times.push_back(msSince(start));
                refused += o == Outcome::Done ? 0 : 1;
                online = !online;
            }
            // Taken only for the merge, so that the players do not hold each other up while being
            // timed.
            const std::lock_guard<std::mutex> hold(lock);
            round.signInMs.push_back(signInMs);
            round.writeMs.insert(round.writeMs.end(), times.begin(), times.end());
            round.refused += refused;
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    return round;
}

// Gives -1 when the query fails or its value cannot be read. The table name goes into the SQL as
// it is, so pass fixed names only.
int count(db::DbConnection* admin, const char* table) {
    if (!db::execute(admin, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))) {
        return -1;
    }
    const db::Records rows = db::storeResult(admin);
    QString value;
    return db::readField(rows.get(), 0, value) ? value.toInt() : -1;
}

void print(const char* label, const Round& r, db::DbConnection* admin) {
    std::printf("  %-22s sign-in p50 %6.2f ms, max %6.2f ms; writes %6zu, p50 %6.2f ms, p95 %6.2f "
                "ms, p99 %6.2f ms; not done %d; rows after: %d sessions, %d request ids\n",
                label, percentile(r.signInMs, 0.5), percentile(r.signInMs, 1.0), r.writeMs.size(),
                percentile(r.writeMs, 0.5), percentile(r.writeMs, 0.95),
                percentile(r.writeMs, 0.99), r.refused, count(admin, "tv_session"),
                count(admin, "tv_request"));
}

} // namespace

bool timeRows(const Place& place, int rows, int accounts, int players, double seconds) {
    // With no rows asked for there is nothing to compare, and two rounds without a shared account
    // need twice as many accounts as players. Skipping counts as success.
    if (rows <= 0 || accounts < 2 * players) {
        return true;
    }
    const db::Connection admin = place.admin();
    std::printf("\n%s: %d players signing in and writing at once (online marks, one request id "
                "each), %.0f s, before and after %d expired sessions and %d request ids are "
                "stored\n",
                place.label.c_str(), players, seconds, rows, rows);
    const Round fresh = playTogether(place, players, seconds, 0);
    print("as the tables are:", fresh, admin.get());
    if (!fill(admin.get(), rows, accounts)) {
        return false;
    }
    // A cluster's node 2 first applies what node 1 stored, so that the
    // round times the sign-ins and not that backlog.
    const db::Connection other = place.otherAdmin();
    const Clock::time_point settling = Clock::now();
    // Makes reads in this session wait until the node has applied what the cluster committed
    // before them. The count below is the read that waits, and its duration is what gets printed,
    // or -1.0 if it fails.
    db::execute(other.get(), QByteArray("SET SESSION wsrep_sync_wait = 1"));
    std::printf("  %d rows stored; %.1f s until the players' node had them\n", rows,
                count(other.get(), "tv_request") >= 0 ? msSince(settling) / 1000 : -1.0);
    const Round full = playTogether(place, players, seconds, players);
    print("with the rows stored:", full, admin.get());
    // Only refusals decide the result; a slower second round is reported and still returns true.
    return fresh.refused == 0 && full.refused == 0;
}

} // namespace tovalin::bench
