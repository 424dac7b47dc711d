#include <windows.h>
#include <uxtheme.h>

#include "version.h"

namespace platform {

WindowsVersion Version::Query() {
    // RtlGetVersion reports the true version whatever the compatibility layer would tell GetVersionEx.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    bool ok = false;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        ok = fn && fn(&info) == 0;
    }
    if (!ok) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        ok = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
#pragma GCC diagnostic pop
    }
    WindowsVersion v;
    if (!ok) return v;
    v.Major = info.dwMajorVersion;
    v.Minor = info.dwMinorVersion;
    v.Build = info.dwBuildNumber;
    v.ServicePackMajor = info.wServicePackMajor;
    v.ProductType = info.wProductType;
    v.ServicePackText = info.szCSDVersion;
    return v;
}

bool Version::Is64BitWindows() {
#if defined(_WIN64)
    return true;
#else
    BOOL wow64 = FALSE;
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto fn = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
    return fn && fn(GetCurrentProcess(), &wow64) && wow64;
#endif
}

bool Version::IsThemeActive() { return ::IsThemeActive() != FALSE; }

int Version::DepPolicy() {
    using GetSystemDEPPolicyFn = DEP_SYSTEM_POLICY_TYPE(WINAPI*)();
    auto fn = reinterpret_cast<GetSystemDEPPolicyFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemDEPPolicy")));
    return fn ? static_cast<int>(fn()) : -1;
}

Version& RealVersion() {
    static Version version;
    return version;
}

}  // namespace platform
