// tovalin-admin check on a cluster names a node whose time zone differs from
// the others, or whose statement watch is off, and is clean once it agrees
// again; upgrade turns the watch on in every node.
#include "support/admin_process.h"
#include "support/cluster_db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tovalin;
using test::ClusterTest;

namespace {

// The admin program is pointed at node 1 in every run, while the tests change node 2 or 3, so a
// finding about those nodes shows that check looks beyond the node it was given.
class ClusterAdminTest : public ClusterTest {
protected:
    test::AdminRun check() { return admin({"check", "--json"}); }
    // The variables are added to a copy of this process's environment, replacing any of the same
    // name. The configuration home is a fresh temporary directory, so settings of the user running
    // the tests stay out of the result.
    test::AdminRun admin(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TOVALIN_ADMIN_HOST", cluster->host(1));
        env.insert("TOVALIN_ADMIN_PORT", QString::number(cluster->port(1)));
        env.insert("TOVALIN_ADMIN_USER", cluster->user());
        env.insert("TOVALIN_ADMIN_PASSWORD", cluster->password());
        env.insert("TOVALIN_ADMIN_DATABASE", cluster->name());
        env.insert("TOVALIN_ADMIN_TLS_FINGERPRINT", cluster->tlsFingerprint());
        env.insert("XDG_CONFIG_HOME", home.path());
        return test::runAdmin(QStringLiteral(TOVALIN_ADMIN_EXE), arguments, env);
    }
    // A failed ASSERT leaves the test before its own reset, and a global variable outlives the
    // connection that set it, so node 2 would keep the wrong zone for later tests.
    void TearDown() override {
        if (cluster && cluster->ok()) {
            cluster->run(2, "SET GLOBAL time_zone = DEFAULT");
        }
    }
    QTemporaryDir home;
};

} // namespace

TEST_F(ClusterAdminTest, ANodeInAnotherTimeZoneIsNamed) {
    const test::AdminRun clean = check();
    EXPECT_EQ(clean.exitCode, 0) << clean.out.toStdString() << clean.err.toStdString();

    // SET GLOBAL acts on the one server and is not replicated, so nodes 1 and 3 keep their zone.
    ASSERT_TRUE(cluster->run(2, "SET GLOBAL time_zone = '-05:00'"));
    const test::AdminRun apart = check();
    EXPECT_EQ(apart.exitCode, 1) << apart.out.toStdString();
    const QString node2 = QStringLiteral("%1:%2").arg(cluster->host(2)).arg(cluster->port(2));
    EXPECT_TRUE(apart.out.contains(node2 + ": time zone -05:00")) << apart.out.toStdString();
    // The colon after the port ends the match: port 3306 is not found in a line about 33061.
    EXPECT_FALSE(
        apart.out.contains(QStringLiteral("%1:%2:").arg(cluster->host(3)).arg(cluster->port(3))))
        << apart.out.toStdString();

    ASSERT_TRUE(cluster->run(2, "SET GLOBAL time_zone = DEFAULT"));
    EXPECT_EQ(check().exitCode, 0);
}

TEST_F(ClusterAdminTest, ANodeNotWatchingItsStatementsIsNamedUntilUpgraded) {
    ASSERT_EQ(check().exitCode, 0);
    // With wsrep_on off for the session, the ALTER EVENT stays on node 3; otherwise the cluster
    // would replicate it to all nodes. Both statements therefore have to share one connection.
    ASSERT_TRUE(cluster->run(3, "SET SESSION wsrep_on = OFF;\n"
                                "ALTER EVENT tv_statement_watch DISABLE"));
    const test::AdminRun off = check();
    EXPECT_EQ(off.exitCode, 1) << off.out.toStdString();
    const QString node3 = QStringLiteral("%1:%2").arg(cluster->host(3)).arg(cluster->port(3));
    EXPECT_TRUE(off.out.contains(node3 + ": tv_statement_watch is DISABLED"))
        << off.out.toStdString();

    // Upgrading makes the event again, which reaches the other nodes disabled.
    const test::AdminRun upgraded = admin({"upgrade"});
    ASSERT_EQ(upgraded.exitCode, 0) << upgraded.out.toStdString() << upgraded.err.toStdString();
    const test::AdminRun on = check();
    EXPECT_EQ(on.exitCode, 0) << on.out.toStdString();
    // Each node is asked for its own event status, so the result does not rest on check alone.
    for (int node = 1; node <= cluster->nodeCount(); ++node) {
        EXPECT_EQ(cluster->value(node, "SELECT STATUS FROM information_schema.EVENTS WHERE "
                                       "EVENT_SCHEMA = DATABASE() AND EVENT_NAME = "
                                       "'tv_statement_watch'"),
                  "ENABLED")
            << "node " << node;
    }
}
