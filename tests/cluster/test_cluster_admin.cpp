// tovalin-admin check on a cluster names a node whose time zone differs from
// the others, and is clean once it agrees again.
#include "support/admin_process.h"
#include "support/cluster_db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tovalin;
using test::ClusterTest;

namespace {

class ClusterAdminTest : public ClusterTest {
protected:
    test::AdminRun check() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TOVALIN_ADMIN_HOST", cluster->host(1));
        env.insert("TOVALIN_ADMIN_PORT", QString::number(cluster->port(1)));
        env.insert("TOVALIN_ADMIN_USER", cluster->user());
        env.insert("TOVALIN_ADMIN_PASSWORD", cluster->password());
        env.insert("TOVALIN_ADMIN_DATABASE", cluster->name());
        env.insert("TOVALIN_ADMIN_TLS_FINGERPRINT", cluster->tlsFingerprint());
        env.insert("XDG_CONFIG_HOME", home.path());
        return test::runAdmin(QStringLiteral(TOVALIN_ADMIN_EXE), {"check", "--json"}, env);
    }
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

    ASSERT_TRUE(cluster->run(2, "SET GLOBAL time_zone = '-05:00'"));
    const test::AdminRun apart = check();
    EXPECT_EQ(apart.exitCode, 1) << apart.out.toStdString();
    const QString node2 = QStringLiteral("%1:%2").arg(cluster->host(2)).arg(cluster->port(2));
    EXPECT_TRUE(apart.out.contains(node2 + ": time zone -05:00")) << apart.out.toStdString();
    EXPECT_FALSE(
        apart.out.contains(QStringLiteral("%1:%2:").arg(cluster->host(3)).arg(cluster->port(3))))
        << apart.out.toStdString();

    ASSERT_TRUE(cluster->run(2, "SET GLOBAL time_zone = DEFAULT"));
    EXPECT_EQ(check().exitCode, 0);
}
