// The run state: everything one run of the engine knows about itself, read by every subsystem.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "run/install_codes.h"

namespace run {

enum class DisplayMode : std::int16_t { Wizard = 0, Passive = 1, VerySilent = 2 };

struct RegistryViewState {
    std::uint32_t WriteMask = platform::keyaccess::AllSpecific;
    std::uint32_t ReadMask = platform::keyaccess::Read;
    platform::View Bits = platform::View::Bits32;
};

// The two registry views: the 64-bit one adds the 64-bit key flag to both access masks.
inline constexpr RegistryViewState kRegistryView32{platform::keyaccess::AllSpecific, platform::keyaccess::Read,
                                                   platform::View::Bits32};
inline constexpr RegistryViewState kRegistryView64{platform::keyaccess::AllSpecific | platform::keyaccess::Wow64Key64,
                                                   platform::keyaccess::Read | platform::keyaccess::Wow64Key64,
                                                   platform::View::Bits64};

// AccountQueryStatus while no account query has been made.
inline constexpr std::int32_t kNoAccountQuery = -991213;

struct RunState {
    // Start-up and command line.
    std::wstring SwitchText;
    std::wstring EngineFolder;
    std::wstring EngineName;
    int EngineVersion[3] = {0, 0, 0};
    std::wstring DistributionFolder;
    std::wstring RedirectedEngineFolder;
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
    std::wstring CommonFilesFolder;
    std::wstring WorkFolder;
    std::wstring UserTempFolder;
    std::wstring RemoveAtExitFolder;  // created by this run; removed with its contents at exit
    // A definition line outside <PREREQUISITES> and <MISCELLANEOUS> names a folder a standard user cannot write.
    bool NeedsAdminFolders = false;

    // Windows.
    std::uint32_t WindowsMajor = 0;
    std::uint32_t WindowsMinor = 0;
    std::uint32_t WindowsBuild = 0;
    std::uint32_t ServicePackMajor = 0;
    std::uint32_t ProductType = 1;
    std::wstring ServicePackText;
    std::wstring WindowsName;
    bool Is64BitWindows = false;
    std::uint32_t WindowsPlatform = 0;  // 1 Windows 95 family, 2 NT family
    std::uint32_t ServicePackMinor = 0;
    std::uint16_t NewestWindowsMajor = 0;  // the newest Windows the engine accepts
    std::uint16_t NewestWindowsMinor = 0;

    // Accounts.
    std::wstring RunningAccount;  // the account the engine runs under: domain\user
    std::wstring LoggedOnUser;    // the user logged on at the console, same form; empty when unknown
    bool IsAdmin = false;
    bool ImpersonationMode = false;  // per-user work is done in the logged-on (standard) user's name
    UserKind LoggedOnUserKind = UserKind::Undetermined;
    std::int32_t AccountQueryStatus = kNoAccountQuery;  // status of the account query
    std::int16_t UacState = -1;                         // -1, or 3 x UAC switch + elevation (0 to 7)
    bool UserProfileWritable = false;  // this account can write into the logged-on user's profile folder
    bool ImpersonationActive = false;  // the thread is impersonating the logged-on user right now
    bool RedirectionOff = false;       // 64-bit file-system redirection is off for the engine
    std::int16_t ElevationState = -1;  // -1, or 3 x UAC switch + administrator rights in effect

    // Accounts, scope and default folders, settled by the load-time interpretation.
    bool TreatingAdminAsNonAdmin = false;
    std::uint32_t LastRevertError = 0;
    run::InstallMode InstallMode = run::InstallMode::NotSettled;
    run::InstallScope InstallScope = run::InstallScope::NotSettled;
    platform::Hive ScopeRoot = platform::Hive::LocalMachine;
    std::int16_t AllowNonAdminAsWritten = 0;
    std::wstring NonAdminBaseFolder;
    std::wstring LinkLocationKind;
    std::wstring DefaultBaseFolder;
    std::wstring DefaultProgramFolder;
    // The earlier installation chosen for an upgrade or patch.
    std::wstring OldDisplayName;
    std::wstring OldInstallFolder;
    std::wstring OldDisplayVersion;
    std::wstring OldUninstallString;
    std::wstring OldDefinitionPath;   // its uninstall definition
    std::wstring OldUninstallerPath;  // its uninstaller program, as the entry names it
    std::wstring UpgradeRunCommand;   // the <RUN> command of the UPGRADETHIS: line that found it
    int OldDefinitionEncoding = 0;
    std::wstring OldProductName;  // NAME: of its uninstall definition
    bool OldRemovesProgramFolder = false;
    std::wstring OldOfficeFirstRunAdded;
    bool OldIsPerUser = false;  // its entry sits in a current-user hive, which that user can write

    DisplayMode Mode = DisplayMode::Wizard;
    InstallType DefinedType = InstallType::None;
    InstallType RunMode = InstallType::None;  // Patch also for an upgrade of an earlier version that was found
    std::wstring WizardStyle;
    bool WizardLook4 = false;  // the looks that "WIZARD4" to "WIZARD6" give the third wizard style
    bool WizardLook5 = false;
    bool WizardLook6 = false;
    std::wstring UnknownGuiType;  // a GUITYPE: value that names no style (the automatic style is used)
    std::uint32_t ExitCode = 0;
    std::wstring MessageText;
    bool MessageOffersRestart = false;  // every message box offers "do not restart now" while set
    RegistryViewState RegistryView;

    bool BuilderKeyPresent = false;
    bool ViaExeDistribution = false;
    bool CdDistribution = false;
    bool AnimationOff = false;
    bool AnimationUnavailable = false;
    std::int16_t AudioState = 0;
    std::int16_t ThemeActive = 0;
    std::int16_t DepState = 2;
    std::wstring UninstallerFileName;
    int DefinitionEncoding = 0;
    // The definition's lines after the conditional blocks, and a copy of its <UPGRADEFILES> block.
    std::vector<std::wstring> DefinitionLines;
    std::vector<std::wstring> UpgradeFileLines;  // at most the first 999 lines of the block
    int UpgradeFileLineCount = 0;                // every line of the block, also those not stored

    // Language in use.
    std::map<int, std::wstring> UiStrings;
    std::wstring LanguageName = L"ENGLISH";
    bool LanguageIsEnglish = true;
    std::int32_t LanguageSeries = 99;  // 99 until a language is chosen
    std::wstring LanguageFont;         // first face of the language's font
    std::wstring LanguageFont2;        // second face, after the "," (empty without one)
    std::int16_t FontMode = 0;         // size class of the forms' fonts and layouts
    std::int16_t LanguageCharset = 0;  // 0 until a language is chosen

    // Install pipeline.
    std::wstring ProgramFolder;
    bool InstallRunning = false;
    bool ProgramFolderCreated = false;  // the wizard created the program folder in this run
    // Folders this run created, a parent before its children; removed on a cancel and by the uninstaller.
    std::vector<std::wstring> CreatedFolderList;
    bool CancelAllowed = true;  // the wizard's cancel may stop the install now
    bool UninstallDefinitionWritten = false;
    bool UninstallDefinitionHoldsPassword = false;  // a task password the uninstaller needs: admins only
    bool InstallAborted = false;                    // file placement stopped the install without a fatal error
    std::int64_t FileMoveThreshold = 0;             // smallest size in bytes moved instead of copied; 0 always copies
    std::int16_t FileMoveMode = 0;
    // Threads that copy files of a wildcard item ahead of the placement loop (which keeps every decision and
    // line in order); 1 or less: the loop copies each file itself.
    unsigned CopyWorkers = 2;
    std::int32_t RestorePointSequence = 0;  // the open restore point; 0 when none is open
    bool RestorePointRequested = false;     // asked for in the wizard (its hidden key), like "/SRY"
    std::uint32_t ProgressAdvances = 0;     // advances of the progress bar asked for in this run
    // The Restart Manager as the conflicting-process phase left it: in use, and the programs it reported.
    bool RmActive = false;
    std::int32_t RmAffectedCount = 0;
    std::wstring StagedUninstallerPath;     // TempFolder\S-<uninstaller file name>
    std::wstring InstalledUninstallerPath;  // program folder\<uninstaller file name>
    // Files placed by this run, as the uninstaller reads them (DLL/OCX entries carry their tags).
    std::vector<std::wstring> UninstallFileList;
    std::int32_t InUseCount = 0;  // files handed to the restart-time processing
    bool RestartNeeded = false;   // work waits for the next restart of Windows
    // Files in use, replaced at the next restart.
    std::int32_t InUseFolderNumber = 0;       // n of this run's in-use folder; 0 until its first in-use file
    std::wstring InUseBase;                   // the folder that holds "KWB Setup Installer Platform"
    std::int16_t PlatformFoldersCreated = 0;  // 0 both existed, 1 "InUseProcessing" made, 2 both made
    bool RestartRegistrationNeeded = false;   // an in-use file is registered after the restart
    bool RestartProgramArranged = false;      // the logon tasks or the RunOnce value exist
    // The uninstall definition written for this install.
    std::wstring UninstallDefinitionPath;
    std::wstring UninstallDefinitionNumber;  // "0" for KWBun.dat, else n of KWBun<n>.dat
    // A patch: the product's uninstall definition that now runs the patch's uninstall.
    std::wstring AddedAutorunUninstallTo;
    // Registry statements of an earlier version kept for this one (an upgrade); written before this run's.
    std::vector<std::wstring> OldRegistryStatements;
    // Missing ancestors of the program folder that the wizard created.
    std::vector<std::wstring> WizardCreatedFolders;
    std::wstring AccessFolder;         // Microsoft Access's folder, when a prerequisite found it
    std::wstring AccessBits;           // "32" or "64"; empty when Access was not found
    std::wstring OfficeFirstRunAdded;  // Office versions given first-run settings, each followed by ","
    // Office and Access, as the Access checker of a prerequisite reported them.
    bool AccessNeeded = false;          // the checker found Access and reported its folder and bits
    std::wstring ReportedAccessFolder;  // the folder the checker reported
    bool AccessTrustedLocationsWanted = false;
    std::wstring AccessVersionToInstall;  // the Access version the remedy of a prerequisite installs
    std::vector<std::wstring> OfficeVersions;
    // The checker's missing-Access report: version code, Office version, required Office service pack and the
    // service pack's page name.
    std::wstring AccessVersionCode;
    std::wstring AccessOfficeVersion;
    std::wstring AccessServicePack;
    std::wstring AccessServicePackPage;

    // Hardware as the system requirement checks measured it (the log header reads it).
    std::wstring MemoryTotalText;
    std::wstring MemoryFreeText;
    std::wstring DiskTotalText;
    std::wstring DiskFreeText;
    std::uint16_t CpuCount = 0;
    std::wstring CpuSpeedText;
    std::wstring CpuFirstSpeedText;
    std::wstring CpuTotalSpeedText;
    std::wstring RequiredCpuText;

    // The missing requirement the remedy dialog is about.
    std::wstring MissingName;
    std::int16_t MissingMode = 0;
    bool MissingLongerWait = false;
    std::wstring MissingWebPage;
    std::wstring MissingWebPage64;
    std::wstring DownloadItems;
    std::wstring DownloadUrl;
    std::wstring InstallerList;
    std::size_t MissingIndex = 0;
    // The Internet update module this run may start; empty when the distribution does not carry one.
    std::wstring UpdateModulePath;
    std::int16_t AclBackupCount = 0;  // permission backups of this run's permissions phase

    // Backup sets of replaced files.
    std::int32_t OverwriteCount = 0;      // ordinary files replaced in this run
    std::int32_t OverwriteSetNumber = 0;  // set of this run; 0 until its first save
    std::int32_t SystemSetNumber = 0;     // set of this run; 0 until its first save
    int OverwriteIndexOpen = 0;           // file number of the open index; 0 when closed
    int SystemIndexOpen = 0;
    std::int32_t SystemBackupCount = 0;  // files held in the system set: +1 per save, -1 per restore
};

}  // namespace run
