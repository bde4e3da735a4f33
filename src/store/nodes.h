#pragma once

#include <QString>
#include <mutex>
#include <optional>
#include <vector>

namespace tovalin::db {

struct Node {
    QString host;
    int port = 0;
    bool operator==(const Node&) const = default;
};

// The database nodes a page's host text names: "host" or "host:port",
// separated by commas, blanks around each ignored. A bare host takes
// defaultPort; a text with more than one colon is one bare host (an IPv6
// address). Empty parts and parts whose port is not 1-65535 are left out.
std::vector<Node> parseNodes(const QString& hosts, int defaultPort);

// The nodes one process connects to, and which of them it is on. The process
// starts on one node and stays there; it moves to the next (round robin) only
// when a connect to its node fails or a connection to it is lost. Shared by
// every connection of the process, on any thread.
class NodeList {
public:
    // Starts on the node at start, or without one on a node chosen at
    // random, which spreads the players over the nodes.
    NodeList(const QString& hosts, int defaultPort, std::optional<int> start = std::nullopt);

    // Whether the list was made from this host text and port.
    bool madeFrom(const QString& hosts, int defaultPort) const;
    int size() const { return static_cast<int>(nodes_.size()); }
    const Node& node(int index) const { return nodes_[static_cast<size_t>(index)]; }

    // The node new connections go to.
    int current() const;
    // The process has left the node it started on: a node it moves to may
    // not yet have applied what the process wrote on the one before.
    bool moved() const;
    // The node at index failed (no connect, or a lost connection): when it
    // is still the current one, the next becomes current. Gives the current
    // node after that. A loss noticed late on a node already left moves nothing.
    int leave(int index);

private:
    QString hosts_;
    int defaultPort_;
    std::vector<Node> nodes_;
    mutable std::mutex lock_;
    int current_ = 0;
    bool moved_ = false;
};

class DbConnection;

// Waits until the connection's node has applied every write the cluster
// committed before (Galera applies another node's commits a moment later).
// False when the node cannot tell: gone, or cut off from its cluster. A
// server outside any cluster answers at once.
bool awaitClusterWrites(DbConnection* db);

} // namespace tovalin::db
