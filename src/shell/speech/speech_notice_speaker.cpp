#include "shell/speech/speech_notice_speaker.h"

#include "core/gbk.h"
#include "shell/speech/espeak_engine.h"
#include "shell/speech/speech_params.h"
#include "shell/speech/wav.h"

#include <QCoreApplication>

namespace tovalin {

SpeechNoticeSpeaker::SpeechNoticeSpeaker(std::unique_ptr<SynthesisEngine> engine,
                                         std::unique_ptr<AudioPlayer> player, QString serviceUrl,
                                         QString appId)
    : engine_(std::move(engine)), player_(std::move(player)),
      initParams_(synthesisInitParams(serviceUrl, appId)) {}

void SpeechNoticeSpeaker::speak(const QByteArray& gbkNotice) {
    const quint64 notice = ++noticeCount_;

    // A failed init is not checked here: it shows as an empty session id.
    engine_->init(initParams_);
    if (!speechSessionId_.isEmpty()) {
        engine_->sessionEnd(speechSessionId_, toGbk(QStringLiteral("正常关闭")));
    }
    speechSessionId_ = engine_->sessionBegin(synthesisSessionParams());
    if (speechSessionId_.isEmpty()) {
        return;
    }
    // Events processed while fetching may start a newer notice, which replaces
    // the held id; this notice keeps fetching from its own session.
    const QByteArray session = speechSessionId_;
    if (engine_->textPut(session, gbkNotice) != 0) {
        return;
    }

    QByteArray pcm;
    for (int call = 0; call < kMaxAudioGets; ++call) {
        const AudioChunk chunk = engine_->audioGet(session);
        if (chunk.error != 0) {
            return;
        }
        if (!chunk.data.isEmpty()) {
            QCoreApplication::processEvents();
            if (noticeCount_ != notice) {
                // A newer notice ended this one's session; it is not played.
                return;
            }
            pcm += chunk.data;
        }
        if (chunk.status == AudioChunk::kAllDelivered) {
            player_->play(wavImage(pcm));
            return;
        }
    }
}

std::unique_ptr<NoticeSpeaker> makeSpeechNoticeSpeaker(const QString& serviceUrl,
                                                       const QString& appId) {
    return std::make_unique<SpeechNoticeSpeaker>(
        std::make_unique<EspeakEngine>(), std::make_unique<QtAudioPlayer>(), serviceUrl, appId);
}

} // namespace tovalin
