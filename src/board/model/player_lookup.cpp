/*
 * Builds the address of a player's page on the lookup site and sorts the address a lookup ends at.
 * The server name is first exchanged for the site's code, and a server without one yields no
 * address. Code and role name then pass through GBK before they are percent-encoded as UTF-8.
 * Building and sorting need the same lookupSiteBase, since a landing is recognised by that prefix.
 */
#include "player_lookup.h"

#include "base/gbk.h"

namespace tovalin {

const QList<ServerCode>& serverCodeTable() {
    static const QList<ServerCode> table = {
        {"艾欧尼亚", "电信一"},   {"祖安", "电信二"},       {"诺克萨斯", "电信三"},
        {"班德尔城", "电信四"},   {"皮尔特沃夫", "电信五"}, {"战争学院", "电信六"},
        {"巨神峰", "电信七"},     {"雷瑟守备", "电信八"},   {"裁决之地", "电信九"},
        {"黑色玫瑰", "电信十"},   {"暗影岛", "电信十一"},   {"钢铁烈阳", "电信十二"},
        {"均衡教派", "电信十三"}, {"水晶之痕", "电信十四"}, {"影流", "电信十五"},
        {"守望之海", "电信十六"}, {"征服之海", "电信十七"}, {"卡拉曼达", "电信十八"},
        {"皮城警备", "电信十九"}, {"比尔吉沃特", "网通一"}, {"德玛西亚", "网通二"},
        {"弗雷尔卓德", "网通三"}, {"无畏先锋", "网通四"},   {"恕瑞玛", "网通五"},
        {"扭曲丛林", "网通六"},   {"巨龙之巢", "网通七"},   {"教育专区", "教育一"},
    };
    return table;
}

std::optional<QString> serverCodeFor(const QString& server) {
    // The match is exact, so a name with an extra space finds no code.
    for (const ServerCode& row : serverCodeTable()) {
        if (server == QString::fromUtf8(row.server)) {
            return QString::fromUtf8(row.code);
        }
    }
    return std::nullopt;
}

namespace {

bool escaped(unsigned char c) {
    // The percent sign (0x25) is in the first range, so one typed in a name becomes %25 and cannot
    // be read as the start of an escape.
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E) || c == '\r' || c == '\n' || c == '\t';
}

void appendPercent(QString& out, unsigned char c) {
    // The first percent sign is literal and %1 is the place to fill; two digits with zero padding
    // turn a line feed into %0A.
    out += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString encodeLookupText(const QByteArray& gbk) {
    QString out;
    // Steps by whole characters: the second byte of a GBK pair can equal an ASCII sign and must
    // not be tested by itself.
    for (qsizetype i = 0; i < gbk.size(); i += gbkCharSize(gbk, i)) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c >= 0x80) {
            // The GBK pair D6 D0 becomes the UTF-8 bytes E4 B8 AD and is written as %E4%B8%AD.
            const QByteArray utf8 = fromGbk(gbk.mid(i, gbkCharSize(gbk, i))).toUtf8();
            for (char b : utf8) {
                appendPercent(out, static_cast<unsigned char>(b));
            }
        } else if (escaped(c)) {
            appendPercent(out, c);
        } else {
            out += QLatin1Char(static_cast<char>(c));
        }
    }
    return out;
}

std::optional<QString> buildPlayerLookupUrl(const QString& lookupSiteBase, const QString& server,
                                            const QString& roleName) {
    const std::optional<QString> code = serverCodeFor(server);
    if (!code) {
        return std::nullopt;
    }
    return lookupSiteBase + QStringLiteral("/playerDetail.php?serverName=") +
           encodeLookupText(toGbk(*code)) + QStringLiteral("&playerName=") +
           encodeLookupText(toGbk(roleName)) + QStringLiteral("#16759423316");
}

LookupLanding classifyLookupLanding(const QString& lookupSiteBase, const QString& address) {
    // Tested before the prefix, because this address also begins with lookupSiteBase and would
    // otherwise count as onSite.
    if (address == lookupSiteBase + QStringLiteral("/error.php?msg=%E6%9A%82%E6%97%A0%E6%95%B0"
                                                   "%E6%8D%AE%EF%BC%81")) {
        return LookupLanding::roleNotFound;
    }
    if (address.startsWith(lookupSiteBase, Qt::CaseSensitive)) {
        return LookupLanding::onSite;
    }
    return LookupLanding::offSite;
}

} // namespace tovalin
