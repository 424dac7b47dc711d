#include <windows.h>

#include "platform/handle_traits_win32.h"
#include "platform/processes.h"

namespace platform {

std::wstring Processes::CommandLine() {
    const wchar_t* line = GetCommandLineW();
    return line ? std::wstring(line) : std::wstring();
}

std::wstring Processes::EnvironmentValue(const std::wstring& name) {
    if (name.empty()) return {};
    DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 || n >= value.size()) return {};
    value.resize(n);
    return value;
}

namespace {

// Starts the program (its path quoted first on the command line) in a window shown as asked.
Status StartProgram(const std::wstring& program, const std::wstring& arguments, WORD show,
                    UniqueKernelHandle& process) {
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = show;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return GetLastError();
    UniqueKernelHandle thread(pi.hThread);
    process.Reset(pi.hProcess);
    return kOk;
}

}  // namespace

Status Processes::StartDetached(const std::wstring& program, const std::wstring& arguments) {
    UniqueKernelHandle process;
    return StartProgram(program, arguments, SW_SHOWNORMAL, process);
}

Status Processes::RunHiddenAndWait(const std::wstring& program, const std::wstring& arguments,
                                   std::uint32_t& exitCode) {
    exitCode = 0;
    UniqueKernelHandle process;
    if (Status status = StartProgram(program, arguments, SW_HIDE, process); status != kOk) return status;
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    Status status = GetExitCodeProcess(process.Get(), &code) ? kOk : GetLastError();
    exitCode = code;
    return status;
}

namespace {

DWORD WINAPI RunEntryPoint(void* entry) {
    using EntryPoint = HRESULT(STDAPICALLTYPE*)();
    return static_cast<DWORD>(reinterpret_cast<EntryPoint>(entry)());
}

}  // namespace

Processes::EntryPointRun Processes::RunLibraryEntryPoint(const std::wstring& library, const char* entryPoint,
                                                         std::uint32_t timeoutMs) {
    EntryPointRun run;
    UniqueModule module(LoadLibraryW(library.c_str()));
    if (!module) {
        run.Error = GetLastError();
        return run;
    }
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
    if (WaitForSingleObject(thread.Get(), timeoutMs) != WAIT_OBJECT_0) {
        run.Result = EntryPointRun::Outcome::TimedOut;
        // The entry point still runs in the library: it stays loaded for the rest of the process.
        (void)module.Release();
        return run;
    }
    DWORD code = 0;
    GetExitCodeThread(thread.Get(), &code);
    run.Result = EntryPointRun::Outcome::Finished;
    run.ReturnValue = static_cast<std::int32_t>(code);
    return run;
}

Processes& RealProcesses() {
    static Processes processes;
    return processes;
}

}  // namespace platform
