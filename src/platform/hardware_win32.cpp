/*
 * Win32 implementation of the Hardware group: each method asks the system directly and keeps no
 * state, apart from the connected-state export that Connection resolves once. Failures come back
 * as nullopt, 0 or the fallback values below instead of errors.
 */
#include <windows.h>
#include <wininet.h>

#include <cstring>

#include "platform/handle_traits_win32.h"
#include "platform/hardware.h"

namespace platform {

std::optional<MemoryFigures> Hardware::Memory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return MemoryFigures{status.ullTotalPhys, status.ullAvailPhys};
}

// Metrics of the primary display, in pixels.
ScreenSize Hardware::Screen() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

int Hardware::BitsPerPixel() {
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    if (!dc) return 0;
    const int bits = GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(desktop, dc);
    return bits;
}

std::optional<std::wstring> Hardware::ProcessorSpeed(int index) {
    const std::wstring path = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_wstring(index);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    BYTE data[256] = {};
    // Two bytes short of the zeroed buffer, so a string value stored without its terminator still
    // ends in one.
    DWORD size = sizeof data - sizeof(wchar_t);
    const LONG status = RegQueryValueExW(key, L"~MHz", nullptr, &type, data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    // A DWORD becomes decimal text, e.g. 2904 gives "2904".
    if (type == REG_DWORD && size >= sizeof(DWORD)) {
        DWORD value = 0;
        std::memcpy(&value, data, sizeof value);
        return std::to_wstring(value);
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) return std::wstring(reinterpret_cast<const wchar_t*>(data));
    return std::nullopt;
}

wchar_t Hardware::DecimalSeparator() {
    wchar_t text[64] = L"";
    // Formats 0.5 for the user's locale and takes the first character that is not one of its
    // digits or a minus sign: "0,5" gives ','. A failed format gives '.'.
    if (GetNumberFormatEx(LOCALE_NAME_USER_DEFAULT, 0, L"0.5", nullptr, text, 64) <= 0) return L'.';
    for (const wchar_t* at = text; *at; ++at)
        if (*at != L'0' && *at != L'5' && *at != L'-') return *at;
    return L'.';
}

ConnectionFacts Hardware::Connection() {
    ConnectionFacts facts;
    DWORD flags = 0;
    // Resolved once per process; when the export is missing the connection counts as absent and
    // the flags stay 0.
    static const auto connected =
        SystemExport<decltype(&InternetGetConnectedState)>(L"wininet.dll", "InternetGetConnectedState");
    facts.InternetConnected = connected && connected(&flags, 0) != FALSE;
    facts.InternetFlags = flags;
    // The network-alive query lives in a library the 32-bit toolchain has no import library for.
    using IsNetworkAliveFn = BOOL(WINAPI*)(LPDWORD);
    // Looked up on each call; a missing export leaves NetworkAlive false and NetworkType 0.
    if (auto isNetworkAlive = SystemExport<IsNetworkAliveFn>(L"sensapi.dll", "IsNetworkAlive")) {
        DWORD type = 0;
        facts.NetworkAlive = isNetworkAlive(&type) != FALSE;
        facts.NetworkType = type;
    }
    return facts;
}

Hardware& RealHardware() {
    static Hardware hardware;
    return hardware;
}

}  // namespace platform
