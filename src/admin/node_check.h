#pragma once

#include "admin.h"
#include "console.h"

namespace tovalin::admin {

// On a Galera cluster, the nodes (wsrep_incoming_addresses) that cannot be
// reached with the operator's account, or whose clock or time zone differ
// from the node the console is connected to: one record (rule, violation)
// each. Nothing on a single server.
QList<Record> nodeViolations(Admin& admin);

// Where the statement watch (the event tv_statement_watch) does not run: the
// server or a node with event_scheduler off, or whose copy of the event is
// disabled. One record (rule, violation) each.
QList<Record> watchViolations(Admin& admin);

// Turns the board's statement watch on in every node of a Galera cluster: a
// node that receives an event from another keeps it disabled, and each node
// must watch its own connections. Nothing on a single server.
void enableWatchOnEveryNode(Admin& admin, db::DbConnection* via, const QString& database);

} // namespace tovalin::admin
