#pragma once

#include "store/db.h"

#include <QString>
#include <gtest/gtest.h>

namespace tovalin::test {

// A board database on the Galera cluster of TOVALIN_TEST_CLUSTER_HOSTS
// ("host:port,host:port,...", the page's host list), made on node 1 from
// db/schema.sql, db/procedures.sql and db/grants.sql and dropped again
// through whichever node still answers. Nodes are numbered from 1 in the
// order of that list. The administrator is TOVALIN_TEST_CLUSTER_USER /
// TOVALIN_TEST_CLUSTER_PASSWORD (default tovalin_admin / tovalin-admin);
// every connection pins TOVALIN_TEST_CLUSTER_TLS_FINGERPRINT.
class ClusterDatabase {
public:
    ClusterDatabase();
    ~ClusterDatabase();
    ClusterDatabase(const ClusterDatabase&) = delete;
    ClusterDatabase& operator=(const ClusterDatabase&) = delete;

    // False when no cluster is given or the database could not be made;
    // error() then says why.
    bool ok() const { return ok_; }
    const QString& error() const { return error_; }
    const QString& name() const { return name_; }

    int nodeCount() const;
    QString host(int node) const;
    int port(int node) const;
    // Every node as a bootstrap page lists them.
    QString hostList() const;
    QString tlsFingerprint() const;
    // The administrator's account, for tools that connect on their own.
    QString user() const;
    QString password() const;

    // A connection to this database on the node, in the GBK session the
    // program uses: as the administrator, or as the published account.
    db::Connection connect(int node) const;
    db::Connection connectPublished(int node) const;
    QString publishedUser() const;
    QString publishedPassword() const;

    // Runs statements (UTF-8 text, ';'-separated) as the administrator on
    // the node; a failing statement is a test failure.
    bool run(int node, const QString& sql) const;
    // The first field of the first row of a query run as the administrator
    // on the node (empty when it fails).
    QString value(int node, const QString& query) const;
    // Puts the board's count right after fuwu rows were added or removed by
    // hand, on node 1.
    bool recountBoard() const;
    // A live session token for the account, written on node 1.
    QString sessionFor(const QString& account) const;

private:
    bool ok_ = false;
    QString error_;
    QString name_;
};

// scripts/cluster kill-node N / start-node N on the cluster of
// TOVALIN_CLUSTER_DIR; false (with the script's output in a test failure)
// when the script fails. start-node returns once the node has rejoined.
bool killNode(int node);
bool startNode(int node);

// A test on a fresh cluster database whose every node answers; fails (never
// skips) without a cluster.
class ClusterTest : public ::testing::Test {
protected:
    void SetUp() override {
        cluster = std::make_unique<ClusterDatabase>();
        ASSERT_TRUE(cluster->ok()) << cluster->error().toStdString();
        for (int node = 1; node <= cluster->nodeCount(); ++node) {
            ASSERT_EQ(cluster->value(node, QStringLiteral("SELECT 1")), "1")
                << "node " << node << " of the cluster does not answer";
        }
    }
    std::unique_ptr<ClusterDatabase> cluster;
};

} // namespace tovalin::test
