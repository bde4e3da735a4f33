#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tovalin {

inline constexpr int kPageSize = 9;

// Positions high down to low (inclusive) of one page; empty when high < low.
struct PageSpan {
    qint64 high = -1;
    qint64 low = 0;
    bool isEmpty() const { return high < low; }
    qint64 size() const { return isEmpty() ? 0 : high - low + 1; }
};

// Where the last page read from the board lies: the ids at its lowest and
// highest positions. New entries get higher ids than every entry before
// them, so positions (counted from the oldest) stay put until a row is
// deleted; the anchor holds while the board's deletion count is the one it
// was read at.
struct BoardAnchor {
    qint64 deletions = -1; // -1: no anchor
    qint64 lowPosition = 0;
    QByteArray lowId;
    qint64 highPosition = -1;
    QByteArray highId;
    bool holdsAt(qint64 deletionCount) const {
        return deletions >= 0 && deletions == deletionCount;
    }
};

// ceil(n / 9), 0 for an empty result.
int pageCountFor(qint64 rowCount);

// The first page of a fresh result: the nine newest positions.
PageSpan firstPageSpan(qint64 rowCount);

// Page t of a result that now has n rows and was started with pageCount
// pages. A page before the last holds nine positions; the last one runs down
// to position 0 (more than nine when rows were added since). Positions the
// result no longer has are left out.
PageSpan pageSpan(qint64 rowCount, int page, int pageCount);

// The position just below the lowest row shown: -1 on the last page.
qint64 rowCursorAfter(qint64 rowCount, int page, int pageCount);

enum class PageMove { First, Previous, Next, Last };

// The page a button leads to and how it changes the previous/next buttons
// (-1 leaves a button as it is, 0 disables, 1 enables).
struct PageTurn {
    int target = 1;
    int previousEnabled = -1;
    int nextEnabled = -1;
};
PageTurn turnPage(PageMove move, int page, int pageCount);

} // namespace tovalin
