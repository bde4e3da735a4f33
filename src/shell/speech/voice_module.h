#pragma once

#include "shell/speech/audio_player.h"
#include "shell/speech/synthesis_engine.h"

#include <memory>

namespace tovalin {

// The synthesiser and the audio output live in a module of their own
// (tovalin_voice, beside the web module), loaded the first time a notice is
// prepared: their libraries (espeak-ng, Qt Multimedia, the sound system) are
// many, and a start without a notice never needs them. Without the module a
// notice is silently not spoken.
std::unique_ptr<SynthesisEngine> makeModuleEngine();
std::unique_ptr<AudioPlayer> makeModulePlayer();

} // namespace tovalin

// The module's entry points.
extern "C" {
tovalin::SynthesisEngine* tovalinVoiceEngine();
tovalin::AudioPlayer* tovalinVoicePlayer();
}
