/*
 * Identifies the Windows the engine runs on and fills the run state's version fields and
 * WindowsName. IdentifyWindows takes the system's answer, corrects packed values, reads bitness,
 * then lets a six-part OSDIAG text replace the numbers, and builds the name last so it follows the
 * final fields. Platform 2 gets a base name from major, minor, product type and build plus a
 * service-pack level or release suffix; other platforms get a Windows 95 family name.
 */
#include "startup/windows_identification.h"

#include <string>
#include <vector>

#include "foundation/text.h"
#include "run/setup.h"
#include "run/windows_releases.h"

namespace startup {

using run::RunState;
using run::Setup;

using run::kNewestWindowsMajor;
using run::kNewestWindowsMinor;
using run::ReleaseFamily;
using run::ReleaseTable;
using run::WindowsRelease;

namespace {

// Windows ME can report itself as 4.10 with 4.90 build 3000 packed into the build value.
constexpr std::uint32_t kPackedWindowsMe = 0x045A0BB8;

// The numeric value of a text: leading blanks, an optional sign, then digits up to the first other character.
long long NumericValue(std::wstring_view text) {
    // Example: " +42abc" gives 42 and empty text 0; digits stop adding once the value reaches
    // 10^12, so only the first thirteen digits count.
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        if (value < 1'000'000'000'000LL) value = value * 10 + (text[i] - L'0');
    }
    return negative ? -value : value;
}

std::uint32_t AsUnsigned(long long value) {
    // Negatives give 0 and values above 32 bits give 0xFFFFFFFF.
    if (value < 0) return 0;
    return value > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// "major.minor.build.spmajor.producttype.is64": exactly six parts replace what the system said.
void ApplyDiagnosisOverride(RunState& run, std::wstring_view osDiag) {
    // Every dot splits, so "10.0.1" has three parts and changes nothing.
    if (osDiag.empty() || osDiag.find(L'.') == std::wstring_view::npos) return;
    std::wstring text = foundation::Upper(osDiag);
    std::vector<std::wstring_view> parts;
    std::wstring_view rest = text;
    for (;;) {
        size_t dot = rest.find(L'.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::wstring_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // Example: "6.1.7601.1.3.1" sets 6.1, build 7601, service pack 1, product type 3 and 64-bit;
    // an empty part gives 0, and only a last part of exactly 1 means 64-bit.
    if (parts.size() != 6) return;
    run.WindowsMajor = AsUnsigned(NumericValue(parts[0]));
    run.WindowsMinor = AsUnsigned(NumericValue(parts[1]));
    run.WindowsBuild = AsUnsigned(NumericValue(parts[2]));
    run.ServicePackMajor = AsUnsigned(NumericValue(parts[3]));
    run.ProductType = AsUnsigned(NumericValue(parts[4]));
    run.Is64BitWindows = NumericValue(parts[5]) == 1;
    run.ServicePackText.clear();
}

bool Contains(std::wstring_view text, std::wstring_view part) { return text.find(part) != std::wstring_view::npos; }

// Names of the Windows 95 family, from the version and the letters in the service-pack text.
std::wstring Windows9xName(const RunState& run, std::wstring_view servicePackUpper) {
    if (run.WindowsMajor != 4) return {};
    // Letters count only after a space; minor 0 with both " B" and " C" gives no name.
    bool b = Contains(servicePackUpper, L" B");
    bool c = Contains(servicePackUpper, L" C");
    switch (run.WindowsMinor) {
        case 0:
            if (!b && !c) return L"Windows 95 A";
            if (b && !c) return L"Windows 95 B";
            if (c && !b) return L"Windows 95 C";
            return {};
        case 10: return Contains(servicePackUpper, L" A") ? L"Windows 98 SE" : L"Windows 98";
        case 90: return L"Windows ME";
        default: return {};
    }
}

std::wstring NtBaseName(const RunState& run) {
    const bool workstation = run.ProductType == 1;
    const std::uint32_t major = run.WindowsMajor, minor = run.WindowsMinor, build = run.WindowsBuild;
    if (major == 3 && minor == 51) return L"Windows NT 3.51";
    if (major == 4) return L"Windows NT 4.0";
    if (major == 5) {
        if (minor == 0) return L"Windows 2000";
        if (minor == 1) return L"Windows XP";
        if (minor == 2) return L"Windows Server 2003";
        return {};
    }
    if (major == 6) {
        switch (minor) {
            case 0: return workstation ? L"Windows Vista" : L"Windows Server 2008";
            case 1: return workstation ? L"Windows 7" : L"Windows Server 2008 R2";
            case 2: return workstation ? L"Windows 8" : L"Windows Server 2012";
            case 3: return workstation ? L"Windows 8.1" : L"Windows Server 2012 R2";
            case 4: return workstation ? L"Windows 10" : L"Windows Server 2016";
            default: return {};
        }
    }
    if (major == 10 && minor == 0) {
        // Example: workstation build 22621 gives Windows 11; server build 17763 gives Windows
        // Server 2019 (17135 up to 19550).
        if (workstation) return build < 22000 ? L"Windows 10" : L"Windows 11";
        if (build < 17135) return L"Windows Server 2016";
        return build <= 19550 ? L"Windows Server 2019" : L"Windows Server 2022";
    }
    return {};
}

std::wstring Nt4ServicePackLevel(std::wstring_view servicePackUpper) {
    if (!Contains(servicePackUpper, L"SERVICE PACK")) return L"RTM";
    static constexpr std::wstring_view kLevels[][2] = {
        {L"SERVICE PACK 1", L"SP1"},   {L"SERVICE PACK 2", L"SP2"}, {L"SERVICE PACK 3", L"SP3"},
        {L"SERVICE PACK 4", L"SP4"},   {L"SERVICE PACK 5", L"SP5"}, {L"SERVICE PACK 6", L"SP6"},
        {L"SERVICE PACK 6A", L"SP6a"},
    };
    // Each level found in the text replaces the last, so "SERVICE PACK 6A", which also holds
    // "SERVICE PACK 6", ends at SP6a; no listed level gives Unknown SP Level.
    std::wstring_view level = L"Unknown SP Level";
    for (const auto& entry : kLevels)
        if (Contains(servicePackUpper, entry[0])) level = entry[1];
    return std::wstring(level);
}

// Windows 10.0 releases: the table of the family this product type and build belong to.
std::span<const WindowsRelease> ReleaseTableOf(const RunState& run) {
    const std::uint32_t build = run.WindowsBuild;
    // Build 0 has no table; the family limits match those of NtBaseName.
    if (build == 0) return {};
    if (run.ProductType == 1) return ReleaseTable(build <= 21999 ? ReleaseFamily::Windows10 : ReleaseFamily::Windows11);
    if (build <= 17134) return ReleaseTable(ReleaseFamily::Server2016);
    return ReleaseTable(build <= 19550 ? ReleaseFamily::Server2019 : ReleaseFamily::Server2022);
}

std::wstring ReleaseSuffix(const RunState& run) {
    for (const WindowsRelease& release : ReleaseTableOf(run))
        if (release.Build == run.WindowsBuild) return L" " + std::wstring(release.Name);
    return L" Build " + std::to_wstring(run.WindowsBuild);
}

std::wstring WindowsNameOf(const RunState& run) {
    std::wstring servicePackUpper = foundation::Upper(run.ServicePackText);
    if (run.WindowsPlatform != 2) return Windows9xName(run, servicePackUpper);
    std::wstring name = NtBaseName(run);
    if (name.empty()) return name;
    const std::uint32_t major = run.WindowsMajor, minor = run.WindowsMinor;
    if (major == 4) return name + L" " + Nt4ServicePackLevel(servicePackUpper);
    if (major >= 5 && major <= 9) {
        // Example: 6.1 with service pack 1.0 gives "Windows 7 SP1"; with none, 5.x, 6.0 and 6.1
        // add " RTM" and 6.2 or later add nothing.
        if (run.ServicePackMajor != 0) {
            name += L" SP" + std::to_wstring(run.ServicePackMajor);
            if (run.ServicePackMinor != 0) name += L"." + std::to_wstring(run.ServicePackMinor);
        } else if (major == 5 || (major == 6 && minor <= 1)) {
            name += L" RTM";
        }
        return name;
    }
    if (major == 10 && minor == 0) name += ReleaseSuffix(run);
    return name;
}

constexpr const wchar_t* kShutdownPrivilege = L"SeShutdownPrivilege";

}  // namespace

void IdentifyWindows(Setup& setup, std::wstring_view osDiag) {
    auto& run = setup.Run;
    platform::WindowsVersion v = setup.Platform.version->Query();
    // A failed query leaves what an earlier identification found.
    if (v.Answered) {
        run.WindowsPlatform = v.PlatformId;
        run.WindowsMajor = v.Major;
        run.WindowsMinor = v.Minor;
        run.WindowsBuild = v.Build;
        // Matched on the full build before the masking below, which also cuts this value.
        if (run.WindowsMajor == 4 && run.WindowsMinor == 10 && run.WindowsBuild == kPackedWindowsMe)
            run.WindowsMinor = 90;
        // Platform-1 builds of major 4 above 5000 keep only their low 16 bits.
        if (run.WindowsPlatform == 1 && run.WindowsMajor == 4 && run.WindowsBuild > 5000) run.WindowsBuild &= 0xFFFF;
        // Without a NUL the whole text is kept.
        run.ServicePackText = v.ServicePackText.substr(0, v.ServicePackText.find(L'\0'));
        // Taken only above major 4 with an extended answer; otherwise earlier values stay.
        if (run.WindowsMajor > 4 && v.ExtendedAnswered) {
            run.ServicePackMajor = v.ServicePackMajor;
            run.ServicePackMinor = v.ServicePackMinor;
            run.ProductType = v.ProductType;
        }
    }
    run.Is64BitWindows = setup.Platform.version->Is64BitWindows();
    // Runs after the system values and bitness so OSDIAG replaces both, and before the name is
    // built.
    ApplyDiagnosisOverride(run, osDiag);
    run.NewestWindowsMajor = kNewestWindowsMajor;
    run.NewestWindowsMinor = kNewestWindowsMinor;
    run.WindowsName = WindowsNameOf(run);
}

void RestartWindows(Setup& setup) {
    // Only platform 2 enables the shutdown privilege, giving up silently if that fails.
    platform::Shutdown& shutdown = *setup.Platform.shutdown;
    // The Windows 95 family has no privileges to enable.
    if (setup.Run.WindowsPlatform == 2 && shutdown.EnablePrivilege(kShutdownPrivilege) != platform::kOk) return;
    (void)shutdown.RequestRestart();
}

}  // namespace startup
