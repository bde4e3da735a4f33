/*
 * Pins down what callers of the store layer may rely on: the text of built statements, how a
 * stored result is walked and read, and how values are quoted. The tests up to the fixture need no
 * server; the others share one seeded table and a connection opened anew for each test. A query
 * gives a record set with its own cursor, which reads use and only the moving calls change.
 * Failures come back as false, null or 0, and a failed read leaves the caller's variable as it
 * was. The quoting tests work on bytes, because the session speaks GBK, where a backslash can be
 * the second half of a character.
 */
#include "base/gbk.h"
#include "store/call.h"
#include "store/db.h"
#include "support/test_db.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::db;
using tovalin::test::DbTest;

// An empty condition or order drops its keyword as well. Insert uses the "set" form, so inserts
// and updates take the same kind of assignment text.
TEST(StatementShape, OptionalWhereAndOrderBy) {
    EXPECT_EQ(selectStatement("user", "User_id", "", ""), "select User_id from user");
    EXPECT_EQ(selectStatement("user", "User_id", "", "User_id ASC"),
              "select User_id from user order by User_id ASC");
    EXPECT_EQ(selectStatement("user", "*", "User_id='a'", ""),
              "select * from user where User_id='a'");
    EXPECT_EQ(selectStatement("fuwu", "a,b", "x=1", "b ASC"),
              "select a,b from fuwu where x=1 order by b ASC");
    EXPECT_EQ(insertStatement("user", "User_id='a',User_jifen='5'"),
              "insert into user set User_id='a',User_jifen='5'");
    // With no condition the update reaches every row of the table; narrowing it is up to the
    // caller.
    EXPECT_EQ(updateStatement("user", "User_tishi=''", ""), "update user set User_tishi=''");
    EXPECT_EQ(updateStatement("user", "User_tishi=''", "User_id='a'"),
              "update user set User_tishi='' where User_id='a'");
}

TEST(NoneHandles, EveryOperationFailsQuietly) {
    // A value no read would produce, so that any write to the variable by a failed read shows.
    QString value = QStringLiteral("abc");
    EXPECT_EQ(recordCount(nullptr), 0);
    EXPECT_FALSE(readField(nullptr, QStringLiteral("User_id"), value));
    EXPECT_FALSE(readField(nullptr, 0, value));
    EXPECT_EQ(value, "abc");
    EXPECT_FALSE(nextRecord(nullptr));
    EXPECT_FALSE(seekRecord(nullptr, 0));
    EXPECT_FALSE(firstRecord(nullptr));
    EXPECT_FALSE(lastRecord(nullptr));
    EXPECT_FALSE(execute(nullptr, QStringLiteral("select 1")));
    EXPECT_EQ(storeResult(nullptr), nullptr);
    EXPECT_EQ(findRecords(nullptr, "user", "*", "", ""), nullptr);
    EXPECT_FALSE(insertRecord(nullptr, "user", "User_id='a'"));
    EXPECT_FALSE(updateRecords(nullptr, "user", "User_id='a'", "User_id='b'"));
    // Without a connection the literal is still escaped GBK-aware.
    EXPECT_EQ(quoteValue(nullptr, QStringLiteral("it's")), "'it\\'s'");
}

TEST(Connect, FailuresGiveNone) {
    EXPECT_EQ(connect("127.0.0.1", "nobody", "wrong", "nothing", 1, {2}), nullptr);
}

// Seeds two rows that the tests count on: alice, whose User_tishi is NULL, and bob, whose
// User_tishi is Chinese text. Tests that compare row counts start from these two.
class StoreTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only; without this check
        // the lines below would go on with a database that may not be there.
        if (HasFatalFailure()) {
            return;
        }
        conn = database->connect();
        ASSERT_NE(conn, nullptr);
        ASSERT_TRUE(database->run("INSERT INTO user (User_id, User_jifen, User_tishi) VALUES "
                                  "('alice', '10', NULL), ('bob', '20', '通知')"));
    }
    // As a member it is closed when the fixture is destroyed, which is after TearDown has run.
    Connection conn;
};

// The server itself ignores case in column names, but the lookup in a stored result does not:
// "user_id" is not found where "User_id" is. Indexes count from 0, so with two columns both 2 and
// -1 are out of range.
TEST_F(StoreTest, ReadFieldByNameIsCaseSensitiveAndKeepsTheVariableOnFailure) {
    auto rs = findRecords(conn.get(), "user", "User_id,User_jifen", "", "User_id ASC");
    ASSERT_EQ(recordCount(rs.get()), 2);
    QString value = QStringLiteral("abc");
    EXPECT_FALSE(readField(rs.get(), QStringLiteral("user_id"), value));
    EXPECT_EQ(value, "abc");
    EXPECT_TRUE(readField(rs.get(), QStringLiteral("User_id"), value));
    EXPECT_EQ(value, "alice");
    EXPECT_TRUE(readField(rs.get(), 0, value));
    EXPECT_EQ(value, "alice");
    EXPECT_TRUE(readField(rs.get(), 1, value));
    EXPECT_EQ(value, "10");
    value = QStringLiteral("abc");
    EXPECT_FALSE(readField(rs.get(), 2, value));
    EXPECT_FALSE(readField(rs.get(), -1, value));
    EXPECT_EQ(value, "abc");
}

TEST_F(StoreTest, CursorRules) {
    auto rs = findRecords(conn.get(), "user", "User_id", "", "User_id ASC");
    // The cursor starts on row 0. With two rows the first call moves it to 1 and the second to 2,
    // one past the end, and both return true; only the third is refused. True therefore means that
    // the cursor moved, not that a row is under it.
    EXPECT_TRUE(nextRecord(rs.get()));
    EXPECT_TRUE(nextRecord(rs.get()));
    EXPECT_FALSE(nextRecord(rs.get()));
    // Past the end reads the last row and does not move the cursor.
    QString value;
    EXPECT_TRUE(readField(rs.get(), QStringLiteral("User_id"), value));
    EXPECT_EQ(value, "bob");
    EXPECT_EQ(rs->cursor, 2);

    // Seeking accepts 0 and 1 here. Position 2 is refused although nextRecord can reach it, and a
    // refused seek leaves the cursor where it was.
    EXPECT_FALSE(seekRecord(rs.get(), 2));
    EXPECT_FALSE(seekRecord(rs.get(), -1));
    EXPECT_EQ(rs->cursor, 2);
    EXPECT_TRUE(seekRecord(rs.get(), 0));
    EXPECT_TRUE(readField(rs.get(), 0, value));
    EXPECT_EQ(value, "alice");
    EXPECT_TRUE(lastRecord(rs.get()));
    EXPECT_EQ(rs->cursor, 1);
    EXPECT_TRUE(firstRecord(rs.get()));
    EXPECT_EQ(rs->cursor, 0);
}

// A query that matches nothing gives a set with no rows, not null, so callers can tell it from a
// failed query. firstRecord and lastRecord succeed even on such a set, so their result does not
// prove that there is a row to read.
TEST_F(StoreTest, EmptySetAndNullValues) {
    auto empty = findRecords(conn.get(), "user", "User_id", "User_id='nobody'", "");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(recordCount(empty.get()), 0);
    QString value = QStringLiteral("abc");
    EXPECT_FALSE(readField(empty.get(), QStringLiteral("User_id"), value));
    EXPECT_EQ(value, "abc");
    EXPECT_TRUE(firstRecord(empty.get()));
    EXPECT_TRUE(lastRecord(empty.get()));

    auto rs = findRecords(conn.get(), "user", "User_tishi", "User_id='alice'", "");
    value = QStringLiteral("abc");
    // NULL reads successfully as empty text. A caller who must tell NULL from '' has to look at
    // the optional value in rows() instead.
    EXPECT_TRUE(readField(rs.get(), QStringLiteral("User_tishi"), value));
    EXPECT_EQ(value, "");
}

TEST_F(StoreTest, GbkTextRoundTrips) {
    auto rs = findRecords(conn.get(), "user", "User_tishi", "User_id='bob'", "");
    QByteArray raw;
    // Compared as raw bytes: after decoding, a wrong conversion on the way in could be undone by
    // the same wrong conversion on the way out.
    ASSERT_TRUE(readFieldBytes(rs.get(), QByteArray("User_tishi"), raw));
    EXPECT_EQ(raw, toGbk(QString::fromUtf8("通知")));
}

// Success means that the server accepted the statement, not that a row changed. An unknown column
// or a duplicate key is an error and gives false.
TEST_F(StoreTest, UpdateMatchingNoRowStillSucceeds) {
    EXPECT_TRUE(updateRecords(conn.get(), "user", "User_jifen='1'", "User_id='nobody'"));
    EXPECT_FALSE(updateRecords(conn.get(), "user", "No_such_column='1'", "User_id='alice'"));
    EXPECT_FALSE(insertRecord(conn.get(), "user", "User_id='alice'")); // duplicate key
}

TEST_F(StoreTest, ExecuteWithoutStoringDoesNotBreakTheConnection) {
    // The rows of this select are never fetched. The client library would normally refuse the next
    // statement as out of sync, so the leftover result must be cleared before the following query
    // can return its own two rows.
    EXPECT_TRUE(execute(conn.get(), QStringLiteral("select * from user")));
    auto rs = findRecords(conn.get(), "user", "User_id", "", "");
    EXPECT_EQ(recordCount(rs.get()), 2);
    EXPECT_TRUE(execute(conn.get(), QStringLiteral("update user set User_jifen='3'")));
    // An update produces no result set, so null here goes together with a statement that
    // succeeded.
    EXPECT_EQ(storeResult(conn.get()), nullptr);
}

TEST_F(StoreTest, QuotedValuesNeverChangeWhatAStatementDoes) {
    // Well-formed values come back byte for byte. A lead byte without a valid
    // trail byte is not GBK: the server refuses the value, and the refusal must
    // be the whole effect (no early end of the literal, no extra statement).
    const struct {
        const char* label;
        QByteArray value;
        // Whether the bytes are valid GBK, and so whether the insert must succeed. 0xBF 0x5C is
        // one character, while 0xBF 0x27 is not, because 0x27 lies below the range of trail bytes.
        bool wellFormed;
    } cases[] = {
        {"single quote", QByteArray("a'b"), true},
        {"closing quote and comment", QByteArray("x', User_jifen='999999' -- "), true},
        {"double quote", QByteArray("a\"b"), true},
        {"backslash", QByteArray("a\\"), true},
        {"NUL", QByteArray("a\0b", 3), true},
        {"CR LF", QByteArray("a\r\nb"), true},
        {"Ctrl-Z", QByteArray("a\x1A"), true},
        {"0xBF 0x5C", QByteArray("a\xBF\\"), true},
        {"0xD5 0x5C", QByteArray("a\xD5\\"), true},
        {"0x81 0x5C", QByteArray("a\x81\\"), true},
        {"0xBF 0x5C then quote", QByteArray("\xBF\\' or 1=1 -- "), true},
        {"0xBF 0x27", QByteArray("a\xBF'"), false},
        {"0xBF 0x27 then update", QByteArray("\xBF', User_jifen='999999' -- "), false},
        {"lead byte at the end", QByteArray("a\xBF"), false},
    };
    int inserted = 0;
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a key of its own (inj0, inj1 and so on), so its row can be looked up
        // without using the value under test.
        const QByteArray id = "inj" + QByteArray::number(n++);
        const QByteArray assignments = "User_id=" + quoteValueBytes(conn.get(), id) +
                                       ",User_tishi=" + quoteValueBytes(conn.get(), c.value);
        const bool stored = execute(conn.get(), "insert into user set " + assignments);
        EXPECT_EQ(stored, c.wellFormed) << c.label;
        ASSERT_TRUE(execute(conn.get(), "select User_tishi from user where User_id=" +
                                            quoteValueBytes(conn.get(), id)));
        auto rs = storeResult(conn.get());
        if (!c.wellFormed) {
            EXPECT_EQ(recordCount(rs.get()), 0) << c.label;
            continue;
        }
        ++inserted;
        ASSERT_EQ(recordCount(rs.get()), 1) << c.label;
        const auto& value = rs->rows()[0][0];
        ASSERT_TRUE(value.has_value()) << c.label;
        EXPECT_EQ(value->toHex(), c.value.toHex()) << c.label;
        // The value also works as a condition, matching exactly its own row.
        ASSERT_TRUE(execute(conn.get(), "select User_id from user where User_tishi=" +
                                            quoteValueBytes(conn.get(), c.value)));
        auto match = storeResult(conn.get());
        // A literal that ended early would let "or 1=1" match every row, so more than one match
        // means that the value leaked into the statement.
        EXPECT_EQ(recordCount(match.get()), 1) << c.label;
    }
    // Eleven of the cases are well formed, which with the two seeded rows makes 13. An extra row
    // would mean that a refused value had still stored something.
    EXPECT_EQ(database->rowCount("user"), 2 + inserted);
    auto rs = findRecords(conn.get(), "user", "User_jifen", "", "");
    // The index and the cursor advance together, and the reads go by the cursor. Neither a new row
    // nor a seeded one may hold the amount that the hostile values try to set.
    for (qint64 i = 0; i < recordCount(rs.get()); ++i, nextRecord(rs.get())) {
        QString coins;
        readField(rs.get(), 0, coins);
        EXPECT_NE(coins, "999999");
    }
}

TEST_F(StoreTest, QuoteValueLeavesGbkTrailBackslashAlone) {
    // 0xD5 0x5C is one GBK character; its second byte is not a backslash.
    EXPECT_EQ(quoteValueBytes(conn.get(), QByteArray("\xD5\\")), QByteArray("'\xD5\\'"));
    EXPECT_EQ(quoteValueBytes(conn.get(), QByteArray("it's")), QByteArray("'it\\'s'"));
    EXPECT_EQ(quoteValueBytes(nullptr, QByteArray("\xD5\\")), QByteArray("'\xD5\\'"));
    EXPECT_EQ(quoteValueBytes(conn.get(), QByteArray("\xBF'")), QByteArray("'\\\xBF\\''"));
}

// A statement's values go in as literals escaped for the session's character
// set, whichever it is: a UTF-8 character ending in a byte that GBK would
// take as a lead byte must not hide the backslash before a quote.
TEST_F(StoreTest, StatementValuesAreLiteralsInEitherCharacterSet) {
    const struct {
        const char* charset;
        QByteArray value;
    } cases[] = {
        {"gbk", QByteArray("x', User_jifen='999999' -- ")},
        {"gbk", QByteArray("\xBF\\' OR 1=1 -- ")},
        {"gbk", QByteArray("a\\")},
        {"utf8mb4", QByteArray("中\\' OR 1=1 -- ")},
        {"utf8mb4", QByteArray("x', User_jifen='999999' -- ")},
    };
    for (const auto& c : cases) {
        // The escaping has to follow this switch. 中 ends in 0xAD in UTF-8; escaped as if it were
        // GBK, that byte would pair with the backslash after it and the quote would end the
        // literal.
        ASSERT_TRUE(useCharacterSet(conn.get(), c.charset)) << c.charset;
        // Three marks take the three values; the ? inside quotes and the name in backticks are
        // left alone. Only alice matches, through the last condition, so a value that broke out
        // with OR 1=1 would bring bob's row as well.
        const Prepared echo = runStatement(
            conn.get(), "SELECT ?, '?', `User_id` FROM user WHERE User_tishi = ? OR User_id = ?",
            {c.value, c.value, QByteArray("alice")});
        ASSERT_TRUE(echo.ok) << c.charset << ": " << echo.error.toStdString();
        ASSERT_EQ(recordCount(echo.rows.get()), 1)
            << c.charset << " " << c.value.toHex().constData();
        const auto& row = echo.rows->rows()[0];
        EXPECT_EQ(row[0]->toHex(), c.value.toHex()) << c.charset;
        EXPECT_EQ(*row[1], "?");
        EXPECT_EQ(*row[2], "alice");
    }
    // The character set stays with the connection, and the last case left it on utf8mb4.
    ASSERT_TRUE(useCharacterSet(conn.get(), "gbk"));
    // An absent value goes in as NULL; as an empty literal it would make this answer 0.
    const Prepared null = runStatement(conn.get(), "SELECT ? IS NULL", {std::nullopt});
    ASSERT_TRUE(null.ok);
    EXPECT_EQ(*null.rows->rows()[0][0], "1");
    const Prepared written =
        runStatement(conn.get(), "UPDATE user SET User_tishi = ? WHERE User_id = ?",
                     {QByteArray("it's"), QByteArray("bob")});
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.affectedRows, 1);
    // Fewer or more values than marks: nothing is sent.
    EXPECT_FALSE(runStatement(conn.get(), "DELETE FROM user WHERE User_id = ?", {}).ok);
    // Sent with its surplus value ignored, this would empty the table; the row count below shows
    // that it was not.
    EXPECT_FALSE(runStatement(conn.get(), "DELETE FROM user", {QByteArray("x")}).ok);
    EXPECT_EQ(database->rowCount("user"), 2);
}

TEST_F(StoreTest, ReplacedConnectionsAreClosed) {
    // Each assignment in the loop should close the connection held before, so about one more than
    // this remains at the end. The margin of 3 allows for threads still ending, while twenty
    // leaked connections would far exceed it.
    const int before = database->databaseConnections();
    Connection held;
    for (int i = 0; i < 20; ++i) {
        held = database->connect();
    }
    // Server threads end asynchronously; twenty leaked ones would still show.
    EXPECT_LE(database->databaseConnections(), before + 3);
}
