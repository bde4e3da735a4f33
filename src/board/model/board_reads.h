#pragma once

#include "core/session.h"
#include "store/call.h"

#include <QString>

namespace tovalin {

// Reads of the operator's tables for the windows that need one alone (a
// board refresh reads them with everything else in one call).

// Reads on one of the session's connections; one the server ended is opened
// again with the session's bootstrap values.
db::ReadLink sessionLink(const Session& session, db::Connection& connection);

// The operator's tables, whole: advertisements, texts and tips, points.
db::Records advertRecords(const db::ReadLink& link);
db::Records textRecords(const db::ReadLink& link);
db::Records pointRecords(const db::ReadLink& link);

} // namespace tovalin
