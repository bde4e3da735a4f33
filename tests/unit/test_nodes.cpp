/*
 * Covers how a host text turns into a list of database nodes, how the process moves along that
 * list, and how long a failed write waits before its next try. The rule behind the NodeList tests
 * is that leave takes the node the caller was on, and the list moves on just when that is still
 * the current one.
 */
#include "store/board_calls.h"
#include "store/nodes.h"

#include <QSet>
#include <gtest/gtest.h>
#include <thread>

namespace tovalin::db {
// Sits in Node's own namespace, where GoogleTest looks it up by argument type; failures then show
// host:port instead of raw bytes.
void PrintTo(const Node& node, std::ostream* out) {
    *out << node.host.toStdString() << ':' << node.port;
}
} // namespace tovalin::db

using namespace tovalin;
using db::Node;
using db::NodeList;

namespace {

TEST(NodeListTest, HostTextsReadAsNodes) {
    // An entry with a bad port is dropped, not given the default: "a:abc,b" leaves b alone. Ports
    // run from 1 to 65535 when written out. "::1" is taken whole as a host.
    const struct {
        const char* hosts;
        int defaultPort;
        std::vector<Node> nodes;
    } cases[] = {
        {"db.example.com", 3306, {{"db.example.com", 3306}}},
        {"db.example.com", 0, {{"db.example.com", 0}}}, // the library's default port
        {"db.example.com:3307", 3306, {{"db.example.com", 3307}}},
        {"a:3307,b,c:3309", 3306, {{"a", 3307}, {"b", 3306}, {"c", 3309}}},
        {" a : 3307 ,\tb ", 3306, {{"a", 3307}, {"b", 3306}}},
        {"a,,b,", 3306, {{"a", 3306}, {"b", 3306}}},
        {"", 3306, {}},
        {" , ,", 3306, {}},
        {"a:abc,b", 3306, {{"b", 3306}}},
        {"a:0", 3306, {}},
        {"a:65535", 3306, {{"a", 65535}}},
        {"a:65536", 3306, {}},
        {"a:-1", 3306, {}},
        {"a:", 3306, {}},
        {":3307", 3306, {}}, // no host would mean the local socket
        {"::1", 3306, {{"::1", 3306}}},
        {"数据库.example.com:3307", 3306, {{"数据库.example.com", 3307}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hosts);
        EXPECT_EQ(db::parseNodes(QString::fromUtf8(c.hosts), c.defaultPort), c.nodes);
    }
}

TEST(NodeListTest, TheProcessStaysOnItsNodeUntilItFails) {
    // The third argument is the index to start on.
    NodeList nodes(QStringLiteral("a,b,c"), 3306, 1);
    ASSERT_EQ(nodes.size(), 3);
    EXPECT_EQ(nodes.current(), 1);
    EXPECT_FALSE(nodes.moved());
    // A loss noticed on a node already left (a second connection on it)
    // moves nothing.
    EXPECT_EQ(nodes.leave(0), 1);
    EXPECT_FALSE(nodes.moved());
    EXPECT_EQ(nodes.leave(1), 2);
    EXPECT_TRUE(nodes.moved());
    EXPECT_EQ(nodes.leave(1), 2);
    EXPECT_EQ(nodes.leave(2), 0); // round robin
    EXPECT_EQ(nodes.leave(0), 1);
    EXPECT_EQ(nodes.node(nodes.current()), (Node{"b", 3306}));
}

TEST(NodeListTest, OneNodeNeverMoves) {
    NodeList nodes(QStringLiteral("db.example.com"), 3306);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes.current(), 0);
    EXPECT_EQ(nodes.leave(0), 0);
    EXPECT_FALSE(nodes.moved());
    EXPECT_EQ(NodeList(QString(), 3306).size(), 0);
}

TEST(NodeListTest, PlayersStartOnEveryNode) {
    QSet<int> starts;
    // Without a start index the list picks its own; 200 lists make it very unlikely that one of
    // three nodes is missed by chance.
    for (int i = 0; i < 200; ++i) {
        const NodeList nodes(QStringLiteral("a,b,c"), 3306);
        ASSERT_GE(nodes.current(), 0);
        ASSERT_LT(nodes.current(), 3);
        starts.insert(nodes.current());
    }
    EXPECT_EQ(starts, QSet<int>({0, 1, 2}));
}

// Of the 8,000 calls the first moves from 0 to 1; the rest name a node already left.
TEST(NodeListTest, ALossSeenByManyConnectionsMovesOnce) {
    NodeList nodes(QStringLiteral("a,b,c,d"), 3306, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&nodes] {
            for (int k = 0; k < 1000; ++k) {
                nodes.leave(0);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(nodes.current(), 1);
}

TEST(NodeListTest, AListKnowsWhatItWasMadeFrom) {
    const NodeList nodes(QStringLiteral("a,b"), 3306);
    EXPECT_TRUE(nodes.madeFrom(QStringLiteral("a,b"), 3306));
    EXPECT_FALSE(nodes.madeFrom(QStringLiteral("a,b"), 3307));
    EXPECT_FALSE(nodes.madeFrom(QStringLiteral("a,c"), 3306));
}

// Two clients whose writes collided retry at different moments.
TEST(WriteRetryTest, PausesSpreadAQuarterAroundTheirSteps) {
    // The step doubles until it stays at 4000 from the fifth attempt on.
    const int steps[] = {250, 500, 1000, 2000, 4000, 4000, 4000};
    for (int attempt = 1; attempt <= 7; ++attempt) {
        SCOPED_TRACE(attempt);
        const int step = steps[attempt - 1];
        QSet<qint64> seen;
        qint64 low = step * 2;
        qint64 high = 0;
        for (int i = 0; i < 200; ++i) {
            const qint64 pause = calls::retryPause(attempt).count();
            low = std::min(low, pause);
            high = std::max(high, pause);
            seen.insert(pause);
        }
        // For a step of 250 the pauses must lie within 187 and 312. The two checks after these ask
        // for real spread: some pause below 225 and some above 275.
        EXPECT_GE(low, step * 3 / 4);
        EXPECT_LE(high, step * 5 / 4);
        EXPECT_LT(low, step * 9 / 10);
        EXPECT_GT(high, step * 11 / 10);
        EXPECT_GT(seen.size(), 20);
    }
}

} // namespace
