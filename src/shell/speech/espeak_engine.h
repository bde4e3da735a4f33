#pragma once

#include "shell/speech/synthesis_engine.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace tovalin {

// How a session's parameter string is spoken by espeak-ng.
struct EspeakVoiceSettings {
    enum class TextEncoding { Gbk, Utf8 };

    QByteArray voice = "cmn";
    int rate = 175;   // words per minute
    int volume = 100; // espeak scale, 100 is normal
    int sampleRate = 16000;
    TextEncoding textEncoding = TextEncoding::Gbk;
};

// Reads vcn, spd, vol (0..10, 5 normal), tte and auf. nullopt when the session
// asks for a text encoding or an audio format this engine cannot give.
std::optional<EspeakVoiceSettings> espeakSettingsFor(const QByteArray& sessionParams);

// Linear interpolation between neighbouring samples.
std::vector<std::int16_t> resampleLinear(std::span<const std::int16_t> samples, int fromRate,
                                         int toRate);

// The synthesis calls on the local espeak-ng engine. Speech is made in
// textPut; audioGet then hands it out in chunks of kChunkBytes.
class EspeakEngine : public SynthesisEngine {
public:
    static constexpr int kChunkBytes = 4096;

    // Error codes, all above the range espeak-ng's own statuses share with errno.
    enum Error : int {
        kDataMissing = 20001, // no espeak-ng data in the given folder
        kNotInitialised = 20002,
        kUnknownSession = 20003,
        kTextTooLong = 20004,
        kTextAlreadyPut = 20005,
        kNoText = 20006,
        kSynthesisFailed = 20007,
    };

    // dataPath: the espeak-ng-data folder or the folder holding it; empty uses
    // the library's own. The engine itself is process-wide: the first
    // successful init decides the data every later engine speaks with.
    explicit EspeakEngine(QString dataPath = {});

    int init(const QByteArray& params) override;
    QByteArray sessionBegin(const QByteArray& params) override;
    int textPut(const QByteArray& sessionId, const QByteArray& text) override;
    AudioChunk audioGet(const QByteArray& sessionId) override;
    void sessionEnd(const QByteArray& sessionId, const QByteArray& hint) override;

    // Sample rate of the session's PCM, 0 for an unknown session.
    int sampleRate(const QByteArray& sessionId) const;

private:
    struct Session {
        EspeakVoiceSettings settings;
        bool hasText = false;
        QByteArray pcm;
        qsizetype delivered = 0;
    };

    QString dataPath_;
    bool ready_ = false;
    qsizetype maxTextSize_ = 2048;
    std::map<QByteArray, Session> sessions_;
};

} // namespace tovalin
