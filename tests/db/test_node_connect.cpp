// A page may list several database nodes: the process keeps to one, moves to
// the next when it fails, and a connection on a node it moved to first waits
// for what the cluster committed. Each node here is a relay to the one test
// server, so a node can be cut without touching the server.
#include "core/early_start.h"
#include "core/session.h"
#include "db/board_rules_fixture.h"
#include "store/nodes.h"
#include "support/tcp_proxy.h"

#include <gtest/gtest.h>
#include <memory>

using namespace tovalin;
using calls::Outcome;
using test::BoardRulesTest;
using test::TcpProxy;

namespace {

class NodeConnectTest : public BoardRulesTest {
protected:
    // Nodes relaying to the test server, or to a port where nothing listens.
    void makeNodes(int count, bool live = true) {
        for (int i = 0; i < count; ++i) {
            proxies.push_back(
                std::make_unique<TcpProxy>(database->host(), live ? database->port() : 1));
            ASSERT_TRUE(proxies.back()->ok());
        }
    }
    // The page's values with these hosts; the process starts on node start.
    void usePage(const QString& hosts, int start = 0) {
        session.bootstrap.dbHost = hosts;
        session.bootstrap.dbPort = database->port();
        session.bootstrap.dbName = database->name();
        session.bootstrap.dbUser = database->publishedUser();
        session.bootstrap.dbPassword = database->publishedPassword();
        session.bootstrap.dbTlsFingerprint = database->tlsFingerprint();
        session.nodes = std::make_shared<db::NodeList>(hosts, database->port(), start);
    }
    QString proxyHosts() const {
        QStringList hosts;
        for (const auto& p : proxies) {
            hosts << QStringLiteral("127.0.0.1:%1").arg(p->port());
        }
        return hosts.join(QLatin1Char(','));
    }
    static QString status(db::DbConnection* c, const char* name) {
        db::execute(c, QStringLiteral("SHOW SESSION STATUS LIKE '%1'").arg(QLatin1String(name)));
        const db::Records rows = db::storeResult(c);
        QString v;
        db::readField(rows.get(), 1, v);
        return v;
    }
    db::ReadLink link(db::Connection& c) {
        return {c, [this] { return session.openSessionDb(); }};
    }

    std::vector<std::unique_ptr<TcpProxy>> proxies;
    Session session;
};

} // namespace

TEST_F(NodeConnectTest, OneHostIsOneConnectAndNothingMore) {
    usePage(database->host());
    const db::Connection c = session.openSessionDb();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->node(), 0);
    EXPECT_FALSE(session.nodes->moved());
    // Not even SET NAMES: the handshake already asked for GBK.
    EXPECT_EQ(status(c.get(), "Com_select"), "0");
    EXPECT_EQ(status(c.get(), "Com_set_option"), "0");
    const db::Records charsets = db::findRecords(
        c.get(), "dual",
        "CONCAT(@@character_set_client, @@character_set_connection, @@character_set_results) AS cs",
        "", "");
    EXPECT_EQ(db::fieldText(charsets.get(), QStringLiteral("cs")), "gbkgbkgbk");
}

TEST_F(NodeConnectTest, ADeadNodeHandsOverAndTheNextOneWaitsForTheCluster) {
    makeNodes(1, false);
    usePage(QStringLiteral("127.0.0.1:%1, %2").arg(proxies[0]->port()).arg(database->host()));
    const db::Connection c = session.openSessionDb();
    ASSERT_TRUE(c);
    EXPECT_EQ(proxies[0]->accepted(), 1);
    EXPECT_EQ(c->node(), 1);
    EXPECT_TRUE(session.nodes->moved());
    // One wait on a server outside any cluster, which answers it at once.
    EXPECT_EQ(status(c.get(), "Com_select"), "1");
    EXPECT_NE(db::callProcedure(c.get(), "tv_texts", {}), nullptr);
    // The process stays on the node it reached.
    const db::Connection again = session.openSessionDb();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->node(), 1);
    EXPECT_EQ(proxies[0]->accepted(), 1);
}

TEST_F(NodeConnectTest, EachNodeIsTriedOncePerOpen) {
    makeNodes(3, false);
    usePage(proxyHosts(), 1);
    EXPECT_FALSE(session.openSessionDb());
    for (const auto& p : proxies) {
        EXPECT_EQ(p->accepted(), 1);
    }
    EXPECT_FALSE(session.openSessionDb());
    for (const auto& p : proxies) {
        EXPECT_EQ(p->accepted(), 2);
    }
    // No host at all opens nothing, never the local socket.
    usePage(QStringLiteral(" , "));
    EXPECT_FALSE(session.openSessionDb());
}

TEST_F(NodeConnectTest, ALostReadGoesOnOnTheNextNodeOnce) {
    makeNodes(3);
    usePage(proxyHosts(), 0);
    db::Connection board = session.openSessionDb();
    db::Connection other = session.openSessionDb();
    ASSERT_TRUE(board && other);
    proxies[0]->cutAll();
    EXPECT_NE(db::callRead(link(board), "tv_texts", {}), nullptr);
    EXPECT_EQ(board->node(), 1);
    EXPECT_EQ(proxies[1]->accepted(), 1);
    // The second connection on the lost node finds the process already gone
    // from it and follows to the same node, not one further.
    EXPECT_NE(db::callRead(link(other), "tv_texts", {}), nullptr);
    EXPECT_EQ(other->node(), 1);
    EXPECT_EQ(session.nodes->current(), 1);
    EXPECT_EQ(proxies[2]->accepted(), 0);
}

TEST_F(NodeConnectTest, AWriteWhoseAnswerWasLostIsDoneOnceOnTheNextNode) {
    makeNodes(2);
    usePage(proxyHosts(), 0);
    const QString token = database->sessionFor(QStringLiteral("alice"));
    db::Connection c = session.openSessionDb();
    ASSERT_TRUE(c);
    const db::ReadLink writes = link(c);
    // The check-in commits; its answer never arrives.
    proxies[0]->cutAfterServerBytes(0);
    const calls::CoinOutcome done = calls::checkIn(calls::Target(writes), token);
    EXPECT_EQ(done.outcome, Outcome::Done);
    EXPECT_EQ(done.amount, QStringLiteral("5"));
    EXPECT_EQ(c->node(), 1);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tv_ledger WHERE reason = 'check-in'"), "1");
    EXPECT_EQ(column(QStringLiteral("alice"), "User_jifen"), "105");
}

// A read the server rolled back (a deadlock, or a cluster's certification
// conflict) is made once more, on the same connection.
TEST_F(NodeConnectTest, ARolledBackReadIsMadeOnceMore) {
    ASSERT_TRUE(database->run("CREATE TABLE tries (id INT PRIMARY KEY, n INT);\n"
                              "INSERT INTO tries VALUES (1, 0)"));
    // Rolled back while it has run fewer than fails + 1 times.
    ASSERT_TRUE(
        db::execute(admin.get(), QByteArray("CREATE PROCEDURE flaky_read(fails INT) BEGIN "
                                            "UPDATE tries SET n = n + 1 WHERE id = 1; "
                                            "IF (SELECT n FROM tries WHERE id = 1) <= fails THEN "
                                            "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, "
                                            "MESSAGE_TEXT = 'Deadlock found'; END IF; "
                                            "SELECT n FROM tries WHERE id = 1; END")));
    const struct {
        int fails;
        const char* answer; // empty: none
    } cases[] = {{0, "1"}, {1, "2"}, {2, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fails);
        ASSERT_TRUE(database->run("UPDATE tries SET n = 0"));
        db::Connection reads = database->connect();
        db::DbConnection* first = reads.get();
        int reopened = 0;
        const db::ReadLink link{reads, [&] {
                                    ++reopened;
                                    return database->connect();
                                }};
        const db::Records rows = db::callRead(link, "flaky_read", {QByteArray::number(c.fails)});
        EXPECT_EQ(db::fieldText(rows.get(), QStringLiteral("n")), QString::fromLatin1(c.answer));
        EXPECT_EQ(reopened, 0);
        EXPECT_EQ(reads.get(), first);
        EXPECT_EQ(value("SELECT n FROM tries"), c.fails == 0 ? "1" : "2");
    }
}
