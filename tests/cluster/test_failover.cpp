// A player's process keeps to one node of the cluster; when that node dies it
// goes on on the next one: a write whose answer was lost is done once there,
// a read sees what the process wrote on the node it left, and a page listing
// a dead node still connects.
#include "core/bootstrap.h"
#include "core/deployment.h"
#include "core/early_start.h"
#include "core/session.h"
#include "core/speech.h"
#include "store/board_calls.h"
#include "store/call.h"
#include "store/nodes.h"
#include "support/cluster_db.h"
#include "support/tcp_proxy.h"
#include "support/web_server.h"

#include <gtest/gtest.h>
#include <memory>

using namespace tovalin;
using calls::Outcome;
using test::ClusterTest;

namespace {

class FailoverTest : public ClusterTest {
protected:
    void SetUp() override {
        ClusterTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(cluster->run(
            1, "INSERT INTO Jifen (qiandao, time, zhituijian, fabu, xiugai, zhuce, tuijian) "
               "VALUES ('5', '0', '30', '10', '5', '50', '20');\n"
               "INSERT INTO user (User_id, User_password, User_wenti, User_mibao, User_jifen, "
               "User_tuijian, User_name, User_fuwuqi) VALUES "
               "('alice', 'alicepw', '问题', '答案', '100', '', 'Ahri', '祖安');\n"
               "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES "
               "('祖安', '黄金1', '中单', '123', 'Ahri', '介绍')"));
        ASSERT_TRUE(cluster->recountBoard());
        token = cluster->sessionFor(QStringLiteral("alice"));
    }
    // A killed node is started again whatever the test's outcome.
    void TearDown() override {
        for (int node : killed) {
            test::startNode(node);
        }
    }
    void kill(int node) {
        killed.push_back(node);
        ASSERT_TRUE(test::killNode(node));
    }
    // The page's values with these hosts; the process starts on node start
    // of the list.
    void usePage(const QString& hosts, int start) {
        session.bootstrap.dbHost = hosts;
        session.bootstrap.dbPort = 0;
        session.bootstrap.dbName = cluster->name();
        session.bootstrap.dbUser = cluster->publishedUser();
        session.bootstrap.dbPassword = cluster->publishedPassword();
        session.bootstrap.dbTlsFingerprint = cluster->tlsFingerprint();
        session.nodes = std::make_shared<db::NodeList>(hosts, 0, start);
    }
    QString hostOf(int node) const {
        return QStringLiteral("%1:%2").arg(cluster->host(node)).arg(cluster->port(node));
    }
    db::ReadLink link(db::Connection& c) {
        return {c, [this] { return session.openSessionDb(); }};
    }
    // What node n holds once it has applied everything committed before.
    QString synced(int node, const QString& query) {
        return cluster->value(node, QStringLiteral("SET STATEMENT wsrep_sync_wait=1 FOR ") + query);
    }

    QString token;
    Session session;
    std::vector<int> killed;
};

} // namespace

TEST_F(FailoverTest, AWriteWhoseAnswerWasLostIsDoneOnceOnTheNextNode) {
    // Node 2 behind a relay that loses the check-in's answer after its commit.
    test::TcpProxy relay(cluster->host(2), cluster->port(2));
    ASSERT_TRUE(relay.ok());
    usePage(QStringLiteral("127.0.0.1:%1,%2,%3").arg(relay.port()).arg(hostOf(3), hostOf(1)), 0);
    ASSERT_EQ(synced(2, QStringLiteral("SELECT COUNT(*) FROM tv_session")), "1");
    db::Connection c = session.openSessionDb();
    ASSERT_TRUE(c);
    relay.cutAfterServerBytes(0);
    const db::ReadLink writes = link(c);
    const calls::CoinOutcome done = calls::checkIn(calls::Target(writes), token);
    EXPECT_EQ(done.outcome, Outcome::Done);
    EXPECT_EQ(done.amount, QStringLiteral("5"));
    EXPECT_EQ(c->node(), 1); // node 3
    EXPECT_EQ(relay.accepted(), 1);
    for (int node : {1, 2, 3}) {
        SCOPED_TRACE(node);
        EXPECT_EQ(synced(node, "SELECT COUNT(*) FROM tv_ledger WHERE reason = 'check-in'"), "1");
        EXPECT_EQ(synced(node, "SELECT User_jifen FROM user WHERE User_id = 'alice'"), "105");
    }
}

TEST_F(FailoverTest, AProcessWhoseNodeIsKilledGoesOnOnTheNext) {
    usePage(QStringLiteral("%1,%2,%3").arg(hostOf(2), hostOf(3), hostOf(1)), 0);
    ASSERT_EQ(synced(2, QStringLiteral("SELECT COUNT(*) FROM tv_session")), "1");
    db::Connection board = session.openSessionDb();
    db::Connection publish = session.openSessionDb();
    ASSERT_TRUE(board && publish);
    EXPECT_EQ(board->node(), 0);
    // Written on node 2 just before it dies.
    ASSERT_EQ(calls::checkIn(calls::Target(link(publish)), token).outcome, Outcome::Done);
    kill(2);
    // The board's next read goes on on node 3 and sees that write.
    const calls::AccountState state = calls::accountState(link(board), token);
    EXPECT_EQ(state.outcome, Outcome::Done);
    EXPECT_EQ(state.coins, QStringLiteral("105"));
    EXPECT_EQ(state.checkInDay, state.today);
    EXPECT_EQ(board->node(), 1);
    // A write on the other connection to the dead node follows to node 3,
    // and new connections go there too.
    const calls::CoinOutcome place = calls::buyPlace(calls::Target(link(publish)), token);
    EXPECT_EQ(place.outcome, Outcome::Done);
    EXPECT_EQ(publish->node(), 1);
    EXPECT_EQ(session.openSessionDb()->node(), 1);
    EXPECT_EQ(synced(1, "SELECT User_jifen FROM user WHERE User_id = 'alice'"), "75");
    EXPECT_EQ(synced(1, "SELECT COUNT(*) FROM tv_ledger WHERE account = 'alice'"), "2");
}

TEST_F(FailoverTest, APageListingADeadNodeStillConnects) {
    kill(2);
    test::WebServer web;
    web.serve(QStringLiteral("/page.html"),
              QStringLiteral("<html>FWQ=\"%1\" SJK=\"%2\" ZHAO=\"%3\" MM=\"%4\" ZS=\"%5\" DK=\"\" "
                             "BB=\"2\" GW=\"http://127.0.0.1/\" GX1=\"\" GX2=\"\" GB1=\"1 GB2=\"1"
                             "</html>")
                  .arg(QStringLiteral("%1, %2, %3").arg(hostOf(1), hostOf(2), hostOf(3)),
                       cluster->name(), cluster->publishedUser(), cluster->publishedPassword(),
                       cluster->tlsFingerprint())
                  .toUtf8());
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.bootstrapUrl = web.url(QStringLiteral("/page.html"));
    SilentSpeaker speaker;
    ASSERT_EQ(synced(3, QStringLiteral("SELECT COUNT(*) FROM tv_session")), "1");
    // Whichever node each start picks, every one connects.
    for (int start = 0; start < 6; ++start) {
        SCOPED_TRACE(start);
        Session fresh;
        EarlyStart early(deployment.bootstrapUrl, 5);
        loadBootstrap(fresh, deployment, speaker, &early);
        const db::Connection c = fresh.openSessionDb(&early);
        ASSERT_TRUE(c);
        EXPECT_NE(c->node(), 1);
        EXPECT_EQ(fresh.nodes->size(), 3);
        EXPECT_EQ(calls::accountState(c.get(), token).outcome, Outcome::Done);
    }
}
