/*
 * Implements Shutdown over the current process's token and ExitWindowsEx; the restart needs the
 * shutdown privilege, enabled first through EnablePrivilege.
 */
#include <windows.h>

#include "platform/handle_traits_win32.h"
#include "platform/shutdown.h"

namespace platform {

Status Shutdown::EnablePrivilege(const std::wstring& name) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return GetLastError();
    // The token handle is owned from here, so every early return below closes it.
    UniqueKernelHandle token(raw);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, name.c_str(), &privileges.Privileges[0].Luid)) return GetLastError();
    if (!AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr)) return GetLastError();
    // Success can still mean that the token lacks the privilege: the function reports that only here.
    return GetLastError();
}

Status Shutdown::RequestRestart() {
    // ExitWindowsEx only starts the restart and returns at once; kOk means the request was
    // accepted.
    if (!ExitWindowsEx(EWX_LOGOFF | EWX_REBOOT, 0)) return GetLastError();
    return kOk;
}

Shutdown& RealShutdown() {
    static Shutdown shutdown;
    return shutdown;
}

}  // namespace platform
