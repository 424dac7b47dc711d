/*
 * Tests how IdentifyWindows turns a version answer from platform::Version into the version fields
 * and display name in setup.Run. It also tests how RestartWindows asks for the shutdown privilege
 * before a restart. FakeVersion and FakeShutdown are swapped into setup.Platform for the fixture's
 * life. Nt and Win9x build answers shaped like the NT and Windows 95 families, and NameOf runs
 * identification on one answer and returns the name. Identification can be repeated on the same
 * setup, and a failed or partial answer leaves earlier fields in place.
 */
#include "startup/windows_identification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

using platform::WindowsVersion;
using testing_support::ScriptedUi;

namespace {

// Returns the scripted answer unchanged; whether Windows is 64-bit is scripted apart from it.
class FakeVersion : public platform::Version {
public:
    WindowsVersion Answer;
    bool SixtyFour = false;
    WindowsVersion Query() override { return Answer; }
    bool Is64BitWindows() override { return SixtyFour; }
};

// Records every privilege name asked for and returns the scripted status for each. It also counts
// restart requests, which always succeed.
class FakeShutdown : public platform::Shutdown {
public:
    platform::Status PrivilegeResult = platform::kOk;
    std::vector<std::wstring> PrivilegesAsked;
    int Restarts = 0;
    platform::Status EnablePrivilege(const std::wstring& name) override {
        PrivilegesAsked.push_back(name);
        return PrivilegeResult;
    }
    platform::Status RequestRestart() override {
        ++Restarts;
        return platform::kOk;
    }
};

// The naming cases treat both kDomainController and kServer as servers.
constexpr std::uint32_t kWorkstation = 1, kDomainController = 2, kServer = 3;

// Builds an NT-family answer with platform id 2 and both the basic and the extended part answered;
// the extended part carries the product type and service pack numbers.
WindowsVersion Nt(std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                  std::uint32_t productType = kWorkstation, std::uint32_t spMajor = 0, std::uint32_t spMinor = 0,
                  std::wstring spText = L"") {
    WindowsVersion v;
    v.Answered = v.ExtendedAnswered = true;
    v.PlatformId = 2;
    v.Major = major;
    v.Minor = minor;
    v.Build = build;
    v.ProductType = productType;
    v.ServicePackMajor = spMajor;
    v.ServicePackMinor = spMinor;
    v.ServicePackText = std::move(spText);
    return v;
}

// Builds a Windows 95 family answer with platform id 1 and major 4. Only the basic part is
// answered, so product type and service pack numbers stay at their defaults.
WindowsVersion Win9x(std::uint32_t minor, std::uint32_t build, std::wstring spText) {
    WindowsVersion v;
    v.Answered = true;
    v.PlatformId = 1;
    v.Major = 4;
    v.Minor = minor;
    v.Build = build;
    v.ServicePackText = std::move(spText);
    return v;
}

struct IdentifyFixture : ::testing::Test {
    ScriptedUi ui;
    FakeVersion version;
    FakeShutdown shutdown;
    run::Setup setup{ui};
    platform::PlatformSwap<platform::Version> versionSwap{setup.Platform.version, version};
    platform::PlatformSwap<platform::Shutdown> shutdownSwap{setup.Platform.shutdown, shutdown};

    std::wstring NameOf(const WindowsVersion& v) {
        version.Answer = v;
        startup::IdentifyWindows(setup);
        return setup.Run.WindowsName;
    }
};

}  // namespace

TEST_F(IdentifyFixture, NamesEveryVersionWithItsServicePackOrRelease) {
    // The server rows pin the build edges: 17134 is still Server 2016 and 17135 is Server 2019,
    // 19550 is Server 2019 and 19551 is Server 2022. On clients, 21999 is Windows 10 and 22000 is
    // Windows 11. Builds missing from the tables are named by number, and Windows 8, 8.1 and the
    // 6.4 builds carry no suffix.
    struct Case {
        WindowsVersion Reported;
        std::wstring Name;
    } cases[] = {
        // Windows 10 and 11 by release table; unknown builds by number.
        {Nt(10, 0, 19045), L"Windows 10 Version 22H2"},
        {Nt(10, 0, 19046), L"Windows 10 Build 19046"},
        {Nt(10, 0, 10240), L"Windows 10 RTM"},
        {Nt(10, 0, 18363), L"Windows 10 Version 1909"},
        {Nt(10, 0, 21999), L"Windows 10 Build 21999"},
        {Nt(10, 0, 22000), L"Windows 11 RTM"},
        {Nt(10, 0, 22621), L"Windows 11 22H2"},
        {Nt(10, 0, 22631), L"Windows 11 Build 22631"},
        // Servers: the build decides the family; any product type other than workstation is a server.
        {Nt(10, 0, 17763, kServer), L"Windows Server 2019 RTM"},
        {Nt(10, 0, 16299, kServer), L"Windows Server 2016 Version 1709"},
        {Nt(10, 0, 14393, kDomainController), L"Windows Server 2016 RTM"},
        {Nt(10, 0, 17134, kServer), L"Windows Server 2016 Version 1803"},
        {Nt(10, 0, 17135, kServer), L"Windows Server 2019 Build 17135"},
        {Nt(10, 0, 19550, kServer), L"Windows Server 2019 Build 19550"},
        {Nt(10, 0, 19551, kServer), L"Windows Server 2022 Build 19551"},
        {Nt(10, 0, 20348, kServer), L"Windows Server 2022 RTM"},
        {Nt(10, 0, 19045, kServer), L"Windows Server 2019 Build 19045"},  // 19045 is a client release only
        // Service packs: " SP" major, "." minor when not zero; RTM only up to 6.1.
        {Nt(5, 1, 2600, kWorkstation, 3, 0, L"Service Pack 3"), L"Windows XP SP3"},
        {Nt(6, 1, 7600), L"Windows 7 RTM"},
        {Nt(6, 1, 7601, kServer, 1), L"Windows Server 2008 R2 SP1"},
        {Nt(6, 0, 6002, kWorkstation, 2), L"Windows Vista SP2"},
        {Nt(6, 0, 6001, kServer), L"Windows Server 2008 RTM"},
        {Nt(5, 0, 2195, kWorkstation, 4, 1), L"Windows 2000 SP4.1"},
        {Nt(5, 2, 3790, kServer), L"Windows Server 2003 RTM"},
        {Nt(6, 3, 9600), L"Windows 8.1"},
        {Nt(6, 2, 9200), L"Windows 8"},
        {Nt(6, 3, 9600, kServer), L"Windows Server 2012 R2"},
        {Nt(6, 2, 9200, kServer, 1), L"Windows Server 2012 SP1"},
        {Nt(6, 4, 9841), L"Windows 10"},
        {Nt(6, 4, 9841, kServer), L"Windows Server 2016"},
        // NT 4.0 reads its level from the service-pack text; 3.51 gets no suffix.
        {Nt(4, 0, 1381, kWorkstation, 0, 0, L"Service Pack 6"), L"Windows NT 4.0 SP6"},
        {Nt(4, 0, 1381, kWorkstation, 0, 0, L"Service Pack 6a"), L"Windows NT 4.0 SP6a"},
        {Nt(4, 0, 1381, kWorkstation, 0, 0, L"Service Pack 7"), L"Windows NT 4.0 Unknown SP Level"},
        {Nt(4, 0, 1381), L"Windows NT 4.0 RTM"},
        {Nt(3, 51, 1057), L"Windows NT 3.51"},
        // Versions without a name.
        {Nt(10, 1, 30000), L""},
        {Nt(6, 5, 9999), L""},
        {Nt(5, 3, 1), L""},
        // The Windows 95 family, by the letters in its service-pack text.
        {Win9x(0, 950, L""), L"Windows 95 A"},
        {Win9x(0, 1111, L" B"), L"Windows 95 B"},
        {Win9x(0, 1212, L" C"), L"Windows 95 C"},
        {Win9x(0, 1212, L" B C"), L""},
        {Win9x(10, 1998, L""), L"Windows 98"},
        {Win9x(10, 2222, L" a "), L"Windows 98 SE"},
        {Win9x(90, 3000, L""), L"Windows ME"},
        {Win9x(10, 0x045A0BB8, L""), L"Windows ME"},
    };
    // In the Windows 95 family, B or C alone names that release, both together give no name, and a
    // lowercase a marks 98 SE. The last row is ME because its packed build carries minor 90.
    for (const Case& c : cases)
        EXPECT_EQ(NameOf(c.Reported), c.Name) << c.Reported.Major << "." << c.Reported.Minor << "." << c.Reported.Build
                                              << " type " << c.Reported.ProductType;
}

TEST_F(IdentifyFixture, FillsTheVersionFieldsAndUnpacksWindows95FamilyBuilds) {
    version.SixtyFour = true;
    // The service-pack text is 19 characters long with an embedded NUL; only the part before the
    // NUL is kept.
    version.Answer = Nt(6, 1, 7601, kServer, 1, 2, std::wstring(L"Service Pack 1\0junk", 19));
    startup::IdentifyWindows(setup);
    const auto& run = setup.Run;
    EXPECT_EQ(run.WindowsPlatform, 2u);
    EXPECT_EQ(run.WindowsBuild, 7601u);
    EXPECT_EQ(run.ServicePackMajor, 1u);
    EXPECT_EQ(run.ServicePackMinor, 2u);
    EXPECT_EQ(run.ProductType, kServer);
    EXPECT_EQ(run.ServicePackText, L"Service Pack 1");
    EXPECT_TRUE(run.Is64BitWindows);
    EXPECT_EQ(run.NewestWindowsMajor, 11);
    EXPECT_EQ(run.NewestWindowsMinor, 9);

    version.SixtyFour = false;
    // For the Windows 95 family the build packs the version: 0x045A0BB8 gives minor 0x5A = 90 and
    // build 0x0BB8 = 3000, so the minor of 10 in the answer is replaced.
    version.Answer = Win9x(10, 0x045A0BB8, L"");
    startup::IdentifyWindows(setup);
    EXPECT_EQ(run.WindowsMinor, 90u);
    EXPECT_EQ(run.WindowsBuild, 3000u);
    EXPECT_FALSE(run.Is64BitWindows);

    // The low 16 bits, 0x03B6, are 950.
    version.Answer = Win9x(0, 0x040003B6, L"");  // 4.0 build 950, packed
    startup::IdentifyWindows(setup);
    EXPECT_EQ(run.WindowsBuild, 950u);
}

TEST_F(IdentifyFixture, ExtendedDataCountsOnlyAboveMajorFourAndFailedQueriesKeepEarlierValues) {
    // Major 4 ignores the extended data: the service pack major stays 0 and the product type is
    // workstation though the answer says server. The name comes from the service-pack text.
    version.Answer = Nt(4, 0, 1381, kServer, 6, 1, L"Service Pack 6");
    startup::IdentifyWindows(setup);
    EXPECT_EQ(setup.Run.ServicePackMajor, 0u);
    EXPECT_EQ(setup.Run.ProductType, kWorkstation);
    EXPECT_EQ(setup.Run.WindowsName, L"Windows NT 4.0 SP6");

    version.Answer = Nt(6, 1, 7601, kWorkstation, 1);
    startup::IdentifyWindows(setup);
    // An answer with nothing answered changes no field, so the Windows 7 values and name remain.
    version.Answer = WindowsVersion{};  // the query fails
    startup::IdentifyWindows(setup);
    EXPECT_EQ(setup.Run.WindowsMajor, 6u);
    EXPECT_EQ(setup.Run.WindowsBuild, 7601u);
    EXPECT_EQ(setup.Run.WindowsName, L"Windows 7 SP1");

    // With only the basic part answered, the extended fields keep the values from the Windows 7
    // answer.
    WindowsVersion basicOnly = Nt(5, 0, 2195, kServer, 4);
    basicOnly.ExtendedAnswered = false;
    version.Answer = basicOnly;
    startup::IdentifyWindows(setup);
    EXPECT_EQ(setup.Run.ServicePackMajor, 1u);  // still from the Windows 7 answer
}

// The override is major.minor.build.spMajor.productType.64bit. A leading space is tolerated, while
// fewer or more parts, no dots or an empty string leave the real answer in force. An override
// empties the service-pack text, and in the sixth part 1 gives 64-bit while 0 and 2 do not.
TEST_F(IdentifyFixture, DiagnosisOverrideNeedsExactlySixParts) {
    struct Case {
        std::wstring OsDiag;
        std::uint32_t Major, Minor, Build, SpMajor, ProductType;
        bool SixtyFour;
        std::wstring Name;
    } cases[] = {
        {L"6.1.7601.1.1.1", 6, 1, 7601, 1, kWorkstation, true, L"Windows 7 SP1"},
        {L"6.1.7601.1.3.0", 6, 1, 7601, 1, kServer, false, L"Windows Server 2008 R2 SP1"},
        {L" 10.0.22621.0.1.2", 10, 0, 22621, 0, kWorkstation, false, L"Windows 11 22H2"},
        {L"6.1.7601", 10, 0, 19045, 0, kWorkstation, false, L"Windows 10 Version 22H2"},
        {L"6.1.7601.1.1.1.1", 10, 0, 19045, 0, kWorkstation, false, L"Windows 10 Version 22H2"},
        {L"617601111", 10, 0, 19045, 0, kWorkstation, false, L"Windows 10 Version 22H2"},
        {L"", 10, 0, 19045, 0, kWorkstation, false, L"Windows 10 Version 22H2"},
    };
    for (const Case& c : cases) {
        // The answer is reset each round with the text real, which survives only when the override
        // is not taken.
        version.Answer = Nt(10, 0, 19045, kWorkstation, 0, 0, L"real");
        startup::IdentifyWindows(setup, c.OsDiag);
        const auto& run = setup.Run;
        SCOPED_TRACE(c.OsDiag);
        EXPECT_EQ(run.WindowsMajor, c.Major);
        EXPECT_EQ(run.WindowsMinor, c.Minor);
        EXPECT_EQ(run.WindowsBuild, c.Build);
        EXPECT_EQ(run.ServicePackMajor, c.SpMajor);
        EXPECT_EQ(run.ProductType, c.ProductType);
        EXPECT_EQ(run.Is64BitWindows, c.SixtyFour);
        EXPECT_EQ(run.WindowsName, c.Name);
        EXPECT_EQ(run.ServicePackText, c.Name == L"Windows 10 Version 22H2" ? L"real" : L"");
    }
}

// On platform 2, SeShutdownPrivilege is enabled first and a restart is asked only when that
// returns kOk, so NotAllAssigned stops it just as AccessDenied does. On platform 1 no privilege is
// asked and the restart goes ahead.
TEST_F(IdentifyFixture, RestartNeedsTheShutdownPrivilegeOnNtOnly) {
    struct Case {
        std::uint32_t Platform;
        platform::Status Privilege;
        bool PrivilegeAsked;
        int Restarts;
    } cases[] = {
        {2, platform::kOk, true, 1},
        {2, platform::error::NotAllAssigned, true, 0},
        {2, platform::error::AccessDenied, true, 0},
        {1, platform::error::AccessDenied, false, 1},
    };
    for (const Case& c : cases) {
        // A fresh fake per row starts its counts at zero, and the swap restores the fixture's fake
        // at the end of each iteration.
        FakeShutdown fresh;
        fresh.PrivilegeResult = c.Privilege;
        platform::PlatformSwap<platform::Shutdown> swap(setup.Platform.shutdown, fresh);
        setup.Run.WindowsPlatform = c.Platform;
        startup::RestartWindows(setup);
        SCOPED_TRACE(testing::Message() << "platform " << c.Platform << " privilege " << c.Privilege);
        EXPECT_EQ(fresh.Restarts, c.Restarts);
        ASSERT_EQ(fresh.PrivilegesAsked.size(), c.PrivilegeAsked ? 1u : 0u);
        if (c.PrivilegeAsked) {
            EXPECT_EQ(fresh.PrivilegesAsked[0], L"SeShutdownPrivilege");
        }
    }
}
