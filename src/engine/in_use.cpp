/*
 * Stages files that a running program holds so that the system replaces them at the next restart,
 * with ProcessInUseFile as the entry point. On a run's first in-use file it makes a numbered
 * in-use folder under CommonAppDataFolder, or under TempFolder when that fails. It then copies the
 * new file there, checks the copy's length and registers a delayed move over the target. For
 * system files or DLLs it also appends the target to the registration list and, once per run,
 * places the restart-time program and arranges for it to start at logon. The run state that ties
 * these steps together is InUseBase, InUseFolderNumber (0 while no folder exists),
 * PlatformFoldersCreated, RestartProgramArranged and RestartRegistrationNeeded;
 * ScheduleInUseFolderRemoval and ForgetInUseFiles read or reset it at the end.
 */
#include "engine/in_use.h"

#include "engine/registration.h"
#include "foundation/text.h"
#include "log/install_log.h"
#include "privilege/privilege.h"
#include "run/progress.h"
#include "run/setup.h"
#include "tasks/task_operations.h"
#include "tasks/task_phases.h"
#include "tasks/task_text.h"

namespace engine {

using logging::Step;
using run::Setup;

namespace {

// The uninstaller program the engine carries, written out when no installed copy can be used.
constexpr std::uint16_t kUninstallerResourceType = 10;
constexpr std::uint16_t kUninstallerResourceId = 5;

// Appended to the log lines that report a task failure before falling back to the RunOnce value.
constexpr const wchar_t* kRunOnceFallback =
    L"so do Pre-Vista way: Write RunOnce key to KWBExtraProc program which will just process the registering of "
    L"sys files after restart";

std::wstring PlatformFolder(const std::wstring& base) { return base + L"\\" + kPlatformFolderName; }

}  // namespace

// Anyone else who owns the folder can swap the staged files before the restart.
bool FolderOwnerTrusted(Setup& setup, const std::wstring& folder) {
    platform::PathSecurity security;
    // A folder whose security cannot be read is refused, just like one with a foreign owner.
    if (setup.Platform.security->ReadSecurity(folder, security) != platform::kOk) return false;
    if (security.OwnerSid == platform::sid::Administrators || security.OwnerSid == platform::sid::LocalSystem)
        return true;
    // The engine's own account is the third accepted owner; an empty or unreadable SID never
    // matches, so an unreadable owner cannot slip through as equal to an empty string.
    std::wstring own;
    return setup.Platform.security->ProcessUserSid(own) == platform::kOk && !own.empty() && security.OwnerSid == own;
}

namespace {

// The access list is handed over with the creation call itself rather than applied to a folder
// that already exists.
bool MakeProtectedFolder(Setup& setup, const std::wstring& folder) {
    return setup.Platform.security->CreateFolderWithSecurity(folder, platform::kProtectedDescriptor) == platform::kOk;
}

// The two platform folders in a base, each made with the protected access list, or an existing one used when
// its owner can be trusted (and protected again). False with the folder that was refused, or with an empty
// refusal when a folder could not be made.
bool PrepareParents(Setup& setup, const std::wstring& base, std::int16_t& created, std::wstring& refused) {
    auto& files = setup.Files;
    // created counts only the folders this call made, from 0 to 2; ScheduleInUseFolderRemoval
    // later uses that count to decide which parent folders to delete at the restart.
    created = 0;
    refused.clear();
    // The base itself gets no protected access list, and a failure here is ignored because the
    // folder steps below report it.
    if (!files.FolderExists(base)) (void)files.UniCreateFolder(base);
    // The platform folder must come before InUseProcessing, which lies inside it, so a count of 1
    // always means the inner folder was the one made.
    for (const std::wstring& folder : {PlatformFolder(base), InUseParentFolder(base)}) {
        if (!files.FolderExists(folder)) {
            // A folder this call made skips the owner check and keeps the access list it was
            // created with.
            if (MakeProtectedFolder(setup, folder)) {
                ++created;
                continue;
            }
            // Creation failed and the folder is still absent, so the call returns false with
            // refused left empty; if the folder appeared meanwhile, it falls through to the owner
            // check.
            if (!files.FolderExists(folder)) return false;
        }
        // Made by someone else, earlier or just now.
        if (!FolderOwnerTrusted(setup, folder)) {
            refused = folder;
            return false;
        }
        (void)setup.Platform.security->ApplySecurity(folder, platform::kProtectedDescriptor);
    }
    return true;
}

// This run's numbered folder below base's "InUseProcessing": the first number from `from` up that is free.
bool MakeNumberedFolder(Setup& setup, const std::wstring& base, std::int32_t from, std::int32_t& number) {
    const std::wstring parent = InUseParentFolder(base);
    // At most 10000 numbers are tried: with from = 1 that is 1 to 10000, and with from = 3 it is 3
    // to 10002.
    for (std::int32_t n = std::max(from, 1); n < from + 10000; ++n) {
        const std::wstring folder = parent + L"\\" + std::to_wstring(n);
        // A file with the number's name blocks that number as well.
        if (setup.Files.FolderExists(folder) || setup.Files.FileExists(folder)) continue;
        // The caller logs this number and starts its fallback search from it, so it is kept even
        // when the folder cannot be made.
        number = n;  // the number chosen, also when its folder cannot be made
        return MakeProtectedFolder(setup, folder);
    }
    return false;
}

// Chooses and makes this run's in-use folder (first in-use file of the run).
bool MakeInUseFolder(Setup& setup) {
    auto& run = setup.Run;
    // The common application data folder is tried first; PrepareParents writes
    // PlatformFoldersCreated directly, and a fallback below overwrites it.
    run.InUseBase = run.CommonAppDataFolder;
    std::wstring refused;
    if (!PrepareParents(setup, run.InUseBase, run.PlatformFoldersCreated, refused)) {
        if (!refused.empty())
            Step(setup, L"WARNING: The folder " + refused +
                            L" is not owned by Administrators or SYSTEM, so it is not used for files replaced at "
                            L"restart");
        else
            Step(setup, L"ERROR: Could not create folder: " + InUseParentFolder(run.InUseBase));
        Step(setup, L"Switching to use alternate folder: " + InUseParentFolder(run.TempFolder));
        run.InUseBase = run.TempFolder;
        (void)PrepareParents(setup, run.InUseBase, run.PlatformFoldersCreated, refused);
    }

    std::int32_t number = 0;
    // One more try follows once pending messages have run.
    bool made = MakeNumberedFolder(setup, run.InUseBase, 1, number);
    ui::LetMessagesRun(setup);
    if (!made) made = MakeNumberedFolder(setup, run.InUseBase, 1, number);
    if (!made) {
        // number stays 0 only when no free number was found, so the log and the fallback then use
        // 1; if folder 3 could not be made, the alternate is TempFolder's ...\InUseProcessing\3
        // and the search starts at 3.
        const std::int32_t tried = number == 0 ? 1 : number;
        Step(setup,
             L"ERROR: Could not create folder: " + InUseParentFolder(run.InUseBase) + L"\\" + std::to_wstring(tried));
        const std::wstring alternate = InUseParentFolder(run.TempFolder) + L"\\" + std::to_wstring(tried);
        Step(setup, L"Switching to use user alternate folder: " + alternate);
        // When the base already was TempFolder, this second PrepareParents call finds existing
        // folders and counts 0, so the earlier count is kept.
        const bool wasTemp = foundation::EqualsNoCase(run.InUseBase, run.TempFolder);
        run.InUseBase = run.TempFolder;
        std::int16_t created = 0;
        const bool parents = PrepareParents(setup, run.InUseBase, created, refused);
        if (!wasTemp) run.PlatformFoldersCreated = created;
        if (!parents || !MakeNumberedFolder(setup, run.InUseBase, tried, number)) {
            Step(setup, L"ERROR: Could not create alternate folder either: " + alternate);
            Step(setup, L"This is serious. Generating an error.");
            return false;
        }
    }
    // The number is stored only on success; InUseFolder derives the path from it.
    run.InUseFolderNumber = number;
    const std::wstring folder = InUseFolder(setup);
    Step(setup, L"Created folder: " + folder);
    // The folder joins the other folders this run recorded in CreatedFolderList.
    run.CreatedFolderList.push_back(folder);
    return true;
}

// Both registry results are ignored, and the arrangement is still marked done, so ProcessInUseFile
// does not try again for later files.
void WriteRunOnce(Setup& setup, const std::wstring& program, const std::wstring& arguments) {
    // Windows itself splits this command line: the program path is quoted, it may hold blanks.
    const std::wstring command = L"\"" + program + L"\" " + arguments;
    (void)privilege::CreateRegistryKey(setup, platform::Hive::CurrentUser, kRunOnceKey);
    (void)privilege::SetRegistryValue(setup, platform::Hive::CurrentUser, kRunOnceKey,
                                      L"KWBRegMod" + setup.Settings.SafeProductName,
                                      privilege::RegistryData::OfText(command));
    setup.Run.RestartProgramArranged = true;
}

// The restart-time program in the in-use folder: the installed uninstaller, or the one the engine carries.
void PlaceRestartProgram(Setup& setup, const std::wstring& program) {
    auto& files = setup.Files;
    auto& run = setup.Run;
    // A program already in the folder is kept as it is.
    if (files.FileExists(program)) return;
    bool copied = false;
    if (!run.UninstallerFileName.empty()) {
        const std::wstring installed = run.ProgramFolder + L"\\" + run.UninstallerFileName;
        if (files.FileExists(installed)) {
            Step(setup, L"Copying uninstaller to in-use folder as KWBExtraProc.exe");
            copied = static_cast<bool>(files.FileCopyU(installed, program, false));
        }
    }
    if (copied) return;
    Step(setup, L"Decompressing uninstaller to in-use folder as KWBExtraProc.exe");
    // With no installed uninstaller to copy, the copy carried in the engine's own resources is
    // used; if that resource is missing or empty, no program is placed.
    auto bytes = setup.Platform.resources->ReadOwn(kUninstallerResourceType, kUninstallerResourceId);
    if (!bytes || bytes->empty()) return;
    foundation::NumberedFile output(files);
    // The number is 0 when no file number was free, and the chain below stops at its first failed
    // step.
    const int number = output.Number();
    const bool written =
        number != 0 && files.OpenForBinaryOutput(program, number) &&
        files.WriteBytes(number, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())) &&
        files.Flush(number);
    // The file is closed before a failed write is removed.
    output.Close();
    // Removing a partial program stops a later call from taking it as present at the existence
    // check above.
    if (!written) (void)files.UniRemoveFile(program);
}

// read tells whether the task text could be parsed; since a parse failure also returns NotCreated,
// the caller checks read first to tell the two apart.
tasks::CreateResult CreateRestartTask(Setup& setup, int number, const std::wstring& program,
                                      const std::wstring& arguments, bool& read) {
    const tasks::TaskBlockContext context = tasks::BlockContext(setup);
    tasks::TaskRecords records;
    read = tasks::ReadTaskDefinition(RestartTaskText(setup, number, program, arguments), L"CREATE", L':',
                                     context.Reading, records);
    if (!read) return tasks::CreateResult::NotCreated;
    tasks::TaskReport report;
    // Task creation reports its progress into the install log and lets messages run while it
    // works.
    report.Note = [&setup](const std::wstring& line) { Step(setup, line); };
    report.LetMessagesRun = [&setup] { ui::LetMessagesRun(setup); };
    return tasks::CreateTask(*setup.Platform.tasks, records.Create, context.Creating, report);
}

// The restart-time program starts at the next logon: through two logon tasks, or the RunOnce value where
// tasks cannot be used.
void ArrangeRestartProgram(Setup& setup) {
    auto& run = setup.Run;
    const std::wstring folder = InUseFolder(setup);
    const std::wstring program = folder + L"\\" + kRestartProgramName;
    // With a base B the arguments are "/PROCREG:B\KWB Setup Installer Platform\InUseProcessing\1"
    // for folder 1.
    const std::wstring arguments = std::wstring(kRestartRegistrationSwitch) + folder;
    PlaceRestartProgram(setup, program);

    // A major version below 6 means the system predates Vista, and these systems always use the
    // RunOnce value.
    if (run.WindowsMajor < 6 || !tasks::IsTaskSchedulerAvailable(setup)) {
        Step(setup,
             L"This is Pre-Vista OS or Task Scheduler 2.0 not available, so write RunOnce key to KWBExtraProc program "
             L"which will just process the registering of sys files after restart");
        WriteRunOnce(setup, program, arguments);
        return;
    }
    Step(setup,
         L"Attempt creating Task Scheduler tasks for KWBExtraProc to process the registering of sys files after "
         L"restart");
    bool read = false;
    // Task 2 (SYSTEM) is attempted only after task 1 was created; if task 2 then fails, that is
    // only logged, and the arrangement still counts as done.
    const tasks::CreateResult first = CreateRestartTask(setup, 1, program, arguments, read);
    if (!read) {
        Step(setup, std::wstring(L"Task scheduler didn't work (ReadTS failed), ") + kRunOnceFallback);
        WriteRunOnce(setup, program, arguments);
        return;
    }
    if (first == tasks::CreateResult::NotCreated) {
        Step(setup, L"Task scheduler didn't work (Error " + std::to_wstring(static_cast<int>(first)) + L"), " +
                        kRunOnceFallback);
        WriteRunOnce(setup, program, arguments);
        return;
    }
    const std::wstring& name = setup.Settings.SafeProductName;
    Step(setup, L"Task scheduler logon task created for Admin context: " + RestartTaskName(name, 1));
    const tasks::CreateResult second = CreateRestartTask(setup, 2, program, arguments, read);
    if (read && second != tasks::CreateResult::NotCreated)
        Step(setup, L"Task scheduler logon task created for SYSTEM context: " + RestartTaskName(name, 2));
    else
        Step(setup, L"Error: Could not create task for SYSTEM context: " + RestartTaskName(name, 2));
    run.RestartProgramArranged = true;
}

// Adds the target's line to the registration list, starting the list with its two head lines.
void ListForRegistration(Setup& setup, const InUseFile& file) {
    auto& files = setup.Files;
    const std::wstring list = InUseFolder(setup) + L"\\" + kRegistrationListName;
    foundation::NumberedFile output(files);
    const int number = output.Number();
    // When no file number is free, the file is simply not listed.
    if (number == 0) return;
    // In the engine's output code page with its mark, as the uninstall definition; a later file appends.
    const int codePage = setup.Run.DefinitionEncoding;
    // The two head lines, the base and then the product name, are written only when the list is
    // created, so every later line names one file.
    if (files.FileExists(list)) {
        if (!files.OpenForAppend(list, number, codePage, true)) return;
    } else {
        if (!files.OpenForOutput(list, number, codePage, true)) return;
        (void)files.WriteLine(number, setup.Run.InUseBase);
        (void)files.WriteLine(number, setup.Settings.SafeProductName);
    }
    Step(setup, file.Is64Bit ? L"Write to KWBregisf.dat as 64-bit" : L"Write to KWBregisf.dat as 32-bit");
    (void)files.WriteLine(
        number, file.TargetPath + (file.Is64Bit ? L"<64BIT>" : L"") + (file.NoRegistration ? L"<NOREG>" : L"<YESREG>"));
    (void)files.Flush(number);
}

}  // namespace

std::wstring InUseParentFolder(const std::wstring& base) { return PlatformFolder(base) + L"\\" + kInUseParentName; }

// The result is meaningful only after MakeInUseFolder has set the number; while it is 0 the path
// ends in "\0".
std::wstring InUseFolder(const Setup& setup) {
    return InUseParentFolder(setup.Run.InUseBase) + L"\\" + std::to_wstring(setup.Run.InUseFolderNumber);
}

// For product "Foo" and number 2 the name is "KWB Setup Installer Helper for Foo-2".
std::wstring RestartTaskName(const std::wstring& safeProductName, int number) {
    return L"KWB Setup Installer Helper for " + safeProductName + L"-" + std::to_wstring(number);
}

std::wstring RestartTaskText(const Setup& setup, int number, const std::wstring& program,
                             const std::wstring& arguments) {
    // Only number 2 runs as SYSTEM; any other number runs in RunningAccount.
    const bool system = number == 2;
    const std::wstring& account = setup.Run.RunningAccount;
    std::vector<std::wstring> lines = {
        L"TaskName:" + RestartTaskName(setup.Settings.SafeProductName, number),
        L"TaskDesc:This is used by the KWB Setup installer platform to process in-use system files after reboot. "
        L"The task is typically run once and then deleted.",
        L"TaskFolder:\\",
        L"TaskAuthor:KWB Setup Installer Platform",
        L"ActionEXE:" + program,
        std::wstring(L"ActionEXEArgs:") + (system ? L"/WTS2 " : L"/WTS1 ") + arguments,
        L"ExecutionTimeLimit:PT5M",
        L"BlockHardTerminate:False",
        L"NoBatteryStart:False",
        L"StartWhenAvailable:False",
        L"MultipleInstances:2",
        L"LogonType:TASK_LOGON_INTERACTIVE_TOKEN",
        L"UserId:" + (system ? std::wstring(L"SYSTEM") : account),
        L"Hidden:False",
        L"RunElevated:True",
        L"RunElevatedCreateAnyway:False",
        L"RestartCount:2",
        system ? L"RestartInterval:PT20M" : L"RestartInterval:PT15M",
        L"TriggerType:TASK_TRIGGER_LOGON",
    };
    // The SYSTEM task has no trigger user but gets a 20-second delay, while the other task's logon
    // trigger is bound to the engine's account.
    if (system)
        lines.push_back(L"TriggerDelay:PT0M20S");
    else
        lines.push_back(L"TriggerUserId:" + account);
    lines.push_back(L"TriggerStopTime:NOW+7TNOW");
    lines.push_back(L"DeleteExpiredTaskAfter:PT30M");
    std::wstring text;
    // The lines are joined with CRLF and no trailing break; CreateRestartTask reads them with ':'
    // separating key and value.
    for (const auto& line : lines) text += (text.empty() ? L"" : L"\r\n") + line;
    return text;
}

void ScheduleRestartOperation(Setup& setup, const std::wstring& source, const std::wstring& target) {
    const auto& run = setup.Run;
    auto& files = setup.Platform.files;
    std::wstring to = target;
    // The restart-time move does not pass through redirection: the 32-bit engine names the folder it reached.
    if (kEngineIs32Bit && run.Is64BitWindows && !run.RedirectionOff && !run.SystemFolder.empty()) {
        const size_t at = foundation::FindNoCase(to, run.SystemFolder);
        if (at != std::wstring::npos) to.replace(at, run.SystemFolder.size(), run.SysWow64Folder);
    }
    const std::wstring shortSource = files->ShortPath(source);
    constexpr std::uint32_t delayed = platform::move::DelayUntilReboot;
    // An empty target registers a delete of the source at reboot.
    if (to.empty()) {
        Step(setup, L"Reboot delete op: " + shortSource);
        (void)files->Move(shortSource, L"", delayed);
        return;
    }
    // Windows 2000 is version 5.0; this path writes no log line.
    if (run.WindowsMajor == 5 && run.WindowsMinor == 0) {
        // Windows 2000 wants both sides in their short form.
        (void)files->Move(shortSource, files->ShortPath(to), delayed | platform::move::ReplaceExisting);
        return;
    }
    Step(setup, L"Reboot move op: " + shortSource + L"<TO>" + to);
    (void)files->Move(shortSource, to, delayed | platform::move::ReplaceExisting);
}

InUseOutcome ProcessInUseFile(Setup& setup, int inUseNumber, const InUseFile& file) {
    auto& run = setup.Run;
    Step(setup, L"File is IN USE!  Will set to overwrite on reboot.");
    // The folder is made lazily on the first in-use file, and a failure ends the install with
    // NoFolder.
    if (run.InUseFolderNumber == 0 && !MakeInUseFolder(setup)) return InUseOutcome::NoFolder;

    // inUseNumber 3 is staged as kwbprocren3.dat, so each file of the run gets its own name.
    const std::wstring staged = InUseFolder(setup) + L"\\kwbprocren" + std::to_wstring(inUseNumber) + L".dat";
    Step(setup, L"Writing file for reboot replace as: " + staged);
    (void)setup.Files.BestFileCopy(file.SourcePath, staged, false, false, -1, 0, logging::StepLogger(setup));
    // A staged copy that is missing or short must not be moved over the file in use.
    const std::int64_t length = setup.Files.FileLength(staged);
    if (length < 0 || length != setup.Files.FileLength(file.SourcePath)) {
        Step(setup, L"ERROR: The file could not be staged for replacement at restart: " + staged);
        (void)setup.Files.UniRemoveFile(staged);
        return InUseOutcome::NotStaged;
    }
    Step(setup, L"Now setting up reboot replace operation");
    ScheduleRestartOperation(setup, staged, file.TargetPath);
    ui::LetMessagesRun(setup);
    // The install asks for the restart at its end, as the definition's restart setting would.
    run.RestartNeeded = true;
    setup.Settings.Reboot = 1;
    // Files that are neither system files nor DLLs need only the move.
    if (!file.SystemOrDll) return InUseOutcome::Staged;

    // This flag keeps the in-use folder in place at the end, because the restart-time program
    // reads the list from it.
    run.RestartRegistrationNeeded = true;
    Step(setup, L"Write KWBregisf.dat to in-use folder");
    ListForRegistration(setup, file);
    // The program is placed and its start arranged only once per run.
    if (!run.RestartProgramArranged) ArrangeRestartProgram(setup);
    return InUseOutcome::Staged;
}

void ScheduleInUseFolderRemoval(Setup& setup) {
    const auto& run = setup.Run;
    // Nothing is removed when no folder was made or when the restart-time program still needs the
    // folder.
    if (run.InUseFolderNumber == 0 || run.RestartRegistrationNeeded) return;
    // The staged files move out first (their moves were registered earlier), then the empty folders go.
    ScheduleRestartOperation(setup, InUseFolder(setup), L"");
    // A count of 1 means only InUseProcessing was made by this run; a count of 2 means the
    // platform folder was made as well, and it is removed last because it holds the other.
    if (run.PlatformFoldersCreated >= 1) ScheduleRestartOperation(setup, InUseParentFolder(run.InUseBase), L"");
    if (run.PlatformFoldersCreated >= 2) ScheduleRestartOperation(setup, PlatformFolder(run.InUseBase), L"");
    ui::LetMessagesRun(setup);
}

void ForgetInUseFiles(Setup& setup) {
    setup.Run.InUseCount = 0;
    // With the number back at 0, another in-use file would make a new folder.
    setup.Run.InUseFolderNumber = 0;
}

}  // namespace engine
