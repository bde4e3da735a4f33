#include "base/gbk.h"
#include "shell/speech/speech_notice_speaker.h"
#include "shell/speech/speech_params.h"
#include "shell/speech/wav.h"

#include <QMap>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace tovalin;

namespace {

const QByteArray kInit = "server_url=http://tts.example.test:80/index.htm,appid=5a3b9c01,"
                         "timeout=10000,coding_libs=speex.dll,max_text_size=2048";
const QByteArray kSession = "ssm=1,ent=intp,vcn=xiaoyan,spd=6,vol=8,ttp=text,tte=GB2312,bgs=0,"
                            "aue=speex;7,auf=audio/L16;rate=16000";
const QByteArray kClosingHint = QByteArray::fromHex("d5fdb3a3b9d8b1d5"); // 正常关闭 in GBK
const QByteArray kWelcome = QByteArray::fromHex("bbb6d3adcab9d3c3");     // 欢迎使用 in GBK

constexpr int kEndedSession = 10114;

// Hands out session ids sid-1, sid-2, ... and, per session, a scripted list of
// audio chunks; once a script runs out the session keeps saying "more to
// come" with no data. Every call is logged, with the thread it came on. With
// holdPuts, each textPut waits in the engine, as a long synthesis does,
// until the test lets it go.
struct FakeEngine : SynthesisEngine {
    QList<QByteArray> calls;
    QSet<QThread*> threads;
    bool failBegin = false;
    int putResult = 0;
    QMap<QByteArray, QList<AudioChunk>> audio;
    QSet<QByteArray> ended;
    int begun = 0;
    int gets = 0;
    bool holdPuts = false;
    QSemaphore putEntered;
    // Shared, so a thread that lets a put go cannot outlive it.
    std::shared_ptr<QSemaphore> putReleased = std::make_shared<QSemaphore>();
    QList<QByteArray>* keepCallsIn = nullptr;

    ~FakeEngine() override {
        if (keepCallsIn) {
            *keepCallsIn = calls;
        }
    }

    int init(const QByteArray& params) override {
        threads.insert(QThread::currentThread());
        calls << "init " + params;
        return 0;
    }
    QByteArray sessionBegin(const QByteArray& params) override {
        calls << "begin " + params;
        return failBegin ? QByteArray() : "sid-" + QByteArray::number(++begun);
    }
    int textPut(const QByteArray& id, const QByteArray& text) override {
        calls << "put " + id + " " + text;
        if (holdPuts) {
            putEntered.release();
            putReleased->acquire();
        }
        return putResult;
    }
    AudioChunk audioGet(const QByteArray& id) override {
        ++gets;
        if (gets <= 8) { // keeps the log short when a session never ends
            calls << "get " + id;
        }
        if (ended.contains(id)) {
            return {{}, 0, kEndedSession};
        }
        QList<AudioChunk>& script = audio[id];
        if (script.isEmpty()) {
            return {{}, AudioChunk::kMoreAudio, 0};
        }
        return script.takeFirst();
    }
    void sessionEnd(const QByteArray& id, const QByteArray& hint) override {
        calls << "end " + id + " " + hint;
        ended.insert(id);
    }
};

struct FakePlayer : AudioPlayer {
    QList<QByteArray> played;
    QList<QByteArray>* keepPlayedIn = nullptr;
    ~FakePlayer() override {
        if (keepPlayedIn) {
            *keepPlayedIn = played;
        }
    }
    void play(const QByteArray& image) override { played << image; }
};

AudioChunk more(const QByteArray& data) {
    return {data, AudioChunk::kMoreAudio, 0};
}
AudioChunk last(const QByteArray& data) {
    return {data, AudioChunk::kAllDelivered, 0};
}

// A speaker over a fake engine and player, as the client wires it.
struct Rig {
    FakeEngine* engine = new FakeEngine;
    FakePlayer* player = new FakePlayer;
    SpeechNoticeSpeaker speaker{
        std::unique_ptr<SynthesisEngine>(engine), std::unique_ptr<AudioPlayer>(player),
        QStringLiteral("http://tts.example.test:80/index.htm"), QStringLiteral("5a3b9c01")};

    // Runs the event loop until every notice asked for is played or dropped.
    bool settle() {
        return QTest::qWaitFor([this] { return speaker.idle(); }, 5000);
    }
    // Speaks and waits until the notice is done with.
    bool speakAndSettle(const QByteArray& notice) {
        speaker.speak(notice);
        return settle();
    }
};

} // namespace

TEST(SpeechNotice, FirstNoticeInitsBeginsPutsAndFetchesUntilAllDelivered) {
    // An empty notice goes the same way; the engine decides what it sounds like.
    for (const QByteArray& notice : {kWelcome, QByteArray()}) {
        SCOPED_TRACE(notice.toHex().constData());
        Rig rig;
        rig.engine->audio["sid-1"] = {more("\x01\x02"), last("\x03\x04")};

        ASSERT_TRUE(rig.speakAndSettle(notice));

        const QList<QByteArray> expected = {
            "init " + kInit, "begin " + kSession, "put sid-1 " + notice, "get sid-1", "get sid-1",
        };
        EXPECT_EQ(rig.engine->calls, expected);
        ASSERT_EQ(rig.player->played.size(), 1);
        EXPECT_EQ(rig.player->played[0], wavImage("\x01\x02\x03\x04"));
        EXPECT_EQ(rig.speaker.speechSessionId(), "sid-1");
    }
}

TEST(SpeechNotice, NextNoticeEndsTheHeldSessionBeforeBeginningItsOwn) {
    Rig rig;
    rig.engine->audio["sid-1"] = {last("aa")};
    rig.engine->audio["sid-2"] = {last("bb")};

    ASSERT_TRUE(rig.speakAndSettle(kWelcome));
    rig.engine->calls.clear();
    ASSERT_TRUE(rig.speakAndSettle("bye"));

    const QList<QByteArray> expected = {
        "init " + kInit, "end sid-1 " + kClosingHint, "begin " + kSession, "put sid-2 bye",
        "get sid-2",
    };
    EXPECT_EQ(rig.engine->calls, expected);
    EXPECT_EQ(rig.player->played, (QList<QByteArray>{wavImage("aa"), wavImage("bb")}));
    EXPECT_EQ(rig.speaker.speechSessionId(), "sid-2");
}

TEST(SpeechNotice, FailedBeginOrPutLeavesTheNoticeUnspoken) {
    const struct {
        const char* name;
        bool failBegin;
        int putResult;
        QList<QByteArray> calls;
        QByteArray heldSession;
    } cases[] = {
        {"no session id", true, 0, {"init " + kInit, "begin " + kSession}, ""},
        {"put refused",
         false,
         10109,
         {"init " + kInit, "begin " + kSession, "put sid-1 hi"},
         "sid-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine->failBegin = c.failBegin;
        rig.engine->putResult = c.putResult;
        rig.engine->audio["sid-1"] = {last("aa")};

        ASSERT_TRUE(rig.speakAndSettle("hi"));

        EXPECT_EQ(rig.engine->calls, c.calls);
        EXPECT_TRUE(rig.player->played.isEmpty());
        EXPECT_EQ(rig.speaker.speechSessionId(), c.heldSession);

        // The next notice ends a session only when one is held.
        rig.engine->calls.clear();
        ASSERT_TRUE(rig.speakAndSettle("hi"));
        const bool ended =
            std::any_of(rig.engine->calls.begin(), rig.engine->calls.end(),
                        [](const QByteArray& call) { return call.startsWith("end "); });
        EXPECT_EQ(ended, !c.heldSession.isEmpty());
        if (ended) {
            EXPECT_TRUE(rig.engine->calls.contains("end " + c.heldSession + " " + kClosingHint));
        }
    }
}

TEST(SpeechNotice, FetchThatFailsOrNeverEndsDropsTheNotice) {
    const struct {
        const char* name;
        QList<AudioChunk> script;
    } cases[] = {
        {"error after audio", {more("aa"), {{}, AudioChunk::kMoreAudio, 10200}}},
        {"error on the first call", {{{}, 0, 10200}}},
        {"error with the last chunk", {more("aa"), {"bb", AudioChunk::kAllDelivered, 10200}}},
        // The script runs out: "more to come" for ever.
        {"never finishes", {more("aa")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine->audio["sid-1"] = c.script;

        ASSERT_TRUE(rig.speakAndSettle(kWelcome));

        EXPECT_TRUE(rig.player->played.isEmpty());
        EXPECT_LE(rig.engine->gets, SpeechNoticeSpeaker::kMaxAudioGets);
    }
}

TEST(SpeechNotice, ChunksAreJoinedInOrderSkippingEmptyOnes) {
    Rig rig;
    rig.engine->audio["sid-1"] = {more(""),   more("ab"), more(""),
                                  more("cd"), more("ef"), last("gh")};

    ASSERT_TRUE(rig.speakAndSettle(kWelcome));

    ASSERT_EQ(rig.player->played.size(), 1);
    EXPECT_EQ(rig.player->played[0], wavImage("abcdefgh"));
    EXPECT_EQ(rig.engine->gets, 6);
}

TEST(SpeechNotice, SynthesisRunsOffTheAskingThreadWhichKeepsHandlingEvents) {
    Rig rig;
    rig.engine->holdPuts = true;
    rig.engine->audio["sid-1"] = {more("aa"), last("bb")};

    rig.speaker.speak(kWelcome);
    ASSERT_TRUE(rig.engine->putEntered.tryAcquire(1, 5000));
    // The text is still being synthesised; timers and paints go on meanwhile.
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000));
    EXPECT_FALSE(rig.speaker.idle());
    EXPECT_TRUE(rig.player->played.isEmpty());

    rig.engine->putReleased->release();
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.player->played, QList<QByteArray>{wavImage("aabb")});
    EXPECT_EQ(rig.engine->threads.size(), 1);
    EXPECT_FALSE(rig.engine->threads.contains(QThread::currentThread()));
}

TEST(SpeechNotice, NoticesBeforeTheFirstDrawingWaitForIt) {
    Rig rig;
    rig.engine->audio["sid-1"] = {last("bb")};
    rig.engine->audio["sid-2"] = {last("cc")};
    rig.speaker.waitForFirstDrawing();
    rig.speaker.speak("aa");
    rig.speaker.speak(kWelcome); // replaces the first before it began
    QTest::qWait(200);
    EXPECT_TRUE(rig.engine->calls.isEmpty());
    EXPECT_FALSE(rig.speaker.idle());

    QObject window;
    QEvent paint(QEvent::Paint);
    QCoreApplication::sendEvent(&window, &paint);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.engine->calls.mid(0, 3),
              QList<QByteArray>({"init " + kInit, "begin " + kSession, "put sid-1 " + kWelcome}));
    EXPECT_EQ(rig.player->played, QList<QByteArray>{wavImage("bb")});
    // Once drawn, notices go straight to the synthesiser.
    ASSERT_TRUE(rig.speakAndSettle("dd"));
    EXPECT_EQ(rig.player->played.size(), 2);
}

TEST(SpeechNotice, NoticeReplacedWhilePreparedIsDroppedAndItsSessionEndedByTheNext) {
    // While the first notice is in the synthesiser, one or two newer notices
    // arrive. Only the newest is heard; one that never got its turn never
    // reaches the engine, and the newest ends the first one's session.
    const struct {
        const char* name;
        QList<QByteArray> newer;
    } cases[] = {
        {"one newer notice", {"bye"}},
        {"two newer notices", {"skipped", "bye"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine->holdPuts = true;
        rig.engine->audio["sid-1"] = {last("aa")};
        rig.engine->audio["sid-2"] = {last("zz")};

        rig.speaker.speak(kWelcome);
        ASSERT_TRUE(rig.engine->putEntered.tryAcquire(1, 5000));
        for (const QByteArray& notice : c.newer) {
            rig.speaker.speak(notice);
        }
        rig.engine->putReleased->release(2);
        ASSERT_TRUE(rig.settle());

        const QList<QByteArray> expected = {
            "init " + kInit,
            "begin " + kSession,
            "put sid-1 " + kWelcome,
            "init " + kInit,
            "end sid-1 " + kClosingHint,
            "begin " + kSession,
            "put sid-2 bye",
            "get sid-2",
        };
        EXPECT_EQ(rig.engine->calls, expected);
        EXPECT_EQ(rig.player->played, QList<QByteArray>{wavImage("zz")});
        EXPECT_EQ(rig.speaker.speechSessionId(), "sid-2");
    }
}

TEST(SpeechNotice, DestroyingTheSpeakerWaitsForTheEngineAndDropsTheRest) {
    QList<QByteArray> calls;
    QList<QByteArray> played;
    std::thread release;
    {
        Rig rig;
        rig.engine->holdPuts = true;
        rig.engine->keepCallsIn = &calls;
        rig.player->keepPlayedIn = &played;
        rig.engine->audio["sid-1"] = {last("aa")};
        rig.speaker.speak(kWelcome);
        ASSERT_TRUE(rig.engine->putEntered.tryAcquire(1, 5000));
        rig.speaker.speak("queued");
        // The speaker's destructor waits for the synthesis under way, which
        // this thread cannot let go while it waits.
        release = std::thread([gate = rig.engine->putReleased] {
            QThread::msleep(50);
            gate->release();
        });
    }
    release.join();
    const QList<QByteArray> expected = {"init " + kInit, "begin " + kSession,
                                        "put sid-1 " + kWelcome};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(played.isEmpty());
}
