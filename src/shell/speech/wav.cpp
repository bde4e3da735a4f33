/*
 * Converts between bare PCM and WAV images, with all numbers little-endian. wavImage writes a
 * fixed header from the kNotice constants; parseWav walks the chunks, takes the format from "fmt "
 * and returns at the first "data", skipping other chunks.
 */
#include "shell/speech/wav.h"

#include <QtEndian>

namespace tovalin {

namespace {

void appendLe32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// No bounds check here or in le16: parseWav first makes sure the bytes are there.
quint32 le32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

quint16 le16(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}

} // namespace

QByteArray wavImage(const QByteArray& pcm) {
    constexpr quint16 channels = 1;
    constexpr quint16 blockAlign = channels * kNoticeBitsPerSample / 8;
    const auto n = static_cast<quint32>(pcm.size());

    QByteArray image;
    image.reserve(44 + pcm.size());
    image.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 100 bytes of PCM give 136.
    appendLe32(image, n + 36);
    image.append("WAVEfmt ", 8);
    appendLe32(image, 16);
    appendLe16(image, 1);
    appendLe16(image, channels);
    appendLe32(image, kNoticeSampleRate);
    // Bytes per second: 16000 * 2 = 32000.
    appendLe32(image, kNoticeSampleRate * blockAlign);
    appendLe16(image, blockAlign);
    appendLe16(image, kNoticeBitsPerSample);
    image.append("data", 4);
    appendLe32(image, n);
    image.append(pcm);
    return image;
}

std::optional<WavAudio> parseWav(const QByteArray& image) {
    if (image.size() < 12 || !image.startsWith("RIFF") || image.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    std::optional<WavAudio> format;
    qsizetype at = 12;
    while (at + 8 <= image.size()) {
        const QByteArray id = image.mid(at, 4);
        const qsizetype size = le32(image, at + 4);
        const qsizetype body = at + 8;
        // Compared with the bytes left instead of adding size to body, so a huge size cannot
        // overflow the sum.
        if (size > image.size() - body) {
            return std::nullopt;
        }
        if (id == "fmt ") {
            // The fields read below end at byte 16 of the body, and format code 1 is plain PCM.
            if (size < 16 || le16(image, body) != 1) {
                return std::nullopt;
            }
            format = WavAudio{};
            format->channels = le16(image, body + 2);
            format->sampleRate = static_cast<int>(le32(image, body + 4));
            format->bitsPerSample = le16(image, body + 14);
        } else if (id == "data") {
            if (!format) {
                return std::nullopt;
            }
            format->pcm = image.mid(body, size);
            return format;
        }
        // Chunks start at even offsets: a body of 5 bytes takes up 6.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace tovalin
