#pragma once

#include "board/model/paging.h"
#include "store/db.h"

#include <QStringList>

namespace tovalin {

// The whole board is never read at once: the count, then just the rows of
// the page, in table (id) order.
qint64 boardRowCount(db::DbConnection* db);
db::Records boardRows(db::DbConnection* db, PageSpan span);

// A page of a result as list rows, highest position first. offset is the
// position of the record set's first row (0 for a whole result). Positions
// the set does not have are skipped.
QList<QStringList> pageRows(db::RecordSet* records, qint64 offset, PageSpan span);

} // namespace tovalin
