/*
 * Holds one static build-number table for each Windows 10.0 family and hands it out by family. The
 * result is a span over static storage, so callers may keep it for the whole run.
 */
#include "run/windows_releases.h"

namespace run {

namespace {

// Builds rise strictly down each table; a new release goes in at its build's place so the build
// order stays intact.
constexpr WindowsRelease kWindows10[] = {
    {10240, L"RTM"},          {10586, L"Version 1511"}, {14393, L"Version 1607"}, {15063, L"Version 1703"},
    {16299, L"Version 1709"}, {17134, L"Version 1803"}, {17763, L"Version 1809"}, {18362, L"Version 1903"},
    {18363, L"Version 1909"}, {19041, L"Version 2004"}, {19042, L"Version 20H2"}, {19043, L"Version 21H1"},
    {19044, L"Version 21H2"}, {19045, L"Version 22H2"},
};
constexpr WindowsRelease kWindows11[] = {{22000, L"RTM"}, {22621, L"22H2"}};
constexpr WindowsRelease kServer2016[] = {{14393, L"RTM"}, {16299, L"Version 1709"}, {17134, L"Version 1803"}};
constexpr WindowsRelease kServer2019[] = {{17763, L"RTM"}};
constexpr WindowsRelease kServer2022[] = {{20348, L"RTM"}};

}  // namespace

std::span<const WindowsRelease> ReleaseTable(ReleaseFamily family) {
    switch (family) {
        case ReleaseFamily::Windows10: return kWindows10;
        case ReleaseFamily::Windows11: return kWindows11;
        case ReleaseFamily::Server2016: return kServer2016;
        case ReleaseFamily::Server2019: return kServer2019;
        case ReleaseFamily::Server2022: return kServer2022;
    }
    // A family value outside the enum gives an empty span.
    return {};
}

}  // namespace run
