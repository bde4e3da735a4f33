#include "board/model/board_query.h"
#include "store/call.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

using namespace tovalin;
using tovalin::test::DbTest;

namespace {

class BoardQueryTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (!HasFatalFailure()) {
            conn = database->connectPublished();
        }
    }
    // The board reads as every client does, with the published account; a
    // connection the server ends is opened again.
    db::ReadLink reads() {
        return {conn, [this] { return database->connectPublished(); }};
    }
    // Rows added as publishing adds them: counted, and no deletion.
    void addEntries(int from, int to) {
        QString sql = "INSERT INTO fuwu (fuwuqi, fenduan, weizhi, qq, weixin, geyan) VALUES ";
        for (int i = from; i < to; ++i) {
            sql += QStringLiteral("%1('艾欧尼亚','黄金%2','上单','%3','角色%3','介绍%3')")
                       .arg(i == from ? "" : ",")
                       .arg(i % 5 + 1)
                       .arg(i);
        }
        sql += QStringLiteral(";\nINSERT INTO fuwu_count (slot, n) VALUES (0, %1) "
                              "ON DUPLICATE KEY UPDATE n = n + %1")
                   .arg(to - from);
        ASSERT_TRUE(database->run(sql));
    }
    // Rows deleted by hand, and the count put right.
    void deleteByHand(const QString& sql) {
        ASSERT_TRUE(database->run(sql));
        ASSERT_TRUE(database->recountBoard());
    }
    // The role names of a page, highest position first.
    QStringList names(PageSpan span, qint64 rowCount) {
        auto rs = boardRows(reads(), span, rowCount);
        QStringList out;
        for (const QStringList& row : pageRows(rs.get(), span.low, span)) {
            out << row[4];
        }
        return out;
    }
    static QString connectionId(db::DbConnection* c) {
        db::execute(c, QByteArray("SELECT CONNECTION_ID()"));
        auto rs = db::storeResult(c);
        return db::fieldText(rs.get(), QStringLiteral("CONNECTION_ID()"));
    }

    db::Connection conn;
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
    EXPECT_EQ(boardRowCount(reads()), 25);
    // Page 1 is read from the newest end, pages 2 and 3 from the oldest.
    EXPECT_EQ(names(firstPageSpan(25), 25), expected(24, 16));
    EXPECT_EQ(names(pageSpan(25, 2, 3), 25), expected(15, 7));
    EXPECT_EQ(names(pageSpan(25, 3, 3), 25), expected(6, 0));
    auto rs = boardRows(reads(), pageSpan(25, 2, 3), 25);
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
    auto rs = boardRows(reads(), firstPageSpan(1), 1);
    const auto rows = pageRows(rs.get(), 0, firstPageSpan(1));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], (QStringList{"艾欧尼亚", "黄金1", "上单", "0", "角色0", "介绍0"}));
}

TEST_F(BoardQueryTest, EmptyBoardAndFailedQueries) {
    EXPECT_EQ(boardRowCount(reads()), 0);
    EXPECT_EQ(boardRows(reads(), firstPageSpan(0), 0), nullptr);
    db::Connection none;
    EXPECT_EQ(boardRowCount({none, {}}), 0);
    EXPECT_EQ(boardCount({none, {}}).deletions, -1);
    EXPECT_EQ(boardRows({none, {}}, firstPageSpan(3), 3), nullptr);
    EXPECT_TRUE(pageRows(nullptr, 0, pageSpan(25, 1, 3)).isEmpty());
}

TEST_F(BoardQueryTest, TheKeptCountFollowsEveryWrite) {
    addEntries(0, 30);
    deleteByHand("DELETE FROM fuwu WHERE id % 3 = 0");
    addEntries(30, 32);
    ASSERT_TRUE(database->run("UPDATE fuwu SET geyan='x'"));
    EXPECT_EQ(boardRowCount(reads()), database->rowCount("fuwu"));
    EXPECT_EQ(boardRowCount(reads()), 22);
}

TEST_F(BoardQueryTest, PagesFromEitherEndAgreeAfterDeletions) {
    addEntries(0, 40);
    deleteByHand("DELETE FROM fuwu WHERE id IN (3, 17, 38)");
    const qint64 n = boardRowCount(reads());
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

namespace {

// One click of a paging table case: the writes made before it, then the move.
struct Click {
    PageMove move;
    const char* writesBefore = "";
};

// Every page of the board as a full read shows it: all rows in id order,
// page t by the positions of the paging rules.
QStringList pageByFullRead(const test::TestDatabase& database, PageSpan span) {
    auto conn = database.connect();
    db::execute(conn.get(), QStringLiteral("select * from fuwu order by id"));
    auto all = db::storeResult(conn.get());
    QStringList out;
    for (const QStringList& row : pageRows(all.get(), 0, span)) {
        out << row[4];
    }
    return out;
}

} // namespace

TEST_F(BoardQueryTest, PagesReadFromTheLastPageShowTheRowsOfAFullRead) {
    const struct {
        const char* name;
        int entries;
        QList<Click> clicks;
    } cases[] = {
        {"down through the middle and back",
         100,
         {{PageMove::Next},
          {PageMove::Next},
          {PageMove::Next},
          {PageMove::Next},
          {PageMove::Next},
          {PageMove::Previous},
          {PageMove::Previous},
          {PageMove::Last},
          {PageMove::Previous},
          {PageMove::Previous},
          {PageMove::First},
          {PageMove::Next}}},
        {"rows added between clicks",
         100,
         {{PageMove::Next},
          {PageMove::Next},
          {PageMove::Next, "add 4"},
          {PageMove::Previous},
          {PageMove::Previous, "add 20"},
          {PageMove::Next},
          {PageMove::Last, "add 1"},
          {PageMove::Previous},
          {PageMove::Previous, "add 9"}}},
        {"rows deleted below, on and above the page shown",
         100,
         {{PageMove::Next},
          {PageMove::Next},
          {PageMove::Next, "DELETE FROM fuwu WHERE id = 5"},
          {PageMove::Next},
          {PageMove::Previous, "DELETE FROM fuwu ORDER BY id DESC LIMIT 1"},
          {PageMove::Next},
          {PageMove::Next, "DELETE FROM fuwu WHERE id BETWEEN 60 AND 66"},
          {PageMove::Previous},
          {PageMove::Previous}}},
        {"a row deleted and one added keep the count",
         50,
         {{PageMove::Next},
          {PageMove::Next, "DELETE FROM fuwu WHERE id = 2"},
          {PageMove::Next, "add 1"},
          {PageMove::Previous}}},
        {"the board shrinks under the page shown",
         60,
         {{PageMove::Last},
          {PageMove::Previous},
          {PageMove::Previous, "DELETE FROM fuwu WHERE id > 20"},
          {PageMove::Previous},
          {PageMove::Next},
          {PageMove::Last}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deleteByHand("DELETE FROM fuwu");
        addEntries(0, c.entries);
        int added = c.entries;
        const int pageCount = pageCountFor(c.entries);
        int page = 1;
        BoardAnchor anchor;
        for (int i = 0; i < c.clicks.size(); ++i) {
            SCOPED_TRACE(i);
            const QString writes = QString::fromLatin1(c.clicks[i].writesBefore);
            if (writes.startsWith(QLatin1String("add "))) {
                const int more = writes.mid(4).toInt();
                addEntries(added, added + more);
                added += more;
            } else if (!writes.isEmpty()) {
                deleteByHand(writes);
            }
            page = turnPage(c.clicks[i].move, page, pageCount).target;
            const BoardCount count = boardCount(reads());
            ASSERT_EQ(count.rows, database->rowCount("fuwu"));
            const PageSpan span = pageSpan(count.rows, page, pageCount);
            auto rs = boardRows(reads(), span, count, anchor);
            QStringList shown;
            for (const QStringList& row : pageRows(rs.get(), span.low, span)) {
                shown << row[4];
            }
            EXPECT_EQ(shown, pageByFullRead(*database, span));
            // A page read leaves an anchor for the next click.
            EXPECT_EQ(anchor.holdsAt(count.deletions), !span.isEmpty());
        }
    }
}

// Anchors hold while rows are only added; a recount after a deletion by hand
// moves the deletion count, so every client reads from an end again.
TEST_F(BoardQueryTest, ARecountAfterADeletionByHandMovesTheDeletionCount) {
    addEntries(0, 10);
    EXPECT_EQ(boardCount(reads()).deletions, 0);
    deleteByHand("DELETE FROM fuwu WHERE id <= 3");
    EXPECT_EQ(boardCount(reads()).rows, 7);
    const qint64 deletions = boardCount(reads()).deletions;
    EXPECT_GT(deletions, 0);
    addEntries(10, 12);
    EXPECT_EQ(boardCount(reads()).rows, 9);
    EXPECT_EQ(boardCount(reads()).deletions, deletions);
}

// The database hands out at most 100 rows a call: a last page that grew past
// that since the board was counted is read in parts, each going on from the
// last row read, from either end and from an anchor.
TEST_F(BoardQueryTest, ALastPageLongerThanOneReadComesWhole) {
    addEntries(0, 20);
    BoardAnchor anchor;
    const BoardCount before = boardCount(reads());
    const PageSpan first = pageSpan(before.rows, 2, 3);
    ASSERT_EQ(db::recordCount(boardRows(reads(), first, before, anchor).get()), 9);
    addEntries(20, 270);
    deleteByHand("DELETE FROM fuwu WHERE id IN (2, 150, 201)");
    const qint64 n = boardRowCount(reads());
    ASSERT_EQ(n, 267);
    for (int page : {1, 2, 3}) {
        SCOPED_TRACE(page);
        const PageSpan span = pageSpan(n, page, 3);
        EXPECT_EQ(names(span, n), pageByFullRead(*database, span));
    }
    const PageSpan last = pageSpan(n, 3, 3);
    ASSERT_EQ(last.size(), 249);
    anchor = {};
    const BoardCount count = boardCount(reads());
    auto rs = boardRows(reads(), last, count, anchor);
    EXPECT_EQ(db::recordCount(rs.get()), 249);
    EXPECT_EQ(db::fieldText(rs.get(), QStringLiteral("weixin")), QStringLiteral("角色0"));
}

// The server may end a client's connection (KILL, a restart): the read is
// made once more on a new connection, which the board then keeps.
TEST_F(BoardQueryTest, AReadOutlivesItsConnectionOnce) {
    addEntries(0, 12);
    auto admin = database->connect();
    const auto killClient = [&] {
        ASSERT_TRUE(
            db::execute(admin.get(), QStringLiteral("KILL %1").arg(connectionId(conn.get()))));
    };
    const QString before = connectionId(conn.get());
    killClient();
    EXPECT_EQ(boardCount(reads()).rows, 12);
    EXPECT_NE(connectionId(conn.get()), before);
    killClient();
    EXPECT_EQ(names(firstPageSpan(12), 12), pageByFullRead(*database, firstPageSpan(12)));

    // Without a new connection, or when that fails too, the read fails.
    killClient();
    EXPECT_EQ(boardCount({conn, {}}).deletions, -1);
    EXPECT_EQ(boardCount({conn, [] { return db::Connection(); }}).deletions, -1);
}
