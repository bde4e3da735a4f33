// The lookup site's addresses: a role name or server code encodes to plain
// ASCII that decodes back to its UTF-8 and never adds a query part or a
// fragment; a landing is roleNotFound only on the exact error page, onSite only
// under the site's base, and the address the client builds always lands on site.
#include "base/gbk.h"
#include "board/model/player_lookup.h"
#include "fuzz_support.h"

using namespace tovalin;
using tovalin::fuzz::bytes;
using tovalin::fuzz::text;

namespace {

// Compared as a whole string after the base, so even lower-case hex digits in it would make a
// different address.
const QString kErrorPage =
    QStringLiteral("/error.php?msg=%E6%9A%82%E6%97%A0%E6%95%B0%E6%8D%AE%EF%BC%81");

// Undoes the escapes in a single pass, so "%25" gives '%' and is not read again. Each escape must
// be complete and in upper-case hex. A '+' stays a '+'.
QByteArray percentDecoded(const QString& encoded) {
    QByteArray out;
    // toLatin1 would lose characters beyond Latin-1, so checkEncoding makes sure the text is ASCII
    // before it calls this.
    const QByteArray ascii = encoded.toLatin1();
    for (qsizetype i = 0; i < ascii.size(); ++i) {
        if (ascii[i] == '%') {
            FUZZ_CHECK(i + 2 < ascii.size());
            const QByteArray hex = ascii.mid(i + 1, 2);
            FUZZ_CHECK(hex.size() == 2 && hex == hex.toUpper());
            bool ok = false;
            out += static_cast<char>(hex.toInt(&ok, 16));
            FUZZ_CHECK(ok);
            // With the loop's own step this passes all three characters of the escape.
            i += 2;
        } else {
            out += ascii[i];
        }
    }
    return out;
}

void checkEncoding(FuzzedDataProvider& in) {
    const bool asText = in.ConsumeBool();
    const QString role = asText ? text(in) : QString();
    // Raw bytes also bring in broken pairs, which toGbk would not produce from text.
    const QByteArray gbk = asText ? toGbk(role) : bytes(in);
    const QString encoded = encodeLookupText(gbk);
    for (QChar c : encoded) {
        const char16_t u = c.unicode();
        FUZZ_CHECK(u < 0x80);
        // Everything else must be escaped: '&', '?', '#' and '/' as well as tab and line breaks,
        // so '&' comes out as "%26". Spaces and the other control characters stand as they are.
        FUZZ_CHECK(u == '%' || u == ' ' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                   (u >= 'a' && u <= 'z') || (u < 0x20 && u != '\t' && u != '\r' && u != '\n') ||
                   u == 0x7F);
    }
    // Each GBK character comes out as its own UTF-8; what GBK cannot read is U+FFFD.
    QByteArray expected;
    for (qsizetype i = 0; i < gbk.size(); i += gbkCharSize(gbk, i)) {
        expected += fromGbk(gbk.mid(i, gbkCharSize(gbk, i))).toUtf8();
    }
    FUZZ_CHECK(percentDecoded(encoded) == expected);
    // A role with a character GBK cannot hold already has '?' in its bytes, so its own UTF-8
    // cannot be expected back.
    if (asText && fitsGbk(role)) {
        FUZZ_CHECK(percentDecoded(encoded) == role.toUtf8());
    }
}

void checkAddress(const QString& base, const QString& address) {
    const LookupLanding landing = classifyLookupLanding(base, address);
    // The equality works both ways: the error page must be recognised, and nothing else may be
    // taken for it.
    FUZZ_CHECK((landing == LookupLanding::roleNotFound) == (address == base + kErrorPage));
    // The error page also starts with the base, so the prefix rule applies only to the other
    // landings. Under an empty base all of those count as on site.
    if (landing != LookupLanding::roleNotFound) {
        FUZZ_CHECK((landing == LookupLanding::onSite) == address.startsWith(base));
    }
}

void checkLanding(FuzzedDataProvider& in) {
    static const QString bases[] = {QStringLiteral("http://127.0.0.1:8080"),
                                    QStringLiteral("https://lol.example.cn/lookup"), QString()};
    const QString base = bases[in.ConsumeIntegralInRange<size_t>(0, std::size(bases) - 1)];
    QString address;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        address = base + kErrorPage;
        break;
    case 1:
        address = base + text(in);
        break;
    // Near misses of the error page. The inserted text may be empty and leave the page exact;
    // checkAddress works out the expected landing from the finished address, so both cases hold.
    case 2: {
        address = base + kErrorPage;
        const qsizetype at = in.ConsumeIntegralInRange<qsizetype>(0, address.size());
        address.insert(at, text(in, 4));
        break;
    }
    default:
        address = text(in);
        break;
    }
    checkAddress(base, address);

    const QList<ServerCode>& table = serverCodeTable();
    // The table must have at least one row, or the range would end at -1.
    const ServerCode& row = table[in.ConsumeIntegralInRange<qsizetype>(0, table.size() - 1)];
    const QString role = text(in);
    const std::optional<QString> url =
        buildPlayerLookupUrl(base, QString::fromUtf8(row.server), role);
    // Every role must give an address for a known server, and the lines below dereference it.
    FUZZ_CHECK(url.has_value());
    // None of the bases has a '?' or '#', so a role such as "a?b#c" would raise these counts if it
    // were not escaped.
    FUZZ_CHECK(url->count(QLatin1Char('#')) == 1 && url->count(QLatin1Char('?')) == 1);
    FUZZ_CHECK(url->count(QLatin1Char('&')) == 1 + base.count(QLatin1Char('&')));
    FUZZ_CHECK(classifyLookupLanding(base, *url) == LookupLanding::onSite);
    // Server names match exactly: one extra blank at the end makes the server unknown, and no
    // address is built.
    FUZZ_CHECK(!buildPlayerLookupUrl(base, QString::fromUtf8(row.server) + QLatin1Char(' '), role));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int mode = fuzz::mode(data, size, 3);
    if (mode == 0) {
        // The rest of the input is taken as the address itself, so a plain address can serve as a
        // sample input.
        checkAddress(QStringLiteral("http://127.0.0.1:8080"),
                     QString::fromUtf8(fuzz::rest(data, size)));
        return 0;
    }
    FuzzedDataProvider in = fuzz::after(data, size);
    if (mode == 1) {
        checkEncoding(in);
    } else {
        checkLanding(in);
    }
    return 0;
}
