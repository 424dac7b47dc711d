// The account facts of the load-time interpretation, for every account situation the fake can play.
#include "startup/account_facts.h"

#include <gtest/gtest.h>

#include <string>

#include "privilege_fakes.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using platform::TokenGroup;
using testing_support::FakeEnvironment;
using testing_support::FakeSecurity;
using testing_support::TestSetup;

constexpr std::uint32_t kEnabled = platform::group_attr::Enabled;
constexpr std::uint32_t kDenyOnly = platform::group_attr::UseForDenyOnly;
const std::wstring kAdmins = platform::sid::Administrators;
const std::wstring kUsers = L"S-1-5-32-545";

// The fake security and the fake environment are installed in the setup's security and processes
// slots. In the running-account test, the environment's Values supply USERDOMAIN and USERNAME.
struct Accounts : ::testing::Test {
    FakeSecurity security;
    FakeEnvironment environment;
    TestSetup t;
    platform::PlatformSwap<platform::Security> securitySwap{t.Setup.Platform.security, security};
    platform::PlatformSwap<platform::Processes> environmentSwap{t.Setup.Platform.processes, environment};
    run::RunState& run = t.Setup.Run;
};

// A non-zero status makes reading the token's groups fail.
struct GroupCase {
    const char* situation;
    std::vector<TokenGroup> groups;
    platform::Status status;
    bool admin;
};

// The Administrators SID counts whether it is enabled or only for deny checks. The match is on the
// exact SID, so an extra trailing digit does not count. When the groups cannot be read the account
// is not an administrator, even if the groups hold the Administrators SID.
TEST_F(Accounts, AdministratorsMembershipInAnyFormClassifiesTheAccount) {
    const GroupCase cases[] = {
        {"administrator, elevated", {{kUsers, kEnabled}, {kAdmins, kEnabled}}, 0, true},
        {"administrator, filtered token (group for deny checks only)", {{kAdmins, kDenyOnly}}, 0, true},
        {"standard user", {{L"S-1-1-0", kEnabled}, {kUsers, kEnabled}}, 0, false},
        {"a SID that only begins like the Administrators SID", {{kAdmins + L"0", kEnabled}}, 0, false},
        {"token unreadable", {{kAdmins, kEnabled}}, 5, false},
    };
    for (const auto& c : cases) {
        security.Groups = c.groups;
        security.GroupsStatus = c.status;
        EXPECT_EQ(startup::IsAdminAccount(t.Setup), c.admin) << c.situation;
    }
}

// The system's name is used up to its first NUL. When the lookup fails with 1332, the name is
// USERDOMAIN\USERNAME, which is "\\" when both are empty. When the lookup throws, both variables
// must be set, or the name is empty. The "stale" value shows that every case overwrites
// RunningAccount.
TEST_F(Accounts, RunningAccountFromTheSystemElseFromTheEnvironment) {
    struct Case {
        const char* situation;
        std::wstring systemName;
        platform::Status status;
        bool throws;
        std::wstring domain, user;
        std::wstring expected;
    } cases[] = {
        {"the system names it", L"PC\\admin", 0, false, L"DOM", L"alice", L"PC\\admin"},
        {"cut at the first NUL", L"PC\\admin\0junk"s, 0, false, L"", L"", L"PC\\admin"},
        {"the system cannot name it", L"PC\\admin", 1332, false, L"DOM", L"alice", L"DOM\\alice"},
        {"neither can the environment", L"PC\\admin", 1332, false, L"", L"", L"\\"},
        {"unexpected error, both variables set", L"PC\\admin", 0, true, L"DOM", L"alice", L"DOM\\alice"},
        {"unexpected error, one variable missing", L"PC\\admin", 0, true, L"DOM", L"", L""},
    };
    for (const auto& c : cases) {
        security.Own.Name = c.systemName;
        security.NameStatus = c.status;
        security.NameThrows = c.throws;
        environment.Values = {{L"USERDOMAIN", c.domain}, {L"USERNAME", c.user}};
        run.RunningAccount = L"stale";
        (void)startup::IsAdminAccount(t.Setup);
        EXPECT_EQ(run.RunningAccount, c.expected) << c.situation;
    }
}

// The answer is the last name before the first null item. A three-part name whose first two parts
// match in any letter case is reduced to "PC\\bob"; other shapes are kept. A failed query gives
// false and an empty name.
TEST_F(Accounts, LoggedOnUserFromTheManagementQuery) {
    using Names = std::vector<std::optional<std::wstring>>;
    struct Case {
        const char* situation;
        Names names;
        platform::Status status;
        bool ok;
        std::wstring expected;
    } cases[] = {
        {"one console user", {L"PC\\bob"}, 0, true, L"PC\\bob"},
        {"nobody logged on", {std::nullopt}, 0, true, L""},
        {"no items", {}, 0, true, L""},
        {"the last item before a null one counts",
         {L"PC\\bob", L"PC\\carol", std::nullopt, L"PC\\dave"},
         0,
         true,
         L"PC\\carol"},
        {"repeated domain", {L"PC\\PC\\bob"}, 0, true, L"PC\\bob"},
        {"repeated domain in another case", {L"pc\\PC\\bob"}, 0, true, L"PC\\bob"},
        {"three different parts stay", {L"A\\B\\bob"}, 0, true, L"A\\B\\bob"},
        {"four parts stay", {L"PC\\PC\\bob\\x"}, 0, true, L"PC\\PC\\bob\\x"},
        {"cut at the first NUL", {L"PC\\bob\0PC\\x"s}, 0, true, L"PC\\bob"},
        {"query fails", {L"PC\\bob"}, 0x80041003, false, L""},
    };
    // Asked when the run comes to it, or started ahead on a thread of its own: the same answer.
    for (const bool ahead : {false, true}) {
        for (const auto& c : cases) {
            security.ConsoleNames = c.names;
            security.QueryStatus = c.status;
            // Ahead, the lookup runs on its own thread and is stored in ConsoleUsersAhead.
            // ReadLoggedOnUser takes that answer, leaving the future invalid, as the check below
            // requires.
            if (ahead) startup::StartLoggedOnUserLookup(t.Setup);
            run.LoggedOnUser = L"stale";
            EXPECT_EQ(startup::ReadLoggedOnUser(t.Setup), c.ok) << c.situation << " ahead " << ahead;
            EXPECT_EQ(run.LoggedOnUser, c.expected) << c.situation << " ahead " << ahead;
            EXPECT_FALSE(t.Setup.ConsoleUsersAhead.valid()) << "the answer is taken once";
        }
    }
}

// Privilege level 2 means administrator, while 0 and 1 mean standard. A refused query, a missing
// user, a name without a domain and a missing network interface all give Undetermined. The status
// is preset to 12345 so that each case is seen to overwrite it.
TEST_F(Accounts, LoggedOnUserClassifiedByItsPrivilegeLevel) {
    struct Case {
        const char* situation;
        std::wstring user;
        bool netInterface;
        platform::Status netStatus;
        std::uint32_t privilege;
        run::UserKind kind;
        std::int32_t queryStatus;
    } cases[] = {
        {"standard user", L"PC\\bob", true, 0, 1, run::UserKind::Standard, 0},
        {"guest", L"PC\\bob", true, 0, 0, run::UserKind::Standard, 0},
        {"administrator", L"PC\\bob", true, 0, 2, run::UserKind::Administrator, 0},
        {"query refused", L"PC\\bob", true, 2140, 2, run::UserKind::Undetermined, 2140},
        {"nobody logged on", L"", true, 0, 2, run::UserKind::Undetermined, run::kNoAccountQuery},
        {"name without a domain", L"bob", true, 0, 2, run::UserKind::Undetermined, run::kNoAccountQuery},
        {"no network account interface", L"PC\\bob", false, 0, 2, run::UserKind::Undetermined, run::kNoAccountQuery},
    };
    for (const auto& c : cases) {
        run.LoggedOnUser = c.user;
        security.NetInterface = c.netInterface;
        security.NetStatus = c.netStatus;
        security.Privileges = {{L"BOB", c.privilege}};
        run.AccountQueryStatus = 12345;
        EXPECT_EQ(startup::ClassifyLoggedOnUser(t.Setup), c.kind) << c.situation;
        EXPECT_EQ(run.AccountQueryStatus, c.queryStatus) << c.situation;
    }
}

// The name is split at the first backslash only: the server is "CORP" and the account name is
// "bob\\x".
TEST_F(Accounts, ClassificationAsksTheDomainServerForTheNameAfterTheFirstBackslash) {
    run.LoggedOnUser = L"CORP\\bob\\x";
    security.Privileges = {{L"BOB\\X", 2}};
    EXPECT_EQ(startup::ClassifyLoggedOnUser(t.Setup), run::UserKind::Administrator);
    ASSERT_EQ(security.NetQueries.size(), 1u);
    EXPECT_EQ(security.NetQueries[0], std::make_pair(std::wstring(L"CORP"), std::wstring(L"bob\\x")));
}

// rights: 1 means the process has administrator rights, 0 means it has none and 2 means this
// cannot be told.
struct RightsCase {
    const char* situation;
    platform::Status elevationStatus;  // non-zero: the system has no elevation to report
    bool elevated;
    std::optional<bool> shellSays;
    int rights;
};

// When the elevation can be read (status 0), it alone decides and the shell's answer is ignored.
// Otherwise the shell's answer decides, and with no answer from either the result is 2.
TEST_F(Accounts, RightsInEffectFollowTheTokensElevationBeforeTheShellsTest) {
    const RightsCase cases[] = {
        {"elevated token", 0, true, false, 1},
        {"filtered token the shell still calls administrator", 0, false, true, 0},
        {"no elevation on this Windows, shell says yes", 87, false, true, 1},
        {"no elevation on this Windows, shell says no", 87, true, false, 0},
        {"neither can tell", 87, true, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        security.ElevationStatus = c.elevationStatus;
        security.Elevated = c.elevated;
        security.ShellSays = c.shellSays;
        EXPECT_EQ(privilege::ProcessHasAdminRights(t.Setup), c.rights) << c.situation;
    }
}

// An administrator account is needed, and its rights must not be 0. Rights that cannot be told (2)
// count as in effect. An elevated standard account does not count.
TEST_F(Accounts, AdminRightsInEffectNeedAnAdministratorAccountWhoseTokenIsNotFiltered) {
    struct Case {
        const char* situation;
        std::vector<TokenGroup> groups;
        platform::Status elevationStatus;
        bool elevated;
        std::optional<bool> shellSays;
        bool inEffect;
    } cases[] = {
        {"elevated administrator", {{kAdmins, kEnabled}}, 0, true, true, true},
        {"administrator started past the manifest (filtered)", {{kAdmins, kDenyOnly}}, 0, false, true, false},
        {"administrator on Windows without elevation", {{kAdmins, kEnabled}}, 87, false, true, true},
        {"administrator whose rights nobody can tell", {{kAdmins, kEnabled}}, 87, false, std::nullopt, true},
        {"elevated standard account (operator privileges)", {{kUsers, kEnabled}}, 0, true, false, false},
    };
    for (const auto& c : cases) {
        security.Groups = c.groups;
        security.ElevationStatus = c.elevationStatus;
        security.Elevated = c.elevated;
        security.ShellSays = c.shellSays;
        EXPECT_EQ(startup::AdminRightsInEffect(t.Setup), c.inEffect) << c.situation;
        EXPECT_EQ(run.RunningAccount, L"PC\\admin") << c.situation;
    }
}

// The user-account-control switch and the elevation, as the policy value and the token give them.
struct UacFixture : Accounts {
    // The machine hive is moved below a scratch key of the current user, and registry calls go
    // there, so each case can write the policy value freely.
    testing_support::ScratchRegistryKey scratch;
    testing_support::MachineHiveInScratch machine{scratch.Path()};
    platform::PlatformSwap<platform::Registry> registrySwap{t.Setup.Platform.registry, machine};
    // The full path of the policy key below HKEY_CURRENT_USER, which SetLua writes with the plain
    // registry API.
    const std::wstring policyKey = machine.Moved(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System");

    enum class Lua { Off, On, OnOther, KeyMissing, ValueMissing, NotANumber };
    enum class Rights { No, Yes, UnknownProgramFilesWritable, UnknownProgramFilesLocked };

    // The whole moved hive is deleted first, so each case starts empty. KeyMissing stops there,
    // ValueMissing makes the key with no value, OnOther writes 5 and NotANumber writes the number
    // as REG_BINARY.
    void SetLua(Lua lua) {
        RegDeleteTreeW(HKEY_CURRENT_USER, machine.Moved(L"").c_str());
        if (lua == Lua::KeyMissing) return;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, policyKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        DWORD number = lua == Lua::Off ? 0 : lua == Lua::On ? 1 : 5;
        if (lua == Lua::Off || lua == Lua::On || lua == Lua::OnOther)
            RegSetValueExW(key, L"EnableLUA", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
        if (lua == Lua::NotANumber)
            RegSetValueExW(key, L"EnableLUA", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&number), sizeof number);
        RegCloseKey(key);
    }

    // No and Yes give a readable elevation. The unknown kinds give status 87 with no shell answer,
    // so the rights cannot be told. In that case, whether the Program Files folder can be written
    // decides.
    void SetRights(Rights rights) {
        security.ElevationStatus = rights == Rights::No || rights == Rights::Yes ? 0 : 87;
        security.Elevated = rights == Rights::Yes;
        security.ShellSays = std::nullopt;
        if (rights == Rights::UnknownProgramFilesLocked) {
            // A folder below a file cannot be made or written.
            testing_support::WriteFileBytes(t.Scratch / L"blocker", "x");
            run.ProgramFilesFolder = t.Scratch / L"blocker\\Program Files";
        } else {
            run.ProgramFilesFolder = t.Scratch.Path();
        }
    }
};

// With the switch off, the states are 0 without rights, 1 with rights and 2 when unknown; with it
// on, they are 3, 4 and 5. A missing key, a missing value or a non-number gives 6 without rights,
// 7 with rights and -1 when unknown. For example, Off with a locked Program Files leaves the
// rights unknown, and the folder cannot be written below "blocker", so the state is 2.
TEST_F(UacFixture, UacStateForEverySwitchAndElevation) {
    struct Case {
        Lua lua;
        Rights rights;
        std::int16_t state;
    } cases[] = {
        {Lua::Off, Rights::No, 0},
        {Lua::Off, Rights::Yes, 1},
        {Lua::Off, Rights::UnknownProgramFilesWritable, 1},
        {Lua::Off, Rights::UnknownProgramFilesLocked, 2},
        {Lua::On, Rights::No, 3},
        {Lua::On, Rights::Yes, 4},
        {Lua::OnOther, Rights::Yes, 4},
        {Lua::On, Rights::UnknownProgramFilesWritable, 4},
        {Lua::On, Rights::UnknownProgramFilesLocked, 5},
        {Lua::KeyMissing, Rights::No, 6},
        {Lua::ValueMissing, Rights::Yes, 7},
        {Lua::NotANumber, Rights::No, 6},
        {Lua::KeyMissing, Rights::UnknownProgramFilesWritable, 7},
        {Lua::ValueMissing, Rights::UnknownProgramFilesLocked, -1},
    };
    // Windows 10, since a major version below 6 gives -1 in every case.
    run.WindowsMajor = 10;
    for (const auto& c : cases) {
        SetLua(c.lua);
        SetRights(c.rights);
        const std::string row = "switch " + std::to_string(static_cast<int>(c.lua)) + ", rights " +
                                std::to_string(static_cast<int>(c.rights));
        EXPECT_EQ(startup::GetUacState(t.Setup), c.state) << row;
        // The elevation state of the privilege contexts is the same combination.
        EXPECT_EQ(privilege::ComputeElevationState(t.Setup), c.state) << row;
        EXPECT_EQ(run.ElevationState, c.state) << row;
    }
}

TEST_F(UacFixture, BeforeVistaThereIsNoUacState) {
    SetLua(Lua::On);
    SetRights(Rights::Yes);
    for (std::uint32_t major : {4u, 5u}) {
        run.WindowsMajor = major;
        EXPECT_EQ(startup::GetUacState(t.Setup), -1);
        EXPECT_EQ(privilege::ComputeElevationState(t.Setup), -1);
    }
}

// The answer 4 shows the policy was read although a 64-bit view was set, and afterwards
// RegistryView holds the 32-bit view.
TEST_F(UacFixture, UacStateReadsThroughTheMainRegistryView) {
    SetLua(Lua::On);
    SetRights(Rights::Yes);
    run.WindowsMajor = 10;
    run.RegistryView = run::kRegistryView64;  // left over from the registry statements' view
    EXPECT_EQ(startup::GetUacState(t.Setup), 4);
    EXPECT_EQ(run.RegistryView.Bits, platform::View::Bits32);
}

}  // namespace
