// The front before the players' port (scripts/lib/front.sh, HAProxy) gives
// each source address a share: so many connections at once and so many new
// ones in ten seconds. What it lets through reaches the server with the
// player's own address, which the guard and the registration share count by.
#include "store/db.h"
#include "store/mariadb.h"
#include "support/silent_sockets.h"
#include "support/test_db.h"

#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace tovalin;
using tovalin::test::DbTest;
using tovalin::test::SilentSockets;

namespace {

// The front's port and its shares, as scripts/test started it.
struct Front {
    int port = qEnvironmentVariableIntValue("TOVALIN_TEST_FRONT_PORT");
    int atOnce = qEnvironmentVariableIntValue("TOVALIN_TEST_FRONT_MAX_PER_SOURCE");
    int perTenSeconds = qEnvironmentVariableIntValue("TOVALIN_TEST_FRONT_NEW_PER_SOURCE");
};

// A loopback address of this run's own (127.a.b.host): the front remembers
// sources for a minute, and a run just before must not count against this one.
QByteArray source(int host) {
    static const quint32 run = QRandomGenerator::global()->bounded(1u, 65535u);
    return QStringLiteral("127.%1.%2.%3").arg(run >> 8).arg(run & 0xFF).arg(host).toLatin1();
}

struct Close {
    void operator()(MYSQL* handle) const { db::mariaDb().close(handle); }
};
using Handle = std::unique_ptr<MYSQL, Close>;

// A sign-in to the front from a source address of its own, as the published
// account (of any loopback address, as a published account is of any
// address); null when the front or the server refused it.
Handle signInFrom(const QByteArray& from, int port, const test::TestDatabase& database) {
    const db::MariaDb& api = db::mariaDb();
    Handle handle(api.init(nullptr));
    unsigned int timeout = 5;
    my_bool tls = 1;
    my_bool unverified = 0;
    api.optionsv(handle.get(), MYSQL_OPT_BIND, from.constData());
    api.optionsv(handle.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &unverified);
    api.optionsv(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    api.optionsv(handle.get(), MYSQL_OPT_READ_TIMEOUT, &timeout);
    api.optionsv(handle.get(), MYSQL_OPT_SSL_ENFORCE, &tls);
    const QByteArray user = database.publishedUser().toUtf8();
    const QByteArray password = database.publishedPassword().toUtf8();
    if (!api.real_connect(handle.get(), "127.0.0.1", user.constData(), password.constData(),
                          nullptr, static_cast<unsigned int>(port), nullptr, 0)) {
        handle.reset();
    }
    return handle;
}

// The address the server sees the connection come from.
QString seenFrom(MYSQL* handle) {
    const db::MariaDb& api = db::mariaDb();
    const QByteArray query("SELECT SUBSTRING_INDEX(USER(), '@', -1)");
    if (api.real_query(handle, query.constData(), query.size()) != 0) {
        return {};
    }
    MYSQL_RES* result = api.store_result(handle);
    MYSQL_ROW row = result ? api.fetch_row(result) : nullptr;
    QString address = row && row[0] ? QString::fromLatin1(row[0]) : QString();
    if (result) {
        api.free_result(result);
    }
    return address;
}

class SourceFrontTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_GT(front.port, 0) << "TOVALIN_TEST_FRONT_PORT is not set (scripts/test starts "
                                    "the front)";
        ASSERT_GT(front.atOnce, 0);
        ASSERT_GT(front.perTenSeconds, front.atOnce);
        ASSERT_TRUE(
            database->run(QStringLiteral("CREATE USER '%1'@'127.%' IDENTIFIED BY '%2' "
                                         "REQUIRE SSL")
                              .arg(database->publishedUser(), database->publishedPassword())));
    }
    void TearDown() override {
        database->run(
            QStringLiteral("DROP USER IF EXISTS '%1'@'127.%'").arg(database->publishedUser()));
        DbTest::TearDown();
    }
    Front front;
};

} // namespace

TEST_F(SourceFrontTest, TheServerSeesThePlayersOwnAddress) {
    for (const QByteArray& from : {source(31), source(32)}) {
        const Handle player = signInFrom(from, front.port, *database);
        ASSERT_TRUE(player) << from.constData();
        EXPECT_EQ(seenFrom(player.get()), QLatin1String(from));
    }
    // Straight to the server, without the front's header, still works.
    const Handle direct = signInFrom(source(33), database->port(), *database);
    ASSERT_TRUE(direct);
    EXPECT_EQ(seenFrom(direct.get()), QLatin1String(source(33)));
}

// A source that holds its share of connections, here ones that never log in,
// is refused more; another source is not; once it lets go it gets in again.
TEST_F(SourceFrontTest, ASourceHoldsItsShareAndNoMore) {
    const SilentSockets held(front.port, front.atOnce + 10, source(41).constData());
    ASSERT_EQ(held.opened(), front.atOnce + 10);
    int greeted = 0, refused = 0;
    held.readFirstPackets(greeted, refused, 3000);
    EXPECT_EQ(greeted, front.atOnce);
    EXPECT_EQ(refused, 0);
    // The ten over the share were closed by the front, not left hanging.
    EXPECT_GE(held.closedByServer(0), 10);

    EXPECT_FALSE(signInFrom(source(41), front.port, *database)) << "let in";
    EXPECT_TRUE(signInFrom(source(42), front.port, *database)) << "kept out";
}

TEST_F(SourceFrontTest, ASourceLetGoGetsInAgain) {
    {
        const SilentSockets held(front.port, front.atOnce, source(51).constData());
        int greeted = 0, refused = 0;
        held.readFirstPackets(greeted, refused, 3000);
        ASSERT_EQ(greeted, front.atOnce);
        EXPECT_FALSE(signInFrom(source(51), front.port, *database)) << "let in";
    }
    Handle back;
    for (int i = 0; i < 20 && !back; ++i) {
        QThread::msleep(100);
        back = signInFrom(source(51), front.port, *database);
    }
    EXPECT_TRUE(back) << "kept out after letting go";
}

// Connections opened and closed one after another count against the source
// for ten seconds, so a source cannot churn through handshakes either.
TEST_F(SourceFrontTest, ASourceOpeningTooFastIsRefusedForAWhile) {
    int greetedInAll = 0;
    for (int i = 0; i < front.perTenSeconds + 5; ++i) {
        const SilentSockets one(front.port, 1, source(61).constData());
        int greeted = 0, refused = 0;
        one.readFirstPackets(greeted, refused, 3000);
        greetedInAll += greeted;
    }
    EXPECT_EQ(greetedInAll, front.perTenSeconds);
    EXPECT_FALSE(signInFrom(source(61), front.port, *database)) << "let in";
    EXPECT_TRUE(signInFrom(source(62), front.port, *database)) << "kept out";
}
