/*
 * Reads the running Windows version and a few related system facts, loading each optional system
 * function by name at run time so the code still starts on systems that lack it. Query tries
 * RtlGetVersion from ntdll first, then GetVersionExA with the extended structure, then with the
 * basic one, and records in Answered and ExtendedAnswered which fields it could fill. The bitness,
 * theme and DEP queries each look up one export and give a plain answer when it is missing.
 * RealVersion hands every caller the same process-wide Version object.
 */
#include <windows.h>
#include <uxtheme.h>

#include <cstring>

#include "platform/handle_traits_win32.h"
#include "platform/version.h"

namespace platform {

namespace {

// The text of a fixed-size field, up to its first NUL.
std::wstring AnsiFieldToWide(const char* text, size_t size) {
    // strnlen stops at the field's size, so a field without a NUL is not read past its end;
    // "Service Pack 3" in a 128-byte field gives 14.
    int length = static_cast<int>(strnlen(text, size));
    if (length == 0) return {};
    // The first call, with no buffer, returns the number of wide characters needed; the second
    // fills the string. A count of 0 leaves the result empty.
    int n = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, length, out.data(), n);
    return out;
}

}  // namespace

// When all three attempts fail, v comes back as constructed, with Answered false.
WindowsVersion Version::Query() {
    WindowsVersion v;
    // RtlGetVersion reports the true version whatever the compatibility layer would tell GetVersionEx.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    OSVERSIONINFOEXW wide{};
    wide.dwOSVersionInfoSize = sizeof wide;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        // A status of 0 is success; any other status falls through to GetVersionExA.
        if (fn && fn(&wide) == 0) {
            v.Answered = v.ExtendedAnswered = true;
            v.PlatformId = wide.dwPlatformId;
            v.Major = wide.dwMajorVersion;
            v.Minor = wide.dwMinorVersion;
            v.Build = wide.dwBuildNumber;
            v.ServicePackMajor = wide.wServicePackMajor;
            v.ServicePackMinor = wide.wServicePackMinor;
            v.ProductType = wide.wProductType;
            // wcsnlen is capped at 128, the length of szCSDVersion, so an unterminated field is
            // not overrun.
            v.ServicePackText.assign(wide.szCSDVersion, wcsnlen(wide.szCSDVersion, 128));
            return v;
        }
    }
    // Systems without RtlGetVersion: the extended structure (156 bytes) where it is known, else the basic one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // The size field set above tells GetVersionExA which layout it was given; the cast only
    // changes the pointer type.
    if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
        v.ExtendedAnswered = true;
    } else {
        // Cleared so nothing from the failed call remains, then retried with the basic size.
        info = {};
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return v;
    }
#pragma GCC diagnostic pop
    v.Answered = true;
    v.PlatformId = info.dwPlatformId;
    v.Major = info.dwMajorVersion;
    v.Minor = info.dwMinorVersion;
    v.Build = info.dwBuildNumber;
    v.ServicePackText = AnsiFieldToWide(info.szCSDVersion, sizeof info.szCSDVersion);
    // Service pack numbers and product type exist only in the extended layout; after a basic
    // answer they keep their defaults.
    if (v.ExtendedAnswered) {
        v.ServicePackMajor = info.wServicePackMajor;
        v.ServicePackMinor = info.wServicePackMinor;
        v.ProductType = info.wProductType;
    }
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
    // A 32-bit build is on 64-bit Windows exactly when IsWow64Process reports true; a missing
    // export or a failed call gives false.
    return fn && fn(GetCurrentProcess(), &wow64) && wow64;
#endif
}

bool Version::RunsUnderWow64() {
#if defined(_WIN64)
    return false;
#else
    // For a 32-bit build, running on 64-bit Windows and running under WOW64 are the same fact.
    return Is64BitWindows();
#endif
}

bool Version::IsThemeActive() {
    // The lookup happens once, on the first call; a null result makes every call return false.
    static const auto isActive = SystemExport<decltype(&::IsThemeActive)>(L"uxtheme.dll", "IsThemeActive");
    return isActive && isActive() != FALSE;
}

int Version::DepPolicy() {
    using GetSystemDEPPolicyFn = DEP_SYSTEM_POLICY_TYPE(WINAPI*)();
    auto fn = reinterpret_cast<GetSystemDEPPolicyFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemDEPPolicy")));
    // -1 means the export was not found; any other value is the policy as reported.
    return fn ? static_cast<int>(fn()) : -1;
}

Version& RealVersion() {
    static Version version;
    return version;
}

}  // namespace platform
