/*
 * Finds the running programs that hold files the install will place or replace, and ends them when
 * the user agrees or the run is unattended. CloseConflictingProcesses builds one Phase, whose Run
 * lists the running processes and, when ProcessCloseMode is 1 or 2 on Windows after major version
 * 5, opens a Restart Manager session. It then checks the install items, the upgrade items, the
 * UpdateCloseProcess text, the program folder and the old install folder, adding hits to the kill
 * list and to the conflict text shown to the user. File paths go to the session in batches, and
 * the session's own conflicts are added next. Depending on the mode and the answer, EndThem shuts
 * the programs down and terminates the kill list, or LeaveThem leaves them running, and Run ends
 * any session still open before it returns.
 */
#include "processes/conflicting_processes.h"

#include <algorithm>
#include <vector>

#include "foundation/text.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "processes/process_list.h"
#include "processes/restart_manager_session.h"
#include "run/progress.h"
#include "run/setup.h"
#include "run/ui.h"

namespace processes {

using foundation::ContainsNoCase;
using logging::Blank;
using logging::Step;
using run::Setup;

namespace {

// Paths go to the Restart Manager this many at a time: Register flushes when the batch reaches
// this size, and Run flushes the rest.
constexpr size_t kRegistrationBatch = 1000;
// Stops a Matching walk from taking further folders once this many files are found, though one
// folder's listings can still push the count past it.
constexpr size_t kMostListedFiles = 100000;

// A folder listing with this pattern holds every entry, as one with "*" does.
bool ListsEveryName(const std::wstring& pattern) { return pattern == L"*" || pattern == L"*.*"; }

// Stored in run_.MessageText and shown once both kill attempts in EndThem have failed.
const wchar_t* const kClosedManuallyText =
    L"One or more of the processes that needed to be closed for install to be successful, couldn't be ended. It "
    L"is recommended that you manually close all of your non-Setup-related open programs before clicking OK.";

// Only the first case-insensitive hit is replaced, and text without a hit comes back unchanged:
// "<SYSTEMFOLDER32BIT>\a.exe" with the token replaced by "C:\W\SysWOW64" gives
// "C:\W\SysWOW64\a.exe".
std::wstring ReplaceFirstNoCase(const std::wstring& text, const std::wstring& what, const std::wstring& with) {
    const size_t at = foundation::FindNoCase(text, what);
    if (at == std::wstring::npos) return text;
    return text.substr(0, at) + with + text.substr(at + what.size());
}

// Lets window messages run for about the given time, so the wizard repaints while the ended programs let
// go of their files.
void PauseResponsive(Setup& setup, std::uint32_t milliseconds) {
    auto& processes = *setup.Platform.processes;
    const std::uint64_t start = processes.Ticks();
    // Runs at least one round of message pump plus a 100 ms pause, until the tick difference
    // reaches the request, so 3000 ms takes about 30 rounds.
    do {
        ui::LetMessagesRun(setup);
        processes.Pause(100);
    } while (processes.Ticks() - start < milliseconds);
}

// Holds the state of one pass: the process lists, the Restart Manager session with its active flag
// and pending batch, the conflict text, and whether a conflict lies in the program folder.
class Phase {
public:
    // isPatch_ and isUpgrade_ both need a Patch run mode and differ only by whether the defined
    // type is Patch too; xp64_ holds for Windows 5.x after 5.0 on 64-bit Windows.
    explicit Phase(Setup& setup)
        : setup_(setup),
          run_(setup.Run),
          mode_(setup.Settings.ProcessCloseMode),
          isPatch_(run_.RunMode == run::InstallType::Patch && run_.DefinedType == run::InstallType::Patch),
          isUpgrade_(run_.RunMode == run::InstallType::Patch && run_.DefinedType != run::InstallType::Patch),
          xp64_(run_.WindowsMajor == 5 && run_.WindowsMinor > 0 && run_.Is64BitWindows) {}

    ConflictOutcome Run();

private:
    // While this holds, Run prompts and EndThem runs even with an empty kill list, since the
    // session may know programs that the list lacks.
    bool RmInUse() const { return rmActive_ && (mode_ == 1 || mode_ == 2); }
    void ListRunning(const wchar_t* begin, const wchar_t* end);
    void Register(const std::wstring& path);
    void FlushBatch();
    // How a hit of Check marks a conflict in the program folder.
    enum class Mark { WhenInProgramFolder, Always, Never };
    void Check(const std::wstring& path, Mark mark = Mark::WhenInProgramFolder);
    void Conflict(const std::wstring& path);
    std::wstring MapTarget(std::wstring target, bool withTokens) const;
    void CheckItem(const std::wstring& source, const std::wstring& target, bool withTokens);
    void CheckFolderFiles(const std::wstring& folder, bool marksProgramFolder);
    void FindInFolder(const std::wstring& folder, bool marksProgramFolder);
    std::vector<std::wstring> Matching(const std::wstring& folder, const std::wstring& patterns, bool recursive);
    ConflictOutcome EndThem();
    ConflictOutcome LeaveThem();

    Setup& setup_;
    run::RunState& run_;
    // Below 1 no program is ended; 1 registers every path with the session; 2 registers only paths
    // without ".EXE".
    const int mode_;
    const bool isPatch_;
    const bool isUpgrade_;
    const bool xp64_;
    ProcessLists lists_;
    RmSession rm_;
    // Cleared when registration fails, when the session reports no plain conflict, or after a
    // shutdown; from then on Register ignores paths.
    bool rmActive_ = false;
    std::vector<std::wstring> batch_;
    std::wstring conflictText_;
    // Set by Check or FindInFolder; only LeaveThem reads it.
    bool conflictInProgramFolder_ = false;
};

void Phase::ListRunning(const wchar_t* begin, const wchar_t* end) {
    Step(setup_, begin);
    for (const ListedProcess& process : lists_.ProcessList)
        Step(setup_, process.Path + L"    ProcID:" + std::to_wstring(process.Id));
    Step(setup_, end);
}

void Phase::Register(const std::wstring& path) {
    if (!rmActive_) return;
    // Mode 1 takes every path and mode 2 only those with no ".EXE" anywhere; the name on the next
    // line is never registered.
    if (!(mode_ == 1 || (mode_ == 2 && !ContainsNoCase(path, L".EXE")))) return;
    if (ContainsNoCase(path, L"KWBINTERNETUPDATER.EXE")) return;
    batch_.push_back(path);
    if (batch_.size() >= kRegistrationBatch) FlushBatch();
}

void Phase::FlushBatch() {
    if (!rmActive_ || batch_.empty()) return;
    // A failed registration drops the session, so later paths are not registered; the batch is
    // cleared either way.
    if (!RegisterRmFiles(setup_, rm_, batch_)) {
        rmActive_ = false;
        (void)EndRmSession(setup_, rm_);
    }
    batch_.clear();
}

void Phase::Conflict(const std::wstring& path) {
    Step(setup_, L"Interferring Process: " + path);
    conflictText_ += path + L"\r\n";
}

// Only paths containing ".EXE" can be running programs; FindRunning puts each matching process on
// KillList, while Conflict records the path once however many processes match.
void Phase::Check(const std::wstring& path, Mark mark) {
    if (!ContainsNoCase(path, L".EXE")) return;
    if (!FindRunning(setup_, lists_, path, Match::Path)) return;
    Conflict(path);
    if (mark == Mark::Always ||
        (mark == Mark::WhenInProgramFolder && foundation::IsSameOrBelow(path, run_.ProgramFolder)))
        conflictInProgramFolder_ = true;
}

std::wstring Phase::MapTarget(std::wstring target, bool withTokens) const {
    const bool mode64 = setup_.Settings.InstallAs64Bit && run_.Is64BitWindows;
    // For a 32-bit install on 64-bit Windows, the first occurrence of the system folder in a
    // target is replaced by the SysWow64 folder.
    if (!run_.SystemFolder.empty() && run_.Is64BitWindows && !mode64 && ContainsNoCase(target, run_.SystemFolder))
        target = ReplaceFirstNoCase(target, run_.SystemFolder, run_.SysWow64Folder);
    if (!withTokens) return target;
    // <SYSTEMFOLDER32BIT> becomes SysWow64Folder on 64-bit Windows and SystemFolder otherwise;
    // <SYSTEMFOLDER64BIT> is replaced only on 64-bit Windows and stays as written elsewhere.
    target = ReplaceFirstNoCase(target, L"<SYSTEMFOLDER32BIT>",
                                run_.Is64BitWindows ? run_.SysWow64Folder : run_.SystemFolder);
    if (run_.Is64BitWindows) target = ReplaceFirstNoCase(target, L"<SYSTEMFOLDER64BIT>", run_.SystemFolder);
    return target;
}

std::vector<std::wstring> Phase::Matching(const std::wstring& folder, const std::wstring& patterns, bool recursive) {
    std::vector<std::wstring> found;
    // Depth-first walk in which pending holds subfolder paths relative to folder, "" being folder
    // itself; results are relative, such as "sub\a.exe". Without recursion only the top folder is
    // read.
    std::vector<std::wstring> pending = {L""};
    while (!pending.empty() && found.size() < kMostListedFiles) {
        const std::wstring relative = pending.back();
        pending.pop_back();
        const std::wstring at = relative.empty() ? folder : folder + L"\\" + relative;
        const std::wstring prefix = relative.empty() ? L"" : relative + L"\\";
        // A recursive walk lists every entry anyway: a pattern that matches every name reuses that listing.
        std::vector<platform::FoundEntry> everything;
        // Subfolders come only from this "*" listing: if it fails, that folder's files are still
        // matched but its subfolders are not walked.
        const bool listedEverything = recursive && static_cast<bool>(setup_.Files.ListFolder(at, L"*", everything));
        // "*.exe;*.dll" gives two listings; a file that matches two patterns is added once for
        // each.
        for (const std::wstring& pattern : foundation::SplitTrimmed(patterns, L';')) {
            std::vector<platform::FoundEntry> listed;
            const bool reuse = listedEverything && ListsEveryName(pattern);
            // A failed listing skips only that pattern.
            if (!reuse && !setup_.Files.ListFolder(at, pattern, listed)) continue;
            for (const auto& entry : reuse ? everything : listed)
                if (!(entry.Attributes & platform::attr::Directory)) found.push_back(prefix + entry.Name);
        }
        if (!listedEverything) continue;
        for (const auto& entry : everything)
            if (entry.Attributes & platform::attr::Directory) pending.push_back(prefix + entry.Name);
    }
    return found;
}

void Phase::CheckItem(const std::wstring& source, const std::wstring& rawTarget, bool withTokens) {
    if (rawTarget.empty()) return;
    const std::wstring target = MapTarget(rawTarget, withTokens);
    // A source without "*." names one file, so its target is checked directly.
    if (source.find(L"*.") == std::wstring::npos) {
        Register(target);
        Check(target);
        return;
    }
    const size_t sourceSlash = source.rfind(L'\\');
    const size_t targetSlash = target.rfind(L'\\');
    // A source or target without a backslash has no folder part and is skipped.
    if (sourceSlash == std::wstring::npos || targetSlash == std::wstring::npos) return;
    std::wstring pattern = source.substr(sourceSlash + 1);
    const std::wstring sourceFolder = source.substr(0, sourceSlash);
    const std::wstring targetFolder = target.substr(0, targetSlash);
    // Source "C:\src\*.exe<RECURSIVE>" gives pattern "*.exe" walked under "C:\src"; the resize
    // also drops any text after the token. A match "sub\a.exe" is checked at
    // targetFolder\sub\a.exe.
    const size_t recursiveAt = foundation::FindNoCase(pattern, L"<RECURSIVE>");
    const bool recursive = recursiveAt != std::wstring::npos;
    if (recursive) pattern.resize(recursiveAt);
    // A target folder that is missing or empty holds no files, nor does any folder below it: a first install
    // need not walk the source tree at all. Otherwise a folder that does not exist needs no look at its files.
    std::vector<platform::FoundEntry> present;
    if (!setup_.Files.FolderExists(targetFolder) ||
        (setup_.Files.ListFolder(targetFolder, L"*", present) && present.empty()))
        return;
    // Matching adds each folder's files together, so caching the last folder's existence spares a
    // check for every further file in that folder.
    std::wstring lastFolder;
    bool lastFolderExists = false;
    for (const std::wstring& relative : Matching(sourceFolder, pattern, recursive)) {
        const std::wstring path = targetFolder + L"\\" + relative;
        const std::wstring folder = foundation::FolderOf(path);
        if (folder != lastFolder) {
            lastFolder = folder;
            lastFolderExists = setup_.Files.FolderExists(folder);
        }
        // Only a file already at the target can be held by a running program.
        if (!lastFolderExists || !setup_.Files.FileExists(path)) continue;
        Register(path);
        Check(path);
    }
}

// Listings on this platform can hold names only, so each file under the folder is checked by path,
// and Check may match by name; marksProgramFolder makes every hit count as in the program folder.
void Phase::CheckFolderFiles(const std::wstring& folder, bool marksProgramFolder) {
    Step(setup_, L"XP x64/2003 x64 special process test code is being used");
    for (const std::wstring& relative : Matching(folder, L"*.*", true)) {
        Check(folder + L"\\" + relative, marksProgramFolder ? Mark::Always : Mark::Never);
    }
}

void Phase::FindInFolder(const std::wstring& folder, bool marksProgramFolder) {
    // Entries from this index on are the ones this search adds, and each is recorded as a
    // conflict.
    const size_t before = lists_.KillList.size();
    if (!FindRunning(setup_, lists_, folder, Match::InFolder)) return;
    for (size_t i = before; i < lists_.KillList.size(); ++i) Conflict(lists_.KillList[i].Path);
    if (marksProgramFolder) conflictInProgramFolder_ = true;
}

ConflictOutcome Phase::Run() {
    const auto& settings = setup_.Settings;
    Step(setup_, L"Get the running processes");
    Step(setup_, L"ProcessCloseMode is " + std::to_wstring(mode_));
    // A false result (nothing listed, or the Windows 95 family) only skips the log; later
    // FindRunning calls then find nothing.
    if (ListProcesses(setup_, lists_, false)) {
        ListRunning(L"**BEGIN LISTING RUNNING PROCESSES**", L"**END LISTING RUNNING PROCESSES**");
        Blank(setup_);
    }
    batch_.reserve(kRegistrationBatch);
    // The session needs mode 1 or 2 and Windows major version above 5.
    if ((mode_ == 1 || mode_ == 2) && run_.WindowsMajor > 5) rmActive_ = StartRmSession(setup_, rm_);

    Step(setup_, L"Check to see if any files specified in the target install paths are running");
    // Only install items have their tokens mapped; upgrade items get the system-folder redirection
    // alone.
    for (const auto& item : setup_.Items.Files) CheckItem(item.SourcePath, item.TargetPath, true);

    if (isUpgrade_ && !setup_.Items.UpgradeFiles.empty()) {
        Step(setup_, L"Check to see if any files specified in the upgradefiles target paths are running");
        for (const auto& item : setup_.Items.UpgradeFiles) CheckItem(item.OldPath, item.NewPath, false);
    }

    // The UpdateCloseProcess text is matched only in Patch runs, and while the session is active
    // only if ProcessCloseAll is set.
    if (!settings.UpdateCloseProcess.empty() && run_.RunMode == run::InstallType::Patch &&
        (!rmActive_ || settings.ProcessCloseAll)) {
        Blank(setup_);
        Step(setup_, L"Now checking for any instances of: " + settings.UpdateCloseProcess);
        // The author's own text: a part of a path, matched anywhere in it.
        for (const ListedProcess& process : lists_.ProcessList) {
            if (!ContainsNoCase(process.Path, settings.UpdateCloseProcess)) continue;
            Conflict(process.Path);
            lists_.KillList.push_back(process);
        }
    }

    if (settings.ProcessCloseAll) {
        Step(setup_, L"Check for any running programs in/under the install folder");
        if (xp64_)
            CheckFolderFiles(run_.ProgramFolder, true);
        else
            FindInFolder(run_.ProgramFolder, true);
    }

    // The old folder is checked only when it differs from the program folder, for a patch with
    // ProcessCloseAll or for an upgrade.
    if (!run_.OldInstallFolder.empty() && !foundation::EqualsNoCase(run_.OldInstallFolder, run_.ProgramFolder) &&
        ((settings.ProcessCloseAll && isPatch_) || isUpgrade_)) {
        Step(setup_, L"Check if any patch/upgrade path files are currently running processes");
        if (xp64_) {
            CheckFolderFiles(run_.OldInstallFolder, false);
        } else {
            FindInFolder(run_.OldInstallFolder, false);
            // With the session active, the old folder's top-level files are registered as well, so
            // the session can report the programs holding them.
            if (rmActive_) {
                std::vector<platform::FoundEntry> entries;
                if (setup_.Files.ListFolder(run_.OldInstallFolder, L"*", entries))
                    for (const auto& entry : entries)
                        if (!(entry.Attributes & platform::attr::Directory))
                            Register(run_.OldInstallFolder + L"\\" + entry.Name);
            }
        }
    }
    // The last partial batch must reach the session before its conflicts are read.
    FlushBatch();

    if (rmActive_) {
        const RmConflicts conflicts = GetRmConflicts(setup_, rm_);
        if (conflicts != RmConflicts::None && !rm_.Affected.empty()) {
            Step(setup_, L"Check for any other running processes affected by files to install");
            for (const auto& app : rm_.Affected) {
                // A program already on the kill list by id is skipped, so it is listed once.
                const bool known = std::any_of(lists_.KillList.begin(), lists_.KillList.end(),
                                               [&](const ListedProcess& p) { return p.Id == app.ProcessId; });
                if (known) continue;
                const std::wstring id = std::to_wstring(app.ProcessId);
                Step(setup_, L"Interferring Process: " + app.AppName + L" - Process ID: " + id);
                conflictText_ += app.AppName + L" (Process ID: " + id + L")\r\n";
            }
        }
        if (conflicts == RmConflicts::None) {
            Blank(setup_);
            Step(setup_, L"Note: No conflicting processes were found via RM.");
        }
        if (conflicts == RmConflicts::FoundWithRebootReasons && !rm_.RebootReasonText.empty()) {
            Blank(setup_);
            Step(setup_,
                 L"WARNING: It has been determined that one or more of the processes to be closed cannot be closed "
                 L"now and might require a reboot. The reasons given for this are as follows: " +
                     rm_.RebootReasonText);
            Step(setup_, L"RM processing suspended. Will continue with non-RM-process code.");
        }
        // Only a plain Found keeps the session for EndThem; None, or a find with reboot reasons,
        // ends it and leaves the kill list to termination alone.
        if (conflicts != RmConflicts::Found) {
            rmActive_ = false;
            (void)EndRmSession(setup_, rm_);
        }
    }
    // The old version's uninstaller gets more time for each program the Restart Manager has to deal with.
    run_.RmActive = rmActive_;
    // Zero whenever the session was not kept.
    run_.RmAffectedCount = rmActive_ ? static_cast<std::int32_t>(rm_.Affected.size()) : 0;

    ConflictOutcome outcome = ConflictOutcome::Continue;
    // Mode below 1 only warns; with nothing to end the run goes on; otherwise the wizard asks and
    // every other display mode proceeds as if agreed.
    if (mode_ < 1) {
        Step(setup_,
             L"WARNING: Due to developer choice, any conflicting processes as listed above will NOT be closed. This "
             L"may greatly increase the chance of a reboot being required and/or errors occuring during install.");
    } else if (!RmInUse() && lists_.KillList.empty()) {
        Step(setup_, L"No problematic currently running processes found.");
    } else {
        Step(setup_, L"One or more interferring currently running processes found - prompt user to end them");
        const bool allowed =
            run_.Mode == run::DisplayMode::Wizard ? setup_.Ui->AskToCloseProcesses(conflictText_) : true;
        outcome = allowed ? EndThem() : LeaveThem();
    }
    // A session never outlives the phase.
    if (rm_.Open) (void)EndRmSession(setup_, rm_);
    if (outcome == ConflictOutcome::Continue) Blank(setup_);
    return outcome;
}

ConflictOutcome Phase::EndThem() {
    Step(setup_, L"User wants them to end or this is a silent install, so we'll kill the processes");
    RmShutdownResult shutdown = RmShutdownResult::Failed;
    // Read before the session is dropped below, since the pause length depends on it.
    const bool rmUsed = RmInUse();
    if (rmUsed) {
        ui::UpdateProgBar(setup_);
        ui::LetMessagesRun(setup_);
        setup_.Platform.processes->Pause(300);
        Step(setup_, L"Attempting to use RM to gracefully (or forcefully if need be) shutdown conflicting processes.");
        shutdown = ShutdownRmProcesses(setup_, rm_, true);
        if (shutdown == RmShutdownResult::Succeeded)
            Step(setup_, L"RM shutdown of processes succeeded. Will continue with non-RM-process code.");
        else
            Step(setup_,
                 L"WARNING: RM shutdown of processes seemed to partially or fully fail. Will continue with "
                 L"non-RM-process code.");
        (void)EndRmSession(setup_, rm_);
        rmActive_ = false;
    }
    if (lists_.KillList.empty()) return ConflictOutcome::Continue;
    Step(setup_, L"Now attempting non-RM-process stop.");
    if (KillProcesses(setup_, lists_, false)) {
        Step(setup_, L"Processes killed successfully - now continuing");
        // Three seconds when mode 1 used a successful Restart Manager shutdown, six seconds
        // otherwise.
        PauseResponsive(setup_, rmUsed && mode_ == 1 && shutdown == RmShutdownResult::Succeeded ? 3000 : 6000);
        return ConflictOutcome::Continue;
    }
    Step(setup_, L"One or more processes couldn't be stopped - trying again");
    Step(setup_, L"Trying again.");
    // The second attempt lists the processes afresh, so those the first ended are skipped.
    if (KillProcesses(setup_, lists_, false)) {
        Step(setup_, L"Retry seemed to work. Continuing on.");
        return ConflictOutcome::Continue;
    }
    Step(setup_, L"Still failed.  Will alert user to close their programs manually, then continue.");
    Step(setup_,
         L"Updated list of running processes is below to help in aiding what processes may still be conflicting.");
    ListRunning(L"**BEGIN UPDATED LIST OF RUNNING PROCESSES**", L"**END UPDATED LIST OF RUNNING PROCESSES**");
    run_.MessageText = kClosedManuallyText;
    // Only a very silent patch stops here with NotEnded; every other case shows the message and
    // continues.
    if (isPatch_ && run_.Mode == run::DisplayMode::VerySilent) return ConflictOutcome::NotEnded;
    // Shown whatever the display mode: the person can still close the programs before the files are placed.
    ui::ShowMessageBox(setup_, {.Text = run_.MessageText, .Failure = false});
    return ConflictOutcome::Continue;
}

ConflictOutcome Phase::LeaveThem() {
    // Any session still open is ended and marked inactive before the outcome is chosen.
    if (rm_.Open) (void)EndRmSession(setup_, rm_);
    rmActive_ = false;
    // An upgrade into the same folder with a conflict in the program folder cannot go on while
    // that program runs, so the run stops with DeclinedInSameFolder.
    if (isUpgrade_ && foundation::EqualsNoCase(run_.OldInstallFolder, run_.ProgramFolder) && conflictInProgramFolder_) {
        Step(setup_,
             L"The user doesn't want them to end, but this is an upgrade where the OLD folder and NEW folder are the "
             L"same and one of the processes is in the folder - cannot continue.");
        return ConflictOutcome::DeclinedInSameFolder;
    }
    Step(setup_, L"User doesn't want them to end, so we'll leave the processes alone");
    return ConflictOutcome::Continue;
}

}  // namespace

ConflictOutcome CloseConflictingProcesses(Setup& setup) {
    // Each call uses a fresh Phase, so the lists, batch and conflict text start empty.
    Phase phase(setup);
    return phase.Run();
}

}  // namespace processes
