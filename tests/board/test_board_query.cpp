#include "board/model/board_query.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

using namespace tovalin;
using tovalin::test::DbTest;

namespace {

class BoardQueryTest : public DbTest {
protected:
    void addEntries(int from, int to) {
        QString sql = "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES ";
        for (int i = from; i < to; ++i) {
            sql += QStringLiteral("%1('艾欧尼亚','黄金%2','上单','%3','角色%3','介绍%3')")
                       .arg(i == from ? "" : ",")
                       .arg(i % 5 + 1)
                       .arg(i);
        }
        ASSERT_TRUE(database->run(sql));
    }
    // The role names of a page, highest position first.
    QStringList names(PageSpan span, qint64 rowCount) {
        auto conn = database->connect();
        auto rs = boardRows(conn.get(), span, rowCount);
        QStringList out;
        for (const QStringList& row : pageRows(rs.get(), span.low, span)) {
            out << row[4];
        }
        return out;
    }
};

QStringList expected(int high, int low) {
    QStringList out;
    for (int i = high; i >= low; --i) {
        out << QStringLiteral("角色%1").arg(i);
    }
    return out;
}

} // namespace

TEST_F(BoardQueryTest, PagesReadOnlyTheirRowsInIdOrder) {
    addEntries(0, 25);
    auto conn = database->connect();
    EXPECT_EQ(boardRowCount(conn.get()), 25);
    // Page 1 is read from the newest end, pages 2 and 3 from the oldest.
    EXPECT_EQ(names(firstPageSpan(25), 25), expected(24, 16));
    EXPECT_EQ(names(pageSpan(25, 2, 3), 25), expected(15, 7));
    EXPECT_EQ(names(pageSpan(25, 3, 3), 25), expected(6, 0));
    auto rs = boardRows(conn.get(), pageSpan(25, 2, 3), 25);
    EXPECT_EQ(db::recordCount(rs.get()), 9);
}

TEST_F(BoardQueryTest, RowsAddedSinceTheRefreshMoveEveryPageDown) {
    addEntries(0, 25);
    addEntries(25, 29);
    EXPECT_EQ(names(pageSpan(29, 1, 3), 29), expected(28, 20));
    EXPECT_EQ(names(pageSpan(29, 2, 3), 29), expected(19, 11));
    EXPECT_EQ(names(pageSpan(29, 3, 3), 29), expected(10, 0));
}

TEST_F(BoardQueryTest, ColumnsOneToSixInTableOrder) {
    addEntries(0, 1);
    auto conn = database->connect();
    auto rs = boardRows(conn.get(), firstPageSpan(1), 1);
    const auto rows = pageRows(rs.get(), 0, firstPageSpan(1));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], (QStringList{"艾欧尼亚", "黄金1", "上单", "0", "角色0", "介绍0"}));
}

TEST_F(BoardQueryTest, EmptyBoardAndFailedQueries) {
    auto conn = database->connect();
    EXPECT_EQ(boardRowCount(conn.get()), 0);
    EXPECT_EQ(boardRows(conn.get(), firstPageSpan(0), 0), nullptr);
    EXPECT_EQ(boardRowCount(nullptr), 0);
    EXPECT_TRUE(pageRows(nullptr, 0, pageSpan(25, 1, 3)).isEmpty());
}

TEST_F(BoardQueryTest, TheKeptCountFollowsEveryWrite) {
    auto conn = database->connect();
    addEntries(0, 30);
    ASSERT_TRUE(database->run("DELETE FROM fuwu WHERE id % 3 = 0"));
    addEntries(30, 32);
    ASSERT_TRUE(database->run("UPDATE fuwu SET geyan='x'"));
    EXPECT_EQ(boardRowCount(conn.get()), database->rowCount("fuwu"));
    EXPECT_EQ(boardRowCount(conn.get()), 22);
    // A database without the kept count is counted instead.
    ASSERT_TRUE(database->run("DROP TABLE fuwu_count"));
    EXPECT_EQ(boardRowCount(conn.get()), 22);
}

TEST_F(BoardQueryTest, PagesFromEitherEndAgreeAfterDeletions) {
    addEntries(0, 40);
    ASSERT_TRUE(database->run("DELETE FROM fuwu WHERE id IN (3, 17, 38)"));
    auto conn = database->connect();
    const qint64 n = boardRowCount(conn.get());
    ASSERT_EQ(n, 37);
    QStringList all;
    for (int page = 1; page <= pageCountFor(n); ++page) {
        all << names(pageSpan(n, page, pageCountFor(n)), n);
    }
    QStringList expectedAll;
    for (int i = 39; i >= 0; --i) {
        if (i != 2 && i != 16 && i != 37) {
            expectedAll << QStringLiteral("角色%1").arg(i);
        }
    }
    EXPECT_EQ(all, expectedAll);
}
