/*
 * Turns row counts and page numbers into row positions, counted from the oldest row at 0, so page
 * 1 holds the highest ones. 20 rows make 3 pages: 19 to 11, 10 to 2, and 1 to 0. No state is kept
 * here; callers pass in the page and the page count.
 */
#include "paging.h"

#include <algorithm>

namespace tovalin {

int pageCountFor(qint64 rowCount) {
    return static_cast<int>((rowCount + kPageSize - 1) / kPageSize);
}

PageSpan firstPageSpan(qint64 rowCount) {
    const qint64 n = std::min<qint64>(rowCount, kPageSize);
    return {rowCount - 1, rowCount - n};
}

PageSpan pageSpan(qint64 rowCount, int page, int pageCount) {
    PageSpan span;
    span.high = rowCount - 1 - qint64(kPageSize) * (page - 1);
    span.low = page < pageCount ? rowCount - qint64(kPageSize) * page : 0;
    span.high = std::min(span.high, rowCount - 1);
    // After deletions a page can lie below the table: with 5 rows, page 2 of 3 gives high -5 and
    // low -13, raised to 0, so the span is empty.
    span.low = std::max<qint64>(span.low, 0);
    return span;
}

qint64 rowCursorAfter(qint64 rowCount, int page, int pageCount) {
    // With 20 rows, page 1 of 3 gives 10, the highest position of page 2.
    return page < pageCount ? rowCount - 1 - qint64(kPageSize) * page : -1;
}

PageTurn turnPage(PageMove move, int page, int pageCount) {
    PageTurn turn;
    switch (move) {
    case PageMove::First:
        turn.target = 1;
        turn.previousEnabled = 0;
        turn.nextEnabled = 1;
        break;
    case PageMove::Previous:
        turn.nextEnabled = 1;
        turn.target = page == 1 ? 1 : page - 1;
        if (turn.target == 1) {
            turn.previousEnabled = 0;
        }
        break;
    case PageMove::Next:
        if (pageCount != 1) {
            turn.previousEnabled = 1;
        }
        turn.target = page == pageCount ? pageCount : page + 1;
        if (turn.target == pageCount) {
            turn.nextEnabled = 0;
        }
        break;
    case PageMove::Last:
        if (pageCount != 1) {
            turn.previousEnabled = 1;
        }
        turn.target = pageCount;
        turn.nextEnabled = 0;
        break;
    }
    return turn;
}

} // namespace tovalin
