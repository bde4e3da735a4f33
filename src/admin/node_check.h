#pragma once

#include "admin.h"
#include "console.h"

namespace tovalin::admin {

// On a Galera cluster, the nodes (wsrep_incoming_addresses) that cannot be
// reached with the operator's account, or whose clock or time zone differ
// from the node the console is connected to; on the server or any node, a
// statement watch (the event tv_statement_watch) that does not run: the
// event scheduler is off, or that copy of the event is disabled. One record
// (rule, violation) each.
QList<Record> nodeViolations(Admin& admin);

// Turns the board's statement watch on in every node of a Galera cluster: a
// node that receives an event from another keeps it disabled, and each node
// must watch its own connections. Nothing on a single server.
void enableWatchOnEveryNode(Admin& admin, db::DbConnection* via, const QString& database);

} // namespace tovalin::admin
