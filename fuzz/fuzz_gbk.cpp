// GBK helpers: round trips for text GBK can hold, one '?' for each character it
// cannot, character walks that never split a pair, and ASCII-only case folding.
#include "base/gbk.h"
#include "fuzz_support.h"

#include <QList>

using namespace tovalin;
using tovalin::fuzz::bytes;
using tovalin::fuzz::text;

namespace {

// Steps through the bytes by gbkCharSize and returns the offset where each character starts,
// checking every step against the pair rule written out here. The bytes 81 40 41 give offsets 0
// and 2. The end offset itself is not in the list.
QList<qsizetype> boundaries(const QByteArray& gbk, qsizetype from = 0) {
    QList<qsizetype> at;
    qsizetype i = from;
    while (i < gbk.size()) {
        at << i;
        const qsizetype size = gbkCharSize(gbk, i);
        FUZZ_CHECK(size == 1 || size == 2);
        const auto lead = static_cast<unsigned char>(gbk[i]);
        // A lead byte at the very end gets trail 0, which lies in neither trail range, so it has
        // to count as a single byte.
        const auto trail = i + 1 < gbk.size() ? static_cast<unsigned char>(gbk[i + 1]) : 0;
        const bool pair = lead >= 0x81 && lead <= 0xFE &&
                          ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE));
        FUZZ_CHECK((size == 2) == pair);
        i += size;
    }
    FUZZ_CHECK(i == gbk.size() || from > gbk.size());
    return at;
}

QString asciiFolded(const QString& s) {
    QString folded = s;
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + 32);
        }
    }
    return folded;
}

void checkBytes(FuzzedDataProvider& in) {
    const QByteArray gbk = bytes(in);
    const QList<qsizetype> at = boundaries(gbk);

    // The limit runs to two past the size, so both a real cut and a limit that cuts nothing are
    // tried.
    const qsizetype max = in.ConsumeIntegralInRange<qsizetype>(0, gbk.size() + 2);
    const QByteArray left = gbkLeft(gbk, max);
    FUZZ_CHECK(gbk.startsWith(left));
    if (gbk.size() <= max) {
        FUZZ_CHECK(left == gbk);
    } else {
        FUZZ_CHECK(left.size() <= max);
        FUZZ_CHECK(at.contains(left.size()));
        // The cut must also be the longest possible: for 81 40 81 40 and a limit of 3 it is 2
        // bytes, since the next pair would make 4.
        FUZZ_CHECK(left.size() + gbkCharSize(gbk, left.size()) > max);
    }

    const QByteArray needle = bytes(in, 4);
    const qsizetype from = in.ConsumeIntegralInRange<qsizetype>(-1, gbk.size());
    const qsizetype found = gbkFind(gbk, needle, from);
    qsizetype expected = -1;
    if (!needle.isEmpty()) {
        // A match counts only at a character start: in 81 41 41 the needle 41 is found at 2, not
        // at 1, where it is a trail byte. A start of -1 means 0, and an empty needle is never
        // found.
        for (qsizetype i : boundaries(gbk, std::max<qsizetype>(from, 0))) {
            if (gbk.mid(i).startsWith(needle)) {
                expected = i;
                break;
            }
        }
    }
    FUZZ_CHECK(found == expected);

    // Every byte GBK cannot read becomes U+FFFD; whatever else was read
    // encodes back to the same text.
    const QString decoded = fromGbk(gbk);
    FUZZ_CHECK(decoded.size() <= gbk.size());
    QString readable = decoded;
    // U+FFFD has no GBK form and encodes as '?', so the expected text needs the same replacement.
    readable.replace(QChar(0xFFFD), QLatin1Char('?'));
    FUZZ_CHECK(fromGbk(toGbk(decoded)) == readable);
    qsizetype kept = 0;
    for (qsizetype i : at) {
        kept += fromGbk(gbk.mid(i, gbkCharSize(gbk, i))).size();
    }
    FUZZ_CHECK(kept >= at.size());
}

void checkText(FuzzedDataProvider& in) {
    const QString s = text(in);
    const QByteArray gbk = toGbk(s);
    FUZZ_CHECK(gbkLength(s) == gbk.size());

    QByteArray perCharacter;
    bool fits = true;
    // Going by code points makes a surrogate pair one '?' rather than two.
    for (uint point : s.toUcs4()) {
        // Not QString::fromUcs4, which would take a leading U+FEFF for a byte order mark.
        const QString one = QStringView(QChar::fromUcs4(point)).toString();
        if (fitsGbk(one)) {
            perCharacter += toGbk(one);
        } else {
            perCharacter += '?';
            fits = false;
        }
    }
    FUZZ_CHECK(gbk == perCharacter);
    FUZZ_CHECK(fitsGbk(s) == fits);
    if (fits) {
        FUZZ_CHECK(fromGbk(gbk) == s);
        FUZZ_CHECK(utf8ToGbk(s.toUtf8()) == gbk);
    }

    // Names fold ASCII letters only; the pair's trail byte is never a letter to fold.
    QString other = s;
    // QChar also changes the case of Greek and Cyrillic letters, which must then compare as
    // different.
    for (QChar& c : other) {
        if (in.ConsumeBool()) {
            c = c.isLower() ? c.toUpper() : c.toLower();
        }
    }
    // A changed letter may have no GBK form, and its '?' would then blur the comparison.
    if (fits && fitsGbk(other)) {
        FUZZ_CHECK(gbkEqualsIgnoringCase(gbk, toGbk(other)) ==
                   (asciiFolded(s) == asciiFolded(other)));
    }
    FUZZ_CHECK(gbkEqualsIgnoringCase(gbk, gbk));
}

void checkUtf8(const QByteArray& utf8) {
    const QString decoded = QString::fromUtf8(utf8);
    // Decoding replaces malformed UTF-8 by U+FFFD, so encoding again differs from the input;
    // utf8ToGbk must return nothing for it.
    const bool valid = decoded.toUtf8() == utf8;
    const QByteArray gbk = utf8ToGbk(utf8);
    FUZZ_CHECK(gbk == (valid ? toGbk(decoded) : QByteArray()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz::mode(data, size, 3) == 2) {
        checkUtf8(fuzz::rest(data, size));
        return 0;
    }
    FuzzedDataProvider in = fuzz::after(data, size);
    if (fuzz::mode(data, size, 3) == 0) {
        checkBytes(in);
    } else {
        checkText(in);
    }
    return 0;
}
