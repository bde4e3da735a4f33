#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace tovalin::fuzz {

// A broken property ends the run like a crash, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? void(0) : ::tovalin::fuzz::fail(__FILE__, __LINE__, #condition))

// The first byte of an input picks what it checks, so a seed file reads as that
// character followed by a page, a script or a text.
inline int mode(const uint8_t* data, size_t size, int modes) {
    return size == 0 ? 0 : data[0] % modes;
}

inline QByteArray rest(const uint8_t* data, size_t size) {
    return size == 0 ? QByteArray() : QByteArray(reinterpret_cast<const char*>(data) + 1, size - 1);
}

inline FuzzedDataProvider after(const uint8_t* data, size_t size) {
    return size == 0 ? FuzzedDataProvider(data, 0) : FuzzedDataProvider(data + 1, size - 1);
}

inline QByteArray bytes(FuzzedDataProvider& in, size_t max = 256) {
    const std::string s = in.ConsumeRandomLengthString(max);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Text as players and operators write it: mostly characters from a small set
// that reaches every branch (ASCII punctuation and controls, Chinese, some whose
// GBK trail byte is "]", "[", "~" or a letter, full-width forms, characters
// outside GBK, lone and paired surrogates), sometimes any UTF-16 unit.
inline QString text(FuzzedDataProvider& in, size_t maxLength = 64) {
    static const char16_t pieces[] = {
        u'a',   u'Z',   u'0',   u'9',   u' ',   u'\t',  u'\r',  u'\n',  u'%',   u'=',
        u'[',   u']',   u';',   u'"',   u'#',   u'&',   u'.',   u'-',   u'+',   u'e',
        u'1',   u'\0',  0x7F,   0x80,   0xA4,   0xB7,   0x20AC, 0x4E2D, 0x6587, 0x7535,
        0x4FE1, 0x8BD5, 0x5B57, 0x3000, 0xFF10, 0xFF19, 0x4E5A, 0x4E55, 0x4E04, 0x6626,
        0x4E8A, 0xFF0B, 0xFF0D, 0xFF0E, 0xFF21, 0xFF41, 0x00E9, 0x0410, 0x2014, 0x2015,
        0x30FB, 0xE000, 0xFFFD, 0xFEFF, 0xD83D, 0xDE00, 0xD840, 0x00C0, 0x3041,
    };
    QString s;
    const size_t length = in.ConsumeIntegralInRange<size_t>(0, maxLength);
    for (size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
            s += QChar(in.ConsumeIntegral<char16_t>());
        } else {
            const char16_t c = pieces[in.ConsumeIntegralInRange<size_t>(0, std::size(pieces) - 1)];
            s += QChar(c);
        }
    }
    return s;
}

} // namespace tovalin::fuzz
