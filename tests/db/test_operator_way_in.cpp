// Whoever reaches the server's port can open connections and never log in.
// Such handshakes fill the server for connect_timeout at most, and never keep
// the operator out: the extra port counts only its own connections.
#include "store/db.h"
#include "support/silent_sockets.h"
#include "support/test_db.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace tovalin;
using tovalin::test::DbTest;
using tovalin::test::SilentSockets;

namespace {

// Column 0 is the sole column of the SELECT. When the query or the read fails the text stays empty
// and toInt makes 0 of it, so the caller's checks for more than 0 catch an unknown variable too.
int variable(db::DbConnection* c, const char* name) {
    db::execute(c, QStringLiteral("SELECT @@%1").arg(QLatin1String(name)));
    const db::Records rows = db::storeResult(c);
    QString value;
    db::readField(rows.get(), 0, value);
    return value.toInt();
}

} // namespace

TEST_F(DbTest, SilentHandshakesKeepPlayersOutBrieflyAndTheOperatorNever) {
    const QString pin = database->tlsFingerprint();
    int extraPort = 0, maxConnections = 0, connectTimeout = 0;
    {
        // Closed at the end of this block, so it takes no place on the server while the flood is
        // counted.
        const db::Connection admin = database->connect();
        ASSERT_NE(admin, nullptr);
        extraPort = variable(admin.get(), "extra_port");
        maxConnections = variable(admin.get(), "max_connections");
        connectTimeout = variable(admin.get(), "connect_timeout");
    }
    ASSERT_GT(extraPort, 0) << "the server has no extra_port (scripts/lib/mariadb.sh gives one)";
    ASSERT_GT(maxConnections, 0);
    ASSERT_GT(connectTimeout, 0);
    const auto player = [&] {
        return db::connect(database->host(), database->publishedUser(),
                           database->publishedPassword(), database->name(), database->port(),
                           {.timeoutSeconds = 5, .tlsFingerprint = pin});
    };
    // The port is the one thing that varies: the same account is tried on the full port and on the
    // extra one, so a different result comes from the port and not from the account's rights.
    const auto operatorOn = [&](int port) {
        return db::connect(database->host(), database->user(), database->password(),
                           database->name(), port, {.timeoutSeconds = 5, .tlsFingerprint = pin});
    };
    ASSERT_NE(player(), nullptr) << "players get in before the flood";

    // Started before the flood, so the time until players are back includes opening the sockets
    // and the checks made meanwhile.
    QElapsedTimer clock;
    clock.start();
    // The surplus of 20 makes the full server visible: with max_connections at 100, 120 sockets
    // are opened and some must be refused. The object has to live to the end of the test, since
    // closing its sockets early would free the places without the server having timed anything
    // out.
    const SilentSockets flood(database->port(), maxConnections + 20);
    ASSERT_EQ(flood.opened(), maxConnections + 20);
    int greeted = 0, refused = 0;
    flood.readFirstPackets(greeted, refused, 2000);
    EXPECT_GT(refused, 0) << "the flood did not fill the server (" << greeted << " greeted)";

    EXPECT_EQ(player(), nullptr) << "the server was not full";
    EXPECT_EQ(operatorOn(database->port()), nullptr) << "the server was not full";
    QElapsedTimer operatorClock;
    operatorClock.start();
    const db::Connection operatorConnection = operatorOn(extraPort);
    const qint64 operatorMs = operatorClock.elapsed();
    ASSERT_NE(operatorConnection, nullptr) << "the operator's port was filled too";
    // And sees what fills it.
    ASSERT_TRUE(db::execute(operatorConnection.get(),
                            QStringLiteral("SHOW GLOBAL STATUS LIKE 'Threads_connected'")));
    const db::Records connected = db::storeResult(operatorConnection.get());
    QString threads;
    EXPECT_TRUE(db::readField(connected.get(), 1, threads));
    // More threads than max_connections can be connected because those on the extra port are
    // counted apart from the limit. An unreadable value would be 0 and fail here.
    EXPECT_GT(threads.toInt(), maxConnections);

    // Once the silent handshakes have timed out a player gets in again.
    db::Connection back;
    // The limit runs from the start of the flood: with a connect_timeout of 2 s the last attempt
    // starts before 12000 ms. It is tested between attempts, so one attempt may end later. The
    // pause keeps the retries from becoming a flood themselves, and makes the measured time up to
    // about 100 ms too long.
    while (!back && clock.elapsed() < 6 * connectTimeout * 1000) {
        QThread::msleep(100);
        back = player();
    }
    const qint64 backMs = clock.elapsed();
    ASSERT_NE(back, nullptr) << "players are still kept out after " << backMs << " ms";
    // The server hung up on them; they did not go away by themselves.
    EXPECT_EQ(flood.closedByServer(6 * connectTimeout * 1000), flood.opened());
    RecordProperty("operator_connect_ms", static_cast<int>(operatorMs));
    RecordProperty("players_back_ms", static_cast<int>(backMs));
    std::printf("flood of %d: %d greeted, %d refused; operator in through port %d in %lld ms; "
                "players back after %lld ms (connect_timeout %d s)\n",
                flood.opened(), greeted, refused, extraPort, static_cast<long long>(operatorMs),
                static_cast<long long>(backMs), connectTimeout);
}
