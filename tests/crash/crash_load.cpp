// Players acting through the client's own calls while the database server is
// killed and restarted under them (tests/crash/crash_test.sh). Each client
// thread owns its accounts, so it knows what every balance must be from the
// outcomes it was shown: an action shown as done must be in the ledger once,
// an action shown as failed must have changed nothing.
//
// tovalin_crash_load HOST PORT FINGERPRINT DATABASE CLIENT_USER CLIENT_PASSWORD
//                    ADMIN_USER ADMIN_PASSWORD CLIENTS STOP_FILE
#include "core/coins.h"
#include "store/board_calls.h"
#include "store/call.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace tovalin;
using calls::Outcome;

namespace {

// The command line in order: main fills this by position from arguments 1 to 10, so a field moved
// or inserted here silently shifts the ones after it.
struct Settings {
    QString host;
    int port = 0;
    QString fingerprint;
    QString database;
    QString clientUser;
    QString clientPassword;
    QString adminUser;
    QString adminPassword;
    int clients = 0;
    QString stopFile;
};

// What one account must show: its balance and how often each reason was paid.
struct Expected {
    // Changed only by outcomes shown as Done. A life in which everything succeeds ends at 100 + 5
    // - 10 - 5 - 5 - 30 = 55 coins, with "modify" booked twice and the other reasons once.
    double coins = 0;
    std::map<QString, int> booked;
};

// Shared by the client threads, hence atomic. Each counted action raises actions and exactly one
// of the other three, so those add up to actions once the threads have ended.
struct Tally {
    std::atomic<int> actions{0};
    std::atomic<int> done{0};
    std::atomic<int> refused{0};
    std::atomic<int> failed{0};
};

// These must equal what the database pays and charges: live adds them up without asking it, so a
// differing price there would be reported as a violation.
constexpr double kBonus = 100;
constexpr double kCheckIn = 5;
constexpr double kPublish = 10;
constexpr double kModify = 5;
constexpr double kPlace = 30;

// One client with one connection, used by a single thread. The function inside link_ captures
// this, so a Player must stay where it was built and not be copied or moved.
class Player {
public:
    // link_ is tied to connection_ while that is still empty; the body then opens it. If that
    // fails the object still exists, and signIn tries to open the connection again.
    Player(const Settings& s, Tally& tally)
        : settings_(s), tally_(tally), link_{connection_, [this] { return open(); }} {
        connection_ = open();
    }

    // One account's life: register, sign in, check in, publish, modify
    // twice, try for a place, go offline and sign out.
    void live(const QString& account, Expected& expected) {
        // Books one outcome and tells whether it was Done. Only Done changes what is expected;
        // CallFailed and Failed count as failed, every other outcome as refused by a rule. A null
        // reason means the action leaves no ledger entry.
        const auto count = [&](Outcome outcome, const char* reason, double change) {
            ++tally_.actions;
            if (outcome == Outcome::Done) {
                ++tally_.done;
                expected.coins += change;
                if (reason) {
                    ++expected.booked[QString::fromLatin1(reason)];
                }
            } else if (outcome == Outcome::CallFailed || outcome == Outcome::Failed) {
                ++tally_.failed;
            } else {
                ++tally_.refused;
            }
            return outcome == Outcome::Done;
        };
        // Without a registration shown as done nothing is booked, which verify takes to mean that
        // the account must not exist at all.
        if (!count(calls::registerAccount(link_, {account,
                                                  QStringLiteral("pw1234"),
                                                  QStringLiteral("q"),
                                                  QStringLiteral("a"),
                                                  {}}),
                   "register", kBonus)) {
            return;
        }
        // Signing in is not tallied. If it never succeeds the life ends here, with the bonus of
        // 100 as the expected balance.
        const QString token = signIn(account);
        if (token.isEmpty()) {
            return;
        }
        count(calls::checkIn(link_, token).outcome, "check-in", kCheckIn);
        // The role name contains the account, so no two players ask for the same pair of server
        // and role name and get refused for it.
        calls::EntryValues entry{QStringLiteral("祖安"),           QStringLiteral("黄金1"),
                                 QStringLiteral("中单"),           QStringLiteral("123"),
                                 QStringLiteral("角色") + account, QStringLiteral("介绍")};
        // The modifications below need a published entry, so a publication not shown as done ends
        // the life.
        if (!count(calls::saveEntry(link_, token, entry, {}, {}).outcome, "publish", -kPublish)) {
            return;
        }
        // Each round names another tier, because saving an entry without a change is refused. The
        // third tier still differs from what is stored if the second was not saved.
        for (const char* tier : {"黄金2", "黄金3"}) {
            const QString previousRole = entry.roleName;
            entry.tier = QString::fromUtf8(tier);
            count(calls::saveEntry(link_, token, entry, entry.server, previousRole).outcome,
                  "modify", -kModify);
        }
        count(calls::buyPlace(link_, token).outcome, "place", -kPlace);
        // Going offline and signing out move no coins and book no reason; they only count in the
        // tally.
        count(calls::setOnline(link_, token, false), nullptr, 0);
        count(calls::signOut(link_, token), nullptr, 0);
    }

private:
    // Gives an empty connection on failure. The timeout of five seconds bounds the wait for a
    // server that is down.
    db::Connection open() const {
        return db::connect(settings_.host, settings_.clientUser, settings_.clientPassword,
                           settings_.database, settings_.port,
                           {.timeoutSeconds = 5, .tlsFingerprint = settings_.fingerprint});
    }
    // Sign-in is a read with a new session each time: tried until it answers.
    QString signIn(const QString& account) {
        // Forty tries with half a second between them give a restarting server at least 20
        // seconds, besides the time the calls take. An outcome other than Done is tried again too.
        for (int i = 0; i < 40; ++i) {
            const calls::SignInParams params = calls::signInParams(link_, account);
            if (params.outcome == Outcome::Done) {
                const calls::SignIn in = calls::signIn(connection_.get(), account,
                                                       QStringLiteral("pw1234"), params.challenge);
                if (in.outcome == Outcome::Done) {
                    return in.token;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // calls::signIn gets the bare connection, not link_, so a dead one is found here with
            // a trivial query and replaced before the next try.
            if (!connection_ || !db::execute(connection_.get(), QByteArray("SELECT 1"))) {
                connection_ = open();
            }
        }
        return QString();
    }

    const Settings& settings_;
    Tally& tally_;
    // Must stay declared before link_: members are built in this order, and link_ is initialized
    // with this one.
    db::Connection connection_;
    db::ReadLink link_;
};

// Compares what the clients were shown with what the database holds.
int verify(const Settings& s, const std::map<QString, Expected>& expected) {
    // If the database can't be read, the 1 returned below makes the whole run fail instead of
    // passing unchecked.
    db::Connection admin = db::connect(s.host, s.adminUser, s.adminPassword, s.database, s.port,
                                       {.tlsFingerprint = s.fingerprint});
    if (!admin) {
        std::fprintf(stderr, "crash load: no administrator connection to verify\n");
        return 1;
    }
    int violations = 0;
    for (const auto& [account, want] : expected) {
        const db::Prepared balance = db::runPrepared(
            admin.get(), "SELECT User_jifen FROM user WHERE User_id = ?", {account.toUtf8()});
        QString coins = QStringLiteral("(none)");
        if (db::recordCount(balance.rows.get()) == 1) {
            db::readField(balance.rows.get(), 0, coins);
        }
        // An account never shown as registered must have no user row; a registered one must hold
        // exactly the expected coins. The amounts are small whole numbers, so comparing doubles
        // for equality is exact.
        const bool registered = want.booked.count(QStringLiteral("register")) > 0;
        if ((registered && coinValue(coins) != want.coins) ||
            (!registered && db::recordCount(balance.rows.get()) != 0)) {
            ++violations;
            std::fprintf(stderr, "crash load: %s holds %s coins, the client was shown %g\n",
                         qPrintable(account), qPrintable(coins), want.coins);
        }
        const db::Prepared rows = db::runPrepared(
            admin.get(), "SELECT reason, COUNT(*) FROM tv_ledger WHERE account = ? GROUP BY reason",
            {account.toUtf8()});
        std::map<QString, int> booked;
        for (qint64 i = 0; i < db::recordCount(rows.rows.get()); ++i) {
            db::seekRecord(rows.rows.get(), i);
            QString reason;
            QString n;
            db::readField(rows.rows.get(), 0, reason);
            db::readField(rows.rows.get(), 1, n);
            booked[reason] = n.toInt();
        }
        // The maps are equal only if reasons and counts both agree, so a missing, an extra and a
        // doubled entry all show. With a wrong balance as well, one account counts as two
        // violations.
        if (booked != want.booked) {
            ++violations;
            std::fprintf(stderr, "crash load: %s's ledger does not match what it was shown\n",
                         qPrintable(account));
        }
    }
    return violations;
}

} // namespace

// Exits with 0 if the database agrees with what the clients were shown, 1 if it doesn't or can't
// be read, and 2 for a wrong number of arguments.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 11) {
        std::fprintf(stderr, "usage: see tests/crash/crash_load.cpp\n");
        return 2;
    }
    const Settings s{a[1], a[2].toInt(), a[3], a[4], a[5], a[6], a[7], a[8], a[9].toInt(), a[10]};
    Tally tally;
    std::mutex lock;
    std::map<QString, Expected> expected;
    std::vector<std::thread> clients;
    for (int c = 0; c < s.clients; ++c) {
        // c is copied because the loop goes on changing it; everything else is captured by
        // reference and outlives the threads, which are joined below.
        clients.emplace_back([&, c] {
            Player player(s, tally);
            // The stop file is looked for only between two lives, so a life once begun runs to its
            // end. Thread 0 uses crash0x0, crash0x1 and so on, thread 1 crash1x0, so no account is
            // shared.
            for (int n = 0; !QFile::exists(s.stopFile); ++n) {
                const QString account = QStringLiteral("crash%1x%2").arg(c).arg(n);
                Expected mine;
                player.live(account, mine);
                // mine belongs to this thread while the life runs; the lock is needed only to put
                // it into the shared map.
                const std::lock_guard<std::mutex> guard(lock);
                expected[account] = mine;
            }
        });
    }
    // verify may start only after this: no client acts any more, and expected is complete and can
    // be read without the lock.
    for (auto& t : clients) {
        t.join();
    }
    const int violations = verify(s, expected);
    std::printf("crash load: %zu accounts, %d actions: %d done, %d refused by a rule, %d failed; "
                "%d violations\n",
                expected.size(), tally.actions.load(), tally.done.load(), tally.refused.load(),
                tally.failed.load(), violations);
    return violations == 0 ? 0 : 1;
}
