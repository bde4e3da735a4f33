/*
 * Cuts named values out of a page whose bytes may mix UTF-8 and GBK, and fills the session from
 * them. The page comes from the early fetch when that has it, otherwise from a web request made
 * here; it is cut at a zero byte, stored, then parsed value by value. Every lookup goes through
 * one search that steps over whole characters. A failed fetch gives an empty page, and so empty
 * texts rather than an error.
 */
#include "bootstrap.h"

#include "base/gbk.h"
#include "deployment.h"
#include "early_start.h"
#include "http.h"
#include "number.h"
#include "session.h"
#include "speech.h"

#include <cstring>
#include <optional>

namespace tovalin {

namespace {

bool isHigh(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

// Length of the well-formed UTF-8 sequence starting at `at`, or 0.
qsizetype utf8SequenceLength(const QByteArray& text, qsizetype at) {
    // Past the end this reads 0, which no continuation range accepts, so a sequence cut off by the
    // end of the text fails.
    const auto b = [&text](qsizetype i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    };
    const auto within = [](unsigned char c, unsigned char low, unsigned char high) {
        return c >= low && c <= high;
    };
    const unsigned char lead = b(at);
    qsizetype length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (within(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (within(lead, 0xE0, 0xEF)) {
        length = 3;
        // The second byte has a narrower range after some leads: E0 80 would spell a character in
        // more bytes than it needs, and ED A0 would start a surrogate, so both give 0.
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (within(lead, 0xF0, 0xF4)) {
        length = 4;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (!within(b(at + 1), secondLow, secondHigh)) {
        return 0;
    }
    for (qsizetype i = 2; i < length; ++i) {
        if (!within(b(at + i), 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

bool isUtf8(const QByteArray& text, qsizetype from, qsizetype to) {
    qsizetype i = from;
    while (i < to) {
        const qsizetype length = utf8SequenceLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return i == to;
}

// Pages come in UTF-8 or GBK, and the notices are UTF-8 even on GBK pages, so
// the encoding is decided per run of non-ASCII bytes: a run that is well-formed
// UTF-8 is stepped over as UTF-8, any other run is walked as GBK pairs. A GBK
// run is hardly ever well-formed UTF-8, and where it is the two walks end at
// the same byte unless the run ends in a lead byte.
qsizetype pageFind(const QByteArray& page, const QByteArray& needle) {
    if (needle.isEmpty()) {
        return -1;
    }
    qsizetype i = 0;
    qsizetype runEnd = 0;
    bool utf8Run = false;
    while (i + needle.size() <= page.size()) {
        if (std::memcmp(page.constData() + i, needle.constData(), needle.size()) == 0) {
            return i;
        }
        // The verdict is reached once at the run's start and kept until runEnd. Judging again from
        // the middle of a GBK run could take its tail for UTF-8 and change the step size.
        if (i >= runEnd && isHigh(page[i])) {
            runEnd = i;
            while (runEnd < page.size() && isHigh(page[runEnd])) {
                ++runEnd;
            }
            utf8Run = isUtf8(page, i, runEnd);
        }
        i += i < runEnd && utf8Run ? utf8SequenceLength(page, i) : gbkCharSize(page, i);
    }
    return -1;
}

} // namespace

// With DK="3306" the rest after the marker starts at 3306 and the quote is found at offset 4, so
// the result is 3306. An empty value and a missing marker look the same to the caller.
QByteArray textBetween(const QByteArray& page, const QByteArray& startMarker,
                       const QByteArray& endMarker) {
    const qsizetype start = pageFind(page, startMarker);
    if (start < 0) {
        return QByteArray();
    }
    const QByteArray rest = page.mid(start + startMarker.size());
    const qsizetype end = pageFind(rest, endMarker);
    if (end < 0) {
        return QByteArray();
    }
    return rest.left(end);
}

QByteArray pageText(const QByteArray& body) {
    const qsizetype zero = body.indexOf('\0');
    return zero < 0 ? body : body.left(zero);
}

// Each lookup scans from the start of the page, so keys may come in any order and the first match
// wins. Markers match as plain substrings: a new key that ends in an existing one, such as XDK,
// could be found as DK.
BootstrapConfig parseBootstrap(const QByteArray& page) {
    const auto text = [&page](const char* marker) {
        return fromGbk(textBetween(page, QByteArray(marker), QByteArray("\"")));
    };
    BootstrapConfig c;
    c.dbHost = text("FWQ=\"");
    c.dbName = text("SJK=\"");
    c.dbUser = text("ZHAO=\"");
    c.dbPassword = text("MM=\"");
    c.dbPort = textToInt32(text("DK=\""));
    c.dbTlsFingerprint = text("ZS=\"");
    c.clientVersionCheck = textToInt32(text("BB=\""));
    c.officialSiteUrl = text("GW=\"");
    c.updateLink1 = text("GX1=\"");
    c.updateLink2 = text("GX2=\"");
    // The notices end at the first character 1, not at a quote, so their text cannot contain that
    // digit.
    c.spokenNotice1 = utf8ToGbk(textBetween(page, QByteArray("GB1=\""), QByteArray("1")));
    c.spokenNotice2 = utf8ToGbk(textBetween(page, QByteArray("GB2=\""), QByteArray("1")));
    return c;
}

void readBootstrap(Session& session, const DeploymentSettings& deployment, EarlyStart* early) {
    std::optional<QByteArray> body;
    if (early) {
        body = early->takePage(deployment.bootstrapUrl);
    }
    // Reached without an early start, or when that one fetched another address or has already
    // handed its page out.
    if (!body) {
        body = httpGet(deployment.bootstrapUrl, deployment.httpTimeoutSeconds);
    }
    session.bootstrapPage = pageText(*body);
    session.bootstrap = parseBootstrap(session.bootstrapPage);
    if (session.bootstrap.dbTlsFingerprint.isEmpty()) {
        qWarning("The bootstrap page names no certificate fingerprint (ZS): the database server "
                 "is not verified.");
    }
}

void loadBootstrap(Session& session, const DeploymentSettings& deployment, NoticeSpeaker& speaker,
                   EarlyStart* early) {
    readBootstrap(session, deployment, early);
    speaker.speak(session.bootstrap.spokenNotice1);
}

} // namespace tovalin
