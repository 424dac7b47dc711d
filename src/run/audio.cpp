/*
 * Plays and stops the distribution's audio by moving Run.AudioState: ArrangeAudio sets 1 or defers
 * with 2, StartAudioNow sets 1, and StopAudio acts only on 1.
 */
#include "run/audio.h"

#include "run/setup.h"

namespace run {

void ArrangeAudio(Setup& setup) {
    auto& run = setup.Run;
    if (!setup.Settings.AudioPlay || run.Mode != DisplayMode::Wizard) return;
    if (setup.Settings.ShowWelcome) {
        StartAudioNow(setup);
    } else {
        run.AudioState = 2;
    }
}

void StartAudioNow(Setup& setup) {
    auto& run = setup.Run;
    run.AudioState = 1;
    const bool loop = setup.Settings.AudioLoop;
    const std::wstring wave = run.DistributionFolder + L"\\audio.wav";
    const std::wstring mp3 = run.DistributionFolder + L"\\audio.mp3";
    // The wave file wins when both exist; a failed play still leaves AudioState at 1.
    if (setup.Files.FileExists(wave))
        (void)setup.Platform.sound->PlayWave(wave, loop);
    else if (setup.Files.FileExists(mp3))
        (void)setup.Platform.sound->PlayMp3(mp3, loop);
}

void StopAudio(Setup& setup) {
    if (setup.Run.AudioState != 1) return;
    setup.Platform.sound->Stop();
    setup.Run.AudioState = 0;
}

}  // namespace run
