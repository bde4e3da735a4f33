#pragma once

#include "core/speech.h"
#include "shell/speech/audio_player.h"
#include "shell/speech/synthesis_engine.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace tovalin {

// Speaks operator notices: fetches the whole notice from the synthesiser, then
// plays it while the caller carries on. Runs on the GUI thread.
class SpeechNoticeSpeaker : public NoticeSpeaker {
public:
    // Upper bound on audioGet calls for one notice, so an engine that never
    // reports the end cannot hold the client.
    static constexpr int kMaxAudioGets = 100000;

    SpeechNoticeSpeaker(std::unique_ptr<SynthesisEngine> engine,
                        std::unique_ptr<AudioPlayer> player, QString serviceUrl, QString appId);

    void speak(const QByteArray& gbkNotice) override;

    // The session of the last notice; the next notice ends it. Empty when none.
    const QByteArray& speechSessionId() const { return speechSessionId_; }

private:
    std::unique_ptr<SynthesisEngine> engine_;
    std::unique_ptr<AudioPlayer> player_;
    QByteArray initParams_;
    QByteArray speechSessionId_;
    quint64 noticeCount_ = 0;
};

// The production speaker: espeak-ng with the default data, played through Qt
// Multimedia.
std::unique_ptr<NoticeSpeaker> makeSpeechNoticeSpeaker(const QString& serviceUrl,
                                                       const QString& appId);

} // namespace tovalin
