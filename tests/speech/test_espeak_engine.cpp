#include "shell/speech/espeak_engine.h"
#include "shell/speech/speech_notice_speaker.h"
#include "shell/speech/speech_params.h"
#include "shell/speech/voice_module.h"
#include "shell/speech/wav.h"

#include <QtCore/qtestsupport_core.h>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace tovalin;

namespace {

const QByteArray kWelcome = QByteArray::fromHex("bbb6d3adcab9d3c3"); // 欢迎使用 in GBK

struct FakePlayer : AudioPlayer {
    QList<QByteArray> played;
    void play(const QByteArray& image) override { played << image; }
};

// Everything the session hands out, or the first error.
struct Fetched {
    QByteArray pcm;
    int chunks = 0;
    int error = 0;
    bool oversizedChunk = false;
    bool oddChunk = false;
};

Fetched fetchAll(EspeakEngine& engine, const QByteArray& session) {
    Fetched f;
    for (int i = 0; i < 100000; ++i) {
        const AudioChunk chunk = engine.audioGet(session);
        if (chunk.error != 0) {
            f.error = chunk.error;
            break;
        }
        ++f.chunks;
        f.oversizedChunk |= chunk.data.size() > EspeakEngine::kChunkBytes;
        f.oddChunk |= chunk.data.size() % 2 != 0;
        f.pcm += chunk.data;
        if (chunk.status == AudioChunk::kAllDelivered) {
            break;
        }
    }
    return f;
}

int peak(const QByteArray& pcm) {
    int loudest = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        loudest = std::max(loudest, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    }
    return loudest;
}

} // namespace

TEST(EspeakEngine, SpeaksAChineseNoticeAs16kHzPcm) {
    EspeakEngine engine;
    ASSERT_EQ(engine.init(synthesisInitParams(QStringLiteral("http://localhost/"),
                                              QStringLiteral("00000000"))),
              0);
    const QByteArray session = engine.sessionBegin(synthesisSessionParams());
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(engine.sampleRate(session), 16000);
    ASSERT_EQ(engine.textPut(session, kWelcome), 0);

    const Fetched f = fetchAll(engine, session);
    EXPECT_EQ(f.error, 0);
    EXPECT_GT(f.chunks, 1);
    EXPECT_FALSE(f.oversizedChunk);
    EXPECT_FALSE(f.oddChunk);
    ASSERT_FALSE(f.pcm.isEmpty());
    EXPECT_EQ(f.pcm.size() % 2, 0);
    // Four syllables: between a quarter second and five seconds.
    EXPECT_GT(f.pcm.size(), 32000 / 4);
    EXPECT_LT(f.pcm.size(), 32000 * 5);
    EXPECT_GT(peak(f.pcm), 1000); // not silence

    // Once everything is out the session keeps saying so.
    const AudioChunk after = engine.audioGet(session);
    EXPECT_EQ(after.error, 0);
    EXPECT_EQ(after.status, AudioChunk::kAllDelivered);
    EXPECT_TRUE(after.data.isEmpty());

    // The same notice at espeak-ng's own rate is longer by exactly the rate
    // ratio (give or take a little: espeak-ng varies its output slightly).
    QByteArray nativeParams = synthesisSessionParams();
    nativeParams.replace("rate=16000", "rate=22050");
    const QByteArray native = engine.sessionBegin(nativeParams);
    ASSERT_EQ(engine.textPut(native, kWelcome), 0);
    const Fetched n = fetchAll(engine, native);
    ASSERT_FALSE(n.pcm.isEmpty());
    EXPECT_NEAR(double(f.pcm.size()) / n.pcm.size(), 16000.0 / 22050.0, 0.01);

    // An ended session is gone.
    engine.sessionEnd(session, "bye");
    EXPECT_NE(engine.audioGet(session).error, 0);
    EXPECT_NE(engine.textPut(session, kWelcome), 0);
}

TEST(EspeakEngine, SpeakerPlaysTheRealEnginesAudioAsOneWavImage) {
    auto player = std::make_unique<FakePlayer>();
    FakePlayer* played = player.get();
    SpeechNoticeSpeaker speaker(std::make_unique<EspeakEngine>(), std::move(player),
                                QStringLiteral("http://localhost/"), QStringLiteral("00000000"));

    // Synthesis runs on its own thread; each notice is waited for, since a
    // newer one would drop it.
    speaker.speak(kWelcome);
    ASSERT_TRUE(QTest::qWaitFor([&] { return speaker.idle(); }, 10000));
    speaker.speak(QByteArray::fromHex("d4d9bcfb")); // 再见: the second ends the first session
    ASSERT_TRUE(QTest::qWaitFor([&] { return speaker.idle(); }, 10000));

    ASSERT_EQ(played->played.size(), 2);
    for (const QByteArray& image : played->played) {
        const std::optional<WavAudio> audio = parseWav(image);
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->sampleRate, 16000);
        EXPECT_EQ(audio->channels, 1);
        EXPECT_EQ(audio->bitsPerSample, 16);
        EXPECT_GT(audio->pcm.size(), 32000 / 8);
    }
}

// The program speaks through the module built beside it, loaded on first use.
TEST(EspeakEngine, VoiceModuleLoadsAndSpeaks) {
    const std::unique_ptr<SynthesisEngine> engine = makeModuleEngine();
    ASSERT_EQ(engine->init(synthesisInitParams(QStringLiteral("http://localhost/"),
                                               QStringLiteral("00000000"))),
              0);
    const QByteArray session = engine->sessionBegin(synthesisSessionParams());
    ASSERT_FALSE(session.isEmpty());
    ASSERT_EQ(engine->textPut(session, kWelcome), 0);
    const AudioChunk first = engine->audioGet(session);
    EXPECT_EQ(first.error, 0);
    EXPECT_FALSE(first.data.isEmpty());
    engine->sessionEnd(session, QByteArray());
    makeModulePlayer()->play(QByteArray("not a wav image"));
}

TEST(EspeakEngine, MissingDataFailsInitAndNoSessionBegins) {
    for (const QString& path :
         {QStringLiteral("/nonexistent/espeak-ng-data"), QStringLiteral("/tmp")}) {
        SCOPED_TRACE(path.toStdString());
        EspeakEngine engine(path);
        EXPECT_NE(engine.init(synthesisInitParams({}, {})), 0);
        EXPECT_TRUE(engine.sessionBegin(synthesisSessionParams()).isEmpty());
    }
    // Without init there is no session either.
    EspeakEngine idle;
    EXPECT_TRUE(idle.sessionBegin(synthesisSessionParams()).isEmpty());
}

TEST(EspeakEngine, RefusesWhatItCannotSpeak) {
    EspeakEngine engine;
    ASSERT_EQ(engine.init("max_text_size=8"), 0);

    EXPECT_TRUE(engine.sessionBegin("auf=audio/mpeg").isEmpty());
    EXPECT_TRUE(engine.sessionBegin("tte=BIG5").isEmpty());
    EXPECT_NE(engine.textPut("no-such-session", kWelcome), 0);
    EXPECT_NE(engine.audioGet("no-such-session").error, 0);

    const QByteArray session = engine.sessionBegin(synthesisSessionParams());
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(engine.audioGet(session).error, EspeakEngine::kNoText);
    EXPECT_EQ(engine.textPut(session, kWelcome + "x"), EspeakEngine::kTextTooLong);
    EXPECT_EQ(engine.textPut(session, kWelcome), 0); // exactly at the limit
    EXPECT_EQ(engine.textPut(session, kWelcome), EspeakEngine::kTextAlreadyPut);

    // Empty text: no audio, and a second session, beside the first, says so at once.
    const QByteArray other = engine.sessionBegin(synthesisSessionParams());
    ASSERT_FALSE(other.isEmpty());
    EXPECT_NE(other, session);
    EXPECT_EQ(engine.textPut(other, ""), 0);
    const AudioChunk chunk = engine.audioGet(other);
    EXPECT_EQ(chunk.error, 0);
    EXPECT_EQ(chunk.status, AudioChunk::kAllDelivered);
    EXPECT_TRUE(chunk.data.isEmpty());
}
