/*
 * Parses a WAV image, feeds its samples to a new audio sink and frees that sink once the sound is
 * over. The sink owns the buffer it reads, and sink_ points only at the current one. stop(), the
 * tail timer and a stopped device all end in release(); the destructor alone deletes the sink at
 * once.
 */
#include "shell/speech/audio_player.h"

#include "shell/speech/wav.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QTimer>

namespace tovalin {

namespace {

QAudioFormat::SampleFormat sampleFormat(int bitsPerSample) {
    switch (bitsPerSample) {
    case 8:
        return QAudioFormat::UInt8;
    case 16:
        return QAudioFormat::Int16;
    case 32:
        return QAudioFormat::Int32;
    // A depth such as 24 makes the format invalid, and play() then returns without a sound.
    default:
        return QAudioFormat::Unknown;
    }
}

} // namespace

QtAudioPlayer::~QtAudioPlayer() {
    if (sink_) {
        // Disconnected first, because stop() changes the state and would call back into a player
        // that is being destroyed.
        QObject::disconnect(sink_.data(), &QAudioSink::stateChanged, nullptr, nullptr);
        sink_->stop();
        delete sink_.data();
    }
}

void QtAudioPlayer::stop() {
    if (sink_) {
        release(sink_.data());
    }
}

// Disconnecting before stop() keeps the state handler from entering here again. The sink may be in
// the middle of emitting its own signal, so it is deleted later rather than now.
void QtAudioPlayer::release(QAudioSink* sink) {
    if (sink_ == sink) {
        sink_.clear();
    }
    QObject::disconnect(sink, &QAudioSink::stateChanged, nullptr, nullptr);
    sink->stop();
    sink->deleteLater();
}

bool QtAudioPlayer::isPlaying() const {
    return sink_ && sink_->state() == QAudio::ActiveState;
}

void QtAudioPlayer::play(const QByteArray& wavImage) {
    stop();
    const std::optional<WavAudio> audio = parseWav(wavImage);
    if (!audio || audio->pcm.isEmpty()) {
        return;
    }
    QAudioFormat format;
    format.setSampleRate(audio->sampleRate);
    format.setChannelCount(audio->channels);
    format.setSampleFormat(sampleFormat(audio->bitsPerSample));
    if (!format.isValid()) {
        return;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        return;
    }

    auto* sink = new QAudioSink(device, format);
    auto* buffer = new QBuffer(sink);
    buffer->setData(audio->pcm);
    buffer->open(QIODevice::ReadOnly);
    // Idle means the buffer ran dry; the device may still be sounding its
    // last block, so the sink (and the buffer it owns) goes a moment later.
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [this, sink](QAudio::State state) {
        if (state == QAudio::StoppedState) {
            release(sink);
        } else if (state == QAudio::IdleState) {
            // The timer is bound to the sink and goes with it. The state is checked again because
            // it may have changed during the wait.
            QTimer::singleShot(kTailMs, sink, [this, sink] {
                if (sink->state() == QAudio::IdleState) {
                    release(sink);
                }
            });
        }
    });
    // Set before start(), which may change the state at once. If the handler has already released
    // the sink, sink_ no longer matches and the check below does not release it twice.
    sink_ = sink;
    sink->start(buffer);
    if (sink_ == sink && sink->error() != QAudio::NoError) {
        release(sink);
    }
}

} // namespace tovalin
