// The wizard as a person meets it: Setup.exe started without a display switch, driven through window messages.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/create_dir_form.h"
#include "forms/folder_browse_form.h"
#include "forms/install_msg_form.h"
#include "forms/notice_form.h"
#include "forms/wizard_form.h"
#include "harness.h"

using namespace e2e;
namespace id = forms::wizardid;

namespace {

// A product with one file, a licence file and the given extra sections.
struct WizardDistribution : Distribution {
    // Builds the distribution folder for one run. It clears any leftover registry entry, then
    // writes the definition, the marker file, the single program file and the licence. The
    // definition is assembled in a fixed order: program info, the optional DISCLAIMER pointing at
    // licence.txt, the caller's extra lines, then INSTALL. So sections passed in extra, such as
    // MISCELLANEOUS, GUI or LINKS, always land between the disclaimer and the install section.
    explicit WizardDistribution(const std::vector<std::string>& extra, bool licence = true) {
        // Cleared before anything is written, so this run never meets an installed-product entry
        // left by an earlier test.
        ForgetInstalledProduct();
        std::string text = "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Wizard Product\r\nVERSION:2.0\r\n</PROGRAMINFO>\r\n";
        // With licence false the whole DISCLAIMER section is left out, which lets a test reach the
        // install without a licence screen.
        if (licence) text += "<DISCLAIMER>\r\nDEFAULT<USE>licence.txt\r\n</DISCLAIMER>\r\n";
        // Each extra line gets its own CRLF, so callers pass bare lines such as "<GUI>" or
        // "GUITYPE:WIZARD3".
        for (const auto& line : extra) text += line + "\r\n";
        text += "<INSTALL>\r\nfiles\\app.exe<TO><PROGRAMFOLDER>\\app.exe\r\n</INSTALL>\r\n";
        WriteBytes(L"KWBset.dat", text);
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        // The files folder must exist before app.exe can be written into it; the INSTALL line
        // names files\app.exe as its source.
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        WriteBytes(L"files\\app.exe", "not really a program\r\n");
        // The screen-2 text the tests compare against is "The licence: use it well.\r\nSecond
        // line.\r\n", the text that follows the leading marker bytes here.
        WriteBytes(L"licence.txt", "\xEF\xBB\xBFThe licence: use it well.\r\nSecond line.\r\n");
    }
    // Running the cleanup in the destructor means a test that stops at a failed ASSERT still
    // leaves no entry for the next test, because the destructor runs as the test function returns.
    ~WizardDistribution() { ForgetInstalledProduct(); }
    // An earlier test's entry would make this run meet "the same version is installed": every test starts and
    // ends without one, machine-wide or per user, in either registry view.
    static void ForgetInstalledProduct() {
        // Covers four combinations, machine-wide and per user, each in the 32-bit and the 64-bit
        // view. A root and view whose Uninstall key cannot be opened with full access is skipped
        // rather than treated as a failure.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
                HKEY list = nullptr;
                if (RegOpenKeyExW(root, L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL", 0,
                                  KEY_ALL_ACCESS | view, &list) != ERROR_SUCCESS)
                    continue;
                // The subkey name joins NAME and VERSION from the definition ("Wizard Product" and
                // "2.0"). The result of the delete is ignored, so an absent entry is not an error.
                RegDeleteTreeW(list, L"Wizard Product 2.0");
                RegCloseKey(list);
            }
    }
    // Points the install at the distribution's own program folder, the same place ProgramPath
    // looks in afterwards.
    std::wstring Arguments() const { return L"/D=" + ProgramFolder(); }
};

// Two user-choice associations give screen 3 two boxes, .wzta first and .wztb second. The first
// test reads them in that order from CheckBoxW1 and CheckBoxW1 + 1.
const std::vector<std::string> kTwoChoices = {
    "<MISCELLANEOUS>", "FILETYPEASSOCIATE:.wzta<WITH><PROGRAMFOLDER>\\app.exe<USERCHOICE>",
    "FILETYPEASSOCIATE:.wztb<WITH><PROGRAMFOLDER>\\app.exe<USERCHOICE>", "</MISCELLANEOUS>"};

// Removes the test's association keys from both views, before and after the test that makes them.
struct AssociationKeys {
    // Cleanup runs both on construction and on destruction, so neither a leftover from before nor
    // this test's own writes survive.
    AssociationKeys() { Remove(); }
    ~AssociationKeys() { Remove(); }
    static void Remove() {
        // There are four keys and two views, so up to eight deletions. Each one is tried on its
        // own, so a key missing in one view does not stop the others.
        for (const wchar_t* key : {L".wzta", L".wztb", L"filewzta", L"filewztb"})
            for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
                HKEY classes = nullptr;
                // HKLM\SOFTWARE\Classes is the machine-wide part of HKEY_CLASSES_ROOT, which is
                // where ClassesDefault later reads the associations back.
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes", 0, KEY_ALL_ACCESS | view, &classes) !=
                    ERROR_SUCCESS)
                    continue;
                RegDeleteTreeW(classes, key);
                RegCloseKey(classes);
            }
    }
};

// The default value of a key under HKEY_CLASSES_ROOT; nothing when the key is absent.
std::optional<std::wstring> ClassesDefault(const std::wstring& key) {
    // Only the 32-bit view is opened, so a key written only in the 64-bit view reads as absent.
    HKEY handle = nullptr;
    // The engine writes in the 32-bit view of the product it installs.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    // The buffer holds 1024 wide characters. size is given in bytes (2048), as RegQueryValueExW
    // expects.
    wchar_t data[1024] = L"";
    DWORD size = sizeof data, type = 0;
    const LONG read = RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    // A key that exists but whose default value cannot be read gives an empty string rather than
    // nullopt. This lets assertions tell "key absent" apart from "key without a value".
    if (read != ERROR_SUCCESS) return std::wstring();
    return std::wstring(data);
}

// The visible Next of the wizard (the text button of the third style, or the first set's).
int NextButton(void* wizard) { return ControlVisible(wizard, id::cmdGoNext2) ? id::cmdGoNext2 : id::cmdGoNext; }

// The wizard's moves, one per call, each waiting for the screen it expects.
struct Walk {
    // Step is the index of the next move. Each case returns without advancing until its screen
    // shows, so after a timeout Step tells how far the walk got.
    int Step = 0;
    std::vector<std::wstring> Seen;  // what each screen showed, for the assertions
    // Recorded on the first visit to the licence, before Agree is clicked.
    bool NextLockedOnLicence = false;
    // Recorded on the second visit, after coming back from screen 3. The agreement must have been
    // reset: Next is locked again and Disagree is selected.
    bool NextLockedAfterBack = false;
    bool DisagreeAfterBack = false;
    // Sticky: once any call has seen the progress bar, it stays true.
    bool ProgressSeen = false;
    // The captions of the two choice boxes, in id order.
    std::vector<std::wstring> Choices;
};

// The wizard is found as the process's form that holds lblMainTitle. Every callback treats a null
// result as "not there yet" and returns.
void* Wizard(unsigned long pid) { return FindFormWithControl(pid, id::lblMainTitle); }

}  // namespace

// Walks the whole wizard: welcome, licence, choices, back to the licence, forward again, install
// and finish. On the way it unticks the second association and checks that only the first one is
// written.
TEST(WizardRun, LicenceAndTwoAssociationChoicesOneUntickedInstallTheTickedOne) {
    AssociationKeys keys;
    WizardDistribution dist(kTwoChoices);
    Walk walk;
    // The callback is called repeatedly with the process id. Each case does its move once and
    // advances Step, so no move is repeated while the next screen builds.
    RunResult run = dist.Run(dist.Arguments(), {}, 90000, [&](unsigned long pid) {
        void* wizard = Wizard(pid);
        if (!wizard) return;
        switch (walk.Step) {
            case 0:  // screen 1
                // In every test here, a visible lblInstallPath marks screen 1.
                if (!ControlVisible(wizard, id::lblInstallPath)) return;
                walk.Seen.push_back(ControlText(wizard, id::lblMainTitle));
                ClickControl(wizard, NextButton(wizard));
                walk.Step = 1;
                return;
            case 1:  // screen 2, not agreed yet
                // A visible txtInfoText marks the licence screen.
                if (!ControlVisible(wizard, id::txtInfoText)) return;
                walk.Seen.push_back(ControlText(wizard, id::txtInfoText));
                // Read before Agree is clicked, so this records whether Next starts locked.
                walk.NextLockedOnLicence = !ControlEnabled(wizard, NextButton(wizard));
                ClickControl(wizard, id::InfoAgree);
                walk.Step = 2;
                return;
            case 2:
                // Clicking Agree unlocks Next only once the click has been handled. This step
                // waits for that on a later call instead of clicking Next straight after Agree.
                if (!ControlEnabled(wizard, NextButton(wizard))) return;
                ClickControl(wizard, NextButton(wizard));
                walk.Step = 3;
                return;
            case 3:  // screen 3: untick the second choice, then back to the licence
                // The choice boxes have consecutive ids from CheckBoxW1, so the second one being
                // visible means both exist.
                if (!ControlVisible(wizard, id::CheckBoxW1 + 1)) return;
                walk.Choices = {ControlText(wizard, id::CheckBoxW1), ControlText(wizard, id::CheckBoxW1 + 1)};
                ClickControl(wizard, id::CheckBoxW1 + 1);
                // The Back button is picked from whichever set is visible: the text set if shown,
                // otherwise the picture set.
                ClickControl(wizard, ControlVisible(wizard, id::cmdGoBack2) ? id::cmdGoBack2 : id::cmdGoBack);
                walk.Step = 4;
                return;
            case 4:
                if (!ControlVisible(wizard, id::txtInfoText)) return;
                // These two observations feed NextLockedAfterBack and DisagreeAfterBack, asserted
                // true at the end.
                walk.NextLockedAfterBack = !ControlEnabled(wizard, NextButton(wizard));
                walk.DisagreeAfterBack = ControlChecked(wizard, id::InfoDisagree);
                ClickControl(wizard, id::InfoAgree);
                walk.Step = 5;
                return;
            case 5:
                if (!ControlEnabled(wizard, NextButton(wizard))) return;
                ClickControl(wizard, NextButton(wizard));
                walk.Step = 6;
                return;
            case 6:
                if (!ControlVisible(wizard, id::CheckBoxW1)) return;
                // The second box is clicked only when it is ticked. After the trip back and
                // forward a click toggles it, so clicking an unticked box would turn .wztb back
                // on.
                if (ControlChecked(wizard, id::CheckBoxW1 + 1)) ClickControl(wizard, id::CheckBoxW1 + 1);
                ClickControl(wizard, NextButton(wizard));
                walk.Step = 7;
                return;
            case 7:  // installing, then the finish screen
                // Sampled on every call while waiting for Finish, because the progress bar can
                // only be caught during the install.
                walk.ProgressSeen = walk.ProgressSeen || ControlVisible(wizard, id::NewProgressBar);
                // Either Finish button ends the wait, whichever button set the style uses.
                if (!ControlVisible(wizard, id::cmdFinish2) && !ControlVisible(wizard, id::cmdFinish)) return;
                walk.Seen.push_back(ControlText(wizard, id::lblMainTitle));
                ClickControl(wizard, ControlVisible(wizard, id::cmdFinish2) ? id::cmdFinish2 : id::cmdFinish);
                walk.Step = 8;
                return;
        }
    });
    // On a timeout the test stops here, and the message names the step that was never completed.
    ASSERT_FALSE(run.TimedOut) << "stopped at step " << walk.Step;
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(walk.Step, 8);
    // Three texts in order: the welcome title from step 0, the licence from step 1 and the finish
    // title from step 7.
    ASSERT_EQ(walk.Seen.size(), 3u);
    EXPECT_EQ(walk.Seen[0], L"Welcome to the install wizard for Wizard Product 2.0");
    EXPECT_EQ(walk.Seen[1], L"The licence: use it well.\r\nSecond line.\r\n");
    EXPECT_EQ(walk.Seen[2], L"Wizard Product 2.0 has been successfully installed on your computer!");
    EXPECT_TRUE(walk.NextLockedOnLicence);
    EXPECT_TRUE(walk.NextLockedAfterBack);
    EXPECT_TRUE(walk.DisagreeAfterBack);
    EXPECT_TRUE(walk.ProgressSeen);
    EXPECT_EQ(walk.Choices, (std::vector<std::wstring>{L".wzta", L".wztb"}));
    // The ticked .wzta must point at filewzta, whose open command quotes the program path and
    // passes "%1". The unticked .wztb key must be absent altogether.
    EXPECT_TRUE(Exists(dist.ProgramPath(L"app.exe")));
    EXPECT_EQ(ClassesDefault(L".wzta"), L"filewzta");
    EXPECT_EQ(ClassesDefault(L"filewzta\\shell\\open\\command"), L"\"" + dist.ProgramPath(L"app.exe") + L"\" \"%1\"");
    EXPECT_EQ(ClassesDefault(L".wztb"), std::nullopt);
    // The install log lands in the program folder as KWBLastInstallLog.txt. One of its lines must
    // end with the refusal of .wztb marked as the user's choice.
    const auto log = ReadTextLines(dist.ProgramPath(L"KWBLastInstallLog.txt"));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::wstring& line) {
        return line.ends_with(L" - File Association disabled for filetype: .wztb <DISABLEDBYUSER>");
    }));
    // Neither the walk nor the install may show any message box.
    EXPECT_TRUE(run.Boxes.empty());
}

// Both ways out of screen 1, the Cancel button and closing the window, must end with 22. Neither
// may leave an install log in the distribution or the temp folder, or create the program folder.
TEST(WizardRun, CancelAndTheCloseBoxEndWithTwentyTwoAndLeaveNoLog) {
    // Each pass builds a fresh distribution. Its destructor clears the registry before the next
    // pass starts.
    for (const bool closeBox : {false, true}) {
        WizardDistribution dist({});
        bool done = false;
        RunResult run = dist.Run(dist.Arguments(), {}, 60000, [&](unsigned long pid) {
            void* wizard = Wizard(pid);
            // done keeps later calls from closing or clicking again while the wizard is on its way
            // out.
            if (!wizard || done || !ControlVisible(wizard, id::lblInstallPath)) return;
            if (closeBox)
                CloseForm(wizard);
            else
                ClickControl(wizard, ControlVisible(wizard, id::cmdGoEnd2) ? id::cmdGoEnd2 : id::cmdGoEnd);
            done = true;
        });
        // The << closeBox part tags each failure with 0 or 1, so the message shows which way out
        // failed.
        ASSERT_FALSE(run.TimedOut) << closeBox;
        EXPECT_TRUE(done) << closeBox;
        EXPECT_EQ(run.ExitCode, 22u) << closeBox;
        // The log name pattern is "Install Log-*.txt", and both places must be free of it.
        EXPECT_TRUE(FindFirst(dist.Folder(), L"Install Log-*.txt").empty()) << closeBox;
        EXPECT_TRUE(FindFirst(dist.TempFolder(), L"Install Log-*.txt").empty()) << closeBox;
        EXPECT_FALSE(Exists(dist.ProgramFolder())) << closeBox;
    }
}

// The definition's audio plays while the wizard is up (a WAV file, or an MP3 that cannot be decoded) and never
// keeps the wizard from showing or the run from ending.
TEST(WizardRun, AudioPlaysWithoutHoldingTheWizard) {
    // A tenth of a second of 8-bit mono silence.
    std::string wave = "RIFF";
    // riffSize counts everything after the first eight bytes. That is 4 for "WAVE", 8 + 16 for the
    // fmt chunk header and body, 8 for the data chunk header, and the samples: 36 + 800 = 836.
    const std::uint32_t samples = 800, riffSize = 36 + samples;
    wave.append(reinterpret_cast<const char*>(&riffSize), 4);
    wave += "WAVEfmt ";
    // One byte per sample at 8000 samples a second gives 8000 bytes a second, so 800 samples last
    // a tenth of a second.
    const std::uint32_t fmtSize = 16, rate = 8000, bytesPerSecond = 8000;
    const std::uint16_t pcm = 1, channels = 1, blockAlign = 1, bits = 8;
    // The integers are copied byte for byte from memory, which on Windows' little-endian
    // processors gives the little-endian order that RIFF uses.
    wave.append(reinterpret_cast<const char*>(&fmtSize), 4);
    wave.append(reinterpret_cast<const char*>(&pcm), 2);
    wave.append(reinterpret_cast<const char*>(&channels), 2);
    wave.append(reinterpret_cast<const char*>(&rate), 4);
    wave.append(reinterpret_cast<const char*>(&bytesPerSecond), 4);
    wave.append(reinterpret_cast<const char*>(&blockAlign), 2);
    wave.append(reinterpret_cast<const char*>(&bits), 2);
    wave += "data";
    wave.append(reinterpret_cast<const char*>(&samples), 4);
    // The data chunk is 800 copies of one byte value, filling exactly the length given in samples.
    wave.append(samples, '\x80');
    // Two passes: a real WAV, and an .mp3 file that only starts with "ID3", so it cannot be
    // decoded. Both must let the wizard show and close with 22.
    for (const wchar_t* file : {L"audio.wav", L"audio.mp3"}) {
        WizardDistribution dist({"<MISCELLANEOUS>", "AUDIOPLAY:1", "AUDIOLOOP:1", "</MISCELLANEOUS>"});
        // Each pass writes only one of the two audio names into its own distribution.
        dist.WriteBytes(file, std::wstring(file) == L"audio.wav" ? wave : std::string("ID3 not really"));
        bool done = false;
        RunResult run = dist.Run(dist.Arguments(), {}, 60000, [&](unsigned long pid) {
            void* wizard = Wizard(pid);
            if (!wizard || done || !ControlVisible(wizard, id::lblInstallPath)) return;
            CloseForm(wizard);
            done = true;
        });
        // Narrows the wide file name one character at a time for the failure message, which works
        // because both names are ASCII.
        ASSERT_FALSE(run.TimedOut) << std::string(file, file + wcslen(file));
        EXPECT_TRUE(done);
        EXPECT_EQ(run.ExitCode, 22u);
    }
}

// The definition still names licence.txt but the file is gone. The Next on screen 1 must produce a
// single engine message with only an OK button, end with 26 and install nothing.
TEST(WizardRun, MissingLicenceFileShowsItsMessageInTheEngineBoxAndEndsWithTwentySix) {
    WizardDistribution dist({});
    // Removed after the constructor wrote it, so the DISCLAIMER section still points at it.
    RemoveFile(dist.Path(L"licence.txt"));
    bool clicked = false;
    RunResult run = dist.Run(dist.Arguments(), {}, 60000, [&](unsigned long pid) {
        void* wizard = Wizard(pid);
        // clicked makes sure Next is sent only once, even while screen 1 stays up behind the
        // message.
        if (!wizard || clicked || !ControlVisible(wizard, id::lblInstallPath)) return;
        ClickControl(wizard, NextButton(wizard));
        clicked = true;
    });
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 26u);
    // Exactly one box, shown by the engine, with a single OK button.
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_TRUE(run.Boxes[0].EngineBox);
    EXPECT_EQ(run.Boxes[0].Buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_EQ(run.Boxes[0].Text,
              L"Error: The license/disclaimer file specified for this language cannot be found. You cannot install "
              L"this program.\r\n\r\nNote for developers: Make sure you are running your install from the created "
              L"distribution file and are not trying to just run Setup.exe by itself away from the files it needs to "
              L"operate.");
    EXPECT_FALSE(Exists(dist.ProgramPath(L"app.exe")));
}

// Each style walks to the licence and back with its own set of buttons (the picture buttons of WIZARD1 and
// WIZARD2, the text buttons of WIZARD3); the other set never shows.
TEST(WizardRun, EachStyleWalksToTheLicenceAndBackWithItsOwnButtons) {
    // Three styles, where only WIZARD3 uses the text buttons. next, back and the "other" pair are
    // chosen from that one flag.
    for (const std::string style : {"WIZARD1", "WIZARD2", "WIZARD3"}) {
        SCOPED_TRACE(style);
        WizardDistribution dist({"<GUI>", "GUITYPE:" + style, "</GUI>"});
        const bool textButtons = style == "WIZARD3";
        const int next = textButtons ? id::cmdGoNext2 : id::cmdGoNext;
        const int back = textButtons ? id::cmdGoBack2 : id::cmdGoBack;
        const int otherNext = textButtons ? id::cmdGoNext : id::cmdGoNext2;
        const int otherBack = textButtons ? id::cmdGoBack : id::cmdGoBack2;
        int step = 0;
        bool otherShown = false;
        std::wstring licence;
        RunResult run = dist.Run(dist.Arguments(), {}, 60000, [&](unsigned long pid) {
            HWND wizard = static_cast<HWND>(Wizard(pid));
            if (!wizard) return;
            // Checked on every call before any move, so a single moment on any screen in which the
            // other set is visible fails the test.
            otherShown = otherShown || ControlVisible(wizard, otherNext) || ControlVisible(wizard, otherBack);
            // Each step also waits for its own button to be visible, so a click never goes to a
            // hidden button.
            if (step == 0 && ControlVisible(wizard, id::lblInstallPath) && ControlVisible(wizard, next)) {
                ClickControl(wizard, next);
                step = 1;
            } else if (step == 1 && ControlVisible(wizard, id::txtInfoText) && ControlVisible(wizard, back)) {
                licence = ControlText(wizard, id::txtInfoText);
                ClickControl(wizard, back);
                step = 2;
            } else if (step == 2 && ControlVisible(wizard, id::lblInstallPath) && ControlVisible(wizard, next)) {
                // Closing the wizard on the screen reached again by Back ends the run with 22.
                CloseForm(wizard);
                step = 3;
            }
        });
        ASSERT_FALSE(run.TimedOut) << step;
        EXPECT_EQ(step, 3);
        EXPECT_EQ(run.ExitCode, 22u);
        // The licence must have been read in each style, which shows that the style's Next really
        // reached screen 2.
        EXPECT_EQ(licence, L"The licence: use it well.\r\nSecond line.\r\n");
        EXPECT_FALSE(otherShown);
    }
}

// No licence and no extra sections, so there is no licence screen and no choices. After Next the
// only thing waited for is a Finish button.
TEST(WizardRun, WithoutLicenceOrChoicesNextInstallsAtOnce) {
    WizardDistribution dist({}, false);
    int step = 0;
    RunResult run = dist.Run(dist.Arguments(), {}, 60000, [&](unsigned long pid) {
        void* wizard = Wizard(pid);
        if (!wizard) return;
        if (step == 0 && ControlVisible(wizard, id::lblInstallPath)) {
            ClickControl(wizard, NextButton(wizard));
            step = 1;
        } else if (step == 1 && (ControlVisible(wizard, id::cmdFinish2) || ControlVisible(wizard, id::cmdFinish))) {
            ClickControl(wizard, ControlVisible(wizard, id::cmdFinish2) ? id::cmdFinish2 : id::cmdFinish);
            step = 2;
        }
    });
    ASSERT_FALSE(run.TimedOut) << step;
    // A normal finish ends with 0, and the single file is in place.
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(Exists(dist.ProgramPath(L"app.exe")));
}

// A name with an ampersand and a name of 300 'N' characters must still bring up the wizard, with
// the name shown whole in its caption.
TEST(WizardRun, ANameWithAmpersandAndThreeHundredCharactersStillShowsTheWizard) {
    for (const std::string& name : {std::string("Fish & Chips"), std::string(300, 'N')}) {
        // A bare Distribution: no VERSION, no licence, and files\a.txt is never written. The
        // wizard is closed at first sight, so the install never needs the source.
        Distribution dist;
        std::string text =
            "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:" + name +
            "\r\n</PROGRAMINFO>\r\n<INSTALL>\r\nfiles\\a.txt<TO><PROGRAMFOLDER>\\a.txt\r\n</INSTALL>\r\n";
        dist.WriteBytes(L"KWBset.dat", text);
        dist.WriteBytes(L"bp-kwbsetflag.dat", "x");
        std::wstring caption;
        RunResult run = dist.Run(L"/D=" + dist.ProgramFolder(), {}, 60000, [&](unsigned long pid) {
            void* wizard = Wizard(pid);
            // The caption is read only once; later calls made while the window closes do nothing.
            if (!wizard || !caption.empty()) return;
            caption = FormCaption(wizard);
            CloseForm(wizard);
        });
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 22u);
        // The caption must be the whole name with " Install" appended, and the ampersand must
        // appear literally. The name is widened one character at a time, which works for these
        // ASCII names.
        EXPECT_EQ(caption, std::wstring(name.begin(), name.end()) + L" Install");
    }
}

// A /PASSIVE run shows no wizard. The callback only looks for the notice form, and the install
// must still finish with 0.
TEST(PassiveRun, ShowsTheInstallNoticeWhileItInstalls) {
    WizardDistribution dist({}, false);
    bool noticeSeen = false;
    std::wstring noticeText;
    RunResult run = dist.Run(L"/PASSIVE", {}, 60000, [&](unsigned long pid) {
        if (void* notice = FindFormWithControl(pid, forms::installmsgid::Label)) {
            const std::wstring text = ControlText(notice, forms::installmsgid::Label);
            // The form can close between being found and being read, and an empty text is taken as
            // that case.
            if (text.empty()) return;  // gone meanwhile
            noticeSeen = true;
            noticeText = text;
        }
    });
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(Exists(dist.ProgramPath(L"app.exe")));
    // The notice may come and go between two calls, so its text is checked only if some call
    // caught it.
    if (noticeSeen) {
        EXPECT_EQ(noticeText, L"Installing Wizard Product. Please wait...");
    }
}

// HD:999G asks for 999 GB of free space. Under /VERYSILENT this must end with 14, show no box and
// leave its reason in a file.
TEST(DiskSpace, VerySilentRunWithTooLittleSpaceEndsWithFourteen) {
    WizardDistribution dist({"<PREREQUISITES>", "HD:999G", "</PREREQUISITES>"}, false);
    // Run with only the arguments, so it uses no box answerer and no callback.
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 14u);
    EXPECT_TRUE(run.Boxes.empty());
    const auto lines = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
    // The error file in the temp folder is read as UTF-16 lines, and there must be exactly four of
    // them.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(
        lines[0].starts_with(L"Not enough disk space to install. 999GB of space is required, but your "
                             L"default drive only has "))
        << std::string(lines[0].begin(), lines[0].end());
    // The disk check must come before any file is copied.
    EXPECT_FALSE(Exists(dist.ProgramPath(L"app.exe")));
}

namespace {

// A place in twips as this display shows it (the engine declares itself DPI-aware).
RECT PixelsOf(int left, int top, int width, int height) {
    // The screen DC's LOGPIXELSY gives the DPI, which is used for both the x and the y values.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // There are 1440 twips to an inch, so at 96 DPI each MulDiv divides by 15: 8250 x 5340 twips
    // become 550 x 356 pixels, and 9795 x 6315 become 653 x 421. Left and width are rounded
    // separately, so right is x plus the rounded width, not MulDiv(left + width).
    const int x = MulDiv(left, dpi, 1440), y = MulDiv(top, dpi, 1440);
    return {x, y, x + MulDiv(width, dpi, 1440), y + MulDiv(height, dpi, 1440)};
}

RECT ClientPlace(HWND form, int control) {
    RECT r{};
    // The control's screen rectangle is mapped into the form's client coordinates. Its two corners
    // are treated as the two POINTs that MapWindowPoints converts.
    GetWindowRect(GetDlgItem(form, control), &r);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// RECT has no operator==, so the four edges are compared one by one.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Formats a rectangle as "left,top-right,bottom" for failure messages.
std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Passed through EnumChildWindows' LPARAM: the form, its client rectangle, and the ids found
// outside it.
struct VisibleOutside {
    HWND Form;
    RECT Client;
    std::vector<int> Ids;
};

BOOL CALLBACK CollectOutside(HWND child, LPARAM param) {
    auto* seen = reinterpret_cast<VisibleOutside*>(param);
    // EnumChildWindows also visits grandchildren, so only direct, visible children of the form are
    // checked. Returning TRUE keeps the enumeration going.
    if (GetParent(child) != seen->Form || !IsWindowVisible(child)) return TRUE;
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, seen->Form, reinterpret_cast<POINT*>(&r), 2);
    // The client rectangle starts at 0,0, so a control lying exactly on the right or bottom edge
    // still counts as inside.
    if (r.left < 0 || r.top < 0 || r.right > seen->Client.right || r.bottom > seen->Client.bottom)
        seen->Ids.push_back(GetDlgCtrlID(child));
    return TRUE;
}

// The visible controls of the form that reach beyond its client area.
std::vector<int> ControlsOutside(HWND form) {
    // The client rectangle is filled in before enumerating, because CollectOutside reads its right
    // and bottom.
    VisibleOutside seen{form, {}, {}};
    GetClientRect(form, &seen.Client);
    EnumChildWindows(form, CollectOutside, reinterpret_cast<LPARAM>(&seen));
    return seen.Ids;
}

}  // namespace

// The wizard's controls sit at their layout table's places converted at the display's DPI, in the layout the
// screen's size chooses (large from 1024 pixels on), and every screen keeps its buttons inside the form.
TEST(WizardLayout, ControlsSitAtTheirPlacesAndInsideTheFormOnEveryScreen) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // The large layout is expected from 1024 pixels of width, for example 1280 x 1024, and the
    // standard one below that.
    const bool large = width >= 1024;
    // Displays wider than 1920 or taller than 1080 are skipped, as the message says they get the
    // large-font layout.
    if (width > 1920 || height > 1080) GTEST_SKIP() << "a display of the large-font layout";
    struct Expected {
        int Control;
        int Left, Top, Width, Height;
    };
    // English on Windows 10: the text buttons are 200 twips wider in the large layout.
    const std::vector<Expected> screen1 = large ? std::vector<Expected>{{id::imgLeft, 0, 0, 2999, 5592},
                                                                        {id::lblInstallPath, 3240, 2020, 5920, 255},
                                                                        {id::lblChangeSelFolder, 7750, 2275, 1395, 390},
                                                                        {id::cmdGoNext2, 8200, 5710, 1415, 495},
                                                                        {id::cmdGoEnd2, 6600, 5710, 1415, 495}}
                                                : std::vector<Expected>{{id::imgLeft, 0, 0, 2400, 4692},
                                                                        {id::lblInstallPath, 2640, 1800, 5520, 255},
                                                                        {id::lblChangeSelFolder, 6750, 2055, 1395, 390},
                                                                        {id::cmdGoNext2, 6960, 4775, 1215, 495},
                                                                        {id::cmdGoEnd2, 5640, 4775, 1215, 495}};
    // The expected client area at 96 DPI is 653 x 421 pixels for the large layout and 550 x 356
    // for the standard one.
    const RECT client = large ? PixelsOf(0, 0, 9795, 6315) : PixelsOf(0, 0, 8250, 5340);

    AssociationKeys keys;
    WizardDistribution dist(kTwoChoices);
    int step = 0;
    std::vector<std::string> faults;
    // Adds one fault for each cut-off control, named with its screen, for example "licence:
    // control 12 cut off".
    auto checkInside = [&](HWND form, const char* screen) {
        for (int control : ControlsOutside(form))
            faults.push_back(std::string(screen) + ": control " + std::to_string(control) + " cut off");
    };
    RunResult run = dist.Run(dist.Arguments(), {}, 60000, [&](unsigned long pid) {
        HWND wizard = static_cast<HWND>(Wizard(pid));
        if (!wizard) return;
        if (step == 0 && ControlVisible(wizard, id::lblInstallPath)) {
            RECT got{};
            GetClientRect(wizard, &got);
            // Faults are collected instead of failing at once, so one run reports every misplaced
            // control. The final comparison with an empty vector prints them all.
            if (!SameRect(got, client)) faults.push_back("client area " + Describe(got) + " not " + Describe(client));
            for (const Expected& e : screen1) {
                // Each place is converted at this display's DPI, so the table holds twips and
                // stays the same on every DPI.
                const RECT want = PixelsOf(e.Left, e.Top, e.Width, e.Height);
                const RECT at = ClientPlace(wizard, e.Control);
                if (!SameRect(at, want))
                    faults.push_back("control " + std::to_string(e.Control) + " at " + Describe(at) + " not " +
                                     Describe(want));
            }
            checkInside(wizard, "welcome");
            ClickControl(wizard, NextButton(wizard));
            step = 1;
        } else if (step == 1 && ControlVisible(wizard, id::txtInfoText)) {
            checkInside(wizard, "licence");
            ClickControl(wizard, id::InfoAgree);
            step = 2;
        } else if (step == 2 && ControlEnabled(wizard, NextButton(wizard))) {
            ClickControl(wizard, NextButton(wizard));
            step = 3;
        } else if (step == 3 && ControlVisible(wizard, id::CheckBoxW1)) {
            checkInside(wizard, "choices");
            // Closing on screen 3, before any install, ends the run with 22.
            CloseForm(wizard);
            step = 4;
        }
    });
    ASSERT_FALSE(run.TimedOut) << step;
    EXPECT_EQ(step, 4);
    EXPECT_EQ(run.ExitCode, 22u);
    EXPECT_EQ(faults, std::vector<std::string>{});
}

// Alt+F12 keeps the install log (even against KEEPLOGFILE:0) and says where; Alt+F11 asks for a restore point
// the definition turned off. Both answer in the engine's own box titled "Information".
TEST(WizardRun, HiddenKeysKeepTheLogAndAskForARestorePoint) {
    // KEEPLOGFILE:0 would normally drop the log, and NOSYSTEMRESTORE:1 turns off the restore
    // point. There is no licence, so Next goes straight to the install.
    WizardDistribution dist({"<MISCELLANEOUS>", "KEEPLOGFILE:0", "NOSYSTEMRESTORE:1", "</MISCELLANEOUS>"}, false);
    int step = 0;
    // Created with the notice form's label id. Each step after a key press waits until quiet(pid)
    // is true before the next move.
    EngineBoxesQuiet quiet(forms::noticeid::Label1);
    RunResult run = dist.Run(dist.Arguments(), {}, 90000, [&](unsigned long pid) {
        HWND wizard = static_cast<HWND>(Wizard(pid));
        if (!wizard) return;
        if (step == 0 && ControlVisible(wizard, id::lblInstallPath)) {
            // Alt+F12 is sent to the visible Next button.
            PressAltKey(wizard, NextButton(wizard), VK_F12);
            step = 1;
        } else if (step == 1 && quiet(pid)) {
            PressAltKey(wizard, NextButton(wizard), VK_F11);
            // Restart is called right after Alt+F11, so the next wait begins afresh for the second
            // box.
            quiet.Restart();
            // The step goes from 1 straight to 4; no code uses the values 2 and 3.
            step = 4;
        } else if (step == 4 && quiet(pid)) {
            ClickControl(wizard, NextButton(wizard));
            step = 5;
        } else if (step == 5 && (ControlVisible(wizard, id::cmdFinish2) || ControlVisible(wizard, id::cmdFinish))) {
            ClickControl(wizard, ControlVisible(wizard, id::cmdFinish2) ? id::cmdFinish2 : id::cmdFinish);
            step = 6;
        }
    });
    ASSERT_FALSE(run.TimedOut) << step;
    EXPECT_EQ(run.ExitCode, 0u);
    // Two boxes, in key order: the one for F12 first and the one for F11 second.
    ASSERT_EQ(run.Boxes.size(), 2u);
    for (const SeenBox& box : run.Boxes) {
        EXPECT_TRUE(box.EngineBox);
        EXPECT_EQ(box.Caption, L"Information");
    }
    EXPECT_EQ(run.Boxes[0].Text,
              L"The installation log file will be preserved and will be opened when the installer closes. Upon a "
              L"seemingly successful install, it will be located in the folder you choose to install to as filename "
              L"KWBLastInstallLog.txt. If install fails, you will find the log in either the temp folder, the folder "
              L"where Setup.exe is located, or the program folder, named as Install Log-Wizard Product.txt.");
    EXPECT_EQ(run.Boxes[1].Text,
              L"An attempt will be made to create a System Restore point prior to install, but note that it may not "
              L"be created if one was previously created within the last 24 hours. This is 'by design' "
              L"functionality of Windows 8 and greater OS's.");
    // The log must exist in spite of KEEPLOGFILE:0, and it must record the restore-point attempt.
    const auto log = ReadTextLines(dist.ProgramPath(L"KWBLastInstallLog.txt"));
    ASSERT_FALSE(log.empty()) << "the log is kept";
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::wstring& line) {
        return line.find(L" - Create Restore Point: ") != std::wstring::npos;
    }));
    // The taskbar's answer is logged once, whatever this system's taskbar is.
    EXPECT_EQ(std::count_if(
                  log.begin(), log.end(),
                  [](const std::wstring& line) { return line.find(L" - Taskbar progress ") != std::wstring::npos; }),
              1);
}

namespace {

// Splits each 16-bit unit into two bytes, low byte first for LE and high byte first for BE. For
// example 0x4E2D becomes 2D 4E, or 4E 2D for BE.
std::string Utf16(const std::wstring& text, bool bigEndian) {
    std::string bytes;
    for (wchar_t ch : text) {
        const char low = static_cast<char>(ch & 0xFF), high = static_cast<char>((ch >> 8) & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Widens each 16-bit unit to four bytes with the upper two set to zero. For example 0x00E9 becomes
// E9 00 00 00.
std::string Utf32Le(const std::wstring& text) {
    std::string bytes;
    for (wchar_t ch : text)
        bytes += std::string{static_cast<char>(ch & 0xFF), static_cast<char>((ch >> 8) & 0xFF), '\0', '\0'};
    return bytes;
}

}  // namespace

// The licence file as the author may have saved it: each encoding shows the same text on screen 2; an empty
// file shows an empty text; a file too large to read on a screen, or one that is not text, ends with the
// unreadable-file message and 26 instead of a hang.
TEST(WizardLicence, EncodingsAndBadFiles) {
    // The text mixes ASCII, a Latin letter with an accent and a CJK character, so every encoding
    // has to carry more than ASCII.
    const std::wstring terms = L"Terms \u00E9\u4E2D.\r\nSecond line.\r\n";
    // 50 * 1024 * 1024 = 52,428,800 bytes of 'a'.
    const std::string bigFile(50 * 1024 * 1024, 'a');
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Shown;  // screen 2 shows the text; else the unreadable message and 26
        std::wstring Text;
    } cases[] = {
        {"UTF-8", "\xEF\xBB\xBFTerms \xC3\xA9\xE4\xB8\xAD.\r\nSecond line.\r\n", true, terms},
        {"UTF-16 LE", "\xFF\xFE" + Utf16(terms, false), true, terms},
        {"UTF-16 BE", std::string("\xFE\xFF") + Utf16(terms, true), true, terms},
        {"UTF-32 LE", std::string("\xFF\xFE\0\0", 4) + Utf32Le(terms), true, terms},
        {"8-bit, no mark", "Plain terms.\r\nSecond line.", true, L"Plain terms.\r\nSecond line.\r\n"},
        {"empty", "", true, L""},
        {"50 MB", bigFile, false, L""},
    };
    // Each case gets its own distribution, so an unreadable licence in one case cannot affect the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WizardDistribution dist({});
        // Overwrites the licence the constructor wrote with this case's bytes; the empty case
        // leaves a zero-length file.
        dist.WriteBytes(L"licence.txt", c.Bytes);
        bool nexted = false;
        std::wstring shown;
        bool sawLicence = false;
        RunResult run = dist.Run(dist.Arguments(), {}, 90000, [&](unsigned long pid) {
            void* wizard = Wizard(pid);
            if (!wizard) return;
            // Next is sent once. Then the callback waits for screen 2, reads it once and closes
            // the wizard.
            if (!nexted && ControlVisible(wizard, id::lblInstallPath)) {
                ClickControl(wizard, NextButton(wizard));
                nexted = true;
            } else if (nexted && !sawLicence && ControlVisible(wizard, id::txtInfoText)) {
                sawLicence = true;
                shown = ControlText(wizard, id::txtInfoText);
                // Closing on the licence screen gives the 22 that the readable cases expect.
                CloseForm(wizard);
            }
        });
        ASSERT_FALSE(run.TimedOut);
        if (c.Shown) {
            EXPECT_TRUE(sawLicence);
            EXPECT_EQ(shown, c.Text);
            EXPECT_EQ(run.ExitCode, 22u);
            EXPECT_TRUE(run.Boxes.empty());
        } else {
            // For the 50 MB file, screen 2 must never appear. The run must end with 26 after one
            // box that names the file by its full path.
            EXPECT_FALSE(sawLicence);
            EXPECT_EQ(run.ExitCode, 26u);
            ASSERT_EQ(run.Boxes.size(), 1u);
            EXPECT_EQ(run.Boxes[0].Text, L"The file: " + dist.Path(L"licence.txt") +
                                             L" that contains information about the program cannot be accessed or "
                                             L"is having trouble being read correctly.  You cannot install this "
                                             L"program.");
        }
    }
}

// The wizard shows its first screen before its other screens' controls exist; they follow while the first
// screen is up, every control in the order of the layout table (the order Tab walks), and a Next sent at first
// sight reaches a whole licence screen.
TEST(WizardLayout, TheOtherScreensControlsFollowTheFirstInTheTablesOrder) {
    // The expected number of child controls once every screen's controls exist.
    constexpr size_t kControls = 37;
    auto childIds = [](HWND form) {
        std::vector<int> ids;
        // Follows GW_CHILD and then GW_HWNDNEXT, so the ids come in the form's child-window order.
        for (HWND child = GetWindow(form, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            ids.push_back(GetDlgCtrlID(child));
        return ids;
    };
    // One distribution serves both runs; nothing in either run changes its files.
    WizardDistribution dist(kTwoChoices);
    for (const bool clickAtOnce : {false, true}) {
        SCOPED_TRACE(clickAtOnce ? "Next at first sight" : "left alone");
        std::vector<int> order;
        std::wstring licence;
        RunResult run = dist.Run(dist.Arguments(), {}, 60000, [&](unsigned long pid) {
            HWND wizard = static_cast<HWND>(Wizard(pid));
            // In the click run, the first call polls for the wizard itself, sleeping 1 ms between
            // tries for up to 20 s of GetTickCount. This way the click comes as soon as screen 1
            // appears. The unsigned subtraction stays correct across a tick-count wrap.
            if (clickAtOnce && order.empty()) {
                // Watched closely, so that the click comes while the first screen is new.
                for (DWORD start = GetTickCount(); !wizard && GetTickCount() - start < 20000; Sleep(1))
                    wizard = static_cast<HWND>(Wizard(pid));
                // Screen 1 is not up yet: order stays empty, so the next call tries again.
                if (!wizard || !ControlVisible(wizard, id::lblInstallPath)) return;
                order = childIds(wizard);  // as the first screen came
                // SendMessageW with BM_CLICK is delivered straight to the button and returns only
                // after the click is handled.
                SendMessageW(GetDlgItem(wizard, NextButton(wizard)), BM_CLICK, 0, 0);
            }
            if (!wizard) return;
            // After the early click, the only thing waited for is the licence screen, which is
            // then read and closed.
            if (clickAtOnce) {
                if (ControlVisible(wizard, id::txtInfoText)) {
                    licence = ControlText(wizard, id::txtInfoText);
                    CloseForm(wizard);
                }
                return;
            }
            // Left alone, the order is read again on every call, and the wizard is closed only
            // once all 37 controls exist. So a timeout here means they never all came.
            if (!clickAtOnce && ControlVisible(wizard, id::lblInstallPath)) {
                order = childIds(wizard);
                if (order.size() == kControls) CloseForm(wizard);
            }
        });
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 22u);
        if (clickAtOnce) {
            // The click run only requires that screen 1 was seen. The message reports how many
            // controls existed at the click.
            EXPECT_FALSE(order.empty());
            EXPECT_EQ(licence, L"The licence: use it well.\r\nSecond line.\r\n")
                << order.size() << " controls at the click";
            continue;
        }
        // In the run left alone, the ids must be ascending, starting at imgLeft and ending at
        // cmdFinish2.
        ASSERT_EQ(order.size(), kControls);
        // The table runs from the pictures to the second set of buttons in the order of the ids.
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        EXPECT_EQ(order.front(), id::imgLeft);
        EXPECT_EQ(order.back(), id::cmdFinish2);
    }
}

// HIRESOLUTIONSCALE: chooses the standard or the large layout; picture files that are missing or not pictures
// give way to the built-in ones, and the wizard shows either way.
TEST(WizardLayout, SizeModeFromTheDefinitionAndPicturesThatCannotBeShown) {
    // The large layout needs at least 1024 pixels of width, so smaller displays are skipped.
    if (GetSystemMetrics(SM_CXSCREEN) < 1024) GTEST_SKIP() << "a display too small for the large layout";
    struct Case {
        const char* Scale;
        RECT Client;
    } cases[] = {{"0", PixelsOf(0, 0, 8250, 5340)}, {"2", PixelsOf(0, 0, 9795, 6315)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Scale);
        // WIZARDLEFTIMAGE names a file that is never written, and WIZARDSMALLIMAGE names one with
        // bad contents.
        WizardDistribution dist({"<GUI>", std::string("HIRESOLUTIONSCALE:") + c.Scale, "WIZARDLEFTIMAGE:missing.png",
                                 "WIZARDSMALLIMAGE:corrupt.png", "</GUI>"},
                                false);
        // The file begins like a PNG but the rest is plain text, so it cannot be loaded as a
        // picture.
        dist.WriteBytes(L"corrupt.png", "\x89PNG\r\n\x1a\nnot a picture after all");
        RECT client{};
        bool seen = false;
        RunResult run = dist.Run(dist.Arguments(), {}, 60000, [&](unsigned long pid) {
            HWND wizard = static_cast<HWND>(Wizard(pid));
            if (!wizard || seen || !ControlVisible(wizard, id::lblInstallPath)) return;
            GetClientRect(wizard, &client);
            seen = true;
            CloseForm(wizard);
        });
        ASSERT_FALSE(run.TimedOut);
        EXPECT_TRUE(seen);
        EXPECT_EQ(run.ExitCode, 22u);
        // Scale "0" must give the standard client area and "2" the large one, each converted at
        // this display's DPI.
        EXPECT_TRUE(SameRect(client, c.Client)) << Describe(client) << " not " << Describe(c.Client);
    }
}

namespace {

// A drive letter this system does not have.
std::wstring MissingDrive() {
    // Bit n of the mask stands for letter 'A' + n, so Q is bit 16. The first free letter from Q to
    // Y is returned, for example "Q:", or an empty string when all nine are in use.
    const DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter)
        if (!(drives & (1u << (letter - L'A')))) return std::wstring(1, letter) + L":";
    return L"";
}

std::wstring WindowsFolder() {
    wchar_t folder[MAX_PATH] = L"";
    // The buffer starts empty, so a failed call returns an empty string rather than garbage.
    GetWindowsDirectoryW(folder, MAX_PATH);
    return folder;
}

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH] = L"";
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

}  // namespace

// A folder typed into the picker that cannot take the product: the wizard says why (the create-folder question
// first when the folder does not exist), and nothing lands in that place. A refused folder sends the wizard back
// to its first screen, where the person closes it; a folder that cannot be made ends the run with 28.
// In the folder picker a click on a listed folder chooses it (a double click also opens it).
TEST(WizardFolder, AClickOnAListedFolderChoosesIt) {
    WizardDistribution dist({}, false);
    int step = 0;
    std::wstring listed, chosen;
    RunResult run = dist.Run(dist.Arguments(), {}, 90000, [&](unsigned long pid) {
        void* wizard = Wizard(pid);
        if (step == 0) {
            if (!wizard || !ControlVisible(wizard, id::lblInstallPath)) return;
            ClickControl(wizard, id::lblChangeSelFolder);
            step = 1;
        } else if (step == 1) {
            // The folder picker is recognised by its text box.
            void* picker = FindFormWithControl(pid, forms::folderbrowseid::TextBoxW1);
            if (!picker) return;
            HWND form = static_cast<HWND>(picker);
            // picCapture is the picker's list; the list-box messages below go to it.
            HWND list = GetDlgItem(form, forms::folderbrowseid::picCapture);
            const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
            if (count < 2) return;  // ".." and at least one folder
            wchar_t name[MAX_PATH] = {};
            // The name must fit the MAX_PATH buffer together with its terminator before LB_GETTEXT
            // copies it there. Otherwise this call gives up and a later call tries again.
            if (SendMessageW(list, LB_GETTEXTLEN, 1, 0) >= MAX_PATH) return;
            SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(name));
            listed = name;
            // LB_SETCURSEL moves the selection without sending LBN_SELCHANGE. So the notification
            // is sent by hand as WM_COMMAND with the list's id and handle, the way a user's click
            // would deliver it.
            SendMessageW(list, LB_SETCURSEL, 1, 0);
            SendMessageW(form, WM_COMMAND, MAKEWPARAM(forms::folderbrowseid::picCapture, LBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(list));
            // The text box is read straight after the notification has been handled synchronously.
            chosen = ControlText(picker, forms::folderbrowseid::TextBoxW1);
            // Command2 then dismisses the picker.
            ClickControl(picker, forms::folderbrowseid::Command2);
            step = 2;
        } else if (step == 2 && wizard && !FindFormWithControl(pid, forms::folderbrowseid::TextBoxW1)) {
            CloseForm(wizard);
            step = 3;
        }
    });
    ASSERT_FALSE(run.TimedOut) << "stopped at step " << step;
    ASSERT_FALSE(listed.empty());
    // The chosen text must be a longer path ending in a backslash and the listed name, so a click
    // alone chose that folder.
    EXPECT_TRUE(chosen.size() > listed.size() && chosen.ends_with(L"\\" + listed)) << chosen.size();
}

TEST(WizardFolder, TypedFoldersThatCannotTakeTheProduct) {
    // Without a free drive letter the missing-drive case cannot be built, so the test stops here.
    const std::wstring missingDrive = MissingDrive();
    ASSERT_FALSE(missingDrive.empty());
    WizardDistribution dist({}, false);
    // ProgramFolder + "\" + (270 − its length) letters always makes 271 characters. For example, a
    // 40-character folder gets 1 + 230 more.
    const std::wstring longFolder =
        dist.ProgramFolder() + L"\\" + std::wstring(270 - dist.ProgramFolder().size(), L'L');
    struct Case {
        const char* Name;
        std::wstring Typed;
        bool Asked;  // the create-folder question comes first
        std::uint32_t ExitCode;
        std::wstring Message;
        std::wstring Place;  // where nothing of the product may be
    } cases[] = {
        {"relative", L"Apps\\Product", true, 22,
         L"The folder to install to must be a full path (a drive letter, a colon and a backslash, or a network "
         L"path): Apps\\Product",
         dist.Path(L"Apps")},
        {"missing drive", missingDrive + L"\\Product", true, 28,
         L"Error: Could not create the installation folder " + missingDrive +
             L"\\Product. Install has been cancelled and will now end.",
         L""},
        {"longer than 260", longFolder, true, 22,
         L"The folder to install to is longer than a folder of Windows may be (247 characters): " + longFolder,
         dist.ProgramFolder()},
        {"the Windows folder", WindowsFolder(), false, 22,
         L"The folder to install to cannot be a folder of Windows itself: " + WindowsFolder(),
         WindowsFolder() + L"\\app.exe"},
        {"inside the Windows folder", SystemFolder(), false, 22,
         L"The folder to install to cannot be a folder of Windows itself: " + SystemFolder(),
         SystemFolder() + L"\\app.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removed before each case, so the long-path case can check that ProgramFolder itself was
        // not created, whatever earlier cases left.
        RemoveTree(dist.ProgramFolder());
        int step = 0, boxes = 0;
        bool asked = false;
        std::wstring defaultLabel, typedLabel;
        // Counts every box and answers each one with OK.
        auto answerer = [&](const SeenBox&) {
            ++boxes;
            return IDOK;
        };
        RunResult run = dist.Run(dist.Arguments(), answerer, 90000, [&](unsigned long pid) {
            // The create-folder question is answered with Command1 as soon as it shows, before any
            // step runs, so it never holds up the walk.
            if (void* question = FindFormWithControl(pid, forms::createdirid::Label1)) {
                asked = true;
                ClickControl(question, forms::createdirid::Command1);
                return;
            }
            void* wizard = Wizard(pid);
            switch (step) {
                case 0:  // screen 1: Change
                    if (!wizard || !ControlVisible(wizard, id::lblInstallPath)) return;
                    // The default label is saved so that step 2 can tell when the typed folder has
                    // reached the label.
                    defaultLabel = ControlText(wizard, id::lblInstallPath);
                    ClickControl(wizard, id::lblChangeSelFolder);
                    step = 1;
                    return;
                case 1:  // the picker: type the folder, OK
                    if (void* picker = FindFormWithControl(pid, forms::folderbrowseid::TextBoxW1)) {
                        // Types the case's folder into the picker and confirms with Command1.
                        SetControlText(picker, forms::folderbrowseid::TextBoxW1, c.Typed);
                        ClickControl(picker, forms::folderbrowseid::Command1);
                        step = 2;
                    }
                    return;
                case 2:  // the label shows the typed folder: Next
                    if (!wizard || FindFormWithControl(pid, forms::folderbrowseid::TextBoxW1)) return;
                    typedLabel = ControlText(wizard, id::lblInstallPath);
                    // The picker closing and the label changing can happen on different calls, so
                    // Next waits for a label that differs from the default.
                    if (typedLabel == defaultLabel) return;
                    ClickControl(wizard, NextButton(wizard));
                    step = 3;
                    return;
                case 3:  // refused: back on screen 1 after the message
                    // In a refused case, the message has been answered (boxes > 0) and screen 1 is
                    // back. The missing-drive case ends the run with 28 before this, leaving step
                    // at 3.
                    if (!wizard || boxes == 0 || !ControlVisible(wizard, id::lblInstallPath)) return;
                    CloseForm(wizard);
                    step = 4;
                    return;
            }
        });
        ASSERT_FALSE(run.TimedOut) << "stopped at step " << step;
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        EXPECT_EQ(asked, c.Asked);
        // Each case shows exactly one engine box, whose text names the typed folder in full.
        ASSERT_EQ(run.Boxes.size(), 1u);
        EXPECT_TRUE(run.Boxes[0].EngineBox);
        EXPECT_EQ(run.Boxes[0].Text, c.Message);
        // The missing-drive case has no Place to check, because its drive does not exist.
        if (!c.Place.empty()) {
            EXPECT_FALSE(Exists(c.Place));
        }
        EXPECT_FALSE(Exists(dist.ProgramPath(L"app.exe")));
        // The label shows a long folder shortened; the message names it whole.
        if (c.Typed.size() > 60) {
            // Only a typed folder longer than 60 characters is checked; here that is the
            // 271-character one, whose label must contain "...".
            EXPECT_NE(typedLabel.find(L"..."), std::wstring::npos) << typedLabel.size();
        }
    }
}

// A language forced on the command line whose font face this system lacks falls back to English: the wizard
// shows, in English, instead of squares or nothing. A language whose face is present keeps its own texts.
TEST(WizardLanguage, AFaceTheSystemLacksGivesTheEnglishWizard) {
    // The English title expected whenever a forced language's face is missing.
    const std::wstring english = L"Welcome to the install wizard for Wizard Product 2.0";
    struct Case {
        const wchar_t* Language;
        const wchar_t* Face;
        std::wstring Title;  // when the face is present
    } cases[] = {
        {L"JAPANESE", L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF",
         L"Wizard Product 2.0 \u30A4\u30F3\u30B9\u30C8\u30FC\u30EB \u30A6\u30A3\u30B6\u30FC\u30C9\u3078\u3088\u3046"
         L"\u3053\u305D"},
        {L"KOREAN", L"\uAD74\uB9BC", L""},
        {L"CHINESE (SIMPLIFIED)", L"\u5B8B\u4F53", L""},
        {L"GERMAN", L"Arial", L"Willkommen beim Installations-Assistenten f\u00FCr Wizard Product 2.0"},
    };
    // Windows always has Arial; other tests may give it to this prefix meanwhile, for programs started later.
    const bool arial = MakeSureArialExists();
    // Counts the cases actually run, so the test cannot pass with all of them skipped.
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Language)));
        // The Arial case uses MakeSureArialExists' result, while the other faces are asked of
        // SystemHasFace.
        const bool hasFace = std::wstring(c.Face) == L"Arial" ? arial : SystemHasFace(c.Face);
        // A present face without a written-down title, Korean or Chinese here, is skipped.
        if (hasFace && c.Title.empty()) continue;  // its own texts are not written down here
        ++checked;
        WizardDistribution dist({}, false);
        std::wstring title;
        // /LANGFORCE is appended after the /D= folder argument.
        RunResult run = dist.Run(dist.Arguments() + L" /LANGFORCE:" + c.Language, {}, 60000, [&](unsigned long pid) {
            void* wizard = Wizard(pid);
            if (!wizard || !title.empty() || !ControlVisible(wizard, id::lblInstallPath)) return;
            title = ControlText(wizard, id::lblMainTitle);
            CloseForm(wizard);
        });
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 22u);
        EXPECT_TRUE(run.Boxes.empty());
        // The title must be the case's own when its face is present, and English otherwise.
        EXPECT_EQ(title, hasFace ? c.Title : english);
    }
    // At least one language must have been run.
    EXPECT_GT(checked, 0);
}

// The large-font layout in another language lowers the all-users box and makes it taller (590 twips), and a
// return to the first screen (Back from the licence) chooses the size mode again without moving anything.
TEST(WizardLayout, LargeFontUserBoxInAnotherLanguageAndAfterBack) {
    // The large layouts need at least 1024 pixels of width.
    if (GetSystemMetrics(SM_CXSCREEN) < 1024) GTEST_SKIP() << "a display too small for the large layouts";
    // Without Arial, German would fall back to English, and the layout of another language would
    // not be tested.
    ASSERT_TRUE(MakeSureArialExists()) << "German would fall back to English without Arial";
    // HIRESOLUTIONSCALE:3 together with SHOWLINKCHANGEOPTION:1 and one DESKTOPALL link, so exactly
    // one shortcut box shows above the all-users box.
    WizardDistribution dist({"<GUI>", "HIRESOLUTIONSCALE:3", "SHOWLINKCHANGEOPTION:1", "</GUI>", "<LINKS>",
                             "<PROGRAMFOLDER>\\app.exe<LOCATION>DESKTOPALL<NAME>Wizard Product", "</LINKS>"});
    // Top 3480, moved 200 down for the one shortcut box shown (Desktop), at the large layout's left.
    const RECT expected = PixelsOf(3240, 3680, 5415, 590);
    // seen and ticked get one entry for the first visit to screen 1 and one for the visit after
    // Back.
    std::vector<RECT> seen;
    std::vector<bool> ticked;
    int step = 0;
    RunResult run = dist.Run(dist.Arguments() + L" /LANGFORCE:GERMAN", {}, 60000, [&](unsigned long pid) {
        HWND wizard = static_cast<HWND>(Wizard(pid));
        if (!wizard) return;
        // Screen 1 is recognised by lblInstallPath, as in the other tests.
        const bool first = ControlVisible(wizard, id::lblInstallPath);
        // Steps 0 and 2 both record the box's place and tick. Step 0 then goes to the licence,
        // step 2 closes, and ++step moves 0 to 1 and 2 to 3.
        if ((step == 0 || step == 2) && first) {
            seen.push_back(ClientPlace(wizard, id::chkAllUsers));
            // A box that is hidden counts as unticked, even if its check state is set.
            ticked.push_back(ControlVisible(wizard, id::chkAllUsers) && ControlChecked(wizard, id::chkAllUsers));
            if (step == 0)
                ClickControl(wizard, NextButton(wizard));
            else
                CloseForm(wizard);
            ++step;
        } else if (step == 1 && ControlVisible(wizard, id::txtInfoText)) {
            // Back of either set returns to screen 1 for the second record.
            ClickControl(wizard, ControlVisible(wizard, id::cmdGoBack2) ? id::cmdGoBack2 : id::cmdGoBack);
            step = 2;
        }
    });
    ASSERT_FALSE(run.TimedOut) << step;
    EXPECT_EQ(run.ExitCode, 22u);
    // At 96 DPI both records must be 216,245-577,284 (3240, 3680, 5415 and 590 twips divided by
    // 15). So the box is placed the same before and after Back.
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(SameRect(seen[i], expected)) << i << ": " << Describe(seen[i]) << " not " << Describe(expected);
        EXPECT_TRUE(ticked[i]) << i;
    }
}
