#pragma once

#include <QByteArray>

namespace tovalin {

// One answer of SynthesisEngine::audioGet.
struct AudioChunk {
    // Synthesis has more audio to come.
    static constexpr int kMoreAudio = 1;
    // The last audio of the session has been handed out.
    static constexpr int kAllDelivered = 2;

    QByteArray data; // 16-bit PCM as the session's parameters asked for; may be empty
    int status = 0;
    int error = 0; // 0 when the call succeeded
};

// The five calls a notice needs from a speech synthesiser. Parameter strings
// are comma-separated key=value lists; ids and texts are byte strings.
class SynthesisEngine {
public:
    virtual ~SynthesisEngine() = default;

    // Returns 0 on success.
    virtual int init(const QByteArray& params) = 0;
    // Returns the new session's id, empty on failure.
    virtual QByteArray sessionBegin(const QByteArray& params) = 0;
    // Hands the session its text (in the session's text encoding); 0 on success.
    virtual int textPut(const QByteArray& sessionId, const QByteArray& text) = 0;
    virtual AudioChunk audioGet(const QByteArray& sessionId) = 0;
    virtual void sessionEnd(const QByteArray& sessionId, const QByteArray& hint) = 0;
};

} // namespace tovalin
