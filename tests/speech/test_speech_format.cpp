/*
 * Pins down the formats the speech code relies on: WAV images, comma-separated parameter strings,
 * the espeak settings read from such strings, and linear resampling. Everything here is plain data
 * in and data out, with no engine started and no sound played. The groups build on each other:
 * wavImage output is checked byte by byte and also feeds parseWav, while the string from
 * synthesisSessionParams is compared exactly, split and rejoined, and then read by
 * espeakSettingsFor.
 */
#include "shell/speech/espeak_engine.h"
#include "shell/speech/speech_params.h"
#include "shell/speech/wav.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <numeric>

using namespace tovalin;

namespace {

// There is no bounds check: four bytes must exist from at onwards.
quint32 le32At(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

QByteArray filled(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        // The factor 7 is odd, so the pattern 3, 10, 17, ... repeats only after 256 bytes, and a
        // lost or shifted byte shows up in a comparison.
        bytes[i] = static_cast<char>(i * 7 + 3);
    }
    return bytes;
}

} // namespace

TEST(WavImage, HeaderCarriesTheSizesAndFixedFormat) {
    // Bytes 8..35 never change: "WAVEfmt ", 16, PCM, mono, 16000, 32000, 2, 16.
    const QByteArray fixed = QByteArray::fromHex("57415645666d7420"
                                                 "10000000"
                                                 "0100"
                                                 "0100"
                                                 "803e0000"
                                                 "007d0000"
                                                 "0200"
                                                 "1000");
    // The sizes include no data, an odd length, and 70000, which does not fit in 16 bits and so
    // needs the upper half of the size fields.
    for (qsizetype n : {0, 1, 2, 4096, 70000}) {
        SCOPED_TRACE(n);
        const QByteArray pcm = filled(n);
        const QByteArray image = wavImage(pcm);
        ASSERT_EQ(image.size(), n + 44);
        EXPECT_EQ(image.left(4), "RIFF");
        // The RIFF size leaves out its own tag and size field, 8 bytes, so it is n + 44 - 8.
        EXPECT_EQ(le32At(image, 4), n + 36);
        EXPECT_EQ(image.mid(8, 28), fixed);
        EXPECT_EQ(image.mid(36, 4), "data");
        EXPECT_EQ(le32At(image, 40), n);
        EXPECT_EQ(image.mid(44), pcm);
    }
}

TEST(WavImage, ParsesBackAndRejectsBrokenImages) {
    const QByteArray pcm = filled(1000);
    const std::optional<WavAudio> audio = parseWav(wavImage(pcm));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, 16000);
    EXPECT_EQ(audio->channels, 1);
    EXPECT_EQ(audio->bitsPerSample, 16);
    EXPECT_EQ(audio->pcm, pcm);

    // A chunk the reader does not know is stepped over, odd sizes padded.
    QByteArray withList = wavImage(pcm);
    // Byte 36 is where the data chunk began. The new chunk states 3 bytes and carries a fourth as
    // padding, 4 + 4 + 3 + 1 = 12 in all; the length is passed because the zeros would end a C
    // string. The RIFF size is left as it was, so the reader must tolerate a stale one.
    withList.insert(36, QByteArray("LIST\x03\x00\x00\x00xyz\x00", 12));
    ASSERT_TRUE(parseWav(withList));
    EXPECT_EQ(parseWav(withList)->pcm, pcm);

    QByteArray notPcm = wavImage(pcm);
    // Byte 20 is the low byte of the format tag, where 1 means PCM.
    notPcm[20] = 3;
    QByteArray noData = wavImage(pcm);
    // Only the tag changes, so the reader can step over a well-formed chunk and then finds nothing
    // more.
    noData.replace(36, 4, "junk");
    // The cuts fall at different depths: 30 bytes end before the 44-byte header does, and chopping
    // one byte leaves 999 behind a header that announces 1000.
    const struct {
        const char* name;
        QByteArray image;
    } broken[] = {
        {"empty", {}},
        {"cut inside the header", wavImage(pcm).left(30)},
        {"cut inside the data", wavImage(pcm).chopped(1)},
        {"not RIFF", QByteArray("RIFX") + wavImage(pcm).mid(4)},
        {"not PCM", notPcm},
        {"no data chunk", noData},
    };
    for (const auto& b : broken) {
        EXPECT_FALSE(parseWav(b.image)) << b.name;
    }
}

TEST(SpeechParams, InitAndSessionStringsAreExact) {
    EXPECT_EQ(synthesisInitParams(QStringLiteral("http://tts.example.test:80/index.htm"),
                                  QStringLiteral("5a3b9c01")),
              "server_url=http://tts.example.test:80/index.htm,appid=5a3b9c01,timeout=10000,"
              "coding_libs=speex.dll,max_text_size=2048");
    // Empty values keep their names in the string; the parameters are not dropped.
    EXPECT_EQ(synthesisInitParams({}, {}),
              "server_url=,appid=,timeout=10000,coding_libs=speex.dll,max_text_size=2048");
    EXPECT_EQ(synthesisSessionParams(),
              "ssm=1,ent=intp,vcn=xiaoyan,spd=6,vol=8,ttp=text,tte=GB2312,bgs=0,aue=speex;7,"
              "auf=audio/L16;rate=16000");
}

TEST(SpeechParams, AudioEncodingHasALevelUnlessRaw) {
    const struct {
        QByteArray name, level, value;
    } cases[] = {
        {"speex", "7", "speex;7"},
        {"speex-wb", "10", "speex-wb;10"},
        {"raw", "7", "raw"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audioEncodingValue(c.name, c.level), c.value) << c.name.constData();
    }
}

TEST(SpeechParams, SplitKeepsOrderAndValuesWithSeparators) {
    const QList<SpeechParam> session = splitSpeechParams(synthesisSessionParams());
    ASSERT_EQ(session.size(), 10);
    EXPECT_EQ(session.first(), SpeechParam("ssm", "1"));
    EXPECT_EQ(session[8], SpeechParam("aue", "speex;7"));
    // Only the first equals sign ends the name, so the one in "rate=16000" stays in the value, as
    // the semicolon does.
    EXPECT_EQ(session[9], SpeechParam("auf", "audio/L16;rate=16000"));
    EXPECT_EQ(joinSpeechParams(session), synthesisSessionParams());

    EXPECT_TRUE(splitSpeechParams("").isEmpty());
    // The empty item between two commas is skipped, and a name without an equals sign reads the
    // same as one with an empty value.
    EXPECT_EQ(splitSpeechParams("a,,b=,c=1"),
              (QList<SpeechParam>{{"a", ""}, {"b", ""}, {"c", "1"}}));
    // Null means the name is absent, empty means it is there without a value. QByteArray compares
    // the two as equal, so isNull has to tell them apart.
    EXPECT_TRUE(speechParamValue("a=1", "b").isNull());
    EXPECT_EQ(speechParamValue("a=1,b=", "b"), "");
    EXPECT_FALSE(speechParamValue("a=1,b=", "b").isNull());
}

TEST(EspeakSettings, NoticeSessionIsMandarinGbkAt16kHzSomewhatFastAndLoud) {
    const std::optional<EspeakVoiceSettings> s = espeakSettingsFor(synthesisSessionParams());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->voice, "cmn");
    // The session asks for GB2312, which GBK contains, so its text can be read as GBK.
    EXPECT_EQ(s->textEncoding, EspeakVoiceSettings::TextEncoding::Gbk);
    EXPECT_EQ(s->sampleRate, 16000);
    EXPECT_GT(s->rate, espeakSettingsFor("spd=5")->rate);
    EXPECT_GT(s->volume, espeakSettingsFor("vol=5")->volume);
}

TEST(EspeakSettings, SpeedAndVolumeLevelsMapIntoEspeakRanges) {
    // An empty string is accepted and yields the defaults.
    const EspeakVoiceSettings normal = *espeakSettingsFor("");
    EXPECT_EQ(normal.rate, 175);
    EXPECT_EQ(normal.volume, 100);
    // Out of range and unreadable levels.
    EXPECT_EQ(espeakSettingsFor("spd=fast,vol=")->rate, normal.rate);
    EXPECT_EQ(espeakSettingsFor("spd=fast,vol=")->volume, normal.volume);
    // Numbers outside the scale are clamped to its ends, unlike unreadable levels, which fall back
    // to the default.
    EXPECT_EQ(espeakSettingsFor("spd=99")->rate, espeakSettingsFor("spd=10")->rate);
    EXPECT_EQ(espeakSettingsFor("vol=-3")->volume, 0);

    int previousRate = 0;
    // Starts below zero because level 0 may give volume 0 and the comparison in the loop is
    // strict.
    int previousVolume = -1;
    for (int level = 0; level <= 10; ++level) {
        const QByteArray v = QByteArray::number(level);
        const EspeakVoiceSettings s = *espeakSettingsFor("spd=" + v + ",vol=" + v);
        SCOPED_TRACE(level);
        EXPECT_GT(s.rate, previousRate);
        EXPECT_GT(s.volume, previousVolume);
        // espeak takes rates from 80 to 450 words a minute.
        EXPECT_GE(s.rate, 80);
        EXPECT_LE(s.rate, 450);
        EXPECT_LE(s.volume, 200);
        previousRate = s.rate;
        previousVolume = s.volume;
    }
}

TEST(EspeakSettings, TextEncodingAndAudioFormat) {
    // Without tte the text is GBK, and without a rate it is 16000. In the refused rows encoding
    // and sampleRate are only fillers, since the loop compares them when settings came back.
    const struct {
        QByteArray params;
        bool accepted;
        EspeakVoiceSettings::TextEncoding encoding;
        int sampleRate;
    } cases[] = {
        {"tte=gbk", true, EspeakVoiceSettings::TextEncoding::Gbk, 16000},
        {"tte=UTF8", true, EspeakVoiceSettings::TextEncoding::Utf8, 16000},
        {"tte=utf-8,auf=audio/L16;rate=8000", true, EspeakVoiceSettings::TextEncoding::Utf8, 8000},
        {"auf=audio/L16", true, EspeakVoiceSettings::TextEncoding::Gbk, 16000},
        {"tte=BIG5", false, {}, 0},
        {"tte=unicode", false, {}, 0},
        {"auf=audio/mpeg", false, {}, 0},
        {"auf=audio/L16;rate=0", false, {}, 0},
        {"auf=audio/L16;rate=abc", false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.constData());
        const std::optional<EspeakVoiceSettings> s = espeakSettingsFor(c.params);
        ASSERT_EQ(s.has_value(), c.accepted);
        if (s) {
            EXPECT_EQ(s->textEncoding, c.encoding);
            EXPECT_EQ(s->sampleRate, c.sampleRate);
        }
    }
}

TEST(Resample, LinearInterpolationKeepsDurationAndShape) {
    // Each value is its index minus 11025, so an output value shows directly which input position
    // it was taken from.
    std::vector<std::int16_t> ramp(22050);
    std::iota(ramp.begin(), ramp.end(), std::int16_t{-11025});
    const std::vector<std::int16_t> down = resampleLinear(ramp, 22050, 16000);
    ASSERT_EQ(down.size(), 16000u); // one second stays one second
    EXPECT_EQ(down.front(), -11025);
    // One output step covers 22050 / 16000 = 1.378125 input samples. As that is more than one,
    // rounding down or to the nearest keeps neighbours distinct. Output 1 is exactly -11023.62 and
    // becomes -11024, where cutting towards zero would give -11023.
    for (std::size_t i = 1; i < down.size(); ++i) {
        ASSERT_GT(down[i], down[i - 1]) << i;
    }
    // A point between two input samples lies between them: output 1 is at
    // input position 1.378125.
    EXPECT_EQ(down[1], static_cast<std::int16_t>(-11025 + 1));

    const std::vector<std::int16_t> flat(1000, -1234);
    for (std::int16_t v : resampleLinear(flat, 22050, 16000)) {
        ASSERT_EQ(v, -1234);
    }
    // Neighbours lie 65535 apart, more than 16 bits can hold as a signed difference. Doubling the
    // rate turns 5 samples into 10.
    const std::vector<std::int16_t> loud = {32767, -32768, 32767, -32768, 32767};
    EXPECT_EQ(resampleLinear(loud, 1, 2).size(), 10u);
    EXPECT_EQ(resampleLinear(loud, 16000, 16000), loud);
    EXPECT_TRUE(resampleLinear({}, 22050, 16000).empty());
    // A rate of zero has no usable ratio and gives an empty result.
    EXPECT_TRUE(resampleLinear(loud, 0, 16000).empty());
}
