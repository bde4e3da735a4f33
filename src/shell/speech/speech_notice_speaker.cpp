/*
 * Each notice passes from speak on the asking thread to prepare and fetch on the synthesis thread,
 * which collect its PCM from the engine, and back to finish, which wraps it as WAV and plays it.
 * The jobs run one by one in worker_'s event queue, so the engine's methods are called from that
 * thread alone, while player_ and waiting_ belong to the asking thread. latest_ links the steps: a
 * job whose number is no longer the latest gives up at its next check. sessionMutex_ guards the
 * session id, which is written during synthesis and may be read from elsewhere.
 */
#include "shell/speech/speech_notice_speaker.h"

#include "base/gbk.h"
#include "shell/speech/speech_params.h"
#include "shell/speech/voice_module.h"
#include "shell/speech/wav.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>
#include <sys/resource.h>
#include <unistd.h>

namespace tovalin {

SpeechNoticeSpeaker::SpeechNoticeSpeaker(std::unique_ptr<SynthesisEngine> engine,
                                         std::unique_ptr<AudioPlayer> player, QString serviceUrl,
                                         QString appId)
    : engine_(std::move(engine)), player_(std::move(player)),
      initParams_(synthesisInitParams(serviceUrl, appId)) {
    thread_.setObjectName(QStringLiteral("speech"));
    // No parent: Qt does not move an object with a parent to another thread. The destructor
    // therefore deletes it by hand.
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    thread_.start();
    // Synthesis gives way to the windows: a notice may start a moment later,
    // a window should not be drawn later for it.
    QMetaObject::invokeMethod(worker_, [] { setpriority(PRIO_PROCESS, gettid(), 19); });
}

SpeechNoticeSpeaker::~SpeechNoticeSpeaker() {
    ++latest_; // the notice under way stops at its next step
    // The thread must have ended before worker_ and the members its jobs use are destroyed. finish
    // calls still queued then vanish with home_.
    thread_.quit();
    thread_.wait();
    delete worker_;
}

void SpeechNoticeSpeaker::speak(const QByteArray& gbkNotice) {
    // Two calls in a row take the numbers 1 and 2; from the second on, replaced(1) is true.
    // unfinished_ rises before the job is queued, so idle() is false as soon as speak is called.
    const quint64 notice = ++latest_;
    ++unfinished_;
    auto job = [this, notice, gbkNotice] { prepare(notice, gbkNotice); };
    if (firstDrawing_) {
        waiting_.push_back(job);
        return;
    }
    QMetaObject::invokeMethod(worker_, job, Qt::QueuedConnection);
}

namespace {

// Calls `then` once, after the first paint event anywhere has been handled.
class FirstDrawing : public QObject {
public:
    explicit FirstDrawing(std::function<void()> then) : then_(std::move(then)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Taken out before the call is queued, so a second paint event cannot queue it again.
            QCoreApplication::instance()->removeEventFilter(this);
            QMetaObject::invokeMethod(this, then_, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> then_;
};

} // namespace

void SpeechNoticeSpeaker::waitForFirstDrawing() {
    firstDrawing_ = std::make_unique<FirstDrawing>([this] {
        for (const std::function<void()>& job : waiting_) {
            QMetaObject::invokeMethod(worker_, job, Qt::QueuedConnection);
        }
        waiting_.clear();
        // release also leaves firstDrawing_ null, which sends later speak calls straight to the
        // worker.
        firstDrawing_.release()->deleteLater(); // this runs inside it
    });
}

QByteArray SpeechNoticeSpeaker::speechSessionId() const {
    QMutexLocker lock(&sessionMutex_);
    return speechSessionId_;
}

void SpeechNoticeSpeaker::prepare(quint64 notice, const QByteArray& gbkNotice) {
    // A notice replaced before its turn came is dropped without a word to
    // the engine.
    const std::optional<QByteArray> pcm =
        replaced(notice) ? std::nullopt : fetch(notice, gbkNotice);
    // Posted for a dropped or failed notice too, since finish is where unfinished_ comes down
    // again.
    QMetaObject::invokeMethod(
        &home_, [this, notice, pcm] { finish(notice, pcm); }, Qt::QueuedConnection);
}

std::optional<QByteArray> SpeechNoticeSpeaker::fetch(quint64 notice, const QByteArray& gbkNotice) {
    // A failed init is not checked here: it shows as an empty session id.
    engine_->init(initParams_);
    QByteArray session = speechSessionId();
    if (!session.isEmpty()) {
        engine_->sessionEnd(session, toGbk(QStringLiteral("正常关闭")));
    }
    session = engine_->sessionBegin(synthesisSessionParams());
    {
        QMutexLocker lock(&sessionMutex_);
        // Stored even when empty, so a failed begin leaves the next notice nothing to end. The
        // lock covers the assignment alone; a reader does not wait for the engine.
        speechSessionId_ = session;
    }
    if (session.isEmpty() || engine_->textPut(session, gbkNotice) != 0) {
        return std::nullopt;
    }

    QByteArray pcm;
    // At 4096 bytes a call the bound allows about 409.6 MB, some 3.5 hours at 32000 bytes a
    // second. Reaching it discards what was collected.
    for (int call = 0; call < kMaxAudioGets; ++call) {
        if (replaced(notice)) {
            return std::nullopt;
        }
        const AudioChunk chunk = engine_->audioGet(session);
        if (chunk.error != 0) {
            return std::nullopt;
        }
        // Added before the status is looked at, because the chunk that reports the end may still
        // carry audio.
        pcm += chunk.data;
        if (chunk.status == AudioChunk::kAllDelivered) {
            return pcm;
        }
    }
    return std::nullopt;
}

void SpeechNoticeSpeaker::finish(quint64 notice, const std::optional<QByteArray>& pcm) {
    // Checked once more, as a newer notice may have been asked for while this call waited in the
    // queue.
    if (pcm && !replaced(notice)) {
        player_->play(wavImage(*pcm));
    }
    --unfinished_;
}

std::unique_ptr<NoticeSpeaker> makeSpeechNoticeSpeaker(const QString& serviceUrl,
                                                       const QString& appId) {
    auto speaker = std::make_unique<SpeechNoticeSpeaker>(makeModuleEngine(), makeModulePlayer(),
                                                         serviceUrl, appId);
    speaker->waitForFirstDrawing();
    return speaker;
}

} // namespace tovalin
