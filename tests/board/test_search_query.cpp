#include "base/gbk.h"
#include "board/model/search_query.h"
#include "core/settings_file.h"
#include "support/test_db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tovalin;
using tovalin::test::DbTest;

TEST(ServerListEntries, AllEntriesAfterTheLeadingComma) {
    const struct {
        const char* text;
        int count;
        QStringList entries;
    } cases[] = {
        {",请选择服务器,艾欧尼亚,祖安", 2, {"请选择服务器", "艾欧尼亚", "祖安"}},
        // Empty parts are entries too; the count decides how many are taken.
        {",请选择服务器,,祖安", 2, {"请选择服务器", "", "祖安"}},
        {",请选择服务器,艾欧尼亚,祖安", 1, {"请选择服务器", "艾欧尼亚"}},
        {",", 0, {""}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serverListEntries(QString::fromUtf8(c.text), c.count), c.entries) << c.text;
    }
}

// What a search kept is what the next start reads, filter by filter; a
// later search with fewer filters forgets the others.
TEST(RememberedSearch, ComesBackAsKept) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("config.ini"));
    EXPECT_FALSE(rememberedSearch(file).server);
    const SearchFilters cases[] = {
        {QStringLiteral("艾欧尼亚"), QStringLiteral("钻石2"), QStringLiteral("全部")},
        {std::nullopt, QStringLiteral("青铜"), std::nullopt},
        // Typed texts keep what the file format gives a meaning to.
        {QStringLiteral(" 100%=祖安;x "), std::nullopt, QStringLiteral("[配置]")},
        {std::nullopt, std::nullopt, QStringLiteral("ADC")},
    };
    for (const SearchFilters& kept : cases) {
        ASSERT_TRUE(rememberSearch(file, kept));
        const SearchFilters read = rememberedSearch(file);
        EXPECT_EQ(read.server, kept.server);
        EXPECT_EQ(read.tier, kept.tier);
        EXPECT_EQ(read.position, kept.position);
    }
    // Other settings of the file stay as they were.
    ASSERT_TRUE(
        writeSetting(file, QStringLiteral("配置"), QStringLiteral("协议"), QStringLiteral("同意")));
    ASSERT_TRUE(rememberSearch(file, cases[0]));
    EXPECT_EQ(readSetting(file, QStringLiteral("配置"), QStringLiteral("协议")),
              QStringLiteral("同意"));
}

namespace {

class SearchQueryTest : public DbTest {
protected:
    void add(const QString& server, const QString& tier, const QString& name) {
        auto conn = database->connect();
        ASSERT_TRUE(
            db::insertRecord(conn.get(), "fuwu",
                             "fuwuqi=" + db::quoteValue(conn.get(), server) +
                                 ",fenduan=" + db::quoteValue(conn.get(), tier) +
                                 ",weizhi='中单',weixin=" + db::quoteValue(conn.get(), name)));
        ASSERT_TRUE(database->recountBoard());
    }
    QStringList found(const SearchFilters& filters) {
        auto conn = database->connectPublished();
        auto rs = findSearchResult({conn, {}}, filters);
        EXPECT_NE(rs, nullptr);
        QStringList names;
        for (db::firstRecord(rs.get()); rs && rs->cursor < db::recordCount(rs.get());
             db::nextRecord(rs.get())) {
            QString name;
            db::readField(rs.get(), QStringLiteral("weixin"), name);
            names << name;
        }
        return names;
    }
};

} // namespace

TEST_F(SearchQueryTest, ValuesAreComparedAsWholeLiterals) {
    // A character whose GBK trail byte is a backslash.
    const QString trail = fromGbk(QByteArray("\xdf\x5c"));
    ASSERT_EQ(toGbk(trail), QByteArray("\xdf\x5c"));
    add("祖安", "钻石2", "plain");
    add("O'Neil", "钻石2", "quote");
    add("a\\b", "钻石2", "backslash");
    add(trail, "钻石2", "trail");
    const struct {
        QString server;
        QStringList names;
    } exact[] = {
        {"O'Neil", {"quote"}},
        {"a\\b", {"backslash"}},
        {trail, {"trail"}},
        {"祖安\\", {}},
    };
    for (const auto& c : exact) {
        EXPECT_EQ(found({c.server, std::nullopt, std::nullopt}), c.names) << c.server.toStdString();
    }
    // Text that would widen the condition if it ever left its literal, in each filter.
    const QString attacks[] = {"x' or '1'='1", "x' or fenduan<>'", trail + "' or '1'='1",
                               "x\\' or 1=1 -- "};
    for (const QString& attack : attacks) {
        EXPECT_EQ(found({attack, std::nullopt, std::nullopt}), QStringList{});
        EXPECT_EQ(found({std::nullopt, attack, std::nullopt}), QStringList{});
        EXPECT_EQ(found({std::nullopt, std::nullopt, attack}), QStringList{});
    }
    // Every chosen filter narrows the result.
    EXPECT_EQ(found({"O'Neil", QStringLiteral("钻石2"), QStringLiteral("中单")}),
              QStringList{"quote"});
    EXPECT_EQ(found({"O'Neil", QStringLiteral("钻石1"), std::nullopt}), QStringList{});
}
