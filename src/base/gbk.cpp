/*
 * Converts between Qt strings and GBK through iconv, and walks GBK bytes without splitting a
 * character. The conversions go through convert, which either substitutes bad input or, given a
 * null replacement, stops at it; fitsGbk and the first pass of utf8ToGbk use that strict form as a
 * test. The searching, cutting and comparing functions work on the bytes directly and rely on
 * gbkCharSize for their steps, so they must start on a character boundary.
 */
#include "gbk.h"

#include <QList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace tovalin {

namespace {

// Opening a descriptor loads the GBK tables and closing the last one unloads
// them, both under the dynamic loader's lock, which a thread loading a large
// library may hold for a long time. Each thread keeps its descriptors.
iconv_t descriptor(const char* to, const char* from) {
    // Keeps the pointers, not copies of the names, so callers must pass strings that live as long
    // as the thread, such as literals.
    struct Open {
        const char* to;
        const char* from;
        iconv_t cd;
    };
    struct Cache {
        std::vector<Open> open;
        ~Cache() {
            for (const Open& o : open) {
                iconv_close(o.cd);
            }
        }
    };
    // One cache per thread also means no descriptor, with its conversion state, is shared between
    // threads. They are closed when the thread ends.
    thread_local Cache cache;
    for (const Open& o : cache.open) {
        if (std::strcmp(o.to, to) == 0 && std::strcmp(o.from, from) == 0) {
            iconv(o.cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
            return o.cd;
        }
    }
    iconv_t cd = iconv_open(to, from);
    // A failed open is not cached, so the next call tries again.
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        cache.open.push_back({to, from, cd});
    }
    return cd;
}

// Converts with iconv; an unconvertible input character, or one cut off at the
// end, becomes replacement (when given) and conversion goes on. Returns false
// on invalid input.
bool convert(const char* to, const char* from, const QByteArray& input, QByteArray& output,
             const QByteArray& replacement, int unitSize) {
    output.clear();
    if (input.isEmpty()) {
        return true;
    }
    iconv_t cd = descriptor(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // iconv takes a non-const input pointer, so it gets a copy.
    QByteArray in = input;
    char* inPtr = in.data();
    size_t inLeft = static_cast<size_t>(in.size());
    QByteArray buffer(in.size() * 4 + 16, Qt::Uninitialized);
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = static_cast<size_t>(buffer.size());
        size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Appended before the result is examined: iconv may have converted a good part before it
        // stopped, and that part must precede any replacement.
        output.append(buffer.constData(), buffer.size() - static_cast<qsizetype>(outLeft));
        if (rc != static_cast<size_t>(-1)) {
            continue;
        }
        // The output buffer was full; its content is already saved, so the next round refills it
        // from the start.
        if (errno == E2BIG) {
            continue;
        }
        if ((errno == EILSEQ || errno == EINVAL) && !replacement.isNull()) {
            output.append(replacement);
            // Limited to what is left, since a cut-off character can be shorter than a unit and
            // inLeft is unsigned.
            size_t skip = std::min<size_t>(static_cast<size_t>(unitSize), inLeft);
            inPtr += skip;
            inLeft -= skip;
            continue;
        }
        ok = false;
        break;
    }
    return ok;
}

QByteArray utf16Bytes(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

QByteArray toGbk(const QString& text) {
    // UTF-16 units: a surrogate pair outside GBK is skipped as one unit at a
    // time, giving "??"; collapse by encoding per code point instead.
    QByteArray out;
    const QList<uint> points = text.toUcs4();
    QByteArray ucs4(reinterpret_cast<const char*>(points.constData()), points.size() * 4);
    // Each code point is one 4-byte unit, so a character outside GBK gives a single "?". The
    // integers are passed as they lie in memory, which matches UCS-4LE on a little-endian machine.
    convert("CP936", "UCS-4LE", ucs4, out, QByteArray("?"), 4);
    return out;
}

QString fromGbk(const QByteArray& gbk) {
    QByteArray out;
    // The replacement is U+FFFD in UTF-16LE. One input byte is skipped for each, so a lone lead
    // byte at the end becomes one U+FFFD.
    convert("UTF-16LE", "CP936", gbk, out, QByteArray("\xFD\xFF", 2), 1);
    return QString(reinterpret_cast<const QChar*>(out.constData()), out.size() / 2);
}

QByteArray utf8ToGbk(const QByteArray& utf8) {
    QByteArray check;
    // A strict pass whose output is dropped: QString::fromUtf8 would replace invalid bytes instead
    // of reporting them. Empty input also gives an empty result, so callers cannot tell the two
    // apart by the result.
    if (!convert("UTF-16LE", "UTF-8", utf8, check, QByteArray(), 1)) {
        return QByteArray();
    }
    return toGbk(QString::fromUtf8(utf8));
}

bool fitsGbk(const QString& text) {
    QByteArray out;
    const QList<uint> points = text.toUcs4();
    QByteArray ucs4(reinterpret_cast<const char*>(points.constData()), points.size() * 4);
    return convert("CP936", "UCS-4LE", ucs4, out, QByteArray(), 4);
}

qsizetype gbkLength(const QString& text) {
    return toGbk(text).size();
}

qsizetype gbkCharSize(const QByteArray& text, qsizetype at) {
    // at must be a valid index; a lead byte in the last position counts as a single byte.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x81 || lead > 0xFE || at + 1 >= text.size()) {
        return 1;
    }
    const auto trail = static_cast<unsigned char>(text[at + 1]);
    const bool isTrail = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE);
    return isTrail ? 2 : 1;
}

qsizetype gbkFind(const QByteArray& text, const QByteArray& needle, qsizetype from) {
    if (needle.isEmpty()) {
        return -1;
    }
    const qsizetype n = text.size();
    qsizetype i = std::max<qsizetype>(from, 0);
    while (i + needle.size() <= n) {
        if (std::memcmp(text.constData() + i, needle.constData(), needle.size()) == 0) {
            return i;
        }
        // Steps by whole characters: in the bytes 0x81 0x41, a search for "A" skips the 0x41,
        // because it is a trail byte.
        i += gbkCharSize(text, i);
    }
    return -1;
}

QByteArray gbkLeft(const QByteArray& text, qsizetype maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype next = end + gbkCharSize(text, end);
        // A character that would cross the limit is dropped whole: "a" followed by a double-byte
        // character, cut to 2 bytes, gives "a".
        if (next > maxBytes) {
            break;
        }
        end = next;
    }
    return text.left(end);
}

bool gbkEqualsIgnoringCase(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    qsizetype i = 0;
    while (i < a.size()) {
        const qsizetype size = gbkCharSize(a, i);
        // Equal sizes at each step keep both texts on character boundaries with one shared index.
        if (size != gbkCharSize(b, i)) {
            return false;
        }
        if (size == 1 ? fold(a[i]) != fold(b[i])
                      : std::memcmp(a.constData() + i, b.constData() + i, 2) != 0) {
            return false;
        }
        i += size;
    }
    return true;
}

} // namespace tovalin
