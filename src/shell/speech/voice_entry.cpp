/*
 * Exports factories under unmangled names, for lookup by string; the caller owns the result.
 */
#include "shell/speech/espeak_engine.h"
#include "shell/speech/voice_module.h"

extern "C" Q_DECL_EXPORT tovalin::SynthesisEngine* tovalinVoiceEngine() {
    return new tovalin::EspeakEngine;
}

extern "C" Q_DECL_EXPORT tovalin::AudioPlayer* tovalinVoicePlayer() {
    return new tovalin::QtAudioPlayer;
}
