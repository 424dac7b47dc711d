// The definition's audio (AUDIOPLAY:): "audio.wav" of the distribution folder, else its "audio.mp3", looping
// when AUDIOLOOP: asks; nothing plays without either file.
#pragma once

namespace run {

struct Setup;

// Start-up: a wizard run with audio starts it with the welcome splash, or has it started once the definition
// is interpreted (AudioState 2).
void ArrangeAudio(Setup& setup);
// Starts the audio now; AudioState becomes 1 (the end of the run stops it).
void StartAudioNow(Setup& setup);
// The end of the run: stops the audio when it was started.
void StopAudio(Setup& setup);

}  // namespace run
