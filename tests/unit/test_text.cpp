#include "base/gbk.h"
#include "core/clock.h"
#include "core/coins.h"
#include "core/number.h"
#include "store/sql_script.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace tovalin;

namespace {

struct FixedClock : Clock {
    QDateTime at;
    QDateTime now() const override { return at; }
};

} // namespace

TEST(Gbk, LengthCountsChineseAsTwoBytes) {
    const struct {
        const char* text;
        qsizetype bytes;
    } cases[] = {
        {"", 0}, {"abc", 3}, {"艾欧尼亚", 8}, {"a艾1", 4}, {"ＡＢ", 4}, {"青铜5", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbkLength(QString::fromUtf8(c.text)), c.bytes) << c.text;
    }
}

TEST(Gbk, RoundTripAndUnmappableBecomesQuestionMark) {
    const QString chinese = QString::fromUtf8("欢迎使用");
    EXPECT_EQ(fromGbk(toGbk(chinese)), chinese);
    EXPECT_EQ(toGbk(chinese).toHex(), QByteArray("bbb6d3adcab9d3c3"));
    // An emoji has no GBK form: one '?', not two.
    EXPECT_EQ(toGbk(QString::fromUtf8("a😀b")), QByteArray("a?b"));
    EXPECT_FALSE(fitsGbk(QString::fromUtf8("😀")));
    EXPECT_TRUE(fitsGbk(QString::fromUtf8("排位币")));
}

// Converters are kept between calls, one set per thread: a conversion that
// failed part-way leaves nothing behind for the next, on any thread.
TEST(Gbk, ConversionsAfterAFailureAndOnManyThreadsAreClean) {
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(utf8ToGbk(QByteArray("\xE6\xAC")).isEmpty());
        EXPECT_EQ(utf8ToGbk(QByteArray("欢迎")).toHex(), QByteArray("bbb6d3ad"));
        EXPECT_EQ(fromGbk(QByteArray::fromHex("bbb6d3")), QString::fromUtf8("欢\uFFFD"));
        EXPECT_EQ(fromGbk(QByteArray::fromHex("d3ad")), QString::fromUtf8("迎"));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 300; ++i) {
                const QString text = QString::fromUtf8("排位币%1号").arg(t * 1000 + i);
                if (fromGbk(toGbk(text)) != text || !utf8ToGbk(QByteArray("\xFF")).isEmpty()) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

// Every byte GBK cannot read is one U+FFFD, a lead byte cut off at the end too.
TEST(Gbk, UnreadableBytesBecomeOneReplacementEach) {
    const struct {
        QByteArray gbk;
        const char* text;
    } cases[] = {
        {"ab\x81", "ab\uFFFD"}, {"\x81", "\uFFFD"},           {"\x81 a", "\uFFFD a"},
        {"a\xFF", "a\uFFFD"},   {"\xD6\xD0\xD6", "中\uFFFD"}, {"\x80", "€"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromGbk(c.gbk), QString::fromUtf8(c.text)) << c.gbk.toHex().constData();
    }
}

TEST(Gbk, Utf8ToGbk) {
    EXPECT_EQ(utf8ToGbk(QByteArray("欢迎")), toGbk(QString::fromUtf8("欢迎")));
    EXPECT_EQ(utf8ToGbk(QByteArray("hi 😀!")), QByteArray("hi ?!"));
    EXPECT_TRUE(utf8ToGbk(QByteArray("\xE6\xAC")).isEmpty()); // cut sequence
    EXPECT_TRUE(utf8ToGbk(QByteArray("\xFF\xFE")).isEmpty());
    // Long text is never cut short.
    QByteArray longText;
    for (int i = 0; i < 3000; ++i) {
        longText += "欢";
    }
    EXPECT_EQ(utf8ToGbk(longText).size(), 6000);
}

TEST(Gbk, SearchOnlyMatchesOnCharacterBoundaries) {
    const struct {
        QByteArray text;
        QByteArray needle;
        qsizetype from;
        qsizetype expected;
    } cases[] = {
        {"abc,def", ",", 0, 3},
        {"abc,def,", ",", 4, 7},
        {"abc", ",", 0, -1},
        // A lead byte and its trail are one character, even when the trail is a letter.
        {QByteArray("\xB0"
                    "A"
                    "A"),
         "A", 0, 2},
        {QByteArray("\xB0\xA1,x"), ",", 0, 2},
        // An odd run of lead bytes: the last one pairs with the letter behind it.
        {QByteArray("\xB0\xA1\xB0xx"), "x", 0, 4},
        // A lead byte without a trail (a comma is none) stands alone.
        {QByteArray("\xB0,x,"), ",", 0, 1},
        {QByteArray("\xB0\xA1\xB0,"), ",", 0, 3},
        // 0x80 (the euro sign) and 0xFF are single bytes, never leads.
        {QByteArray("\x80"
                    "x"),
         "x", 0, 1},
        {QByteArray("\xFF"
                    "x"),
         "x", 0, 1},
        {QByteArray("\x80\xD6\xD0\xCE\xC4\" Z"), "\"", 0, 5},
        // A GBK trail byte 0x5C is not a backslash, 0x5D not a bracket.
        {QByteArray("\xD5\x5C"), "\\", 0, -1},
        {QByteArray("\x81\x5D]"), "]", 0, 2},
        {QByteArray("FWQ=\"h\""), "FWQ=\"", 0, 0},
        {"abc", "", 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbkFind(c.text, c.needle, c.from), c.expected) << c.text.toHex().constData();
    }
}

TEST(Gbk, CutsOnlyOnCharacterBoundaries) {
    const struct {
        QByteArray text;
        qsizetype limit;
        QByteArray expected;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {QByteArray("ab\xD6\xD0"), 3, "ab"},
        {QByteArray("ab\xD6\xD0"), 4, QByteArray("ab\xD6\xD0")},
        // The euro sign is one byte, so the character after it starts at byte 1.
        {QByteArray("\x80\xD6\xD0\xCE\xC4"), 4, QByteArray("\x80\xD6\xD0")},
        {QByteArray("\x80\xD6\xD0\xCE\xC4"), 2, QByteArray("\x80")},
        {QByteArray("\xFF\xD6\xD0"), 2, QByteArray("\xFF")},
        // A letter can be a trail byte.
        {QByteArray("a\x81"
                    "b"),
         2, "a"},
        {QByteArray("a\x81,"), 2, QByteArray("a\x81")},
        {"", 3, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbkLeft(c.text, c.limit), c.expected)
            << c.text.toHex().constData() << " " << c.limit;
    }
}

TEST(Gbk, NamesFoldOnlyAsciiLetters) {
    const struct {
        QByteArray a;
        QByteArray b;
        bool same;
    } cases[] = {
        {"Key", "kEY", true},
        {"key", "keys", false},
        {"a[1]", "A[1]", true},
        // 丄 (81 41) and 乤 (81 61) differ only in a trail byte that looks like a letter.
        {QByteArray("\x81\x41"), QByteArray("\x81\x61"), false},
        {QByteArray("\x81\x41x"), QByteArray("\x81\x41X"), true},
        // Latin-1 letters are GBK lead bytes here, not letters.
        {QByteArray("\xC0"), QByteArray("\xE0"), false},
        {toGbk(QString::fromUtf8("配置")), toGbk(QString::fromUtf8("配置")), true},
        {toGbk(QString::fromUtf8("配置")), toGbk(QString::fromUtf8("系统配置")), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbkEqualsIgnoringCase(c.a, c.b), c.same)
            << c.a.toHex().constData() << " " << c.b.toHex().constData();
    }
}

TEST(Number, ConvertsLikeTheOperatorWritesIt) {
    const struct {
        const char* text;
        double value;
        std::int32_t truncated;
    } cases[] = {
        {"3306", 3306, 3306},
        {"3306abc", 3306, 3306},
        {"", 0, 0},
        {"abc", 0, 0},
        {"-1.9", -1.9, -1},
        {"1.5", 1.5, 1},
        {"  42", 42, 42},
        {"+7", 7, 7},
        {"2e3", 2000, 2000},
        {"2e", 2, 2},
        {".5", 0.5, 0},
        {"-", 0, 0},
        {"３３０６", 3306, 3306},
        {"－１．５", -1.5, -1},
        {"99999999999", 99999999999.0, 2147483647},
        {"-99999999999", -99999999999.0, -2147483647 - 1},
        {"1e400", HUGE_VAL, 2147483647},
        {"-1e400", -HUGE_VAL, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_DOUBLE_EQ(textToNumber(text), c.value) << c.text;
        EXPECT_EQ(textToInt32(text), c.truncated) << c.text;
    }
}

// Qt sets the C library's locale from the user's environment; in a locale that
// writes a decimal comma the stored texts must still read with their point.
TEST(Number, ReadsThePointWhateverTheUserLocale) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), dir.filePath(QStringLiteral("de_DE.UTF-8"))});
    ASSERT_TRUE(localedef.waitForFinished(120000));
    ASSERT_EQ(localedef.exitCode(), 0) << localedef.readAllStandardError().constData();

    qputenv("LOCPATH", QFile::encodeName(dir.path()));
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // The comma locale is in force: the C library itself stops at the point.
    EXPECT_DOUBLE_EQ(std::strtod("12.5", nullptr), 12.0);

    EXPECT_DOUBLE_EQ(textToNumber(QStringLiteral("12.5")), 12.5);
    EXPECT_DOUBLE_EQ(textToNumber(QStringLiteral("-1.9e1")), -19.0);
    EXPECT_DOUBLE_EQ(textToNumber(QString::fromUtf8("１．５")), 1.5);
    EXPECT_DOUBLE_EQ(textToNumber(QStringLiteral("12,5")), 12.0);
    EXPECT_EQ(textToInt32(QStringLiteral("1.5")), 1);
    EXPECT_DOUBLE_EQ(coinValue(QStringLiteral("99.75")), 99.75);
    EXPECT_EQ(coinText(coinValue(QStringLiteral("99.75")) + 0.5), QStringLiteral("100.25"));

    std::setlocale(LC_ALL, before.c_str());
    qunsetenv("LOCPATH");
}

TEST(Coins, FormattingAndSufficiency) {
    const struct {
        double amount;
        const char* text;
    } cases[] = {
        {120, "120"},
        {0, "0"},
        {-5, "-5"},
        {0.1 + 0.2, "0.3"},
        {2.5, "2.5"},
        {1e15, "1000000000000000"},
        {123456789012345.0, "123456789012300"},
        {100 - 1e-12, "100"},
        {100 - 1e-10, "99.9999999999"},
        // Beyond 13 digits before the point come zeros, as the database writes them.
        {1.234567890123e20, "123456789012300000000"},
        {-7.1e22, "-71000000000000000000000"},
        {9.87654321e25, "98765432100000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(coinText(c.amount), QString::fromLatin1(c.text)) << c.amount;
    }
    EXPECT_TRUE(coinsEnough(10, 10));
    EXPECT_TRUE(coinsEnough(0.1 + 0.2, 0.3));
    EXPECT_TRUE(coinsEnough(9.99999995, 10));
    EXPECT_FALSE(coinsEnough(9.9999998, 10));
    EXPECT_DOUBLE_EQ(coinValue(QStringLiteral("120")), 120);
    EXPECT_DOUBLE_EQ(coinValue(QStringLiteral("")), 0);
}

TEST(SqlScript, StatementsEndAtALineEndingInTheDelimiter) {
    const struct {
        const char* script;
        QStringList statements;
    } cases[] = {
        {"SELECT 1;\nSELECT 2;\n", {"SELECT 1", "SELECT 2"}},
        {"CREATE TABLE t (\n  id INT\n);\r\n", {"CREATE TABLE t (\n  id INT\n)"}},
        {"DELIMITER $$\nBEGIN\n  SELECT 1;\nEND$$\ndelimiter ;\nSELECT 2;",
         {"BEGIN\n  SELECT 1;\nEND", "SELECT 2"}},
        // The last statement may go without its delimiter; it is trimmed all the same.
        {"SELECT 1;\n  SELECT 2\n\n", {"SELECT 1", "SELECT 2"}},
        {"SELECT 1;\r\nSELECT 2\r\n", {"SELECT 1", "SELECT 2"}},
        {"\n  \n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db::scriptStatements(QString::fromUtf8(c.script)), c.statements) << c.script;
    }
}

TEST(Clock, TodayTextHasNoLeadingZeros) {
    FixedClock clock;
    clock.at = QDateTime(QDate(2016, 5, 3), QTime(23, 59, 59));
    EXPECT_EQ(todayText(clock), QString::fromUtf8("2016年5月3日"));
    clock.at = clock.at.addSecs(1);
    EXPECT_EQ(todayText(clock), QString::fromUtf8("2016年5月4日"));
    clock.at = QDateTime(QDate(2026, 12, 15), QTime(8, 0));
    EXPECT_EQ(todayText(clock), QString::fromUtf8("2026年12月15日"));
}
