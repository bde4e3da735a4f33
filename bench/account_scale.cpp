/*
 * Measures how sign-in and registration times change as the user table grows. For each size,
 * timeAccounts adds rows through one administrator connection, waits until they can be counted on
 * another, then takes alternating samples of both operations on the published connection and
 * prints their p50 and p95. Sizes must rise, since grow only adds accounts. An operation that
 * fails is counted and makes the result false, but the run goes on; a failure to grow the table
 * ends it.
 */
#include "clients_run.h"
#include "identity_bench.h"
#include "identity_load.h"
#include "store/board_calls.h"
#include "store/call.h"
#include "store/secret_proof.h"

#include <QRandomGenerator>
#include <cstdio>
#include <thread>

namespace tovalin::bench {

namespace {

using namespace tovalin::calls;

// The smallest derivation the client accepts, so that the figures are the
// database's and not the client's Argon2id (about the same at any size).
const QString kParams = QStringLiteral("m=8,t=1,p=1$QmVuY2hCZW5jaEJlbmNoQg");
const QString kPassword = QStringLiteral("Secret1");

QByteArray verifierOf(const QString& secret) {
    return secretVerifier(secretProof(secret, kParams));
}

// Adds accounts from + 1 up to and including to, one INSERT per batch: 0 to 120000 gives 1-50000,
// 50001-100000 and 100001-120000. When to is not above from, nothing is inserted and the result is
// true.
bool grow(const Place& place, int from, int to) {
    const db::Connection admin = place.admin();
    // All accounts share one stored value, so a single derivation serves the whole table and
    // signInOnce can use kPassword with whichever account it draws.
    const QString stored = QStringLiteral("$tv1$%1$%2").arg(kParams, verifierOf(kPassword));
    constexpr int kBatch = 50000;
    for (int first = from + 1; first <= to; first += kBatch) {
        const int last = std::min(to, first + kBatch - 1);
        if (!admin || !db::execute(admin.get(), QStringLiteral("INSERT INTO user (User_id, "
                                                               "User_password, User_jifen) "
                                                               "SELECT CONCAT('acct', seq), "
                                                               "'%1', '100' FROM seq_%2_to_%3")
                                                    .arg(stored)
                                                    .arg(first)
                                                    .arg(last))) {
            std::fprintf(stderr, "storing accounts failed: %s\n",
                         admin ? qPrintable(db::lastError(admin.get())) : "no connection");
            return false;
        }
    }
    return true;
}

// On a cluster, node 2 applies node 1's rows a moment later.
bool seen(db::DbConnection* db, int accounts) {
    // Waits about a minute at most, besides the queries' own time; a failed query gives up at
    // once.
    for (int i = 0; i < 600; ++i) {
        // Only grow's names match, so accounts that registerOnce added cannot stand in for rows
        // still to arrive.
        if (!db || !db::execute(db, QByteArray("SELECT COUNT(*) FROM user WHERE User_id LIKE "
                                               "'acct%'"))) {
            break;
        }
        const db::Records count = db::storeResult(db);
        QString value;
        if (db::readField(count.get(), 0, value) && value.toInt() >= accounts) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "the accounts stored never showed where players call\n");
    return false;
}

bool signInOnce(db::DbConnection* db, int accounts, std::vector<double>& ms) {
    // bounded() gives 0 to accounts - 1, so adding 1 matches the numbering from acct1 that grow
    // uses.
    const QString account =
        QStringLiteral("acct%1").arg(QRandomGenerator::global()->bounded(accounts) + 1);
    const Clock::time_point start = Clock::now();
    const SignInParams params = signInParams(db, account);
    const SignIn done = signIn(db, account, kPassword, params.challenge);
    ms.push_back(msSince(start));
    return params.outcome == Outcome::Done && done.outcome == Outcome::Done;
}

bool registerOnce(db::DbConnection* admin, db::DbConnection* db, const QString& account,
                  std::vector<double>& ms) {
    // The per-address limits would refuse a bench that registers in a loop.
    if (!db::execute(admin, QByteArray("DELETE FROM tv_registration"))) {
        return false;
    }
    // Derived before the clock starts, so the time covers only the procedure call.
    const QByteArray verifier = verifierOf(kPassword);
    // Sixteen random bytes, filled as four 32-bit words and sent as 32 hex digits.
    QByteArray request(16, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(request.data()), 4);
    const Clock::time_point start = Clock::now();
    const db::Records answer = db::callProcedure(
        db, "tv_register",
        {account.toLatin1(), kParams.toLatin1(), verifier, QByteArray("q"), kParams.toLatin1(),
         verifier, std::nullopt, QByteArray::number(kClientVersion), request.toHex()});
    ms.push_back(msSince(start));
    QString outcome;
    return db::readField(answer.get(), 0, outcome) && outcome == QLatin1String("0");
}

} // namespace

bool timeAccounts(const Place& place, const std::vector<int>& levels, int samples) {
    std::printf("\n%s: sign-in (2 calls) and registration (1 call), %d of each per size, "
                "key derivation left out\n",
                place.label.c_str(), samples);
    std::printf("  %10s %14s %14s %14s %14s\n", "accounts", "sign-in p50", "sign-in p95",
                "register p50", "register p95");
    bool ok = true;
    int stored = 0;
    const db::Connection admin = place.otherAdmin();
    const db::Connection published = place.published();
    for (const int level : levels) {
        if (!grow(place, stored, level) || !seen(admin.get(), level)) {
            return false;
        }
        stored = level;
        std::vector<double> signIns;
        std::vector<double> registrations;
        int failures = 0;
        for (int i = 0; i < samples; ++i) {
            failures += signInOnce(published.get(), level, signIns) ? 0 : 1;
            // The name must be new for each call. The x keeps level and sample apart: without it,
            // level 1 sample 11 and level 11 sample 1 would both be new111.
            const QString fresh = QStringLiteral("new%1x%2").arg(level).arg(i);
            failures += registerOnce(admin.get(), published.get(), fresh, registrations) ? 0 : 1;
        }
        std::printf("  %10d %11.2f ms %11.2f ms %11.2f ms %11.2f ms%s\n", level,
                    percentile(signIns, 0.5), percentile(signIns, 0.95),
                    percentile(registrations, 0.5), percentile(registrations, 0.95),
                    failures ? "  (calls FAILED)" : "");
        ok = ok && failures == 0;
    }
    return ok;
}

} // namespace tovalin::bench
