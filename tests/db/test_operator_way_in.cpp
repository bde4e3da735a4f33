// Whoever reaches the server's port can open connections and never log in.
// Such handshakes fill the server for connect_timeout at most, and never keep
// the operator out: the extra port counts only its own connections.
#include "store/db.h"
#include "support/test_db.h"

#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace tovalin;
using tovalin::test::DbTest;

namespace {

int variable(db::DbConnection* c, const char* name) {
    db::execute(c, QStringLiteral("SELECT @@%1").arg(QLatin1String(name)));
    const db::Records rows = db::storeResult(c);
    QString value;
    db::readField(rows.get(), 0, value);
    return value.toInt();
}

// Loopback sockets that connect and then say nothing.
class SilentSockets {
public:
    SilentSockets(int port, int count) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        for (int i = 0; i < count; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(s);
                continue;
            }
            sockets_.push_back(s);
        }
    }
    ~SilentSockets() {
        for (int s : sockets_) {
            ::close(s);
        }
    }
    SilentSockets(const SilentSockets&) = delete;
    SilentSockets& operator=(const SilentSockets&) = delete;

    int opened() const { return static_cast<int>(sockets_.size()); }

    // What the server sent each socket first, waiting up to the deadline:
    // a greeting, or an error packet when it was full.
    void readFirstPackets(int& greeted, int& refused, int milliseconds) const {
        greeted = refused = 0;
        for (int s : sockets_) {
            char buffer[512];
            pollfd p{s, POLLIN, 0};
            if (::poll(&p, 1, milliseconds) != 1) {
                continue;
            }
            const ssize_t got = ::recv(s, buffer, sizeof buffer, 0);
            if (got > 4 && static_cast<unsigned char>(buffer[4]) == 0xFF) {
                ++refused;
            } else if (got > 4) {
                ++greeted;
            }
        }
    }

    // Sockets the server has hung up on by the deadline.
    int closedByServer(int milliseconds) const {
        QElapsedTimer clock;
        clock.start();
        int closed = 0;
        for (int s : sockets_) {
            for (;;) {
                const int left = std::max<int>(0, milliseconds - static_cast<int>(clock.elapsed()));
                pollfd p{s, POLLIN, 0};
                char buffer[512];
                if (::poll(&p, 1, left) != 1) {
                    break;
                }
                if (::recv(s, buffer, sizeof buffer, 0) <= 0) {
                    ++closed;
                    break;
                }
            }
        }
        return closed;
    }

private:
    std::vector<int> sockets_;
};

} // namespace

TEST_F(DbTest, SilentHandshakesKeepPlayersOutBrieflyAndTheOperatorNever) {
    const QString pin = database->tlsFingerprint();
    int extraPort = 0, maxConnections = 0, connectTimeout = 0;
    {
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
    const auto operatorOn = [&](int port) {
        return db::connect(database->host(), database->user(), database->password(),
                           database->name(), port, {.timeoutSeconds = 5, .tlsFingerprint = pin});
    };
    ASSERT_NE(player(), nullptr) << "players get in before the flood";

    QElapsedTimer clock;
    clock.start();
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
    EXPECT_GT(threads.toInt(), maxConnections);

    // Once the silent handshakes have timed out a player gets in again.
    db::Connection back;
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
