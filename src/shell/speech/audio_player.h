#pragma once

#include <QByteArray>
#include <QPointer>

class QAudioSink;

namespace tovalin {

// Plays WAV images from memory without waiting for the end.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    // Replaces a sound still playing. Failures are silent.
    virtual void play(const QByteArray& wavImage) = 0;
};

// Qt Multimedia on the default output device; without a device nothing is
// heard and nothing is reported.
class QtAudioPlayer : public AudioPlayer {
public:
    QtAudioPlayer() = default;
    ~QtAudioPlayer() override;
    QtAudioPlayer(const QtAudioPlayer&) = delete;
    QtAudioPlayer& operator=(const QtAudioPlayer&) = delete;

    void play(const QByteArray& wavImage) override;
    void stop();
    bool isPlaying() const;

private:
    static constexpr int kTailMs = 500;

    void release(QAudioSink* sink);

    // Owns the buffer it reads from, so the bytes live as long as playback.
    QPointer<QAudioSink> sink_;
};

} // namespace tovalin
