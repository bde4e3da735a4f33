#pragma once

#include <QByteArray>

namespace tovalin {

// Speaks an operator notice (GBK text). Returns once the audio has been
// fetched; playback goes on by itself.
class NoticeSpeaker {
public:
    virtual ~NoticeSpeaker() = default;
    virtual void speak(const QByteArray& gbkNotice) = 0;
};

class SilentSpeaker : public NoticeSpeaker {
public:
    void speak(const QByteArray&) override {}
};

} // namespace tovalin
