#pragma once

#include "store/db.h"

#include <QString>

namespace tovalin {

// The public reads a board refresh makes beside the page itself, each as the
// board asks it, so that every caller sends the same statements.

// Whether the connection still answers a statement.
bool boardAnswers(db::DbConnection* db);

// The account's own entry (role name and server as its account state holds
// them), ordered by `order`; with today's place day when withDay is set.
db::Records ownEntryRecords(db::DbConnection* db, const QString& roleName, const QString& server,
                            const QString& order, bool withDay = false);

// Today's recommended bar, in server order.
db::Records recommendedRecords(db::DbConnection* db, const QString& today);

// The operator's tables, whole: advertisements, texts and tips, points.
db::Records advertRecords(db::DbConnection* db);
db::Records textRecords(db::DbConnection* db);
db::Records pointRecords(db::DbConnection* db);

} // namespace tovalin
