#include <windows.h>

#include "platform/handles.h"
#include "platform/shutdown.h"

namespace platform {

namespace {

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type handle) { CloseHandle(handle); }
};
using TokenHandle = UniqueHandle<KernelHandleTraits>;

}  // namespace

Status Shutdown::EnablePrivilege(const std::wstring& name) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return GetLastError();
    TokenHandle token(raw);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, name.c_str(), &privileges.Privileges[0].Luid)) return GetLastError();
    if (!AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr)) return GetLastError();
    // Success can still mean that the token lacks the privilege: the function reports that only here.
    return GetLastError();
}

Status Shutdown::RequestRestart() {
    if (!ExitWindowsEx(EWX_LOGOFF | EWX_REBOOT, 0)) return GetLastError();
    return kOk;
}

Shutdown& RealShutdown() {
    static Shutdown shutdown;
    return shutdown;
}

}  // namespace platform
