/*
 * Tests EvaluateWindowsCondition, which decides whether a comma-separated list of Windows names
 * matches the running system described by a RunState. Windows() fills only the fields the
 * condition reads: the version numbers, the product type (1 for a workstation, 3 otherwise), the
 * service pack and the 64-bit flag. Ten and Server are shortcuts for version 10.0 at a given
 * build. ExpectAll checks each case and, on a failure, prints the condition with the version, type
 * and service pack it was run against.
 */
#include <gtest/gtest.h>

#include <string>

#include "definition/definition_container.h"
#include "run/run_state.h"

using definition::EvaluateWindowsCondition;
using run::RunState;

namespace {

// These names make each Windows(...) call say which product type it builds.
constexpr bool kWorkstation = true, kServer = false;

// By default this builds a 32-bit workstation with no service pack, so most cases only give a
// version and build.
RunState Windows(std::uint32_t major, std::uint32_t minor, std::uint32_t build, bool workstation = kWorkstation,
                 std::uint32_t servicePack = 0, bool sixtyFour = false) {
    RunState run;
    run.WindowsPlatform = 2;
    run.WindowsMajor = major;
    run.WindowsMinor = minor;
    run.WindowsBuild = build;
    run.ProductType = workstation ? 1 : 3;
    run.ServicePackMajor = servicePack;
    run.Is64BitWindows = sixtyFour;
    return run;
}

RunState Ten(std::uint32_t build) { return Windows(10, 0, build); }
// Server builds on 10.0 decide between 2016, 2019 and 2022, just as builds from 22000 up turn 10
// into 11 for workstations.
RunState Server(std::uint32_t build) { return Windows(10, 0, build, kServer); }

struct Case {
    const wchar_t* Condition;
    RunState Running;
    bool Expected;
};

// The condition text is printed as a wide string so that blanks and empty entries show in the
// failure message.
void ExpectAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(EvaluateWindowsCondition(c.Running, c.Condition), c.Expected)
            << "condition " << testing::PrintToString(std::wstring(c.Condition)) << " on " << c.Running.WindowsMajor
            << "." << c.Running.WindowsMinor << "." << c.Running.WindowsBuild << " type " << c.Running.ProductType
            << " SP" << c.Running.ServicePackMajor;
}

}  // namespace

// Names match exactly, so "2008" does not match 6.1 and "8" does not match 6.3. Workstation names
// need a workstation, and server names need a server, except 2003, which matches either on 5.2. On
// 10.0 workstations, builds up to 21999 are 10 and builds from 22000 are 11. On 10.0 servers,
// builds up to 17134 are 2016, 17135 to 19550 are 2019 and 19551 up are 2022. Version 6.4 counts
// as 10 or as 2016, depending on the product type.
TEST(WindowsCondition, BaseNamesMatchTheirVersionAndProductType) {
    ExpectAll({
        {L"2000", Windows(5, 0, 2195), true},
        {L"2000", Windows(5, 1, 2600), false},
        {L"XP", Windows(5, 1, 2600, kWorkstation, 3), true},
        {L"2003", Windows(5, 2, 3790, kServer), true},
        {L"2003", Windows(5, 2, 3790, kWorkstation), true},  // XP x64 is 5.2 as well
        {L"VISTA", Windows(6, 0, 6002), true},
        {L"VISTA", Windows(6, 0, 6002, kServer), false},
        {L"2008", Windows(6, 0, 6002, kServer), true},
        {L"2008", Windows(6, 0, 6002), false},
        {L"2008", Windows(6, 1, 7601, kServer), false},  // "2008" is not "2008R2"
        {L"2008R2", Windows(6, 1, 7601, kServer), true},
        {L"2008R2", Windows(6, 0, 6002, kServer), false},
        {L"7", Windows(6, 1, 7601), true},
        {L"7", Windows(6, 1, 7601, kServer), false},
        {L"8", Windows(6, 2, 9200), true},
        {L"8", Windows(6, 3, 9600), false},  // "8" is not "81"
        {L"81", Windows(6, 3, 9600), true},
        {L"81", Windows(6, 2, 9200), false},
        {L"2012", Windows(6, 2, 9200, kServer), true},
        {L"2012", Windows(6, 3, 9600, kServer), false},
        {L"2012R2", Windows(6, 3, 9600, kServer), true},
        {L"10", Ten(21999), true},
        {L"10", Ten(22000), false},
        {L"10", Windows(6, 4, 9841), true},
        {L"10", Server(14393), false},
        {L"11", Ten(22000), true},
        {L"11", Ten(21999), false},
        {L"2016", Server(17134), true},
        {L"2016", Server(17135), false},
        {L"2016", Windows(6, 4, 9841, kServer), true},
        {L"2019", Server(17135), true},
        {L"2019", Server(19550), true},
        {L"2019", Server(19551), false},
        {L"2022", Server(19551), true},
        {L"2022", Ten(22621), false},
    });
}

// Entries are trimmed and compared without regard to case, and empty entries match nothing. An
// empty or blank condition is false. A version of 0.0.0 matches nothing, not even ALL32BIT.
// ALL64BIT and ALL32BIT follow only the 64-bit flag.
TEST(WindowsCondition, ListsCaseBlanksAndSpecialTokens) {
    ExpectAll({
        {L" 7 , 81 ", Windows(6, 3, 9600), true},
        {L"xp,vista", Windows(6, 0, 6002), true},
        {L"7,8", Windows(6, 3, 9600), false},
        {L"FOO,,", Windows(6, 1, 7601), false},
        {L"", Windows(6, 1, 7601), false},
        {L"   ", Windows(6, 1, 7601), false},
        {L"7", Windows(0, 0, 0), false},
        {L"ALL32BIT", Windows(0, 0, 0), false},  // not identified: nothing matches
        {L"XP,ALL64BIT", Windows(10, 0, 19045, kWorkstation, 0, true), true},
        {L"ALL64BIT", Windows(10, 0, 19045, kWorkstation, 0, false), false},
        {L"ALL32BIT", Windows(10, 0, 19045, kWorkstation, 0, false), true},
        {L"all32bit", Windows(10, 0, 19045, kWorkstation, 0, true), false},
    });
}

// An SPn suffix needs the base name and exactly service pack n, and ORIG stands for service pack
// 0. The number is compared as text, so "2000SP04" does not match service pack 4.
TEST(WindowsCondition, ServicePackSuffixesCompareTheServicePackNumber) {
    ExpectAll({
        {L"XPSP3", Windows(5, 1, 2600, kWorkstation, 3), true},
        {L"XPSP3", Windows(5, 1, 2600, kWorkstation, 2), false},
        {L"XPSP2,XPSP3", Windows(5, 1, 2600, kWorkstation, 3), true},
        {L"XPORIG", Windows(5, 1, 2600, kWorkstation, 0), true},
        {L"XPORIG", Windows(5, 1, 2600, kWorkstation, 3), false},
        {L"7SP0", Windows(6, 1, 7600), true},
        {L"7SP0", Windows(6, 1, 7601, kWorkstation, 1), false},
        {L"7SP1", Windows(6, 1, 7601, kWorkstation, 1), true},
        {L"7SP1", Windows(6, 1, 7601, kServer, 1), false},
        {L"2008R2SP1", Windows(6, 1, 7601, kServer, 1), true},
        {L"2008SP2", Windows(6, 1, 7601, kServer, 2), false},
        {L"81SP0", Windows(6, 3, 9600), true},
        {L"2000SP4", Windows(5, 0, 2195, kWorkstation, 4), true},
        {L"2000SP04", Windows(5, 0, 2195, kWorkstation, 4), false},  // compared as text
    });
}

// Build suffixes on 10, 11, 2016, 2019 and 2022 read against the release tables.
TEST(WindowsCondition, BuildSuffixesCoverTheBuildsUpToTheirNumber) {
    // The cases trace how a build suffix sets a range. For 10SP19041, builds 18364 to 19041 match,
    // so a suffix below the last known release starts just past the known release below it.
    // 10SP19045 reaches to 21999, the last Windows 10 build. With 10SP18363 and 10SP19045
    // together, the gap from 18364 to 19044 is left out. A huge number is treated as past every
    // release, so only builds from 19046 match it.
    ExpectAll({
        // Below the nearest known release: from the release after it up to the number, nothing later.
        {L"10SP19041", Ten(18363), false},
        {L"10SP19041", Ten(18364), true},
        {L"10SP19041", Ten(19041), true},
        {L"10SP19041", Ten(19042), false},
        {L"10SP19041", Ten(21000), false},
        // At or beyond the last known release: open upward to the end of Windows 10.
        {L"10SP19045", Ten(19044), false},
        {L"10SP19045", Ten(19045), true},
        {L"10SP19045", Ten(21999), true},
        {L"10SP19045", Ten(22000), false},
        {L"10SP19045", Server(19045), false},
        // Other suffixes of the same base bound each other; only the largest stays open.
        {L"10SP18363,10SP19045", Ten(18362), false},
        {L"10SP18363,10SP19045", Ten(18363), true},
        {L"10SP18363,10SP19045", Ten(18364), false},
        {L"10SP18363,10SP19045", Ten(19044), false},
        {L"10SP19045,10SP18363", Ten(19045), true},
        {L"10SP18363,10SP19045", Ten(21999), true},
        {L"10SP19045,10SP20000", Ten(19045), true},
        {L"10SP19045,10SP20000", Ten(19046), true},
        {L"10SP19045,10SP20000", Ten(20000), true},
        {L"10SP19045,10SP20000", Ten(20001), true},
        {L"10SP20000,11SP19500", Ten(19046), true},  // another base's suffix is no bound
        // Zero or the family's first build: the first release only.
        {L"10SP0", Ten(10240), true},
        {L"10SP0", Ten(10241), false},
        {L"10SP", Windows(6, 4, 9841), true},
        {L"10SP10240", Ten(10586), false},
        {L"11SP0", Ten(22000), true},
        {L"11SP0", Ten(22621), false},
        {L"2016SP0", Server(14393), true},
        {L"2016SP0", Server(14394), false},
        {L"2016SP0", Windows(6, 4, 9841, kServer), true},
        {L"2019SP17763", Server(17135), true},
        {L"2019SP17763", Server(17763), true},
        {L"2019SP17763", Server(17764), false},
        {L"2022SP0", Server(19551), true},
        {L"2022SP0", Server(20348), true},
        {L"2022SP0", Server(20349), false},
        // Windows 11 and Server 2022 stay open without end; the other servers end with their family.
        {L"11SP22500", Ten(22000), false},
        {L"11SP22500", Ten(22001), true},
        {L"11SP22500", Ten(22501), false},
        {L"11SP22621", Ten(22621), true},
        {L"11SP22621", Ten(26100), true},
        {L"2016SP17134", Server(16299), false},
        {L"2016SP17134", Server(16300), true},
        {L"2016SP17134", Server(17134), true},
        {L"2016SP17134", Server(17135), false},
        {L"2019SP18000", Server(17763), false},
        {L"2019SP18000", Server(17764), true},
        {L"2019SP18000", Server(19550), true},
        {L"2019SP18000", Server(19551), false},
        {L"2019SP18000", Ten(18000), false},
        {L"2022SP25000", Server(20348), false},
        {L"2022SP25000", Server(20349), true},
        {L"2022SP25000", Server(30000), true},
        {L"10SP99999999999999999999", Ten(19045), false},  // an absurd number is still a bound, not a crash
        {L"10SP99999999999999999999", Ten(19046), true},
    });
}
