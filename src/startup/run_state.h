// The run state: everything one run of the engine knows about itself, read by every subsystem.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace startup {

// Set from the switches alone by PrepareCommandLine; Wizard is the only mode in which start-up
// shows its start-up message, welcome screen and wizard.
enum class DisplayMode : std::int16_t { Wizard = 0, Passive = 1, VerySilent = 2 };

struct RegistryViewState {
    std::uint32_t WriteMask = 63;
    std::uint32_t ReadMask = 131097;
    int Width = 32;
};

struct RunState {
    // Start-up and command line.
    std::wstring SwitchText;
    std::wstring EngineFolder;
    std::wstring EngineName;
    // Major, minor and build: the engine's compiled version, replaced by the executable's fixed
    // version resource when it has one.
    int EngineVersion[3] = {0, 0, 0};
    std::wstring DistributionFolder;
    std::wstring RedirectedEngineFolder;
    // Kept unless the executable's file description is non-blank, lacks the excluded text and fits
    // in 39 characters.
    std::wstring ApplicationTitle = L"Setup";

    // Standard folders (no trailing backslash).
    std::wstring TempFolder;
    std::wstring WindowsFolder;
    std::wstring SystemFolder;
    std::wstring SysWow64Folder;
    std::wstring FontsFolder;
    std::wstring CommonAppDataFolder;
    std::wstring LocalAppDataFolder;
    std::wstring ProgramFilesFolder;
    std::wstring WorkFolder;
    std::wstring UserTempFolder;
    std::wstring RemoveAtExitFolder;

    // Windows.
    std::uint32_t WindowsMajor = 0;
    std::uint32_t WindowsMinor = 0;
    std::uint32_t WindowsBuild = 0;
    std::uint32_t ServicePackMajor = 0;
    // Any value but 1 names a server when WindowsName is built; it stays 1 when the extended
    // version query does not answer.
    std::uint32_t ProductType = 1;
    std::wstring ServicePackText;
    std::wstring WindowsName;
    bool Is64BitWindows = false;

    DisplayMode Mode = DisplayMode::Wizard;
    std::wstring DefinedType;
    std::wstring RunMode;
    std::wstring WizardStyle;
    std::uint32_t ExitCode = 0;
    std::wstring MessageText;
    RegistryViewState RegistryView;

    bool BuilderKeyPresent = false;
    bool ViaExeDistribution = false;
    bool CdDistribution = false;
    bool AnimationOff = false;
    bool AnimationUnavailable = false;
    std::int16_t AudioState = 0;
    std::int16_t ThemeActive = 0;
    // 0 when the DEP policy is 0 or 2, 1 when it is 1 or 3; the default 2 stays for any other
    // policy and on Windows 4 or earlier, which is never asked.
    std::int16_t DepState = 2;
    std::wstring UninstallerFileName;
    int DefinitionEncoding = 0;

    // Language in use.
    std::map<int, std::wstring> UiStrings;
    std::wstring LanguageName = L"ENGLISH";
    bool LanguageIsEnglish = true;

    // Install pipeline.
    std::wstring ProgramFolder;
    bool InstallRunning = false;
};

}  // namespace startup
