#pragma once

#include "admin.h"
#include "console.h"

namespace tovalin::admin {

// On a Galera cluster, the nodes (wsrep_incoming_addresses) that cannot be
// reached with the operator's account, or whose clock or time zone differ
// from the node the console is connected to: one record (rule, violation)
// each. Nothing on a single server.
QList<Record> nodeViolations(Admin& admin);

} // namespace tovalin::admin
