#pragma once

#include "core/session.h"
#include "store/call.h"

#include <QString>

namespace tovalin {

// The public reads a board refresh makes beside the page itself, each a
// procedure of the database, so that every caller reads the same way.

// Reads on one of the session's connections; one the server ended is opened
// again with the session's bootstrap values.
db::ReadLink sessionLink(const Session& session, db::Connection& connection);

// Whether the connection still answers a statement.
bool boardAnswers(db::DbConnection* db);

// The account's own entry (role name and server as its account state holds
// them), with the day it holds a recommended place.
db::Records ownEntryRecords(const db::ReadLink& link, const QString& roleName,
                            const QString& server);

// Today's recommended bar, today being the server's day, in server order.
db::Records recommendedRecords(const db::ReadLink& link);

// The operator's tables, whole: advertisements, texts and tips, points.
db::Records advertRecords(const db::ReadLink& link);
db::Records textRecords(const db::ReadLink& link);
db::Records pointRecords(const db::ReadLink& link);

} // namespace tovalin
