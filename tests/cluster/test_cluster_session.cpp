// On a cluster a caller may ask for its writes to be streamed in fragments,
// for reads on a node cut off from the others, for waits and retries of its
// own choosing; every call puts the server's settings back first, and the
// rules hold with them set.
#include "store/board_calls.h"
#include "support/cluster_db.h"

#include <gtest/gtest.h>

using namespace tovalin;
using calls::Outcome;
using test::ClusterTest;

TEST_F(ClusterTest, StreamingAndOtherCallerSettingsArePutBack) {
    ASSERT_TRUE(cluster->run(1, "INSERT INTO Jifen (qiandao, zhituijian, fabu, xiugai, zhuce, "
                                "tuijian) VALUES ('5', '30', '10', '5', '50', '20');\n"
                                "INSERT INTO user (User_id, User_password, User_jifen) VALUES "
                                "('alice1', 'pw', '100')"));
    db::Connection client = cluster->connectPublished(1);
    ASSERT_NE(client, nullptr);
    const char* const names[] = {"wsrep_trx_fragment_size", "wsrep_trx_fragment_unit",
                                 "wsrep_dirty_reads", "wsrep_sync_wait", "wsrep_retry_autocommit"};
    ASSERT_TRUE(
        db::execute(client.get(), QByteArray("SET SESSION wsrep_trx_fragment_size = 1, "
                                             "wsrep_trx_fragment_unit = 'statements', "
                                             "wsrep_dirty_reads = ON, wsrep_sync_wait = 15, "
                                             "wsrep_retry_autocommit = 0")));
    const QString token = cluster->sessionFor("alice1");
    EXPECT_EQ(calls::checkIn(client.get(), token).outcome, Outcome::Done);
    for (const char* name : names) {
        ASSERT_TRUE(db::execute(client.get(),
                                QStringLiteral("SELECT @@session.%1").arg(QLatin1String(name))));
        const db::Records rs = db::storeResult(client.get());
        QString session;
        db::readField(rs.get(), 0, session);
        EXPECT_EQ(session,
                  cluster->value(1, QStringLiteral("SELECT @@global.%1").arg(QLatin1String(name))))
            << name;
    }
    // Nothing was left behind as a streamed fragment, and every node has the reward.
    EXPECT_EQ(cluster->value(1, "SELECT COUNT(*) FROM mysql.wsrep_streaming_log"), "0");
    for (int node = 1; node <= cluster->nodeCount(); ++node) {
        EXPECT_EQ(cluster->value(node, "SET STATEMENT wsrep_sync_wait = 1 FOR SELECT User_jifen "
                                       "FROM user WHERE User_id = 'alice1'"),
                  "105")
            << node;
    }
}
