/*
 * Starts programs for the engine in one of four ways and, when asked, waits for them. RunProgram
 * copies the request and may first unpack a self-extracting package through a nested RunProgram
 * call. It then splits the command, picks the window mode, and starts the process with the
 * redirection scope open only around the start itself. A waited process goes to WaitForProcess,
 * which keeps window messages running, may advance the progress bar once, and at the time limit
 * asks CheckAtLimit what the check file says; EndStartedProcess can then end the process and what
 * it started. ShellAndWait is the whole-command-line path and shares the wait and the
 * restart-needed exit code.
 */
#include "launch/launcher.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "foundation/file_layer.h"
#include "foundation/text.h"
#include "privilege/privilege.h"
#include "run/progress.h"
#include "run/setup.h"

namespace launch {

using foundation::ContainsNoCase;
using platform::kOk;
using platform::OwnedProcess;
using run::Setup;

namespace {

// The wait is cut into 250 ms steps so that window messages keep running and the elapsed time is
// looked at about four times a second.
constexpr std::uint32_t kWaitStepMs = 250;
constexpr std::uint64_t kProgressAfterMs = 3000;
// Only the first 30 lines of the check file are searched; later lines are dropped before the
// search.
constexpr size_t kCheckFileLines = 30;

// What the check file says when the time limit is reached.
enum class LimitCheck { EndWait, DropLimit, KeepWaiting };

// Runs on every wait step once the limit has passed, so a KeepWaiting answer repeats the check
// each step until the file appears or the process ends; found is written only on a text hit.
LimitCheck CheckAtLimit(Setup& setup, const WaitLimits& limits, bool& found) {
    if (limits.CheckFile.empty()) return LimitCheck::EndWait;
    const bool exists = setup.Files.FileExists(limits.CheckFile);
    if (limits.CaptureMode == 2 && !limits.FindText.empty()) {
        // With a text search pending, a missing file keeps the limit in force rather than ending
        // the wait.
        if (!exists) return LimitCheck::KeepWaiting;
        std::wstring text;
        // A file that exists but cannot be read falls through to DropLimit, the same as one
        // without the text.
        if (setup.Files.GetContents(limits.CheckFile, text)) {
            auto lines = foundation::SplitCrLfLines(text);
            if (lines.size() > kCheckFileLines) lines.resize(kCheckFileLines);
            for (const auto& line : lines) {
                // Case-insensitive substring test per line, so FindText "done" matches the line
                // "Install DONE.".
                if (ContainsNoCase(line, limits.FindText)) {
                    found = true;
                    return LimitCheck::EndWait;
                }
            }
        }
        // The file exists but its first 30 lines lack the text: the limit is lifted and the wait
        // lasts until the process ends.
        return LimitCheck::DropLimit;
    }
    // Without a text search, the file's existence alone lifts the limit; a missing file ends the
    // wait as a timeout.
    return exists ? LimitCheck::DropLimit : LimitCheck::EndWait;
}

// "runas" asks the shell to start the program elevated, "open" at the caller's level.
std::wstring ShellVerb(bool elevate) { return elevate ? L"runas" : L"open"; }

// Microsoft's self-extracting packages, marked in the command or its arguments: unpacked to a folder of their
// own and the setup inside run silently from there.
constexpr std::wstring_view kSelfExtractingMarker = L"*MS-SFX-SILENT*";
// At most 3000 numbered folder names are tried; if all of them exist, no unpack is attempted and
// the start fails.
constexpr int kExtractionFolderTries = 3000;
// Written line by line to config.xml in the extraction folder and handed to the unpacked setup
// with /config, so it shows nothing, skips the completion notice and never reboots.
constexpr const wchar_t* kSilentConfiguration[] = {
    L"<Configuration Product=\"*\">",
    L"<Display Level=\"none\" CompletionNotice=\"no\" SuppressModal=\"yes\" AcceptEula=\"yes\" />",
    L"<Setting Id=\"SETUP_REBOOT\" Value=\"NEVER\" />",
    L"</Configuration>",
};

// The folder a package was unpacked to, removed on every way out of the start. It did not exist before.
class ExtractionFolder {
public:
    explicit ExtractionFolder(foundation::FileLayer& files) : files_(files) {}
    ~ExtractionFolder() {
        // An empty Path means no folder was chosen, so nothing is removed. Since the object lives
        // in RunProgram, the tree is removed only after the waited setup has ended, and on every
        // failing return too.
        if (!Path.empty()) (void)files_.RemoveFolderTree(Path);
    }
    // Copying is deleted so that two objects can never remove the same tree.
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;
    std::wstring Path;

private:
    foundation::FileLayer& files_;
};

bool MarksSelfExtractingPackage(const LaunchRequest& request) {
    return ContainsNoCase(request.Command, kSelfExtractingMarker) ||
           ContainsNoCase(request.Arguments, kSelfExtractingMarker);
}

// Unpacks the package and turns the request into the start of its setup with the silent configuration.
bool PrepareExtractedPackage(Setup& setup, LaunchRequest& request, ExtractionFolder& extraction) {
    auto& files = setup.Files;
    // The package is the command up to the marker, trimmed; when the marker is only in Arguments,
    // the whole command is the package. For example, C:\pkg.exe *MS-SFX-SILENT* gives C:\pkg.exe.
    const size_t marker = foundation::FindNoCase(request.Command, kSelfExtractingMarker);
    const std::wstring package =
        foundation::Trim(marker == std::wstring::npos ? request.Command : request.Command.substr(0, marker));
    // The first numbered name under the temp folder for which GetAttr is negative is taken. For
    // example, if -1 and -2 exist, -3 is used.
    for (int n = 1; n <= kExtractionFolderTries && extraction.Path.empty(); ++n) {
        const std::wstring candidate = setup.Run.TempFolder + L"\\KWBTFT1-" + std::to_wstring(n);
        if (files.GetAttr(candidate) < 0) extraction.Path = candidate;
    }
    if (extraction.Path.empty()) return false;
    // A nested RunProgram call, hidden, direct and waited for. Neither its command nor its
    // arguments hold the marker, so it cannot start another unpack.
    LaunchRequest unpack;
    unpack.Command = package;
    unpack.Arguments = L"/extract:\"" + extraction.Path + L"\" /quiet";
    unpack.Wait = true;
    unpack.ShowMode = platform::show::Hide;
    unpack.Method = StartMethod::Direct;
    if (!RunProgram(setup, unpack).Succeeded) return false;
    const std::wstring installer = extraction.Path + L"\\setup.exe";
    const std::wstring configuration = extraction.Path + L"\\config.xml";
    // The package must leave a setup.exe at the top of the folder; otherwise the start fails and
    // the folder is removed.
    if (!files.FileExists(installer)) return false;
    {
        // The block ends the numbered file's life before config.xml is checked and handed over; a
        // number of 0 means none was available.
        foundation::NumberedFile file(files);
        if (file.Number() == 0 ||
            !files.OpenForOutput(configuration, file.Number(), foundation::codepage::System, false))
            return false;
        // Write failures are ignored here; only the file's existence is tested afterwards.
        for (const wchar_t* line : kSilentConfiguration)
            (void)files.WriteLine(file.Number(), line, foundation::codepage::System);
    }
    if (!files.FileExists(configuration)) return false;
    // Clearing WorkingFolder lets RunProgram take the installer's folder from SplitCommand, which
    // is where the relative config.xml is found.
    request.Command = L"\"" + installer + L"\"";
    request.Arguments = L"/config config.xml";
    request.WorkingFolder.clear();
    return true;
}

}  // namespace

// A substring test on the whole text rather than a check of the last extension, so the marker may
// sit anywhere, including in a folder name.
bool IsProgramText(const std::wstring& text) {
    return ContainsNoCase(text, L".EXE") || ContainsNoCase(text, L".COM") || ContainsNoCase(text, L".BAT") ||
           ContainsNoCase(text, L".PIF");
}

bool IsConsoleProgram(Setup& setup, const std::wstring& path) {
    constexpr std::uint32_t kPe = 0x4550;  // "PE": a console program
    constexpr std::uint32_t kMz = 0x5A4D;  // "MZ": an MS-DOS program
    // The low word holds the signature and the high word must be zero, so a result of 0 or one
    // with any high bits set counts as not console.
    const std::uint32_t type = setup.Platform.processes->ExecutableType(path);
    const std::uint32_t low = type & 0xFFFFu;
    const std::uint32_t high = type >> 16;
    return high == 0 && (low == kPe || low == kMz);
}

// The program is always quoted and arguments follow after one space: C:\a b\x.exe with /q gives
// "C:\a b\x.exe" /q.
std::wstring QuotedCommandLine(const std::wstring& program, const std::wstring& arguments) {
    std::wstring line = L"\"" + program + L"\"";
    if (!arguments.empty()) line += L" " + arguments;
    return line;
}

PreparedCommand PrepareRunCommand(Setup& setup, const std::wstring& command, const std::wstring& baseFolder) {
    PreparedCommand prepared{command, {}};
    // With no command or no base folder the command is only split, and the current folder is left
    // alone.
    if (command.empty() || baseFolder.empty()) {
        prepared.Split = SplitCommand(command);
        return prepared;
    }
    std::wstring text = command;
    // A single leading backslash is dropped, but two (a network path) are kept: \setup.exe becomes
    // setup.exe and is then joined to the base.
    if (text.size() > 1 && text[0] == L'\\' && text[1] != L'\\') text.erase(0, 1);
    // A quoted program is judged by what is inside the quote; a web address is the shell's to open.
    const bool quoted = !text.empty() && text[0] == L'"';
    const std::wstring body = quoted ? text.substr(1) : text;
    const bool absolute = (!body.empty() && body[0] == L'\\') || (body.size() > 1 && body[1] == L':') ||
                          body.find(L"://") != std::wstring::npos;
    // The opening quote stays in front: base D:\dist with "sub\x.exe" /q gives "D:\dist\sub\x.exe"
    // /q.
    if (!absolute) text = (quoted ? L"\"" : L"") + baseFolder + L"\\" + body;
    prepared.Command = text;
    prepared.Split = SplitCommand(text);
    // Changes the process-wide current folder; RestoreCurrentFolder with the same base must
    // follow, as RunProgramItems does after each item.
    if (!prepared.Split.Folder.empty()) (void)setup.Platform.files->SetCurrentFolder(prepared.Split.Folder);
    return prepared;
}

void RestoreCurrentFolder(Setup& setup, const std::wstring& baseFolder) {
    if (!baseFolder.empty()) (void)setup.Platform.files->SetCurrentFolder(baseFolder);
}

// Ends with Ended when the process exits, Failed when the wait call fails, and LimitReached when
// CheckAtLimit says so; foundText is written only in that last case.
WaitEnd WaitForProcess(Setup& setup, platform::ProcessHandle process, const WaitLimits& limits, bool* foundText) {
    auto& processes = *setup.Platform.processes;
    const std::uint64_t start = processes.Ticks();
    std::int32_t limit = limits.TimeoutSeconds;
    // Starting as already advanced means the bar is never touched when AdvanceProgress is off.
    bool advanced = !limits.AdvanceProgress;
    bool found = false;
    for (;;) {
        ui::LetMessagesRun(setup);
        const platform::WaitOutcome outcome = processes.Wait(process, kWaitStepMs);
        if (outcome == platform::WaitOutcome::Ended) break;
        if (outcome == platform::WaitOutcome::Failed) return WaitEnd::Failed;
        // Unsigned subtraction keeps the elapsed time right even if the tick counter wraps between
        // reads.
        const std::uint64_t elapsed = processes.Ticks() - start;
        if (!advanced && elapsed >= kProgressAfterMs) {
            ui::UpdateProgBar(setup);
            advanced = true;
        }
        // Whole seconds are compared. With a 10 s limit the check first runs on the first step
        // ending at 10000 ms or later, then on every step until the limit is dropped.
        if (limit > 0 && elapsed / 1000 >= static_cast<std::uint64_t>(limit)) {
            switch (CheckAtLimit(setup, limits, found)) {
                case LimitCheck::EndWait:
                    if (foundText) *foundText = found;
                    return WaitEnd::LimitReached;
                // A limit of 0 switches this test off, so the wait continues until the process
                // ends.
                case LimitCheck::DropLimit: limit = 0; break;
                case LimitCheck::KeepWaiting: break;
            }
        }
    }
    return WaitEnd::Ended;
}

// Descendants are listed before the process is ended. Each child is ended afterwards only if its
// creation time still matches the one recorded.
void EndStartedProcess(Setup& setup, platform::ProcessHandle process) {
    auto& processes = *setup.Platform.processes;
    const std::uint32_t id = processes.IdOf(process);
    std::wstring image;
    std::uint64_t started = 0;
    (void)processes.Identity(process, image, started);
    // What the process started in turn (a command interpreter's program), found by parent id and started
    // after it, so that an older process that inherited a reused id is left alone.
    std::vector<platform::RunningProcess> all;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> descendants;
    // An id of 0 or a failed listing leaves the list empty, so only the process itself is ended.
    if (id != 0 && processes.List(true, all) == kOk) {
        std::set<std::uint32_t> parents = {id};
        // Passes over the snapshot repeat until one adds nothing, so grandchildren listed before
        // their parents are still found; the parents set keeps each id from being added twice.
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& candidate : all) {
                if (!parents.count(candidate.ParentId) || parents.count(candidate.Id)) continue;
                // When either creation time is 0 the age test is skipped and the parent id alone
                // decides.
                if (started != 0 && candidate.CreationTime != 0 && candidate.CreationTime < started) continue;
                parents.insert(candidate.Id);
                descendants.emplace_back(candidate.Id, candidate.CreationTime);
                grew = true;
            }
        }
    }
    (void)processes.Terminate(process, 1);
    for (const auto& [childId, childStart] : descendants) {
        platform::ProcessHandle raw = nullptr;
        // A child that can no longer be opened is skipped.
        if (processes.OpenForTermination(childId, raw) != kOk || !raw) continue;
        OwnedProcess child(processes, raw);
        std::wstring childImage;
        std::uint64_t childCreated = 0;
        // The live creation time must equal the recorded one, so an id reused since the snapshot
        // is left alone.
        if (processes.Identity(raw, childImage, childCreated) != kOk || childCreated != childStart) continue;
        (void)processes.Terminate(raw, 1);
    }
}

// Works on a copy because the self-extracting path and the defaults below rewrite the request.
LaunchResult RunProgram(Setup& setup, const LaunchRequest& given) {
    LaunchRequest request = given;
    LaunchResult result;
    auto& processes = *setup.Platform.processes;
    // Capture mode 1 forces a waited direct creation, whatever method and wait flag were asked
    // for.
    if (request.CaptureMode == 1) {
        request.Method = StartMethod::Direct;
        request.Wait = true;
    }
    ExtractionFolder extraction(setup.Files);
    // Packages are unpacked only for waited requests; a failed unpack returns the default result
    // with Succeeded false.
    if (request.Wait && MarksSelfExtractingPackage(request) && !PrepareExtractedPackage(setup, request, extraction))
        return result;

    const SplitCommandResult split = SplitCommand(request.Command);
    const std::wstring program = split.ProgramPath;
    // Explicit Arguments and WorkingFolder win; only empty ones take what SplitCommand found.
    if (request.Arguments.empty()) request.Arguments = split.Args;
    if (request.WorkingFolder.empty()) request.WorkingFolder = split.Folder;
    // Automatic show: anything that is not program text gets a normal window, and so does a
    // program unless its type is console, which runs hidden.
    if (request.ShowMode == kAutomaticShow) {
        if (!IsProgramText(program))
            request.ShowMode = platform::show::Normal;
        else
            request.ShowMode = IsConsoleProgram(setup, program) ? platform::show::Hide : platform::show::Normal;
    }

    platform::ProcessHandle raw = nullptr;
    bool started = false;
    // The redirection scope is open from here until the reset after the switch, so it covers only
    // the starting calls; early returns close it through the optional's destructor.
    std::optional<privilege::RedirectionOnScope> redirectionOn(std::in_place, setup);
    switch (request.Method) {
        case StartMethod::ShellWithHandle:
            started = processes.ShellExecuteWithHandle(ShellVerb(request.Elevate), program, request.Arguments,
                                                       request.WorkingFolder, request.ShowMode, request.OwnerWindow,
                                                       raw) == kOk;
            break;
        case StartMethod::Shell:
            // A plain shell open gives no handle to wait on, so a waited request fails without
            // starting anything.
            if (request.Wait) return result;
            result.Succeeded =
                processes.ShellOpen(program, request.Arguments, request.WorkingFolder, request.ShowMode) == kOk;
            return result;
        case StartMethod::Direct:
            started = processes.CreateFromCommandLine(QuotedCommandLine(program, request.Arguments),
                                                      request.WorkingFolder, request.ShowMode, raw) == kOk;
            break;
        case StartMethod::CommandLine: {
            // This path takes only program text that is waited for and not elevated; anything else
            // fails without a start.
            if (!IsProgramText(program) || !request.Wait || request.Elevate) return result;
            // ShellAndWait passes no working folder, so the program's folder is made current for
            // it. The saved folder is put back afterwards, unless it could not be read.
            const std::wstring saved = setup.Platform.files->CurrentFolder();
            if (!split.Folder.empty()) (void)setup.Platform.files->SetCurrentFolder(split.Folder);
            result.Succeeded =
                ShellAndWait(setup, QuotedCommandLine(program, request.Arguments), request.ShowMode,
                             request.TimeoutSeconds, request.AdvanceProgress, request.KillOnTimeout, request.CheckFile);
            if (!saved.empty()) (void)setup.Platform.files->SetCurrentFolder(saved);
            return result;
        }
    }
    // Closes the redirection scope before the wait, so waiting and any termination run outside it.
    redirectionOn.reset();
    OwnedProcess process(processes, raw);
    if (!started) return result;
    // Without a handle there is nothing to wait on, so the start alone counts as success.
    if (!request.Wait || !process) {
        result.Succeeded = true;
        return result;
    }

    const WaitLimits limits{request.TimeoutSeconds, request.AdvanceProgress, request.CheckFile, request.CaptureMode,
                            request.FindText};
    const WaitEnd end = WaitForProcess(setup, raw, limits, &result.FoundText);
    if (end == WaitEnd::LimitReached) {
        result.TimedOut = true;
        // On a timeout Succeeded stays false and the exit code is not read; the process tree is
        // ended only when asked.
        if (request.KillOnTimeout) EndStartedProcess(setup, raw);
        return result;
    }
    // Exit code 3010 marks the run as needing a restart but still counts as success.
    if (processes.ExitCode(raw, result.ExitCode) == kOk && result.ExitCode == kExitRestartNeeded)
        setup.Run.RestartNeeded = true;
    result.Succeeded = true;
    return result;
}

// Same wait as RunProgram, with no text search. A timeout without KillOnTimeout returns true here,
// while RunProgram reports it with Succeeded false.
bool ShellAndWait(Setup& setup, const std::wstring& commandLine, int showMode, std::int32_t timeoutSeconds,
                  bool advanceProgress, bool killOnTimeout, const std::wstring& checkFile) {
    auto& processes = *setup.Platform.processes;
    // A negative show mode falls back to a normal window.
    if (showMode < 0) showMode = platform::show::Normal;
    platform::ProcessHandle raw = nullptr;
    platform::Status created = 0;
    {
        // The redirection scope spans only the creation call and closes before the wait.
        privilege::RedirectionOnScope redirectionOn(setup);
        created = processes.CreateFromCommandLine(commandLine, L"", showMode, raw);
    }
    if (created != kOk || !raw) return false;
    OwnedProcess process(processes, raw);
    const WaitLimits limits{timeoutSeconds, advanceProgress, checkFile, 0, L""};
    if (WaitForProcess(setup, raw, limits) == WaitEnd::LimitReached) {
        if (killOnTimeout) {
            EndStartedProcess(setup, raw);
            return false;
        }
        return true;
    }
    std::uint32_t code = 0;
    if (processes.ExitCode(raw, code) == kOk && code == kExitRestartNeeded) setup.Run.RestartNeeded = true;
    return true;
}

}  // namespace launch
