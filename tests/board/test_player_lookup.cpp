/*
 * Checks how a server and a role name become a lookup address, and how the address a browser ends
 * on is classified. The server name is turned into a code through a table, code and role name are
 * percent-encoded as UTF-8, and the landing address is compared with the same base address.
 */
#include "base/gbk.h"
#include "board/model/player_lookup.h"

#include <gtest/gtest.h>

using namespace tovalin;

namespace {
const QString kBase = QStringLiteral("https://lol.example");
}

TEST(PlayerLookup, ServerCodesMatchExactly) {
    EXPECT_EQ(serverCodeTable().size(), 27);
    // A null code means the server is unknown. Matching is exact, so a trailing space or an added
    // digit is enough to miss.
    const struct {
        const char* server;
        const char* code;
    } cases[] = {
        {"艾欧尼亚", "电信一"},    {"皮城警备", "电信十九"},
        {"比尔吉沃特", "网通一"},  {"巨龙之巢", "网通七"},
        {"教育专区", "教育一"},    {"教育专区 ", nullptr},
        {"请选择服务器", nullptr}, {"", nullptr},
        {"艾欧尼亚2", nullptr},
    };
    for (const auto& c : cases) {
        const auto code = serverCodeFor(QString::fromUtf8(c.server));
        if (c.code) {
            ASSERT_TRUE(code.has_value()) << c.server;
            EXPECT_EQ(*code, QString::fromUtf8(c.code));
        } else {
            EXPECT_FALSE(code.has_value()) << c.server;
        }
    }
}

TEST(PlayerLookup, EncodingOfGbkText) {
    // Letters, digits and the space stay as they are, while punctuation is escaped, even the
    // characters - _ . ~ that URLs normally allow. Tab and line breaks are escaped too, but the
    // byte 1 passes unchanged.
    const struct {
        QByteArray gbk;
        const char* encoded;
    } cases[] = {
        {toGbk(QStringLiteral("电信一")), "%E7%94%B5%E4%BF%A1%E4%B8%80"},
        {toGbk(QStringLiteral("中")), "%E4%B8%AD"},
        {"a b.c", "a b%2Ec"},
        {"-_.~%", "%2D%5F%2E%7E%25"},
        {"#&=?/", "%23%26%3D%3F%2F"},
        {"\t\n\r", "%09%0A%0D"},
        {"Az09", "Az09"},
        {QByteArray("\x01", 1), "\x01"},
        // The euro sign is one byte; the letter after it is a character of its own.
        {QByteArray("\x80"
                    "a"),
         "%E2%82%ACa"},
        {QByteArray("\xFF"
                    "a"),
         "%EF%BF%BDa"},
        // A lead byte cut off at the end is a character GBK cannot read, not nothing.
        {QByteArray("a\x81"), "a%EF%BF%BD"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The input is printed as hex because some cases hold bytes that are not readable text.
        EXPECT_EQ(encodeLookupText(c.gbk), QString::fromLatin1(c.encoded))
            << c.gbk.toHex().constData();
    }
}

TEST(PlayerLookup, AddressesAndTheirFragment) {
    // The address carries the table's code for the server, not the name shown to the user.
    EXPECT_EQ(buildPlayerLookupUrl(kBase, QStringLiteral("艾欧尼亚"), QStringLiteral("疾风 剑豪")),
              kBase + "/playerDetail.php?serverName=%E7%94%B5%E4%BF%A1%E4%B8%80"
                      "&playerName=%E7%96%BE%E9%A3%8E %E5%89%91%E8%B1%AA#16759423316");
    // A null role name still gives an address, with playerName left empty.
    EXPECT_EQ(buildPlayerLookupUrl(kBase, QStringLiteral("教育专区"), QString()),
              kBase + "/playerDetail.php?serverName=%E6%95%99%E8%82%B2%E4%B8%80&playerName="
                      "#16759423316");
    // A raw # in the name would start the fragment early, so it has to arrive as %23.
    EXPECT_EQ(buildPlayerLookupUrl(kBase, QStringLiteral("祖安"), QStringLiteral("a#b%")),
              kBase + "/playerDetail.php?serverName=%E7%94%B5%E4%BF%A1%E4%BA%8C&playerName="
                      "a%23b%25#16759423316");
    EXPECT_FALSE(buildPlayerLookupUrl(kBase, QStringLiteral("请选择服务器"), "x").has_value());
}

TEST(PlayerLookup, LandingClassification) {
    const QString error = kBase + "/error.php?msg=%E6%9A%82%E6%97%A0%E6%95%B0%E6%8D%AE%EF%BC%81";
    // The not-found address must match in full and in case: lower-case hex digits or one extra
    // character make it an ordinary page of the site. The base is compared by case as well, so an
    // upper-case host counts as off the site.
    const struct {
        QString address;
        LookupLanding landing;
    } cases[] = {
        {error, LookupLanding::roleNotFound},
        {error.toLower(), LookupLanding::onSite},
        {error + "x", LookupLanding::onSite},
        {kBase + "/playerDetail.php?serverName=x", LookupLanding::onSite},
        {"https://LOL.example/playerDetail.php", LookupLanding::offSite},
        {"chrome-error://chromewebdata/", LookupLanding::offSite},
        {"https://elsewhere.example/", LookupLanding::offSite},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyLookupLanding(kBase, c.address), c.landing) << c.address.toStdString();
    }
}
