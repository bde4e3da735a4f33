#pragma once

#include <QByteArray>
#include <optional>

namespace tovalin {

// Sample rate and size of the PCM a notice is delivered in.
inline constexpr int kNoticeSampleRate = 16000;
inline constexpr int kNoticeBitsPerSample = 16;

// 44-byte RIFF header (PCM, mono, 16 kHz, 16-bit) followed by the PCM bytes
// as they are.
QByteArray wavImage(const QByteArray& pcm);

struct WavAudio {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    QByteArray pcm;
};

// Reads a PCM WAV image; nullopt when it is not one or is cut short.
std::optional<WavAudio> parseWav(const QByteArray& image);

} // namespace tovalin
