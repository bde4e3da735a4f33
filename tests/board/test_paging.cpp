/*
 * Checks the paging arithmetic without a database. Rows have positions from 0 for the oldest to
 * rows - 1 for the newest, and page 1 starts at the newest. The page count is passed in separately
 * from the row count, so the tables also cover boards that grew or shrank after the pages were
 * counted.
 */
#include "board/model/paging.h"

#include <gtest/gtest.h>

using namespace tovalin;

TEST(Paging, PageCountIsCeilOfRowsOverNine) {
    // Both sides of a page boundary are covered: 9 rows fill one page, and a tenth opens a second.
    const std::pair<qint64, int> cases[] = {{0, 0},  {1, 1},  {9, 1},  {10, 2},
                                            {25, 3}, {27, 3}, {28, 4}, {200000, 22223}};
    for (const auto& [rows, pages] : cases) {
        EXPECT_EQ(pageCountFor(rows), pages) << rows;
    }
}

TEST(Paging, SpansOfEveryPage) {
    // For 25 rows, page 2 of 3 starts at 25 - 1 - 9 = 15, ends at 7 and has cursor 6. The low end
    // stops at 0 but the cursor of a page before the last does not: 15 rows on page 2 give 15 - 18
    // - 1 = -4.
    const struct {
        qint64 rows;
        int page;
        int pageCount;
        qint64 high;
        qint64 low;
        qint64 cursor;
    } cases[] = {
        {25, 1, 3, 24, 16, 15},
        {25, 2, 3, 15, 7, 6},
        {25, 3, 3, 6, 0, -1},
        {27, 3, 3, 8, 0, -1},
        {9, 1, 1, 8, 0, -1},
        {5, 1, 1, 4, 0, -1},
        // Four rows added since a refresh of 25: pages move down, the last
        // page runs to position 0 and holds more than nine rows.
        {29, 1, 3, 28, 20, 19},
        {29, 3, 3, 10, 0, -1},
        // The table shrank: positions it no longer has are left out.
        {20, 3, 3, 1, 0, -1},
        {15, 2, 3, 5, 0, -4},
        {8, 2, 3, -2, 0, -11},
    };
    for (const auto& c : cases) {
        const PageSpan span = pageSpan(c.rows, c.page, c.pageCount);
        EXPECT_EQ(span.high, c.high) << c.rows << " rows, page " << c.page;
        EXPECT_EQ(span.low, c.low) << c.rows << " rows, page " << c.page;
        EXPECT_EQ(rowCursorAfter(c.rows, c.page, c.pageCount), c.cursor)
            << c.rows << " rows, page " << c.page;
    }
    // A span is empty when high lies below low, here -2 and 0.
    EXPECT_TRUE(pageSpan(8, 2, 3).isEmpty());
    // Both ends count: positions 10 to 0 are 11 rows.
    EXPECT_EQ(pageSpan(29, 3, 3).size(), 11);
}

TEST(Paging, FirstPageOfAFreshResult) {
    const struct {
        qint64 rows;
        qint64 high;
        qint64 low;
    } cases[] = {{0, -1, 0}, {9, 8, 0}, {10, 9, 1}, {25, 24, 16}};
    for (const auto& c : cases) {
        const PageSpan span = firstPageSpan(c.rows);
        EXPECT_EQ(span.high, c.high) << c.rows;
        EXPECT_EQ(span.low, c.low) << c.rows;
    }
    EXPECT_TRUE(firstPageSpan(0).isEmpty());
}

TEST(Paging, ButtonsMoveAndChangeStates) {
    // Moves stop at the ends: Previous on page 1 stays there, as does Next on the last page. The
    // button states are compared as numbers because -1 occurs beside 0 and 1.
    const struct {
        PageMove move;
        int page;
        int pageCount;
        int target;
        int previous;
        int next;
    } cases[] = {
        {PageMove::First, 3, 3, 1, 0, 1},     {PageMove::First, 1, 1, 1, 0, 1},
        {PageMove::Previous, 3, 3, 2, -1, 1}, {PageMove::Previous, 2, 3, 1, 0, 1},
        {PageMove::Previous, 1, 3, 1, 0, 1},  {PageMove::Next, 1, 3, 2, 1, -1},
        {PageMove::Next, 2, 3, 3, 1, 0},      {PageMove::Next, 3, 3, 3, 1, 0},
        {PageMove::Next, 1, 1, 1, -1, 0},     {PageMove::Last, 1, 3, 3, 1, 0},
        {PageMove::Last, 1, 1, 1, -1, 0},
    };
    for (const auto& c : cases) {
        const PageTurn turn = turnPage(c.move, c.page, c.pageCount);
        EXPECT_EQ(turn.target, c.target) << int(c.move) << " from " << c.page;
        EXPECT_EQ(turn.previousEnabled, c.previous) << int(c.move) << " from " << c.page;
        EXPECT_EQ(turn.nextEnabled, c.next) << int(c.move) << " from " << c.page;
    }
}
