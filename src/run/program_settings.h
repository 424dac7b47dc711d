// The definition's settings: one field per key, named after the key. The key passes fill it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/install_codes.h"

namespace definition {

struct ProgramSettings {
    // <PROGRAMINFO>
    std::wstring Name;                                      // NAME:
    std::wstring Version;                                   // VERSION: (one leading space when not blank)
    std::wstring InitialFolder;                             // INITIALFOLDER:
    std::wstring InitialBasePath;                           // INITIALBASEPATH:
    std::int16_t UninstallSupport = 1;                      // UNINSTALLSUPPORT:
    run::InstallType Type = run::InstallType::Application;  // TYPE:
    std::wstring PatchInfo;                                 // PATCHINFO:
    std::vector<std::wstring> PatchThis;                    // PATCHTHIS: and UPGRADETHIS: entries
    std::vector<std::wstring> UpgradeThisCommands;          // parallel to PatchThis; empty where none
    bool PatchNoUninstallLink = false;                      // PATCHNOUNINSTALLLINK:
    bool UpgradeForceCopy = false;                          // UPGRADEFORCECOPY:
    bool UpgradeLeaveOld = false;                           // UPGRADELEAVEOLD:
    bool UpgradeLeaveOldRegistry = false;                   // UPGRADELEAVEOLDREGISTRY:
    bool UpgradeRemoveOfb = true;                           // UPGRADEREMOVEOFB:
    std::int16_t UpgradeFolderMode = 1;                     // UPGRADEFOLDERMODE:
    bool InstallAs64Bit = false;                            // INSTALLAS64BIT:
    bool ProcessRegistryAs64Bit = false;                    // PROCESSREGISTRYAS64BIT:
    bool Patch5xFormatFlag = true;                          // PATCH5XFORMATFLAG:
    bool LongPathInstall = false;                           // LONGPATHINSTALL:
    bool AllowMultipleVersions = false;                     // ALLOWMULTIPLEVERSIONS:
    bool ProgramFolderOverwrite = true;                     // PROGRAMFOLDEROVERWRITE:

    // <PREREQUISITES>
    bool BypassAdminCheck = false;           // BYPASSADMINCHECK:
    std::int16_t AllowNonAdmin = 0;          // ALLOWNONADMIN:
    std::int16_t AdminByNonAdmin = 1;        // ADMINBYNONADMIN:
    std::int16_t AdminByNonAdminBackup = 3;  // ADMINBYNONADMINBACKUP:
    bool TreatAdminAsNonAdmin = false;       // TREATADMINASNONADMIN:
    bool RequiresElevatedAdmin = false;      // REQUIRESELEVATEDADMIN:
    std::wstring NoInstallOs;                // NOINSTALLOS:
    std::wstring ProvidedUrlMain;            // PROVIDEDURLMAIN:
    std::wstring ProvidedUrlAccess;          // PROVIDEDURLACCESS:
    std::wstring ProvidedUrlAccessWebRoot;   // PROVIDEDURLACCESSWEBROOT:
    std::wstring ProvidedUrlWebRoot;         // PROVIDEDURLWEBROOT:
    std::wstring Hd;                         // HD: (upper-cased)
    std::wstring Ram;                        // RAM: (upper-cased)
    std::wstring Cpu;                        // CPU: (upper-cased)
    std::wstring CpuAll;                     // CPUALL: (upper-cased)
    bool CpuCombined = false;                // set by CPUALL:
    std::int16_t CpuCount = 0;               // CPUCOUNT:
    std::int32_t VideoResWidth = 0;          // VIDEORES:
    std::int32_t VideoResHeight = 0;
    std::int16_t VideoBit = 0;  // VIDEOBIT:
    bool NoLimitOs = false;     // NOLIMITOS:

    // <GUI>
    std::wstring GuiType = L"AUTO";      // GUITYPE: (upper-cased)
    std::wstring WizardLeftImage;        // WIZARDLEFTIMAGE: (full path)
    std::wstring WizardSmallImage;       // WIZARDSMALLIMAGE: (full path)
    bool ProgramsCheckVisible = false;   // PROGRAMSCHECKVISIBLE:
    bool ProgramsCheckValue = true;      // PROGRAMSCHECKVALUE:
    bool DesktopCheckVisible = true;     // DESKTOPCHECKVISIBLE:
    bool DesktopCheckValue = true;       // DESKTOPCHECKVALUE:
    bool StartMenuCheckVisible = false;  // STARTMENUCHECKVISIBLE:
    bool StartMenuCheckValue = true;     // STARTMENUCHECKVALUE:
    bool ShowLinkChangeOption = false;   // SHOWLINKCHANGEOPTION:
    bool ShowWelcome = false;            // SHOWWELCOME:
    bool WelcomeVersion = false;         // WELCOMEVERSION:
    std::int16_t HiResolutionScale = 1;  // HIRESOLUTIONSCALE:
    std::int16_t DisplayVersion = 1;     // DISPLAYVERSION:
    std::wstring UseLanguage;            // USELANGUAGE:
    bool ShowAnimation = false;          // SHOWANIMATION:
    bool ShowProgressBar = true;         // SHOWPROGRESSBAR:
    bool ForceOldProgressBar = false;    // FORCEOLDPROGRESSBAR:
    bool ShowTaskProgressBar = true;     // SHOWTASKPROGRESSBAR:
    std::wstring MsgOnFolderChange;      // MSGONFOLDERCHANGE:
    std::wstring MsgOnStartup;           // MSGONSTARTUP:
    std::wstring MsgOnSuccessEnd;        // MSGONSUCCESSEND:

    // <MISCELLANEOUS>
    bool AudioLoop = false;       // AUDIOLOOP:
    bool AudioPlay = false;       // AUDIOPLAY:
    bool FontNonAdmin = false;    // FONTNONADMIN:
    bool NaBypassChecks = false;  // NABYPASSCHECKS:
    std::wstring OsDiag;          // OSDIAG:
    std::wstring OpenProgram;     // OPENPROGRAM:
    bool OpenProgramChecked = true;
    std::wstring OpenReadme;  // OPENREADME:
    bool OpenReadmeChecked = true;
    std::wstring OpenUrlInstall;              // OPENURLINSTALL:
    std::wstring OpenUrlUninstall;            // OPENURLUNINSTALL:
    std::wstring SetInstalledPatch;           // SETINSTALLEDPATCH:
    std::wstring SetInstalledPatchIfExist;    // SETINSTALLEDPATCHIFEXIST:
    bool KeepLogFile = true;                  // KEEPLOGFILE:
    bool ShowSuccessful = true;               // SHOWSUCCESSFUL:
    bool LinkUacAdmin = false;                // LINKUACADMIN:
    std::int16_t LinkUacMethod = 0;           // LINKUACMETHOD:
    bool NaNoUpgradeAdmin = false;            // NANOUPGRADEADMIN:
    bool AlwaysRegister = true;               // ALWAYSREGISTER:
    std::wstring AccessTl;                    // ACCESSTL:
    bool AccessOfficeFirstRun = true;         // ACCESSOFFICEFIRSTRUN:
    bool AccessOfficeFirstRunOnUpg = true;    // ACCESSOFFICEFIRSTRUNONUPG:
    bool NoWriteKwbFiles = false;             // NOWRITEKWBFILES:
    std::int32_t AutoKeepExtraFiles = 0;      // AUTOKEEPEXTRAFILES:
    std::int16_t AllowInstallFileMoves = 30;  // ALLOWINSTALLFILEMOVES:
    std::wstring InstDiag;                    // INSTDIAG: (upper-cased)
    std::wstring UninstDiag;                  // UNINSTDIAG:
    std::int16_t Reboot = 0;                  // REBOOT:
    bool ForceShellUpdate = true;             // FORCESHELLUPDATE:
    bool DisableKwbProg = false;              // DISABLEKWBPROG:
    bool DisableKwbProgB = false;             // DISABLEKWBPROGB:
    bool OverrideOperation = false;           // OVERRIDEOPERATION:
    std::wstring ArpIcon;                     // ARPICON:
    std::wstring UpdateCloseProcess;          // UPDATECLOSEPROCESS:
    bool ProcessCloseAll = false;             // PROCESSCLOSEALL:
    std::int16_t ProcessCloseMode = 1;        // PROCESSCLOSEMODE:
    std::int16_t UninstallShellRefresh = 0;   // UNINSTALLSHELLREFRESH:
    bool NoVirtualStoreProcess = false;       // NOVIRTUALSTOREPROCESS:
    bool NoSystemRestore = false;             // NOSYSTEMRESTORE:
    bool InstallIu = true;                    // INSTALLIU:
    bool InstallIntermediary = false;         // INSTALLINTERMEDIARY:
    bool AclNoAutoRestore = false;            // ACLNOAUTORESTORE:
    bool AclShowError = true;                 // ACLSHOWERROR:
    bool AclForce64Use = false;               // ACLFORCE64USE:

    // Derived after the first sections.
    std::wstring SafeProductName;
    bool FileAssociationUserChoice = false;  // some association asked for the user's choice
};

// The product name reduced to characters that are safe in a file name.
std::wstring SafeProductName(const std::wstring& name);

}  // namespace definition
