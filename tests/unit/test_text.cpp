#include "core/clock.h"
#include "core/coins.h"
#include "core/gbk.h"
#include "core/number.h"

#include <gtest/gtest.h>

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
        // One high byte swallows the comma behind it.
        {QByteArray("\xB0,x,"), ",", 0, 3},
        // Two high bytes form one character; the comma is then seen.
        {QByteArray("\xB0\xA1,x"), ",", 0, 2},
        // Three high bytes (an odd run): the third pairs with the comma.
        {QByteArray("\xB0\xA1\xB0,"), ",", 0, -1},
        // A GBK trail byte 0x5C is not a backslash.
        {QByteArray("\xD5\x5C"), "\\", 0, -1},
        {QByteArray("FWQ=\"h\""), "FWQ=\"", 0, 0},
        {"abc", "", 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbkFind(c.text, c.needle, c.from), c.expected) << c.text.toHex().constData();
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
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_DOUBLE_EQ(textToNumber(text), c.value) << c.text;
        EXPECT_EQ(textToInt32(text), c.truncated) << c.text;
    }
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

TEST(Clock, TodayTextHasNoLeadingZeros) {
    FixedClock clock;
    clock.at = QDateTime(QDate(2016, 5, 3), QTime(23, 59, 59));
    EXPECT_EQ(todayText(clock), QString::fromUtf8("2016年5月3日"));
    clock.at = clock.at.addSecs(1);
    EXPECT_EQ(todayText(clock), QString::fromUtf8("2016年5月4日"));
    clock.at = QDateTime(QDate(2026, 12, 15), QTime(8, 0));
    EXPECT_EQ(todayText(clock), QString::fromUtf8("2026年12月15日"));
}
