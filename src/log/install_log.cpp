/*
 * Produces the install log. It creates the file in the first usable folder, writes a header
 * describing the run, Windows, the accounts and the hardware, then adds plain and timestamped step
 * lines. At the end it keeps, moves or deletes the file and publishes its path for the authoring
 * tool. All functions share setup.Log: LogHandle is non-zero only while the file is open, and
 * LogPath keeps the file's location after closing. CreateInstallLog must run before any line is
 * written, because LogLine returns false while LogHandle is 0. FinishInstallLog and
 * DiscardInstallLog close the file before renaming or deleting it.
 */
#include "log/install_log.h"

#include <cwchar>
#include <vector>

#include "foundation/size_text.h"
#include "foundation/text.h"
#include "run/control_files.h"
#include "run/end_setup.h"
#include "run/setup.h"

namespace logging {

using foundation::FileLayer;
using run::Setup;

namespace {

std::wstring YesNo(bool value) { return value ? L"Yes" : L"No"; }

// For example, name "Windows 7", numbers 6, 1 and 7601, and service pack "Service Pack 1" give "OS
// Version: Windows 7 (6.1.7601 Service Pack 1)". Without a name, the line ends with a blank when
// the service pack text is empty.
std::wstring WindowsLine(const run::RunState& run) {
    std::wstring numbers = std::to_wstring(run.WindowsMajor) + L"." + std::to_wstring(run.WindowsMinor) + L"." +
                           std::to_wstring(run.WindowsBuild);
    std::wstring sp = foundation::Trim(run.ServicePackText);
    if (run.WindowsName.empty()) return L"OS Version: " + numbers + L" " + sp;
    if (!sp.empty()) return L"OS Version: " + run.WindowsName + L" (" + numbers + L" " + sp + L")";
    return L"OS Version: " + run.WindowsName + L" (" + numbers + L")";
}

// Maps policy values 0 to 3 to their texts; any other value, including a failed query's, reads
// "Unknown".
std::wstring DepText(int policy) {
    switch (policy) {
        case 0: return L"Always Off";
        case 1: return L"Always On";
        case 2: return L"OS Components Only (opt-in)";
        case 3: return L"On (opt-out)";
        default: return L"Unknown";
    }
}

// The C runtime the engine's code relies on, as found on this computer.
std::wstring RuntimeLine(Setup& setup) {
    // The system folder is tried before the distribution folder. The first copy whose fixed
    // version can be read is reported, and empty folders are skipped.
    for (const std::wstring& folder : {setup.Run.SystemFolder, setup.Run.DistributionFolder}) {
        if (folder.empty()) continue;
        auto v = setup.Platform.resources->FixedVersion(folder + L"\\msvcrt.dll");
        if (v)
            return L"Runtime library (msvcrt.dll) version: " + std::to_wstring(v->Major) + L"." +
                   std::to_wstring(v->Minor) + L"." + std::to_wstring(v->Build) + L"." + std::to_wstring(v->Revision);
    }
    return L"Runtime library (msvcrt.dll) version: Unknown";
}

// Gives the label, then "True" or "False" for whether the length is non-negative, then "/" and the
// length. A negative length is shown as 0, for example "psapi.dll in Source Folder: False/0".
std::wstring DllLine(Setup& setup, const std::wstring& label, const std::wstring& path) {
    std::int64_t size = setup.Files.FileLength(path);
    return label + (size >= 0 ? L"True" : L"False") + L"/" + std::to_wstring(size < 0 ? 0 : size);
}

// Values not listed in the switch fall out of it and are written as their number.
std::wstring InstallModeText(run::InstallMode mode) {
    using run::InstallMode;
    switch (mode) {
        case InstallMode::NotSettled: return L"Install not allowed (if you see this, there's a bug!)";
        case InstallMode::AdminForUserProfile: return L"Admin install by non-admin; non-admin profile used";
        case InstallMode::AdminOwnProfile: return L"Admin install by non-admin; admin/provided profile used";
        case InstallMode::AdminForAllUsers: return L"Admin install by non-admin; shortcuts for all users";
        case InstallMode::Admin: return L"Admin/Normal install";
        case InstallMode::NonAdmin: return L"NON-ADMIN INSTALL";
        case InstallMode::AdminAsNonAdmin: return L"NON-ADMIN INSTALL (admin treated as non-admin)";
    }
    return std::to_wstring(static_cast<int>(mode));  // a method number the definition gave beyond those known
}

// Gives a single line when the admin check is bypassed or WindowsPlatform is not 2. Otherwise it
// gives three lines: the running account, the starting user with its admin status, and the
// impersonation mode.
std::vector<std::wstring> AccountLines(Setup& setup) {
    const auto& run = setup.Run;
    if (setup.Settings.BypassAdminCheck) return {L"Running under account: Unknown (Admin & User Checks Disabled)"};
    if (run.WindowsPlatform != 2) return {L"Running under account: N/A (Admin assumed)"};
    std::wstring running = L"Running under account: " + run.RunningAccount +
                           (run.IsAdmin                   ? L" (Admin)"
                            : run.TreatingAdminAsNonAdmin ? L" (Admin, but treating as Non-Admin)"
                                                          : L" (Non-Admin)");
    std::wstring startedBy = L"Install started by: " + (run.LoggedOnUser.empty() ? L"Unknown" : run.LoggedOnUser);
    if (run.LoggedOnUserKind == run::UserKind::Standard)
        startedBy += L" (Non-Admin)";
    else if (run.LoggedOnUserKind == run::UserKind::Administrator)
        startedBy += L" (Admin)";
    else
        startedBy += L" (Admin status unknown, N-U-G-I ret: " + std::to_wstring(run.AccountQueryStatus) + L" )";
    return {running, startedBy,
            std::wstring(L"Impersonation Mode: ") + (run.ImpersonationMode ? L"Enabled" : L"Disabled")};
}

}  // namespace

// A non-zero major number wins without reading any resource. Otherwise the comments are searched,
// and the result is empty when neither holds the marker.
std::wstring EngineVersionText(Setup& setup, bool secondCommentWins) {
    const auto& v = setup.Run.EngineVersion;
    if (v[0] != 0) return std::to_wstring(v[0]) + L"." + std::to_wstring(v[1]);
    std::wstring engine = setup.Run.EngineFolder + L"\\" + setup.Run.EngineName + L".exe";
    std::wstring found;
    for (const wchar_t* name : {L"Comments", L"Comments2"}) {
        auto text = setup.Platform.resources->VersionString(engine, name);
        if (!text) continue;
        size_t at = foundation::FindNoCase(*text, L"KWB SETUP V");
        if (at == std::wstring::npos) continue;
        // 11 is the length of "KWB SETUP V". For example, "Built with KWB Setup v8.1 final" gives
        // rest "8.1 final" and found "8.1". With no blank after the marker, find returns npos and
        // the whole rest is taken.
        std::wstring rest = text->substr(at + 11);
        found = rest.substr(0, rest.find(L' '));
        if (!secondCommentWins) break;
    }
    return found;
}

// The value goes under the 32-bit registry view. A failed write is ignored, and nothing is written
// when BuilderKeyPresent is false.
void PublishLogPath(Setup& setup, const std::wstring& path) {
    if (!setup.Run.BuilderKeyPresent) return;
    (void)setup.Platform.registry->SetString(platform::Hive::LocalMachine, kBuilderKey, platform::View::Bits32,
                                             L"LastInstallLogPath", path);
}

bool LogLine(Setup& setup, const std::wstring& text) {
    if (setup.Log.LogHandle == 0) return false;
    return static_cast<bool>(setup.Files.WriteLine(setup.Log.LogHandle, text));
}

bool LogStep(Setup& setup, const std::wstring& text) {
    return LogLine(setup, setup.Platform.clock->NowText() + L" - " + text);
}

// The lambda holds setup by reference, so the returned logger must not outlive setup.
foundation::StepLogger StepLogger(Setup& setup) {
    return [&setup](const std::wstring& text) { Step(setup, text); };
}

// FreeFileNumber returning 0 makes every candidate skip, so the function then fails without trying
// to open anything.
foundation::Result CreateInstallLog(Setup& setup) {
    auto& run = setup.Run;
    auto& log = setup.Log;
    FileLayer& files = setup.Files;
    int number = files.FreeFileNumber();
    log.LogFileName = L"Install Log-" + definition::SafeProductName(setup.Settings.Name) + L".txt";
    // Earlier logs of the same name are deleted from all three folders first, including folders
    // the new log will not use, so no stale copy is left behind.
    for (const std::wstring& folder : {run.TempFolder, run.DistributionFolder, run.LocalAppDataFolder}) {
        if (folder.empty()) continue;
        std::wstring old = folder + L"\\" + log.LogFileName;
        (void)files.SetAttr(old, platform::attr::Normal);
        (void)files.UniRemoveFile(old);
    }
    std::vector<std::wstring> candidates;
    // A distribution unpacked into the temporary folder logs there first.
    if (!foundation::IsSameOrBelow(run.DistributionFolder, run.TempFolder))
        candidates.push_back(run.DistributionFolder);
    // The temporary folder is always tried, then the local application data folder.
    candidates.push_back(run.TempFolder);
    candidates.push_back(run.LocalAppDataFolder);
    for (const std::wstring& folder : candidates) {
        if (folder.empty() || number == 0) continue;
        std::wstring path = folder + L"\\" + log.LogFileName;
        if (files.OpenForOutput(path, number, run.DefinitionEncoding, true)) {
            log.LogPath = path;
            log.LogHandle = number;
            PublishLogPath(setup, path);
            return foundation::Result::Ok();
        }
    }
    // The path is cleared on failure, so FinishInstallLog and DiscardInstallLog later find no file
    // to touch.
    log.LogPath.clear();
    return foundation::Result::Failed(foundation::ErrorKind::Other, L"CreateInstallLog", kLogNotCreatedReason);
}

namespace {

// The hardware lines: the display as it is now, the processors, disk and memory as the requirement checks
// measured them (measured here when no check did).
std::vector<std::wstring> HardwareLines(Setup& setup, bool diagnostic) {
    auto& run = setup.Run;
    auto& hardware = *setup.Platform.hardware;
    std::vector<std::wstring> lines;
    const platform::ScreenSize screen = hardware.Screen();
    lines.push_back(L"Video resolution: " + std::to_wstring(screen.Width) + L"x" + std::to_wstring(screen.Height));
    // Values below 2 are treated as unknown.
    const int bits = hardware.BitsPerPixel();
    lines.push_back(bits >= 2 ? L"Video bit depth: " + std::to_wstring(bits)
                              : std::wstring(L"Video bit depth: Unknown"));
    // Processor speeds are measured here only when no earlier check set CpuCount. The counts and
    // texts are stored in run state, so a later header reuses them.
    if (run.CpuCount == 0) {
        std::uint64_t total = 0, first = 0;
        // Reads up to 64 processors, stopping at the first index that yields no speed. Texts
        // starting with "0x" are read as hexadecimal, others as decimal, and an unparsable text
        // counts as 0.
        for (int i = 0; i < 64; ++i) {
            const auto speed = hardware.ProcessorSpeed(i);
            if (!speed) break;
            const std::wstring text = foundation::Trim(*speed);
            const std::uint64_t value = foundation::StartsWithNoCase(text, L"0x")
                                            ? std::wcstoull(text.c_str() + 2, nullptr, 16)
                                            : std::wcstoull(text.c_str(), nullptr, 10);
            if (i == 0) first = value;
            total += value;
            ++run.CpuCount;
        }
        if (run.CpuCount > 0) {
            run.CpuFirstSpeedText = std::to_wstring(first) + L" Mhz";
            run.CpuTotalSpeedText = std::to_wstring(total) + L" Mhz";
        }
    }
    // For example, two processors reporting "2400" give "CPU speed (first processor/core): 2400
    // Mhz" and "CPU speed (all combined): 4800 Mhz".
    if (run.CpuCount > 0) {
        lines.push_back(L"CPU # of processors/cores: " + std::to_wstring(run.CpuCount));
        if (run.CpuCount == 1) {
            lines.push_back(L"CPU speed: " + run.CpuFirstSpeedText);
        } else {
            lines.push_back(L"CPU speed (first processor/core): " + run.CpuFirstSpeedText);
            lines.push_back(L"CPU speed (all combined): " + run.CpuTotalSpeedText);
        }
    } else {
        lines.push_back(L"CPU # of processors/cores: Unknown");
        lines.push_back(L"CPU speed: Unknown");
    }
    const wchar_t separator = hardware.DecimalSeparator();
    const std::wstring folder = diagnostic ? run.DefaultBaseFolder : run.ProgramFolder;
    // The drive letter comes from an "X:" prefix and otherwise defaults to C. For example,
    // "D:\Apps\Tool" gives D, and "\\server\share" gives C.
    const std::wstring drive = folder.size() > 1 && folder[1] == L':' ? folder.substr(0, 1) : std::wstring(L"C");
    std::uint64_t total = 0, free = 0;
    // When the query fails, the disk texts keep whatever an earlier check stored, and may be
    // empty.
    if (setup.Platform.files->DriveSpace(drive + L":", total, free)) {
        run.DiskTotalText = foundation::SizeText(total, separator);
        run.DiskFreeText = foundation::SizeText(free, separator);
    }
    lines.push_back(L"Disk space total (" + drive + L"): " + run.DiskTotalText);
    lines.push_back(L"Disk space free (" + drive + L"): " + run.DiskFreeText);
    // When no memory figures are available, the earlier memory texts are logged unchanged.
    if (const auto memory = hardware.Memory()) {
        run.MemoryTotalText = foundation::SnappedMemoryText(memory->TotalBytes, separator);
        run.MemoryFreeText = foundation::SizeText(memory->AvailableBytes, separator);
    }
    lines.push_back(L"Physical memory total: " + run.MemoryTotalText);
    lines.push_back(L"Physical memory free: " + run.MemoryFreeText);
    return lines;
}

}  // namespace

void WriteLogHeader(Setup& setup, HeaderForm form) {
    const auto& run = setup.Run;
    // Diagnostic mode needs both the full form and the /DIAG switch.
    const bool diagnostic = form == HeaderForm::Full && setup.HasSwitch(L"/DIAG");
    auto line = [&](const std::wstring& text) { LogLine(setup, text); };
    auto blank = [&] { LogLine(setup, L""); };

    // The stored version text carries its own leading blank.
    line(L"INSTALLATION LOG FILE FOR " + setup.Settings.Name + setup.Settings.Version);
    line(L"(Created by KWB Setup v" + EngineVersionText(setup, false) + L")");
    if (diagnostic) line(L"***DIAGNOSTIC MODE***");
    blank();
    line(L"Date and time log file started: " + setup.Platform.clock->NowText());
    line(RuntimeLine(setup));
    blank();
    if (setup.HasSwitch(L"/IU"))
        line(std::wstring(L"Started by the KWB Setup Internet Update Module") +
             (setup.HasSwitch(L"/IBS") ? L" (with bootstrapper)" : L""));
    if (setup.HasSwitch(L"/PS")) {
        line(L"Run via the patch setup stub");
        blank();
    }
    if (run.ViaExeDistribution) {
        line(L"Running via EXE distribution");
        blank();
    }
    // The bootstrapper line is left out of diagnostic logs.
    if (setup.HasSwitch(L"/BS") && !diagnostic) {
        line(L"Using the main setup bootstrapper");
        blank();
    }
    if (run.Mode == run::DisplayMode::Passive) {
        line(L"PASSIVE/SEMI-SILENT INSTALL!");
        blank();
    } else if (run.Mode == run::DisplayMode::VerySilent) {
        line(L"VERY SILENT INSTALL!");
        blank();
    }
    line(L"**PRELIMINARY INFO**");
    blank();
    line(run.UninstallerFileName.empty() ? L"Uninstall Support: DISABLED" : L"Uninstall Support: ENABLED");
    line(std::wstring(L"Installation Type: ") + run::InstallTypeText(run.DefinedType));
    // Patch lines appear only when both the run and the definition are Patch. A Patch run of any
    // other defined type except None logs upgrade lines instead.
    if (run.RunMode == run::InstallType::Patch && run.DefinedType == run::InstallType::Patch) {
        line(L"Patch Version FOUND: " + run.OldDisplayVersion);
        line(L"Patch Version location: " + run.OldInstallFolder);
    } else if (run.RunMode == run::InstallType::Patch && run.DefinedType != run::InstallType::None) {
        line(L"Upgrade Version FOUND: " + run.OldDisplayVersion);
        line(L"Upgrade Version location: " + run.OldInstallFolder);
    }
    // This line appears when an application run comes from a definition of another type.
    if (run.RunMode == run::InstallType::Application && run.DefinedType != run::InstallType::Application)
        line(L"NO VERSIONS FOUND FOR UPGRADING");
    // The look flags are checked in the order 4, 5, 6; when none is set, the stored style text is
    // shown.
    line(L"GUI Type: " + std::wstring(run.WizardLook4   ? L"WIZARD4"
                                      : run.WizardLook5 ? L"WIZARD5"
                                      : run.WizardLook6 ? L"WIZARD6"
                                                        : run.WizardStyle.c_str()));
    if (!setup.Settings.WizardLeftImage.empty()) line(L"Wizard Left Image: " + setup.Settings.WizardLeftImage);
    if (!setup.Settings.WizardSmallImage.empty()) line(L"Wizard Small Image: " + setup.Settings.WizardSmallImage);
    line(L"UI Language: " + run.LanguageName);
    line(L"Installation Source: " + run.DistributionFolder);
    line(L"Installation Destination: " + run.ProgramFolder);
    blank();
    line(L"**WINDOWS INFO**");
    blank();
    line(WindowsLine(run));
    line(L"Running Under 64-Bit Windows: " + YesNo(run.Is64BitWindows));
    if (foundation::ContainsNoCase(setup.Settings.NoInstallOs, L"ALL32BIT")) line(L"THIS IS A 64-BIT OS ONLY INSTALL!");
    line(L"DEP Policy: " + DepText(setup.Platform.version->DepPolicy()));
    line(L"Windows folder detected: " + run.WindowsFolder);
    if (run.Is64BitWindows) {
        line(L"System folder detected (64-bit): " + run.SystemFolder);
        line(L"System folder detected (32-bit): " + run.SysWow64Folder);
    } else {
        line(L"System folder detected: " + run.SystemFolder);
    }
    line(L"Program Files folder detected: " + run.ProgramFilesFolder);
    blank();
    line(L"**USER INFO**");
    blank();
    for (const std::wstring& account : AccountLines(setup)) line(account);
    line(L"Installation Mode: " + InstallModeText(run.InstallMode));
    blank();
    line(L"**HARDWARE INFO**");
    blank();
    for (const std::wstring& hardware : HardwareLines(setup, diagnostic)) line(hardware);
    blank();
    bool anyResult = false;
    // Each result is cleared after it is written, so a later header does not log it again. The
    // section title appears only before the first non-empty result.
    for (auto& prerequisite : setup.Items.CustomPrerequisites) {
        if (prerequisite.ResultText.empty()) continue;
        if (!anyResult) line(L"**CUSTOM PREREQUISITE CHECK RESULTS**");
        anyResult = true;
        blank();
        line(prerequisite.ResultText);
        prerequisite.ResultText.clear();
    }
    if (anyResult) blank();
    // The short form (a log written for a failure before the install) ends with the checks' results.
    if (form == HeaderForm::Short) return;
    // The diagnostic log ends after the DLL lines and never reaches the installation section.
    if (diagnostic) {
        line(L"*DLL INFORMATION*");
        line(DllLine(setup, L"GIF89.DLL in System Folder: ", run.SystemFolder + L"\\GIF89.DLL"));
        line(DllLine(setup, L"psapi.dll in System Folder: ", run.SystemFolder + L"\\psapi.dll"));
        line(DllLine(setup, L"psapi.dll in Source Folder: ", run.DistributionFolder + L"\\psapi.dll"));
        blank();
        line(L"END DIAGNOSTIC MODE LOG FILE");
        return;
    }
    line(L"**PROGRAM INSTALLATION**");
    blank();
    // This step line carries the time, unlike the header lines above it.
    LogStep(setup, L"BEGIN Program Installation");
    blank();
}

// Writes nothing when no log is open, because each LogLine returns false.
void LogCriticalError(Setup& setup, std::uint32_t number, const std::wstring& description) {
    LogLine(setup, L"**CRITICAL ERROR ENCOUNTERED!**");
    LogLine(setup, L"ERROR NUMBER: " + std::to_wstring(number));
    LogLine(setup, L"ERROR DESCRIPTION: " + foundation::Trim(description));
    LogLine(setup, L"");
    LogLine(setup, L"**INSTALL FAILED!**");
}

// Resetting the handle to 0 makes later log writes return false and a second close do nothing.
// LogPath stays set for the finishing steps.
void CloseInstallLog(Setup& setup) {
    if (setup.Log.LogHandle == 0) return;
    setup.Files.CloseFile(setup.Log.LogHandle);
    setup.Log.LogHandle = 0;
}

void CommitLog(Setup& setup) {
    if (setup.Log.LogHandle != 0) (void)setup.Files.WritePending(setup.Log.LogHandle);
}

// The handle is captured at construction. With no log open, neither the constructor nor the
// destructor changes buffering.
BufferedLog::BufferedLog(Setup& setup) : setup_(setup), handle_(setup.Log.LogHandle) {
    if (handle_ != 0) setup.Files.BufferOutput(handle_, true);
}

BufferedLog::~BufferedLog() {
    // A log closed meanwhile wrote its lines as it closed.
    if (handle_ != 0 && setup_.Log.LogHandle == handle_) setup_.Files.BufferOutput(handle_, false);
}

// The order matters: the log is created, the short header written, the text added, and then the
// log is closed along with its companion files.
foundation::Result WriteFailureLog(Setup& setup, const std::wstring& text) {
    if (foundation::Result created = CreateInstallLog(setup); !created) return created;
    WriteLogHeader(setup, HeaderForm::Short);
    LogLine(setup, text);
    logging::CloseInstallLogAndCompanions(setup);
    return foundation::Result::Ok();
}

// The log is closed first so the file can be renamed or deleted.
void FinishInstallLog(Setup& setup) {
    auto& log = setup.Log;
    CloseInstallLog(setup);
    if (log.LogPath.empty()) return;
    (void)setup.Files.SetAttr(log.LogPath, platform::attr::Normal);
    // A kept log replaces any earlier kept log in the program folder under a fixed name, with a
    // "-Patch" suffix only for patch runs of a patch definition.
    if (log.KeepLog) {
        bool patch = setup.Run.RunMode == run::InstallType::Patch && setup.Run.DefinedType == run::InstallType::Patch;
        std::wstring kept =
            setup.Run.ProgramFolder + (patch ? L"\\KWBLastInstallLog-Patch.txt" : L"\\KWBLastInstallLog.txt");
        (void)setup.Files.SetAttr(kept, platform::attr::Normal);
        (void)setup.Files.UniRemoveFile(kept);
        // Only a successful rename makes the file read-only, protects it, and switches LogPath and
        // the published path to the new location. After a failed rename the log stays where it
        // was.
        if (setup.Files.NameU(log.LogPath, kept)) {
            (void)setup.Files.SetAttr(kept, platform::attr::ReadOnly);
            run::ProtectControlFile(setup, kept);
            log.LogPath = kept;
            PublishLogPath(setup, kept);
        }
        return;
    }
    // With /SHOWLOG the log stays in place and its published path is left unchanged. Otherwise the
    // file is deleted and the published path is set to empty.
    if (setup.HasSwitch(L"/SHOWLOG")) return;
    (void)setup.Files.UniRemoveFile(log.LogPath);
    PublishLogPath(setup, L"");
}

// Deletes the file but leaves LogPath set; the published path is set to empty.
void DiscardInstallLog(Setup& setup) {
    CloseInstallLog(setup);
    if (setup.Log.LogPath.empty()) return;
    (void)setup.Files.SetAttr(setup.Log.LogPath, platform::attr::Normal);
    (void)setup.Files.UniRemoveFile(setup.Log.LogPath);
    PublishLogPath(setup, L"");
}

void CloseInstallLogAndCompanions(Setup& setup) {
    CloseInstallLog(setup);
    const auto& log = setup.Log;
    // The log is made read-only only when its path equals, ignoring case, the program folder
    // joined with the log's file name.
    if (!log.LogPath.empty() && !setup.Run.ProgramFolder.empty() &&
        foundation::EqualsNoCase(log.LogPath, setup.Run.ProgramFolder + L"\\" + log.LogFileName))
        (void)setup.Files.SetAttr(log.LogPath, platform::attr::ReadOnly);
    run::RemoveSharedCompanions(setup);
}

}  // namespace logging
