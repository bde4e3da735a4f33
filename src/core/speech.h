#pragma once

#include <QByteArray>

namespace tovalin {

// Speaks an operator notice (GBK text). Returns without waiting for the
// speech; a newer notice replaces one not yet heard.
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
