#pragma once

#include "core/speech.h"
#include "shell/speech/audio_player.h"
#include "shell/speech/synthesis_engine.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovalin {

// Speaks operator notices. The synthesiser runs on a thread of its own, so no
// window waits while a notice is prepared; the whole notice is fetched there
// and then played from the thread that asked for it, while the caller
// carries on.
class SpeechNoticeSpeaker : public NoticeSpeaker {
public:
    // Upper bound on audioGet calls for one notice, so an engine that never
    // reports the end cannot hold the synthesis thread.
    static constexpr int kMaxAudioGets = 100000;

    SpeechNoticeSpeaker(std::unique_ptr<SynthesisEngine> engine,
                        std::unique_ptr<AudioPlayer> player, QString serviceUrl, QString appId);
    // Waits for the engine call under way; notices not yet begun are dropped.
    ~SpeechNoticeSpeaker() override;
    SpeechNoticeSpeaker(const SpeechNoticeSpeaker&) = delete;
    SpeechNoticeSpeaker& operator=(const SpeechNoticeSpeaker&) = delete;

    // Returns at once. A newer notice replaces this one: if this one is still
    // being prepared then, it is never played.
    void speak(const QByteArray& gbkNotice) override;

    // Notices asked for from now on wait until the program first draws
    // something: loading the synthesiser takes long enough to hold up the
    // first window otherwise. GUI thread only.
    void waitForFirstDrawing();

    // The session of the last notice; the next notice ends it. Empty when none.
    QByteArray speechSessionId() const;
    // No notice is waiting, being prepared or waiting to be played.
    bool idle() const { return unfinished_ == 0; }

private:
    // On the synthesis thread, one notice after the other in the order asked.
    void prepare(quint64 notice, const QByteArray& gbkNotice);
    std::optional<QByteArray> fetch(quint64 notice, const QByteArray& gbkNotice);
    bool replaced(quint64 notice) const { return latest_ != notice; }
    // Back on the asking thread.
    void finish(quint64 notice, const std::optional<QByteArray>& pcm);

    std::unique_ptr<SynthesisEngine> engine_;
    std::unique_ptr<AudioPlayer> player_;
    QByteArray initParams_;
    mutable QMutex sessionMutex_;
    QByteArray speechSessionId_;
    std::atomic<quint64> latest_ = 0;
    std::atomic<int> unfinished_ = 0;
    QObject home_;                          // lives on the asking thread
    std::unique_ptr<QObject> firstDrawing_; // set while notices wait for it
    std::vector<std::function<void()>> waiting_;
    QThread thread_;
    QObject* worker_ = nullptr; // lives on thread_
};

// The production speaker: espeak-ng with the default data, played through Qt
// Multimedia, both from the voice module. Its first notices wait for the first
// drawing.
std::unique_ptr<NoticeSpeaker> makeSpeechNoticeSpeaker(const QString& serviceUrl,
                                                       const QString& appId);

} // namespace tovalin
