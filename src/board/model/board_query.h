#pragma once

#include "board/model/paging.h"
#include "store/db.h"

#include <QStringList>

namespace tovalin {

// The whole board is never read at once: the count (kept by the database in
// fuwu_count, counted only where that table is missing), then just the rows of
// the page, in table (id) order. A page is read from whichever end of the
// table is nearer, so the first and last pages cost the same at any size.
qint64 boardRowCount(db::DbConnection* db);
db::Records boardRows(db::DbConnection* db, PageSpan span, qint64 rowCount);

// A page of a result as list rows, highest position first. offset is the
// position of the record set's first row (0 for a whole result). Positions
// the set does not have are skipped.
QList<QStringList> pageRows(db::RecordSet* records, qint64 offset, PageSpan span);

} // namespace tovalin
