#include "board/model/publish_rules.h"

#include <gtest/gtest.h>

using namespace tovalin;

TEST(AdWords, OnlyTextsFollowedByACommaAreTried) {
    const struct {
        const char* words;
        const char* intro;
        const char* flag;
    } cases[] = {
        {"代练,加群,", "本人不加群", "1"},
        {"代练,加群", "本人不加群", "0"}, // after the last comma: not a word
        {"代练,加群", "接代练", "1"},
        {"代练", "接代练", ""}, // no comma, nothing tried
        {"", "接代练", ""},
        {"微信,qq,", "加我QQ", "0"}, // case counts
        {"微信,qq,", "加我qq", "1"},
        {",代练,", "随便写写", "1"}, // an empty word matches any introduction
        {"代练,,", "随便写写", "1"},
        {",,", "", "0"},      // but not an empty one
        {"形,", "中文", "0"}, // 形 is the bytes between 中 and 文, not a character there
        {"文,", "中文", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adWordFlag(QString::fromUtf8(c.words), QString::fromUtf8(c.intro)),
                  QString::fromUtf8(c.flag))
            << c.words << " / " << c.intro;
    }
}

TEST(EntryChecks, MissingFieldsAreNamedInTheFormsOrder) {
    const char* messages[] = {"请选择要发布服务器", "请选择要发布的分段", "请选择要发布的擅长位置",
                              "请输入角色名字",     "请输入联系QQ",       "请输入介绍"};
    for (int field = 1; field <= 6; ++field) {
        EXPECT_EQ(entryFieldMessage(field), QString::fromUtf8(messages[field - 1])) << field;
    }
    EXPECT_EQ(entryFieldMessage(0), QString());
    EXPECT_EQ(entryFieldMessage(7), QString());
}

TEST(EntryChecks, PriceMessagesKeepThePriceAsWritten) {
    EXPECT_EQ(publishPriceMessage(QStringLiteral("50")),
              QStringLiteral("对不起，发布信息需要50排位币，您的排位币不够！"));
    EXPECT_EQ(modifyPriceMessage(QStringLiteral("07.50")),
              QStringLiteral("对不起，修改信息需要07.50排位币，您的排位币不够！"));
}
