#include <windows.h>

#include "platform/handles.h"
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
Status StartProgram(const std::wstring& program, const std::wstring& arguments, WORD show, PROCESS_INFORMATION& pi) {
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = show;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return GetLastError();
    CloseHandle(pi.hThread);
    return kOk;
}

}  // namespace

Status Processes::StartDetached(const std::wstring& program, const std::wstring& arguments) {
    PROCESS_INFORMATION pi{};
    if (Status status = StartProgram(program, arguments, SW_SHOWNORMAL, pi); status != kOk) return status;
    CloseHandle(pi.hProcess);
    return kOk;
}

Status Processes::RunHiddenAndWait(const std::wstring& program, const std::wstring& arguments,
                                   std::uint32_t& exitCode) {
    exitCode = 0;
    PROCESS_INFORMATION pi{};
    if (Status status = StartProgram(program, arguments, SW_HIDE, pi); status != kOk) return status;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    Status status = GetExitCodeProcess(pi.hProcess, &code) ? kOk : GetLastError();
    CloseHandle(pi.hProcess);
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
    HMODULE module = LoadLibraryW(library.c_str());
    if (!module) {
        run.Error = GetLastError();
        return run;
    }
    FARPROC entry = GetProcAddress(module, entryPoint);
    if (!entry) {
        run.Result = EntryPointRun::Outcome::NoEntryPoint;
        run.Error = GetLastError();
        FreeLibrary(module);
        return run;
    }
    HANDLE thread = CreateThread(nullptr, 0, RunEntryPoint, reinterpret_cast<void*>(entry), 0, nullptr);
    if (!thread) {
        run.Result = EntryPointRun::Outcome::NoThread;
        run.Error = GetLastError();
        FreeLibrary(module);
        return run;
    }
    if (WaitForSingleObject(thread, timeoutMs) != WAIT_OBJECT_0) {
        run.Result = EntryPointRun::Outcome::TimedOut;
        CloseHandle(thread);
        return run;
    }
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    FreeLibrary(module);
    run.Result = EntryPointRun::Outcome::Finished;
    run.ReturnValue = static_cast<std::int32_t>(code);
    return run;
}

Processes& RealProcesses() {
    static Processes processes;
    return processes;
}

}  // namespace platform
