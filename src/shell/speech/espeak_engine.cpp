/*
 * Turns text into 16-bit PCM with espeak-ng behind sessions. init() starts the library,
 * sessionBegin() reads the parameters and returns an id, textPut() synthesises the whole text at
 * once, audioGet() hands the result out in chunks and sessionEnd() drops it. Until init() has
 * succeeded sessionBegin() returns an empty id, and a session accepts one text. The library's
 * state is shared by the whole process behind one mutex, while sessions belong to their engine and
 * are outside that lock.
 */
#include "shell/speech/espeak_engine.h"

#include "base/gbk.h"
#include "shell/speech/speech_params.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <espeak-ng/espeak_ng.h>
#include <mutex>

namespace tovalin {

namespace {

// espeak-ng keeps one voice, one set of parameters and one callback for the
// whole process; everything that touches them holds this lock.
struct EspeakRuntime {
    std::mutex mutex;
    bool ready = false;
    int sampleRate = 0;
    // Points at the caller's vector while synthesize() runs and is null otherwise.
    std::vector<std::int16_t>* sink = nullptr;
};

EspeakRuntime& runtime() {
    static EspeakRuntime instance;
    return instance;
}

// Shared by all engines, so an id such as "espeak-2" is not given out twice in one process.
std::atomic<quint64> sessionCounter{0};

// espeak-ng calls this from inside espeak_ng_Synthesize, while synthesize() holds the lock; taking
// the non-recursive mutex here would deadlock. A null wav marks the end of the speech, and
// returning 0 lets synthesis go on.
int collectSamples(short* wav, int count, espeak_EVENT*) {
    std::vector<std::int16_t>* sink = runtime().sink;
    if (sink != nullptr && wav != nullptr && count > 0) {
        sink->insert(sink->end(), wav, wav + count);
    }
    return 0;
}

// espeak-ng accepts the data folder itself or the folder holding it, and
// quietly falls back to its built-in folder when neither has data; we want a
// wrong setting to show.
bool hasEspeakData(const QString& path) {
    return QFileInfo::exists(path + QStringLiteral("/phontab")) ||
           QFileInfo::exists(path + QStringLiteral("/espeak-ng-data/phontab"));
}

int startEspeak(const QString& dataPath) {
    EspeakRuntime& rt = runtime();
    std::lock_guard lock(rt.mutex);
    // The library starts once per process, so a later engine reuses it with the data folder of the
    // first.
    if (rt.ready) {
        return 0;
    }
    const QByteArray path = QFile::encodeName(dataPath);
    espeak_ng_InitializePath(path.isEmpty() ? nullptr : path.constData());
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK) {
        return status;
    }
    // In synchronous mode the library opens no audio device and returns only when the callback has
    // had all samples, which textPut() relies on.
    status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    if (status != ENS_OK) {
        return status;
    }
    espeak_SetSynthCallback(collectSamples);
    rt.sampleRate = espeak_ng_GetSampleRate();
    // Set last, so that after a failed start the next init() tries again.
    rt.ready = rt.sampleRate > 0;
    return rt.ready ? 0 : ENS_NOT_INITIALIZED;
}

// Synthesises NUL-terminated UTF-8 into samples at the engine's own rate.
int synthesize(const QByteArray& utf8, const EspeakVoiceSettings& settings,
               std::vector<std::int16_t>& samples, int& sampleRate) {
    EspeakRuntime& rt = runtime();
    std::lock_guard lock(rt.mutex);
    if (!rt.ready) {
        return ENS_NOT_INITIALIZED;
    }
    // Voice, rate and volume are set each time, because another session may have left its own in
    // the shared library.
    espeak_ng_STATUS status = espeak_ng_SetVoiceByName(settings.voice.constData());
    if (status != ENS_OK) {
        return status;
    }
    espeak_ng_SetParameter(espeakRATE, settings.rate, 0);
    espeak_ng_SetParameter(espeakVOLUME, settings.volume, 0);
    rt.sink = &samples;
    // The size handed over includes the terminating NUL, hence the + 1.
    status = espeak_ng_Synthesize(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0,
                                  POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    rt.sink = nullptr;
    sampleRate = rt.sampleRate;
    return status;
}

// A 0..10 level with 5 as normal; anything else counts as normal.
int level(const QByteArray& value) {
    bool ok = false;
    const int parsed = value.trimmed().toInt(&ok);
    // "12" becomes 10, "-3" becomes 0, and a value that is not a number becomes 5.
    return ok ? std::clamp(parsed, 0, 10) : 5;
}

} // namespace

std::optional<EspeakVoiceSettings> espeakSettingsFor(const QByteArray& sessionParams) {
    EspeakVoiceSettings settings;
    // Every voice the service offers for these notices is Mandarin.
    settings.voice = "cmn";

    // Each step of speed is a fifth of an octave: 5 is espeak's normal pace,
    // 0 half of it and 10 double.
    const int speed = level(speechParamValue(sessionParams, "spd"));
    // Speed 7 gives 2^(2/5), about 1.32 times the normal 175 words a minute, so 231.
    const double wordsPerMinute = espeakRATE_NORMAL * std::exp2((speed - 5) / 5.0);
    settings.rate = std::clamp(static_cast<int>(std::lround(wordsPerMinute)), espeakRATE_MINIMUM,
                               espeakRATE_MAXIMUM);
    // Level 5 becomes 100, espeak's normal volume, and 10 becomes 200.
    settings.volume = level(speechParamValue(sessionParams, "vol")) * 20;

    const QByteArray encoding = speechParamValue(sessionParams, "tte").trimmed().toUpper();
    if (encoding.isNull() || encoding == "GB2312" || encoding == "GBK" || encoding == "CP936" ||
        encoding == "GB18030") {
        settings.textEncoding = EspeakVoiceSettings::TextEncoding::Gbk;
    } else if (encoding == "UTF8" || encoding == "UTF-8") {
        settings.textEncoding = EspeakVoiceSettings::TextEncoding::Utf8;
    } else {
        // An unknown encoding refuses the whole session instead of letting the text be read
        // wrongly.
        return std::nullopt;
    }

    const QByteArray format = speechParamValue(sessionParams, "auf");
    if (!format.isNull()) {
        // Expects a value such as "audio/L16;rate=16000", with the type first. Parameters other
        // than rate are skipped, the last of several rates counts, and without one the default
        // rate stays.
        const QList<QByteArray> parts = format.split(';');
        if (parts.first().trimmed().toLower() != "audio/l16") {
            return std::nullopt;
        }
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray part = parts[i].trimmed();
            if (!part.startsWith("rate=")) {
                continue;
            }
            bool ok = false;
            const int rate = part.mid(5).toInt(&ok);
            if (!ok || rate < 8000 || rate > 48000) {
                return std::nullopt;
            }
            settings.sampleRate = rate;
        }
    }
    return settings;
}

std::vector<std::int16_t> resampleLinear(std::span<const std::int16_t> samples, int fromRate,
                                         int toRate) {
    if (samples.empty() || fromRate <= 0 || toRate <= 0) {
        return {};
    }
    if (fromRate == toRate) {
        return {samples.begin(), samples.end()};
    }
    const std::size_t n = samples.size();
    // The product is formed in 64 bits: 300000 samples times 16000 no longer fits in 32.
    const auto count = static_cast<std::size_t>(static_cast<std::uint64_t>(n) * toRate / fromRate);
    std::vector<std::int16_t> out(count);
    const double step = static_cast<double>(fromRate) / toRate;
    for (std::size_t i = 0; i < count; ++i) {
        // From 22050 to 16000 the step is 1.378125, so output 3 lies at 4.134375: sample 4 plus
        // 0.134375 of the way to sample 5. When the rate goes up, the last positions lie past the
        // final sample; both indexes then stop at n - 1 and its value repeats.
        const double pos = static_cast<double>(i) * step;
        const auto i0 = std::min(static_cast<std::size_t>(pos), n - 1);
        const std::size_t i1 = std::min(i0 + 1, n - 1);
        const double frac = pos - static_cast<double>(i0);
        const double value = samples[i0] + (samples[i1] - samples[i0]) * frac;
        out[i] = static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
    }
    return out;
}

EspeakEngine::EspeakEngine(QString dataPath) : dataPath_(std::move(dataPath)) {}

int EspeakEngine::init(const QByteArray& params) {
    bool ok = false;
    const qsizetype maxText = speechParamValue(params, "max_text_size").toLongLong(&ok);
    if (ok && maxText > 0) {
        maxTextSize_ = maxText;
    }
    // An empty path means the library's default data and is not checked. A failed init() also
    // takes back an earlier success, so no new session can begin.
    if (!dataPath_.isEmpty() && !hasEspeakData(dataPath_)) {
        ready_ = false;
        return kDataMissing;
    }
    const int status = startEspeak(dataPath_);
    ready_ = status == 0;
    return status;
}

QByteArray EspeakEngine::sessionBegin(const QByteArray& params) {
    if (!ready_) {
        return {};
    }
    const std::optional<EspeakVoiceSettings> settings = espeakSettingsFor(params);
    if (!settings) {
        return {};
    }
    QByteArray id = "espeak-" + QByteArray::number(++sessionCounter);
    sessions_[id].settings = *settings;
    return id;
}

// hasText is set only at the end, so a text that is too long or fails to synthesise leaves the
// session free for another try.
int EspeakEngine::textPut(const QByteArray& sessionId, const QByteArray& text) {
    const auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) {
        return kUnknownSession;
    }
    Session& session = it->second;
    if (session.hasText) {
        return kTextAlreadyPut;
    }
    // The limit applies to the bytes as given, before conversion; a common Chinese character takes
    // 2 bytes in GBK but 3 in UTF-8.
    if (text.size() > maxTextSize_) {
        return kTextTooLong;
    }
    const QByteArray utf8 = session.settings.textEncoding == EspeakVoiceSettings::TextEncoding::Gbk
                                ? fromGbk(text).toUtf8()
                                : text;
    std::vector<std::int16_t> samples;
    // Empty text skips synthesis but still counts as put, so audioGet() reports everything
    // delivered with no data.
    if (!utf8.isEmpty()) {
        int nativeRate = 0;
        if (synthesize(utf8, session.settings, samples, nativeRate) != ENS_OK) {
            return kSynthesisFailed;
        }
        samples = resampleLinear(samples, nativeRate, session.settings.sampleRate);
    }
    // Two bytes a sample, written low byte first below whatever the host's own order is.
    session.pcm.resize(static_cast<qsizetype>(samples.size()) * 2);
    // No samples means no buffer at all, and copying from a null one is undefined.
    if (!samples.empty()) {
        qToLittleEndian<std::int16_t>(samples.data(), static_cast<qsizetype>(samples.size()),
                                      session.pcm.data());
    }
    session.hasText = true;
    return 0;
}

AudioChunk EspeakEngine::audioGet(const QByteArray& sessionId) {
    const auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) {
        return {{}, 0, kUnknownSession};
    }
    Session& session = it->second;
    if (!session.hasText) {
        return {{}, 0, kNoText};
    }
    AudioChunk chunk;
    // mid() stops at the end of the data, so audio of 2.5 chunks comes as two full chunks and a
    // half one. The half one already carries kAllDelivered; a further call returns no data and the
    // same status.
    chunk.data = session.pcm.mid(session.delivered, kChunkBytes);
    session.delivered += chunk.data.size();
    chunk.status = session.delivered >= session.pcm.size() ? AudioChunk::kAllDelivered
                                                           : AudioChunk::kMoreAudio;
    return chunk;
}

void EspeakEngine::sessionEnd(const QByteArray& sessionId, const QByteArray&) {
    sessions_.erase(sessionId);
}

// The rate of the audio as delivered, after resampling, not the library's own; 0 for an unknown
// session.
int EspeakEngine::sampleRate(const QByteArray& sessionId) const {
    const auto it = sessions_.find(sessionId);
    return it == sessions_.end() ? 0 : it->second.settings.sampleRate;
}

} // namespace tovalin
