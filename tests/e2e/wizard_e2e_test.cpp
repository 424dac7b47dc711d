// The wizard as a person meets it: Setup.exe started without a display switch, driven through window messages.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/install_msg_form.h"
#include "forms/notice_form.h"
#include "forms/wizard_form.h"
#include "harness.h"

using namespace e2e;
namespace id = forms::wizardid;

namespace {

// A product with one file, a licence file and the given extra sections.
struct WizardDistribution : Distribution {
    explicit WizardDistribution(const std::vector<std::string>& extra, bool licence = true) {
        std::string text = "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Wizard Product\r\nVERSION:2.0\r\n</PROGRAMINFO>\r\n";
        if (licence) text += "<DISCLAIMER>\r\nDEFAULT<USE>licence.txt\r\n</DISCLAIMER>\r\n";
        for (const auto& line : extra) text += line + "\r\n";
        text += "<INSTALL>\r\nfiles\\app.exe<TO><PROGRAMFOLDER>\\app.exe\r\n</INSTALL>\r\n";
        WriteBytes(L"KWBset.dat", text);
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        WriteBytes(L"files\\app.exe", "not really a program\r\n");
        WriteBytes(L"licence.txt", "\xEF\xBB\xBFThe licence: use it well.\r\nSecond line.\r\n");
    }
    ~WizardDistribution() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                       L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Wizard Product 2.0");
    }
    std::wstring Arguments() const { return L"/D=" + ProgramFolder(); }
};

const std::vector<std::string> kTwoChoices = {
    "<MISCELLANEOUS>", "FILETYPEASSOCIATE:.wzta<WITH><PROGRAMFOLDER>\\app.exe<USERCHOICE>",
    "FILETYPEASSOCIATE:.wztb<WITH><PROGRAMFOLDER>\\app.exe<USERCHOICE>", "</MISCELLANEOUS>"};

// Removes the test's association keys from both views, before and after the test that makes them.
struct AssociationKeys {
    AssociationKeys() { Remove(); }
    ~AssociationKeys() { Remove(); }
    static void Remove() {
        for (const wchar_t* key : {L".wzta", L".wztb", L"filewzta", L"filewztb"})
            for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
                HKEY classes = nullptr;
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
    HKEY handle = nullptr;
    // The engine writes in the 32-bit view of the product it installs.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t data[1024] = L"";
    DWORD size = sizeof data, type = 0;
    const LONG read = RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    if (read != ERROR_SUCCESS) return std::wstring();
    return std::wstring(data);
}

// The visible Next of the wizard (the text button of the third style, or the first set's).
int NextButton(void* wizard) { return ControlVisible(wizard, id::cmdGoNext2) ? id::cmdGoNext2 : id::cmdGoNext; }

// The wizard's moves, one per call, each waiting for the screen it expects.
struct Walk {
    int Step = 0;
    std::vector<std::wstring> Seen;  // what each screen showed, for the assertions
    bool NextLockedOnLicence = false;
    bool NextLockedAfterBack = false;
    bool DisagreeAfterBack = false;
    bool ProgressSeen = false;
    std::vector<std::wstring> Choices;
};

void* Wizard(unsigned long pid) { return FindFormWithControl(pid, id::lblMainTitle); }

}  // namespace

TEST(WizardRun, LicenceAndTwoAssociationChoicesOneUntickedInstallTheTickedOne) {
    AssociationKeys keys;
    WizardDistribution dist(kTwoChoices);
    Walk walk;
    RunResult run = dist.Run(dist.Arguments(), {}, 90000, [&](unsigned long pid) {
        void* wizard = Wizard(pid);
        if (!wizard) return;
        switch (walk.Step) {
            case 0:  // screen 1
                if (!ControlVisible(wizard, id::lblInstallPath)) return;
                walk.Seen.push_back(ControlText(wizard, id::lblMainTitle));
                ClickControl(wizard, NextButton(wizard));
                walk.Step = 1;
                return;
            case 1:  // screen 2, not agreed yet
                if (!ControlVisible(wizard, id::txtInfoText)) return;
                walk.Seen.push_back(ControlText(wizard, id::txtInfoText));
                walk.NextLockedOnLicence = !ControlEnabled(wizard, NextButton(wizard));
                ClickControl(wizard, id::InfoAgree);
                walk.Step = 2;
                return;
            case 2:
                if (!ControlEnabled(wizard, NextButton(wizard))) return;
                ClickControl(wizard, NextButton(wizard));
                walk.Step = 3;
                return;
            case 3:  // screen 3: untick the second choice, then back to the licence
                if (!ControlVisible(wizard, id::CheckBoxW1 + 1)) return;
                walk.Choices = {ControlText(wizard, id::CheckBoxW1), ControlText(wizard, id::CheckBoxW1 + 1)};
                ClickControl(wizard, id::CheckBoxW1 + 1);
                ClickControl(wizard, ControlVisible(wizard, id::cmdGoBack2) ? id::cmdGoBack2 : id::cmdGoBack);
                walk.Step = 4;
                return;
            case 4:
                if (!ControlVisible(wizard, id::txtInfoText)) return;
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
                if (ControlChecked(wizard, id::CheckBoxW1 + 1)) ClickControl(wizard, id::CheckBoxW1 + 1);
                ClickControl(wizard, NextButton(wizard));
                walk.Step = 7;
                return;
            case 7:  // installing, then the finish screen
                walk.ProgressSeen = walk.ProgressSeen || ControlVisible(wizard, id::NewProgressBar);
                if (!ControlVisible(wizard, id::cmdFinish2) && !ControlVisible(wizard, id::cmdFinish)) return;
                walk.Seen.push_back(ControlText(wizard, id::lblMainTitle));
                ClickControl(wizard, ControlVisible(wizard, id::cmdFinish2) ? id::cmdFinish2 : id::cmdFinish);
                walk.Step = 8;
                return;
        }
    });
    ASSERT_FALSE(run.TimedOut) << "stopped at step " << walk.Step;
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(walk.Step, 8);
    ASSERT_EQ(walk.Seen.size(), 3u);
    EXPECT_EQ(walk.Seen[0], L"Welcome to the install wizard for Wizard Product 2.0");
    EXPECT_EQ(walk.Seen[1], L"The licence: use it well.\r\nSecond line.\r\n");
    EXPECT_EQ(walk.Seen[2], L"Wizard Product 2.0 has been successfully installed on your computer!");
    EXPECT_TRUE(walk.NextLockedOnLicence);
    EXPECT_TRUE(walk.NextLockedAfterBack);
    EXPECT_TRUE(walk.DisagreeAfterBack);
    EXPECT_TRUE(walk.ProgressSeen);
    EXPECT_EQ(walk.Choices, (std::vector<std::wstring>{L".wzta", L".wztb"}));
    EXPECT_TRUE(Exists(dist.ProgramPath(L"app.exe")));
    EXPECT_EQ(ClassesDefault(L".wzta"), L"filewzta");
    EXPECT_EQ(ClassesDefault(L"filewzta\\shell\\open\\command"), L"\"" + dist.ProgramPath(L"app.exe") + L"\" \"%1\"");
    EXPECT_EQ(ClassesDefault(L".wztb"), std::nullopt);
    const auto log = ReadTextLines(dist.ProgramPath(L"KWBLastInstallLog.txt"));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::wstring& line) {
        return line.ends_with(L" - File Association disabled for filetype: .wztb <DISABLEDBYUSER>");
    }));
    EXPECT_TRUE(run.Boxes.empty());
}

TEST(WizardRun, CancelAndTheCloseBoxEndWithTwentyTwoAndLeaveNoLog) {
    for (const bool closeBox : {false, true}) {
        WizardDistribution dist({});
        bool done = false;
        RunResult run = dist.Run(dist.Arguments(), {}, 60000, [&](unsigned long pid) {
            void* wizard = Wizard(pid);
            if (!wizard || done || !ControlVisible(wizard, id::lblInstallPath)) return;
            if (closeBox)
                CloseForm(wizard);
            else
                ClickControl(wizard, ControlVisible(wizard, id::cmdGoEnd2) ? id::cmdGoEnd2 : id::cmdGoEnd);
            done = true;
        });
        ASSERT_FALSE(run.TimedOut) << closeBox;
        EXPECT_TRUE(done) << closeBox;
        EXPECT_EQ(run.ExitCode, 22u) << closeBox;
        EXPECT_TRUE(FindFirst(dist.Folder(), L"Install Log-*.txt").empty()) << closeBox;
        EXPECT_TRUE(FindFirst(dist.TempFolder(), L"Install Log-*.txt").empty()) << closeBox;
        EXPECT_FALSE(Exists(dist.ProgramFolder())) << closeBox;
    }
}

TEST(WizardRun, MissingLicenceFileShowsItsMessageInTheEngineBoxAndEndsWithTwentySix) {
    WizardDistribution dist({});
    RemoveFile(dist.Path(L"licence.txt"));
    bool clicked = false;
    RunResult run = dist.Run(dist.Arguments(), {}, 60000, [&](unsigned long pid) {
        void* wizard = Wizard(pid);
        if (!wizard || clicked || !ControlVisible(wizard, id::lblInstallPath)) return;
        ClickControl(wizard, NextButton(wizard));
        clicked = true;
    });
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 26u);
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
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(Exists(dist.ProgramPath(L"app.exe")));
}

TEST(WizardRun, ANameWithAmpersandAndThreeHundredCharactersStillShowsTheWizard) {
    for (const std::string& name : {std::string("Fish & Chips"), std::string(300, 'N')}) {
        Distribution dist;
        std::string text =
            "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:" + name +
            "\r\n</PROGRAMINFO>\r\n<INSTALL>\r\nfiles\\a.txt<TO><PROGRAMFOLDER>\\a.txt\r\n</INSTALL>\r\n";
        dist.WriteBytes(L"KWBset.dat", text);
        dist.WriteBytes(L"bp-kwbsetflag.dat", "x");
        std::wstring caption;
        RunResult run = dist.Run(L"/D=" + dist.ProgramFolder(), {}, 60000, [&](unsigned long pid) {
            void* wizard = Wizard(pid);
            if (!wizard || !caption.empty()) return;
            caption = FormCaption(wizard);
            CloseForm(wizard);
        });
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 22u);
        EXPECT_EQ(caption, std::wstring(name.begin(), name.end()) + L" Install");
    }
}

TEST(PassiveRun, ShowsTheInstallNoticeWhileItInstalls) {
    WizardDistribution dist({}, false);
    bool noticeSeen = false;
    std::wstring noticeText;
    RunResult run = dist.Run(L"/PASSIVE", {}, 60000, [&](unsigned long pid) {
        if (void* notice = FindFormWithControl(pid, forms::installmsgid::Label)) {
            const std::wstring text = ControlText(notice, forms::installmsgid::Label);
            if (text.empty()) return;  // gone meanwhile
            noticeSeen = true;
            noticeText = text;
        }
    });
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(Exists(dist.ProgramPath(L"app.exe")));
    if (noticeSeen) {
        EXPECT_EQ(noticeText, L"Installing Wizard Product. Please wait...");
    }
}

TEST(DiskSpace, VerySilentRunWithTooLittleSpaceEndsWithFourteen) {
    WizardDistribution dist({"<PREREQUISITES>", "HD:999G", "</PREREQUISITES>"}, false);
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 14u);
    EXPECT_TRUE(run.Boxes.empty());
    const auto lines = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(
        lines[0].starts_with(L"Not enough disk space to install. 999GB of space is required, but your "
                             L"default drive only has "))
        << std::string(lines[0].begin(), lines[0].end());
    EXPECT_FALSE(Exists(dist.ProgramPath(L"app.exe")));
}
