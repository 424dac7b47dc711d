// The definition's audio: which file plays, when it starts and that the end of the run stops it.
#include "run/audio.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/end_setup.h"
#include "test_support.h"

namespace {

using testing_support::TestSetup;

// Each call is kept as one line of text, and every play reports success, so a test can compare the
// exact sequence of calls.
struct RecordingSound : platform::Sound {
    std::vector<std::wstring> Calls;
    bool PlayWave(const std::wstring& path, bool loop) override {
        Calls.push_back(L"wave " + path + (loop ? L" loop" : L""));
        return true;
    }
    bool PlayMp3(const std::wstring& path, bool loop) override {
        Calls.push_back(L"mp3 " + path + (loop ? L" loop" : L""));
        return true;
    }
    void Stop() override { Calls.push_back(L"stop"); }
};

struct AudioTest : ::testing::Test {
    TestSetup t;
    run::Setup& setup = t.Setup;
    RecordingSound sound;
    // Routes the setup's sound calls to the recorder for the life of the fixture.
    platform::PlatformSwap<platform::Sound> swap{setup.Platform.sound, sound};
    std::wstring Dist(const wchar_t* name) const { return setup.Run.DistributionFolder + L"\\" + name; }
    // Audio is switched on for every test, so only the welcome, loop and display mode settings
    // decide the outcome.
    AudioTest() { setup.Settings.AudioPlay = true; }
};

// With both files present the WAV is chosen. With the welcome shown, ArrangeAudio plays at once
// and sets AudioState to 1. Without it, the state is 2 and nothing plays until StartAudioNow.
TEST_F(AudioTest, TheWelcomeStartsItAtOnceOtherwiseTheInterpretedDefinitionDoes) {
    testing_support::WriteFileBytes(Dist(L"audio.wav"), "RIFF");
    testing_support::WriteFileBytes(Dist(L"audio.mp3"), "ID3");
    setup.Settings.ShowWelcome = true;
    setup.Settings.AudioLoop = true;
    run::ArrangeAudio(setup);
    EXPECT_EQ(sound.Calls, std::vector<std::wstring>{L"wave " + Dist(L"audio.wav") + L" loop"});  // WAV first
    EXPECT_EQ(setup.Run.AudioState, 1);

    sound.Calls.clear();
    // The state is reset so that the second ArrangeAudio starts from a run where nothing was
    // arranged yet.
    setup.Run.AudioState = 0;
    setup.Settings.ShowWelcome = false;
    setup.Settings.AudioLoop = false;
    // With the WAV gone only the MP3 is left, which shows the fallback. AudioLoop is off, so no "
    // loop" is recorded.
    DeleteFileW(Dist(L"audio.wav").c_str());
    run::ArrangeAudio(setup);
    EXPECT_TRUE(sound.Calls.empty());
    EXPECT_EQ(setup.Run.AudioState, 2);
    run::StartAudioNow(setup);
    EXPECT_EQ(sound.Calls, std::vector<std::wstring>{L"mp3 " + Dist(L"audio.mp3")});
    EXPECT_EQ(setup.Run.AudioState, 1);
}

TEST_F(AudioTest, OnlyAWizardRunPlaysAndOnlyWhatPlaysIsStopped) {
    testing_support::WriteFileBytes(Dist(L"audio.wav"), "RIFF");
    setup.Settings.ShowWelcome = true;
    // Passive and very silent runs play nothing, even with the welcome set to show.
    for (auto mode : {run::DisplayMode::Passive, run::DisplayMode::VerySilent}) {
        setup.Run.Mode = mode;
        run::ArrangeAudio(setup);
    }
    EXPECT_TRUE(sound.Calls.empty());
    // Because nothing played, the end of the run must not call Stop either.
    EXPECT_EQ(testing_support::ExitCodeOf([&] { run::EndSetup(setup, 0); }), 0u);
    EXPECT_TRUE(sound.Calls.empty()) << "nothing played, nothing to stop";

    setup.Run.Mode = run::DisplayMode::Wizard;
    run::ArrangeAudio(setup);
    EXPECT_EQ(testing_support::ExitCodeOf([&] { run::EndSetup(setup, 0); }), 0u);
    // In a wizard run the sound played, so the end of the run calls Stop last.
    EXPECT_EQ(sound.Calls.back(), L"stop");
}

}  // namespace
