#pragma once

#include "board/model/paging.h"
#include "store/call.h"

#include <QStringList>

namespace tovalin {

// The whole board is never read at once: the count (kept by the database),
// then just the rows of the page, in table (id) order. A page is read from
// whichever end of the table is nearer, so the first and last pages cost the
// same at any size.
qint64 boardRowCount(const db::ReadLink& link);
db::Records boardRows(const db::ReadLink& link, PageSpan span, qint64 rowCount);

// The row count with the number of rows ever deleted (-1 when the count could
// not be read).
struct BoardCount {
    qint64 rows = 0;
    qint64 deletions = -1;
};
BoardCount boardCount(const db::ReadLink& link);

// A page read from the nearest known place: either end of the table or,
// while the anchor holds, the page read before, so a click next to the last
// page costs the same in the middle of any board as at its ends. The anchor
// moves to the page read.
db::Records boardRows(const db::ReadLink& link, PageSpan span, BoardCount count,
                      BoardAnchor& anchor);

// Page `page` of the whole board as a click reads it: the count, then the
// page's rows from the nearest known place (two calls). count.deletions is
// -1 when the board could not be read.
struct BoardPage {
    BoardCount count;
    PageSpan span;
    db::Records rows;
};
BoardPage readBoardPage(const db::ReadLink& link, int page, int pageCount, BoardAnchor& anchor);

// A page of a result as list rows, highest position first. offset is the
// position of the record set's first row (0 for a whole result). Positions
// the set does not have are skipped.
QList<QStringList> pageRows(db::RecordSet* records, qint64 offset, PageSpan span);

} // namespace tovalin
