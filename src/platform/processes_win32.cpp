/*
 * Implements the process calls on Win32: reading the engine's own command line and environment,
 * starting programs through CreateProcessW, another account's token or the shell, waiting on and
 * ending them, running a library's exported entry point on a thread of its own, and walking the
 * Toolhelp process list. Each start hands back a raw process handle that the caller owns and gives
 * back to CloseProcess (or wraps in OwnedProcess). The thread handles that CreateProcess returns
 * are never passed on. Calls newer than the oldest supported Windows are looked up at run time
 * through SystemExport, so a missing export gives a fallback or an error. Failures come back as
 * Win32 error codes in Status.
 */
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include "platform/handle_traits_win32.h"
#include "platform/processes.h"

namespace platform {

std::wstring Processes::CommandLine() {
    // GetCommandLineW gives the line as the process received it, program part included; a null
    // result becomes an empty string.
    const wchar_t* line = GetCommandLineW();
    return line ? std::wstring(line) : std::wstring();
}

std::wstring Processes::EnvironmentValue(const std::wstring& name) {
    if (name.empty()) return {};
    // The first call, with no buffer, returns the size needed in characters, terminating null
    // included; 0 means the variable is not set or cannot be read, and either gives empty.
    DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // The second call returns the length without the null, so for a 10-character value the first
    // call gives 11 and this one 10. A result as large as the buffer means the value grew between
    // the two calls, and empty is returned.
    if (n == 0 || n >= value.size()) return {};
    value.resize(n);
    return value;
}

namespace {

// Starts the program (its path quoted first on the command line) in a window shown as asked.
Status StartProgram(const std::wstring& program, const std::wstring& arguments, WORD show,
                    UniqueKernelHandle& process) {
    // The quotes keep a path with spaces as one token for the child's own parsing: C:\Program
    // Files\x.exe becomes "C:\Program Files\x.exe" followed by the arguments.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = show;
    PROCESS_INFORMATION pi{};
    // With program given as the application name, the system does not search for it. No handles
    // are inherited, and the child gets the engine's environment and current folder.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return GetLastError();
    // The primary thread handle is not needed. It is kept in a scoped owner that ends with this
    // function, and only the process handle leaves.
    UniqueKernelHandle thread(pi.hThread);
    process.Reset(pi.hProcess);
    return kOk;
}

}  // namespace

Status Processes::StartDetached(const std::wstring& program, const std::wstring& arguments) {
    UniqueKernelHandle process;
    // The handle owner ends at return, so the child runs on with nothing in the engine holding it.
    return StartProgram(program, arguments, SW_SHOWNORMAL, process);
}

Status Processes::RunHiddenAndWait(const std::wstring& program, const std::wstring& arguments,
                                   std::uint32_t& exitCode) {
    // exitCode stays 0 when the start fails.
    exitCode = 0;
    UniqueKernelHandle process;
    if (Status status = StartProgram(program, arguments, SW_HIDE, process); status != kOk) return status;
    // The wait has no time limit, so a child that never ends blocks the calling thread.
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    // The returned status is that of reading the exit code; code stays 0 when that read fails.
    Status status = GetExitCodeProcess(process.Get(), &code) ? kOk : GetLastError();
    exitCode = code;
    return status;
}

namespace {

// Thread procedure: the entry point arrives as the thread parameter, and its HRESULT becomes the
// thread's exit code with the same bits. E_FAIL, 0x80004005, comes back negative in ReturnValue
// after the cast at the end of RunLibraryEntryPoint.
DWORD WINAPI RunEntryPoint(void* entry) {
    using EntryPoint = HRESULT(STDAPICALLTYPE*)();
    return static_cast<DWORD>(reinterpret_cast<EntryPoint>(entry)());
}

}  // namespace

Processes::EntryPointRun Processes::RunLibraryEntryPoint(const std::wstring& library, const char* entryPoint,
                                                         std::uint32_t timeoutMs) {
    EntryPointRun run;
    // The engine's own search is kept to the system folder (see libraries.h); a product's library may import
    // libraries of its own folder, which are searched there, then in the system folder. Windows without the
    // search flags refuses them: the library's folder then takes the program's place in the usual search.
    UniqueModule module(
        LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
    // ERROR_INVALID_PARAMETER is how LoadLibraryExW refuses the search flags it does not know.
    // Only that error leads to the older altered search path; any other failure, such as a missing
    // file, is reported at once.
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
        module.Reset(LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    // Result keeps its default, NotLoaded, together with the load error.
    if (!module) {
        run.Error = GetLastError();
        return run;
    }
    // GetProcAddress takes a narrow name. On this and the later early returns, the scoped module
    // owner lets the library go when the function returns.
    FARPROC entry = GetProcAddress(module.Get(), entryPoint);
    if (!entry) {
        run.Result = EntryPointRun::Outcome::NoEntryPoint;
        run.Error = GetLastError();
        return run;
    }
    UniqueKernelHandle thread(CreateThread(nullptr, 0, RunEntryPoint, reinterpret_cast<void*>(entry), 0, nullptr));
    if (!thread) {
        run.Result = EntryPointRun::Outcome::NoThread;
        run.Error = GetLastError();
        return run;
    }
    // Any result other than the thread's end is reported as TimedOut, a failed wait included.
    if (WaitForSingleObject(thread.Get(), timeoutMs) != WAIT_OBJECT_0) {
        run.Result = EntryPointRun::Outcome::TimedOut;
        // The entry point still runs in the library: it stays loaded for the rest of the process.
        (void)module.Release();
        return run;
    }
    DWORD code = 0;
    // Here the thread has ended, so the library can be unloaded at return. The int32 cast restores
    // the HRESULT's sign.
    GetExitCodeThread(thread.Get(), &code);
    run.Result = EntryPointRun::Outcome::Finished;
    run.ReturnValue = static_cast<std::int32_t>(code);
    return run;
}

namespace {

// Some calls fail without setting a last error; ERROR_GEN_FAILURE keeps such a failure from being
// reported as status 0.
Status LastErrorOrFailure() {
    DWORD error = GetLastError();
    return error != 0 ? static_cast<Status>(error) : static_cast<Status>(ERROR_GEN_FAILURE);
}

// CreateProcess and the shell read a null folder as the caller's current folder.
const wchar_t* FolderOrNull(const std::wstring& folder) { return folder.empty() ? nullptr : folder.c_str(); }

std::uint64_t CreationTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    // Packs the FILETIME's two halves into one number of 100-nanosecond intervals; 0 stands for
    // unknown, as in RunningProcess.
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The full image path: the system's query where it has one (Vista and later), else the first module of a
// module snapshot.
std::wstring ImagePathOf(HANDLE process, DWORD processId) {
    using QueryFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
    // QueryFullProcessImageNameW is looked up at run time; without it, the module snapshot below
    // is used.
    if (auto query = SystemExport<QueryFn>(L"kernel32.dll", "QueryFullProcessImageNameW")) {
        // 32768 characters holds the longest extended-length path. size goes in as the capacity
        // and comes back as the length without the null.
        std::wstring path(32768, L'\0');
        DWORD size = static_cast<DWORD>(path.size());
        if (!query(process, 0, path.data(), &size)) return {};
        path.resize(size);
        return path.substr(0, path.find(L'\0'));
    }
    // In a module snapshot of a process, the first module is its executable.
    UniqueSnapshot modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId));
    if (!modules) return {};
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    if (!Module32FirstW(modules.Get(), &module)) return {};
    return module.szExePath;
}

// Full query rights with VM read come first, since the module snapshot fallback reads the process.
// If that open fails, limited query rights are tried, which the system grants for more processes.
HANDLE OpenForQuery(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!process) process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    return process;
}

}  // namespace

Status Processes::CreateFromCommandLine(const std::wstring& commandLine, const std::wstring& folder, int showCommand,
                                        ProcessHandle& process) {
    process = nullptr;
    // The copy is needed because CreateProcessW may write into its command-line buffer.
    std::wstring line = commandLine;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(showCommand);
    PROCESS_INFORMATION pi{};
    // With no application name, the system takes the program from the line's first token, which is
    // why the program part should be quoted.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, FolderOrNull(folder), &si, &pi))
        return LastErrorOrFailure();
    UniqueKernelHandle thread(pi.hThread);
    process = pi.hProcess;
    return kOk;
}

Status Processes::CreateWithToken(void* token, const std::wstring& commandLine, const std::wstring& folder, bool hide,
                                  ProcessHandle& process) {
    // On failure the handle stays null. ERROR_PROC_NOT_FOUND is returned when advapi32 does not
    // export CreateProcessWithTokenW.
    process = nullptr;
    using CreateWithTokenFn =
        BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
    auto create = SystemExport<CreateWithTokenFn>(L"advapi32.dll", "CreateProcessWithTokenW");
    if (!create) return ERROR_PROC_NOT_FOUND;
    std::wstring line = commandLine;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Without hide, the flags stay zero and the new process takes its default show state.
    if (hide) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION pi{};
    // Logon flags 0 load no profile, creation flags 0, and a null environment.
    if (!create(static_cast<HANDLE>(token), 0, nullptr, line.data(), 0, nullptr, FolderOrNull(folder), &si, &pi))
        return LastErrorOrFailure();
    UniqueKernelHandle thread(pi.hThread);
    process = pi.hProcess;
    return kOk;
}

Status Processes::ShellExecuteWithHandle(const std::wstring& verb, const std::wstring& file,
                                         const std::wstring& parameters, const std::wstring& folder, int showCommand,
                                         void* ownerWindow, ProcessHandle& process) {
    process = nullptr;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The engine reports a failed start itself (the log, its own messages); the shell shows no box of its own.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    // A null owner window is allowed.
    info.hwnd = static_cast<HWND>(ownerWindow);
    info.lpVerb = verb.c_str();
    info.lpFile = file.c_str();
    // Empty parameters are passed as null.
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = FolderOrNull(folder);
    info.nShow = showCommand;
    if (!ShellExecuteExW(&info)) return LastErrorOrFailure();
    // hProcess stays null when the shell handed the file to a program already running, and that
    // still counts as success.
    process = info.hProcess;
    return kOk;
}

Status Processes::ShellOpen(const std::wstring& file, const std::wstring& parameters, const std::wstring& folder,
                            int showCommand) {
    // ShellExecuteW's result is an integer in an HINSTANCE: above 32 means success, 32 or less is
    // an error code.
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"Open", file.c_str(),
                                                                parameters.empty() ? nullptr : parameters.c_str(),
                                                                FolderOrNull(folder), showCommand));
    // Codes 1 to 32 pass through as they are, so 2 (file not found) becomes status 2. A 0 result,
    // which means out of resources, becomes ERROR_GEN_FAILURE.
    return result > 32 ? kOk : static_cast<Status>(result == 0 ? ERROR_GEN_FAILURE : result);
}

WaitOutcome Processes::Wait(ProcessHandle process, std::uint32_t milliseconds) {
    switch (WaitForSingleObject(static_cast<HANDLE>(process), milliseconds)) {
        case WAIT_OBJECT_0:
        // An abandoned wait is counted as ended too.
        case WAIT_ABANDONED: return WaitOutcome::Ended;
        case WAIT_TIMEOUT: return WaitOutcome::TimedOut;
        // WAIT_FAILED, as for a null or closed handle.
        default: return WaitOutcome::Failed;
    }
}

Status Processes::ExitCode(ProcessHandle process, std::uint32_t& code) {
    DWORD value = 0;
    // code is left as it was on failure. For a process that still runs, the value is STILL_ACTIVE
    // (259).
    if (!GetExitCodeProcess(static_cast<HANDLE>(process), &value)) return LastErrorOrFailure();
    code = value;
    return kOk;
}

// Both calls are newer than the oldest Windows the engine starts on; imported, they would stop it there.
std::uint32_t Processes::IdOf(ProcessHandle process) {
    using ProcessIdFn = DWORD(WINAPI*)(HANDLE);
    auto processId = SystemExport<ProcessIdFn>(L"kernel32.dll", "GetProcessId");
    // 0 when GetProcessId is missing or the call fails.
    return processId ? processId(static_cast<HANDLE>(process)) : 0;
}

Status Processes::Terminate(ProcessHandle process, std::uint32_t exitCode) {
    return TerminateProcess(static_cast<HANDLE>(process), exitCode) ? kOk : LastErrorOrFailure();
}

void Processes::CloseProcess(ProcessHandle process) {
    // A null handle, as from a shell start without a process, is accepted and ignored.
    if (process) CloseHandle(static_cast<HANDLE>(process));
}

std::uint32_t Processes::ExecutableType(const std::wstring& path) {
    // With SHGFI_EXETYPE, the result packs the executable's type and version, and it is 0 for
    // files that are not programs.
    return static_cast<std::uint32_t>(SHGetFileInfoW(path.c_str(), 0, nullptr, 0, SHGFI_EXETYPE));
}

std::uint64_t Processes::Ticks() {
    using TickCount64Fn = ULONGLONG(WINAPI*)();
    if (auto ticks = SystemExport<TickCount64Fn>(L"kernel32.dll", "GetTickCount64")) return ticks();
    // Before Vista: the 32-bit count, which wraps after 49 days; a wait across the wrap ends early at most.
    return GetTickCount();
}

void Processes::Pause(std::uint32_t milliseconds) { Sleep(milliseconds); }

bool Processes::MutexExists(const std::wstring& name) {
    // MUTEX_MODIFY_STATE is the smallest right that opens a mutex. Any failure to open gives
    // false, including a mutex that exists but denies access.
    UniqueKernelHandle mutex(OpenMutexW(MUTEX_MODIFY_STATE, FALSE, name.c_str()));
    return mutex.Get() != nullptr;
}

Status Processes::List(bool withPaths, std::vector<RunningProcess>& processes) {
    processes.clear();
    // The snapshot is fixed at this moment; processes started later are not listed.
    UniqueSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return LastErrorOrFailure();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // When the first entry cannot be read, the list stays empty and the error is returned.
    if (!Process32FirstW(snapshot.Get(), &entry)) return LastErrorOrFailure();
    do {
        RunningProcess process;
        process.Id = entry.th32ProcessID;
        process.ParentId = entry.th32ParentProcessID;
        process.Name = entry.szExeFile;
        // Id 0 is the System Idle Process, which cannot be opened, so no open is tried.
        if (withPaths && process.Id != 0) {
            UniqueKernelHandle opened(OpenForQuery(process.Id));
            // A failed open leaves Path empty and CreationTime 0.
            if (opened) {
                process.Path = ImagePathOf(opened.Get(), process.Id);
                process.CreationTime = CreationTimeOf(opened.Get());
            }
        }
        processes.push_back(std::move(process));
    } while (Process32NextW(snapshot.Get(), &entry));
    return kOk;
}

Status Processes::OpenForTermination(std::uint32_t processId, ProcessHandle& process) {
    // SYNCHRONIZE lets Wait use this handle, and the query right lets Identity read it. If the
    // full query right is refused, the limited one is tried.
    process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, processId);
    if (!process)
        process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
    // process stays null when both opens fail.
    return process ? kOk : LastErrorOrFailure();
}

Status Processes::Identity(ProcessHandle process, std::wstring& imagePath, std::uint64_t& creationTime) {
    HANDLE handle = static_cast<HANDLE>(process);
    // The id is used only by the module snapshot fallback.
    imagePath = ImagePathOf(handle, IdOf(process));
    creationTime = CreationTimeOf(handle);
    // Only the path decides the status: a path without a creation time still returns kOk.
    return imagePath.empty() ? LastErrorOrFailure() : kOk;
}

Processes& RealProcesses() {
    // A function-local static: one instance, built on first use, with its initialisation
    // thread-safe since C++11.
    static Processes processes;
    return processes;
}

}  // namespace platform
