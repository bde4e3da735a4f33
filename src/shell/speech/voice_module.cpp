/*
 * Stands in for the synthesiser and the player until they are needed, then forwards to the objects
 * the voice module creates. Both wrappers go through fromModule and voiceEntry, which share one
 * library handle. When the module or an entry point cannot be found, the engine answers with
 * kNoModule or an empty id, and the player does nothing.
 */
#include "shell/speech/voice_module.h"

#include "core/install_layout.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

namespace tovalin {

namespace {

// Loaded once, from whichever thread asks first; never unloaded.
QFunctionPointer voiceEntry(const char* name) {
    static QMutex mutex;
    // The engine is asked for on the synthesis thread and the player on the thread that plays, so
    // two lookups can meet here.
    QMutexLocker lock(&mutex);
    static QLibrary module(programFiles(QCoreApplication::applicationDirPath()).moduleDir +
                           QStringLiteral("/tovalin_voice"));
    return module.resolve(name);
}

template <typename T> std::unique_ptr<T> fromModule(const char* name) {
    using Entry = T* (*)();
    // The cast is unchecked: T and the name must match an exported function that returns T*. The
    // new object passes to the unique_ptr.
    const auto entry = reinterpret_cast<Entry>(voiceEntry(name));
    return std::unique_ptr<T>(entry ? entry() : nullptr);
}

constexpr int kNoModule = 20100;

// Loads the engine at its first call, on the synthesis thread.
class ModuleEngine : public SynthesisEngine {
public:
    int init(const QByteArray& params) override {
        // Every notice calls init, but the object is made once. After a failed load engine_ stays
        // null and the next notice tries again.
        if (!engine_) {
            engine_ = fromModule<SynthesisEngine>("tovalinVoiceEngine");
        }
        return engine_ ? engine_->init(params) : kNoModule;
    }
    QByteArray sessionBegin(const QByteArray& params) override {
        return engine_ ? engine_->sessionBegin(params) : QByteArray();
    }
    int textPut(const QByteArray& sessionId, const QByteArray& text) override {
        return engine_ ? engine_->textPut(sessionId, text) : kNoModule;
    }
    AudioChunk audioGet(const QByteArray& sessionId) override {
        if (!engine_) {
            AudioChunk none;
            none.error = kNoModule;
            return none;
        }
        return engine_->audioGet(sessionId);
    }
    void sessionEnd(const QByteArray& sessionId, const QByteArray& hint) override {
        if (engine_) {
            engine_->sessionEnd(sessionId, hint);
        }
    }

private:
    std::unique_ptr<SynthesisEngine> engine_;
};

// Creates the real player inside the first play call, so it is made on the thread that uses it.
class ModulePlayer : public AudioPlayer {
public:
    void play(const QByteArray& wavImage) override {
        if (!player_) {
            player_ = fromModule<AudioPlayer>("tovalinVoicePlayer");
        }
        if (player_) {
            player_->play(wavImage);
        }
    }

private:
    std::unique_ptr<AudioPlayer> player_;
};

} // namespace

std::unique_ptr<SynthesisEngine> makeModuleEngine() {
    return std::make_unique<ModuleEngine>();
}

std::unique_ptr<AudioPlayer> makeModulePlayer() {
    return std::make_unique<ModulePlayer>();
}

} // namespace tovalin
