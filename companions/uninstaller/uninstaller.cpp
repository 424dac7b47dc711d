// The product's uninstaller as the engine installs it beside the product: it reverses one install from the
// uninstall definition ("KWBun.dat") the engine wrote, reading it with the engine's own grammar and file layer.
//
// Command line: <uninstaller> <uninstall definition path> [/AUTO] [/NS] [/NR]. The path is not quoted in the
// system's list of installed programs, so it runs up to the switches at the end. The engine also starts it in
// two other modes: "/PROCREG:", "/WTS1 ", "/WTS2 " (the restart-time work of files that were in use, run from a
// copy in the in-use folder; restart_work.h) and "/GETSETACL", which writes the permissions tool it carries into
// the temporary folder. A program cannot delete its own
// running file, so at the end a copy in the temporary folder is started as "/FINISH:<process id>:<levels>
// <uninstaller path>": it waits for this process to end, deletes the uninstaller and then up to <levels> folders
// above it, each only when empty. See docs/uninstaller.md.
#include <windows.h>

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "forms/win32_ui.h"
#include "foundation/text.h"
#include "platform/handles.h"
#include "platform/libraries.h"
#include "removal.h"
#include "restart_work.h"
#include "run/setup.h"

namespace {

constexpr wchar_t kMutexName[] = L"KWBUNINSTALL";
// The two logon tasks start the restart-time work at the same logon: one does it, the other then finds it done.
constexpr wchar_t kRestartMutexName[] = L"KWBEXTRAPROC";
constexpr DWORD kRestartWaitMs = 5 * 60 * 1000;

struct MutexTraits {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type handle) { CloseHandle(handle); }
};

using foundation::EqualsNoCase;
using foundation::StartsWithNoCase;
using foundation::Trim;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Where the program's own name ends in its command line: after a quoted name, else after the first ".exe"
// that a blank or the end follows (an unquoted name may hold blanks), else at the first blank.
size_t ProgramNameEnd(std::wstring_view commandLine) {
    if (!commandLine.empty() && commandLine.front() == L'"') {
        size_t close = commandLine.find(L'"', 1);
        return close == std::wstring_view::npos ? commandLine.size() : close + 1;
    }
    for (size_t at = 0; at + 4 <= commandLine.size(); ++at) {
        if (!EqualsNoCase(commandLine.substr(at, 4), L".exe")) continue;
        if (at + 4 == commandLine.size() || IsBlank(commandLine[at + 4])) return at + 4;
    }
    size_t blank = commandLine.find_first_of(L" \t");
    return blank == std::wstring_view::npos ? commandLine.size() : blank;
}

enum class Mode { Uninstall, RestartRegistration, PermissionsTool, Finish };

struct FinishWork {
    DWORD ProcessId = 0;
    int Levels = 0;
    std::wstring Uninstaller;
};

struct Arguments {
    Mode Kind = Mode::Uninstall;
    uninstaller::Options Options;
    FinishWork Finish;
    std::wstring RestartText;  // the arguments of the restart-time work
};

// "/FINISH:<process id>:<levels> <path>"; false when the text is not that.
bool ReadFinish(const std::wstring& text, FinishWork& work) {
    constexpr std::wstring_view word = L"/FINISH:";
    if (!StartsWithNoCase(text, word)) return false;
    size_t colon = text.find(L':', word.size());
    size_t blank = text.find(L' ', word.size());
    if (colon == std::wstring::npos || blank == std::wstring::npos || colon > blank) return false;
    try {
        work.ProcessId = static_cast<DWORD>(std::stoul(text.substr(word.size(), colon - word.size())));
        work.Levels = std::stoi(text.substr(colon + 1, blank - colon - 1));
    } catch (const std::exception&) {
        return false;
    }
    work.Uninstaller = Trim(std::wstring_view(text).substr(blank + 1));
    if (work.Uninstaller.size() >= 2 && work.Uninstaller.front() == L'"')
        work.Uninstaller = work.Uninstaller.substr(1, work.Uninstaller.size() - 2);
    return work.Levels >= 0 && work.Levels < 64;
}

Arguments ReadArguments(std::wstring_view commandLine) {
    Arguments arguments;
    std::wstring text = Trim(commandLine.substr(ProgramNameEnd(commandLine)));
    for (const wchar_t* mode : {L"/PROCREG:", L"/WTS1 ", L"/WTS2 "})
        if (StartsWithNoCase(text, mode)) {
            arguments.Kind = Mode::RestartRegistration;
            arguments.RestartText = text;
        }
    if (EqualsNoCase(text, L"/GETSETACL")) arguments.Kind = Mode::PermissionsTool;
    if (ReadFinish(text, arguments.Finish)) arguments.Kind = Mode::Finish;
    auto& options = arguments.Options;
    // Switches come last, in any order; what stands before them is the path.
    for (bool found = true; found;) {
        found = false;
        for (auto [name, flag] : {std::pair{L"/AUTO", &options.Auto}, std::pair{L"/NS", &options.NoShell},
                                  std::pair{L"/NR", &options.NoRegistry}}) {
            std::wstring_view switchName(name);
            if (text.size() < switchName.size()) continue;
            size_t at = text.size() - switchName.size();
            if (!EqualsNoCase(std::wstring_view(text).substr(at), switchName)) continue;
            if (at > 0 && !IsBlank(text[at - 1])) continue;
            *flag = true;
            text = Trim(std::wstring_view(text).substr(0, at));
            found = true;
        }
    }
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
    options.DefinitionPath = text;
    return arguments;
}

std::wstring OwnPath() {
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path;
}

using KernelHandle = platform::UniqueHandle<MutexTraits>;

// Set by a running uninstall for the programs it starts: its process id.
constexpr wchar_t kParentVariable[] = L"KWBUNINSTALLPARENT";

// True when the uninstall that holds the mutex started this one (through a run line of its definition): the
// variable it passes down names a process that is still running.
bool StartedByRunningUninstall() {
    wchar_t text[32] = {};
    const DWORD length = GetEnvironmentVariableW(kParentVariable, text, 32);
    if (length == 0 || length >= 32) return false;
    DWORD parent = 0;
    try {
        parent = static_cast<DWORD>(std::stoul(text));
    } catch (const std::exception&) {
        return false;
    }
    if (parent == 0 || parent == GetCurrentProcessId()) return false;
    KernelHandle process{OpenProcess(SYNCHRONIZE, FALSE, parent)};
    return process && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

// The helper's whole work: once the uninstaller has ended, its file goes, then the empty folders above it. It
// deletes nothing but a program file and empty folders, whoever starts it.
int Finish(const FinishWork& work) {
    if (KernelHandle process{OpenProcess(SYNCHRONIZE, FALSE, work.ProcessId)})
        WaitForSingleObject(process.Get(), 60000);
    if (EqualsNoCase(foundation::Upper(work.Uninstaller).substr(std::max<size_t>(work.Uninstaller.size(), 4) - 4),
                     L".EXE")) {
        SetFileAttributesW(work.Uninstaller.c_str(), FILE_ATTRIBUTE_NORMAL);
        // The ended process may still hold its file for a moment.
        for (int attempt = 0; attempt < 50 && !DeleteFileW(work.Uninstaller.c_str()) &&
                              GetFileAttributesW(work.Uninstaller.c_str()) != INVALID_FILE_ATTRIBUTES;
             ++attempt)
            Sleep(100);
    }
    std::wstring folder = foundation::WithoutTrailingBackslash(foundation::FolderOf(work.Uninstaller));
    for (int level = 0; level < work.Levels && folder.size() > 3; ++level) {
        if (!RemoveDirectoryW(folder.c_str())) break;
        folder = foundation::WithoutTrailingBackslash(foundation::FolderOf(folder));
    }
    const std::wstring self = OwnPath();
    MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return 0;
}

// Starts the helper from a copy in the temporary folder; it inherits the mutex, so the uninstall counts as
// running until the helper is done. False when that could not be arranged.
bool StartFinisher(const std::wstring& tempFolder, const uninstaller::Outcome& outcome, HANDLE mutex) {
    const std::wstring copy = tempFolder + L"\\KWBUninstallFinish-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    if (!CopyFileW(OwnPath().c_str(), copy.c_str(), FALSE)) return false;
    if (!SetHandleInformation(mutex, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return false;
    std::wstring line = L"\"" + copy + L"\" /FINISH:" + std::to_wstring(GetCurrentProcessId()) + L":" +
                        std::to_wstring(outcome.FolderLevels) + L" " + outcome.SelfToRemove;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(copy.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, tempFolder.c_str(), &startup,
                        &started)) {
        DeleteFileW(copy.c_str());
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

int RestartRegistration(const std::wstring& text) {
    uninstaller::RestartWork work;
    if (!uninstaller::ReadRestartWork(text, work)) return static_cast<int>(uninstaller::restartexit::Refused);
    platform::UniqueHandle<MutexTraits> running(CreateMutexW(nullptr, FALSE, kRestartMutexName));
    if (!running) return static_cast<int>(uninstaller::restartexit::AlreadyRunning);
    const DWORD waited = WaitForSingleObject(running.Get(), kRestartWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        return static_cast<int>(uninstaller::restartexit::AlreadyRunning);
    forms::Win32Ui userInterface;
    run::Setup setup(userInterface);
    try {
        const std::wstring self = OwnPath();
        const uninstaller::RestartOutcome done = uninstaller::RunRestartWork(setup, work, self);
        if (!done.SelfToRemove.empty()) {
            uninstaller::Outcome finish{
                .ExitCode = done.ExitCode, .SelfToRemove = done.SelfToRemove, .FolderLevels = done.FolderLevels};
            if (!StartFinisher(setup.Run.TempFolder, finish, running.Get())) {
                MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
                MoveFileExW(work.Folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            }
        }
        ReleaseMutex(running.Get());
        return static_cast<int>(done.ExitCode);
    } catch (const std::exception&) {
        ReleaseMutex(running.Get());
        return static_cast<int>(uninstaller::restartexit::ListMissing);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    platform::RestrictLibrarySearch();
    Arguments arguments = ReadArguments(GetCommandLineW());
    if (arguments.Kind == Mode::RestartRegistration) return RestartRegistration(arguments.RestartText);
    if (arguments.Kind == Mode::Finish) return Finish(arguments.Finish);

    platform::StartCommonControls();
    forms::Win32Ui userInterface;
    run::Setup setup(userInterface);
    if (arguments.Kind == Mode::PermissionsTool) return static_cast<int>(uninstaller::ExtractPermissionsTool(setup));
    auto& options = arguments.Options;
    options.OwnPath = OwnPath();
    options.OwnFolder = foundation::WithoutTrailingBackslash(foundation::FolderOf(options.OwnPath));

    // The engine waits while this mutex exists: it stands for the whole run, and only one uninstall runs.
    platform::UniqueHandle<MutexTraits> running(CreateMutexW(nullptr, TRUE, kMutexName));
    const bool another = GetLastError() == ERROR_ALREADY_EXISTS;
    options.Nested = another && StartedByRunningUninstall();
    if (!running || (another && !options.Nested)) {
        if (!options.Auto)
            (void)userInterface.ShowMessage({.Text = L"Another uninstall is running. Please wait until it has "
                                                     L"finished, then try again.",
                                             .Caption = L"Uninstall",
                                             .Symbol = ui::Icon::Warning});
        return static_cast<int>(uninstaller::exitcode::AlreadyRunning);
    }
    // The programs it runs learn that this uninstall holds the mutex: a patch's uninstall, which its product's
    // definition runs first, goes ahead inside this one.
    SetEnvironmentVariableW(kParentVariable, std::to_wstring(GetCurrentProcessId()).c_str());
    try {
        const uninstaller::Outcome outcome = uninstaller::RunUninstall(setup, options);
        if (!outcome.SelfToRemove.empty() && !StartFinisher(setup.Run.TempFolder, outcome, running.Get())) {
            // No helper: the file and its folder go when Windows next starts.
            MoveFileExW(outcome.SelfToRemove.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            if (outcome.FolderLevels > 0) MoveFileExW(options.OwnFolder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
        ReleaseMutex(running.Get());
        return static_cast<int>(outcome.ExitCode);
    } catch (const std::exception&) {
        return static_cast<int>(uninstaller::exitcode::DefinitionUnusable);
    }
}
