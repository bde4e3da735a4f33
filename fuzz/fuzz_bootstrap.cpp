// The bootstrap page parser: a page written from values gives those values
// back; on any page every value is a piece of the page found between its
// markers, ASCII pages agree with a plain search, an ASCII line in front of the
// page changes nothing, and no read goes past the page's last byte (the page
// sits in a buffer of exactly its size).
#include "base/gbk.h"
#include "core/bootstrap.h"
#include "core/number.h"
#include "fuzz_support.h"

#include <vector>

using namespace tovalin;
using tovalin::fuzz::bytes;
using tovalin::fuzz::text;

namespace {

struct Marker {
    const char* start;
    const char* end;
};

const Marker kMarkers[] = {
    {"FWQ=\"", "\""}, {"SJK=\"", "\""}, {"ZHAO=\"", "\""}, {"MM=\"", "\""},
    {"DK=\"", "\""},  {"ZS=\"", "\""},  {"BB=\"", "\""},   {"GW=\"", "\""},
    {"GX1=\"", "\""}, {"GX2=\"", "\""}, {"GB1=\"", "1"},   {"GB2=\"", "1"},
};
constexpr size_t kNotice1 = 10;

bool isAscii(const QByteArray& b) {
    for (char c : b) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

void checkAnyPage(const QByteArray& input) {
    std::vector<char> storage(input.begin(), input.end());
    const QByteArray page = QByteArray::fromRawData(storage.data(), storage.size());
    const QByteArray text = pageText(page);
    FUZZ_CHECK(page.startsWith(text) && !text.contains('\0'));

    const BootstrapConfig config = parseBootstrap(page);
    FUZZ_CHECK(config.dbHost == fromGbk(textBetween(page, "FWQ=\"", "\"")));

    QByteArray line = page.left(12);
    line.replace('\n', ' ');
    for (char& c : line) {
        c = static_cast<char>(c & 0x7F);
    }
    const QByteArray longer = line + '\n' + page;
    for (const Marker& m : kMarkers) {
        const QByteArray value = textBetween(page, m.start, m.end);
        if (!value.isEmpty()) {
            FUZZ_CHECK(page.contains(m.start + value + m.end));
        }
        if (isAscii(page)) {
            const qsizetype start = page.indexOf(m.start);
            const qsizetype end =
                start < 0 ? -1 : page.indexOf(m.end, start + qsizetype(strlen(m.start)));
            const qsizetype from = start + qsizetype(strlen(m.start));
            FUZZ_CHECK(value == (end < 0 ? QByteArray() : page.mid(from, end - from)));
        }
        if (!line.contains(m.start)) {
            FUZZ_CHECK(textBetween(longer, m.start, m.end) == value);
        }
    }
}

// Separators between the values: ASCII without a quote or an equals sign, so
// no marker begins in them and every marker stands on a character boundary.
QByteArray separator(FuzzedDataProvider& in) {
    QByteArray s = bytes(in, 6);
    for (char& c : s) {
        c = static_cast<char>(c & 0x7F);
        if (c == '"' || c == '=') {
            c = ' ';
        }
    }
    return s;
}

void checkWrittenPage(FuzzedDataProvider& in) {
    QByteArray values[std::size(kMarkers)];
    QString notices[2];
    QByteArray page;
    bool written[std::size(kMarkers)] = {};
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 2 * std::size(kMarkers));
    for (size_t n = 0; n < count; ++n) {
        const size_t k = in.ConsumeIntegralInRange<size_t>(0, std::size(kMarkers) - 1);
        QByteArray value;
        if (k >= kNotice1) {
            QString notice = text(in, 16);
            notice.remove(QLatin1Char('1')).remove(QLatin1Char('"'));
            if (!written[k]) {
                notices[k - kNotice1] = notice;
            }
            value = notice.toUtf8();
        } else {
            value = in.ConsumeBool() ? toGbk(text(in, 16)) : bytes(in, 16);
            value.replace('"', "'").replace('=', ':'); // no marker ends at its closing quote
        }
        if (!written[k]) {
            values[k] = value;
            written[k] = true;
        }
        page += separator(in) + kMarkers[k].start + value + kMarkers[k].end;
    }
    page += separator(in);

    std::vector<char> storage(page.begin(), page.end());
    const QByteArray exact = QByteArray::fromRawData(storage.data(), storage.size());
    for (size_t k = 0; k < std::size(kMarkers); ++k) {
        FUZZ_CHECK(textBetween(exact, kMarkers[k].start, kMarkers[k].end) == values[k]);
    }
    const BootstrapConfig c = parseBootstrap(exact);
    FUZZ_CHECK(c.dbHost == fromGbk(values[0]));
    FUZZ_CHECK(c.dbName == fromGbk(values[1]));
    FUZZ_CHECK(c.dbUser == fromGbk(values[2]));
    FUZZ_CHECK(c.dbPassword == fromGbk(values[3]));
    FUZZ_CHECK(c.dbPort == textToInt32(fromGbk(values[4])));
    FUZZ_CHECK(c.dbTlsFingerprint == fromGbk(values[5]));
    FUZZ_CHECK(c.clientVersionCheck == textToInt32(fromGbk(values[6])));
    FUZZ_CHECK(c.officialSiteUrl == fromGbk(values[7]));
    FUZZ_CHECK(c.updateLink1 == fromGbk(values[8]));
    FUZZ_CHECK(c.updateLink2 == fromGbk(values[9]));
    const QByteArray spoken[2] = {c.spokenNotice1, c.spokenNotice2};
    for (int i = 0; i < 2; ++i) {
        FUZZ_CHECK(spoken[i] == toGbk(QString::fromUtf8(notices[i].toUtf8())));
        if (fitsGbk(notices[i])) {
            FUZZ_CHECK(fromGbk(spoken[i]) == notices[i]);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz::mode(data, size, 2) == 0) {
        checkAnyPage(fuzz::rest(data, size));
    } else {
        FuzzedDataProvider in = fuzz::after(data, size);
        checkWrittenPage(in);
    }
    return 0;
}
