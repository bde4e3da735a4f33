/*
 * Turns a host text into a list of database nodes, keeps track of which one the process is on, and
 * makes a connection catch up with its cluster. The list itself is fixed at construction; current_
 * and moved_ change later, so they are read and written under the lock. A caller takes current(),
 * connects to that node, and reports a failure with leave() and the same index.
 */
#include "nodes.h"

#include "store/db.h"
#include "store/mariadb.h"

#include <QRandomGenerator>
#include <QStringList>
#include <mysqld_error.h>

namespace tovalin::db {

std::vector<Node> parseNodes(const QString& hosts, int defaultPort) {
    std::vector<Node> nodes;
    for (const QString& part : hosts.split(QLatin1Char(','))) {
        const QString item = part.trimmed();
        if (item.isEmpty()) {
            continue;
        }
        // "db1" has no colon and "::1" has two, so both are taken whole with the default port;
        // "db1:3307" goes on to be split.
        if (item.count(QLatin1Char(':')) != 1) {
            nodes.push_back({item, defaultPort});
            continue;
        }
        const qsizetype colon = item.indexOf(QLatin1Char(':'));
        const QString host = item.left(colon).trimmed();
        bool ok = false;
        const int port = item.mid(colon + 1).trimmed().toInt(&ok);
        // "db1:" and "db1:70000" are dropped here, not given the default port.
        if (!host.isEmpty() && ok && port >= 1 && port <= 65535) {
            nodes.push_back({host, port});
        }
    }
    return nodes;
}

NodeList::NodeList(const QString& hosts, int defaultPort, std::optional<int> start)
    : hosts_(hosts), defaultPort_(defaultPort), nodes_(parseNodes(hosts, defaultPort)) {
    if (size() > 1) {
        // A start past the end wraps, so 5 on three nodes gives 2; it must not be negative. Lists
        // of one or none stay at 0.
        current_ = start ? *start % size() : QRandomGenerator::global()->bounded(size());
    }
}

bool NodeList::madeFrom(const QString& hosts, int defaultPort) const {
    // Compares the raw text, so "a,b" and "a, b" count as different though they name the same
    // nodes.
    return hosts == hosts_ && defaultPort == defaultPort_;
}

int NodeList::current() const {
    std::lock_guard<std::mutex> guard(lock_);
    return current_;
}

bool NodeList::moved() const {
    std::lock_guard<std::mutex> guard(lock_);
    return moved_;
}

int NodeList::leave(int index) {
    std::lock_guard<std::mutex> guard(lock_);
    // With three nodes and 2 current, the first leave(2) moves to 0. A second thread reporting 2
    // afterwards no longer matches and just learns that 0 is current. A single node is never left.
    if (index == current_ && size() > 1) {
        current_ = (current_ + 1) % size();
        moved_ = true;
    }
    return current_;
}

bool awaitClusterWrites(DbConnection* db) {
    // One read waits, once: the setting lasts for this statement only, so
    // the calls after it pay nothing.
    if (execute(db, QByteArray("SET STATEMENT wsrep_sync_wait=1 FOR SELECT 1"))) {
        // The row itself is of no interest, but the result must be taken off the connection before
        // its next statement.
        storeResult(db);
        return true;
    }
    // A server that knows neither the statement nor the setting has no
    // cluster to wait for.
    const unsigned int error = mariaDb().error_number(db->handle());
    return error == ER_PARSE_ERROR || error == ER_UNKNOWN_SYSTEM_VARIABLE;
}

} // namespace tovalin::db
