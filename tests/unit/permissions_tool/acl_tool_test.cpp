// The permissions tool against the real security API: an entry granted on a registry key reads back through
// the API, a backup taken before restores the former DACL exactly, and every refusal has its exit code.
#include "acl_tool.h"

#include <windows.h>
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include "dacl_reading.h"
#include "privilege_fakes.h"
#include "sysconfig/permissions.h"
#include "test_support.h"

namespace {

using acltool::ObjectKind;
namespace code = acltool::exitcode;

using testing_support::DaclText;
using testing_support::FirstAllowedAce;

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Fixture with a fresh scratch registry key and folder for each test. object is the key as written
// on the tool's command line, and apiName is the same key as the security API names it, following
// the HKEY_CURRENT_USER to CURRENT_USER mapping in the SecurityObjectName table below. Members are
// built in declaration order, so key and scratch must stay above the strings made from them.
struct PermissionsTool : ::testing::Test {
    testing_support::ScratchRegistryKey key;
    testing_support::ScratchFolder scratch;
    std::wstring object = L"HKEY_CURRENT_USER\\" + key.Path();
    std::wstring apiName = L"CURRENT_USER\\" + key.Path();
    std::wstring log = scratch / L"tool.log";

    // Appends -log with the fixture's path to every run, so each test can read what the tool
    // logged.
    int Run(const std::wstring& arguments) { return acltool::RunTool(arguments + L" -log " + Quoted(log)); }
    std::vector<std::wstring> LogLines() { return testing_support::Utf16Lines(testing_support::ReadFileBytes(log)); }
};

TEST_F(PermissionsTool, AGrantReadsBackAndTheBackupRestoresTheFormerDaclExactly) {
    const std::wstring before = DaclText(apiName, SE_REGISTRY_KEY);
    // An empty capture would make every later comparison with before pass without proving
    // anything.
    ASSERT_FALSE(before.empty());
    // Users may read the key already, through an entry it inherits: the grant puts full control first.
    ASSERT_NE(FirstAllowedAce(apiName, SE_REGISTRY_KEY, L"S-1-5-32-545").Mask, static_cast<DWORD>(KEY_ALL_ACCESS))
        << before;
    const std::wstring backup = scratch / L"kwbaclrest1.dat";

    // The list action with -bckp writes the backup. "f:sddl;w:d" asks for SDDL text of the DACL
    // only, as the ReadParts table at the end shows.
    ASSERT_EQ(Run(L"-on " + Quoted(object) + L" -ot reg -actn list -lst \"f:sddl;w:d\" -bckp " + Quoted(backup)),
              code::Success);
    // One line per object: the quoted object as written, the kind word reg, then the quoted SDDL.
    // The round trip through FormatBackupLine and ReadBackupLine below uses the same shape.
    EXPECT_EQ(testing_support::Utf16Lines(testing_support::ReadFileBytes(backup)),
              std::vector<std::wstring>{L"\"" + object + L"\",reg,\"" + before + L"\""});

    // The command exactly as the engine builds it for a registry item.
    testing_support::TestSetup t;
    // Pins the exact text the engine makes from a setup item. Registry becomes -ot reg, Users
    // becomes S-1-5-32-545, FULL becomes p:full and GRANT (ADD TO) becomes m:grant, with s:y and
    // w:dacl added, so a change on either side fails here.
    const std::wstring command =
        sysconfig::AclItemCommand(t.Setup, L"Registry", object, L"Users", L"FULL", L"GRANT (ADD TO)");
    ASSERT_EQ(command,
              L"-on " + Quoted(object) + L" -ot reg -actn ace -ace \"n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl\"");
    ASSERT_EQ(Run(command), code::Success);
    // After the grant, the first allowed entry for that SID holds KEY_ALL_ACCESS and carries
    // CONTAINER_INHERIT_ACE, so subkeys take it too.
    const testing_support::AllowedAce granted = FirstAllowedAce(apiName, SE_REGISTRY_KEY, L"S-1-5-32-545");
    EXPECT_TRUE(granted.Found);
    EXPECT_EQ(granted.Mask, static_cast<DWORD>(KEY_ALL_ACCESS));
    EXPECT_EQ(granted.Flags & CONTAINER_INHERIT_ACE, CONTAINER_INHERIT_ACE);
    EXPECT_NE(DaclText(apiName, SE_REGISTRY_KEY), before);
    EXPECT_EQ(LogLines().back(), L"Finished successfully.");

    // The restore takes the object and kind from each backup line, so "dummy entry" and file do
    // not matter. Putting back the former DACL also removes the grant, which the next two checks
    // confirm.
    ASSERT_EQ(Run(L"-on \"dummy entry\" -ot file -actn restore -bckp " + Quoted(backup)), code::Success);
    EXPECT_EQ(DaclText(apiName, SE_REGISTRY_KEY), before);
    EXPECT_NE(FirstAllowedAce(apiName, SE_REGISTRY_KEY, L"S-1-5-32-545").Mask, static_cast<DWORD>(KEY_ALL_ACCESS));
}

TEST_F(PermissionsTool, SetDenyAndRevokeChangeTheTrusteesEntries) {
    const std::wstring ace = L" -ot reg -actn ace -ace ";
    // The group name Users resolves to the same SID the later lines give literally. After m:set
    // with read, the first allowed entry for it holds exactly KEY_READ.
    ASSERT_EQ(Run(L"-on " + Quoted(object) + ace + L"\"n:Users;p:read;m:set;s:n;w:dacl\""), code::Success);
    EXPECT_EQ(FirstAllowedAce(apiName, SE_REGISTRY_KEY, L"S-1-5-32-545").Mask, static_cast<DWORD>(KEY_READ));
    // Revoke leaves no allowed entry at all for that SID, not just a smaller mask.
    ASSERT_EQ(Run(L"-on " + Quoted(object) + ace + L"\"n:S-1-5-32-545;p:full;m:revoke;s:y;w:dacl\""), code::Success);
    EXPECT_FALSE(FirstAllowedAce(apiName, SE_REGISTRY_KEY, L"S-1-5-32-545").Found);
    // FirstAllowedAce sees only allowed entries, so the deny is checked in the SDDL text as a D
    // entry with the CI flag.
    ASSERT_EQ(Run(L"-on " + Quoted(object) + ace + L"\"n:S-1-5-32-546;p:write;m:deny;s:y;w:dacl\""), code::Success);
    EXPECT_NE(DaclText(apiName, SE_REGISTRY_KEY).find(L"(D;CI;"), std::wstring::npos)
        << DaclText(apiName, SE_REGISTRY_KEY);
}

// Each refused command must return its code, log a first line starting "ERROR: " and a last line
// "Finished with error code N". Afterwards the DACL must be unchanged and b.dat absent, so the two
// refused list commands write no backup either.
TEST_F(PermissionsTool, EachRefusalHasItsExitCodeAndChangesNothing) {
    const std::wstring before = DaclText(apiName, SE_REGISTRY_KEY);
    const std::wstring on = L"-on " + Quoted(object);
    struct Case {
        std::wstring Arguments;
        int Code;
    } cases[] = {
        {L"-on \"HKEY_NOWHERE\\Software\" -ot reg -actn ace -ace \"n:Users;p:full;m:grant;s:n;w:dacl\"",
         code::RegistryPathIncorrect},
        {L"-on \"HKEY_CURRENT_USER\" -ot reg -actn ace -ace \"n:Users;p:full;m:grant;s:n;w:dacl\"",
         code::RegistryPathIncorrect},
        {L"-on HKLM\\ -ot reg -actn list -lst \"f:sddl;w:d\" -bckp " + Quoted(scratch / L"b.dat"),
         code::RegistryPathIncorrect},
        {L"-on " + Quoted(object + L"\\Missing") + L" -ot reg -actn ace -ace \"n:Users;p:full;m:grant;s:n;w:dacl\"",
         code::KeyNotOpened},
        {on + L" -ot reg -actn ace -ace \"n:NoSuchAccountHere;p:full;m:grant;s:n;w:dacl\"", code::TrusteeNotFound},
        {on + L" -ot reg -actn ace -ace \"n:S-1-5-xyz;p:full;m:grant;s:y;w:dacl\"", code::TrusteeNotFound},
        {on + L" -ot reg -actn ace -ace \"n:Users;p:fly;m:grant;s:n;w:dacl\"", code::PermissionInvalid},
        {on + L" -ot reg -actn ace -ace \"n:Users;p:list_folder;m:grant;s:n;w:dacl\"", code::PermissionInvalid},
        {on + L" -ot reg -actn ace -ace \"n:Users;p:full;m:borrow;s:n;w:dacl\"", code::Parameters},
        {on + L" -ot reg -actn ace -ace \"n:Users;p:full;m:grant;s:n;w:sacl\"", code::Parameters},
        {on + L" -ot reg -actn ace -ace \"p:full;m:grant\"", code::Parameters},
        {on + L" -ot srv -actn ace -ace \"n:Users;p:full\"", code::Parameters},
        {on + L" -ot reg -actn ace", code::Parameters},
        {on + L" -ot reg -actn clear", code::Parameters},
        {on + L" -ot reg -actn ace -ace \"n:Users;p:full\" -whatever x", code::Parameters},
        {on + L" -ot reg -actn list -lst \"f:sddl;w:d\" -rec cont_obj -bckp " + Quoted(scratch / L"b.dat"),
         code::Parameters},
        {L"-on \"dummy entry\" -ot file -actn restore -bckp " + Quoted(scratch / L"missing.dat"), code::General},
        {L"-ot reg -actn ace -ace \"n:Users;p:full\"", code::Parameters},
    };
    // PrintToString quotes the failing arguments in the message, so a failure shows which case
    // broke.
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.Arguments), c.Code) << testing::PrintToString(c.Arguments);
        const auto lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), L"Finished with error code " + std::to_wstring(c.Code));
        EXPECT_EQ(lines.front().rfind(L"ERROR: ", 0), 0u) << testing::PrintToString(lines.front());
    }
    // Checked once after all cases. Any single case that changed the DACL fails here.
    EXPECT_EQ(DaclText(apiName, SE_REGISTRY_KEY), before);
    EXPECT_FALSE(testing_support::PathExists(scratch / L"b.dat"));
}

// The grant changes the DACL first. The restore then meets one unreadable line and one valid line
// for this key. It returns General, yet the valid line is still applied and the DACL comes back to
// before.
TEST_F(PermissionsTool, ARestoreThatCannotReadItsBackupLinesFailsButPutsBackTheRest) {
    const std::wstring before = DaclText(apiName, SE_REGISTRY_KEY);
    ASSERT_EQ(Run(L"-on " + Quoted(object) + L" -ot reg -actn ace -ace \"n:Users;p:full;m:grant;s:n;w:dacl\""),
              code::Success);
    const std::wstring backup = scratch / L"mixed.dat";
    testing_support::WriteFileBytes(
        backup,
        testing_support::Utf16FileBytes({L"not a backup line", L"\"" + object + L"\",reg,\"" + before + L"\""}));
    EXPECT_EQ(Run(L"-on \"dummy entry\" -ot file -actn restore -bckp " + Quoted(backup)), code::General);
    EXPECT_EQ(DaclText(apiName, SE_REGISTRY_KEY), before);
}

// Checks the text readers directly, with no tool run and no security call.
TEST(PermissionsToolText, CommandLinesBackupLinesAndRegistryNamesAreRead) {
    acltool::Command command;
    std::wstring reason;
    // SplitArguments keeps a quoted path with spaces as one argument and drops the quotes.
    // ReadCommand lowercases the -ot and -actn values (FILE to File, ACE to ace) but keeps the
    // -ace text as given.
    ASSERT_TRUE(acltool::ReadCommand(
        acltool::SplitArguments(L"-on \"C:\\Program Files\\Product\" -ot FILE -actn ACE -ace "
                                L"\"n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl\" -log \"C:\\T\\out 1.dat\""),
        command, reason))
        << testing::PrintToString(reason);
    EXPECT_EQ(command.Object, L"C:\\Program Files\\Product");
    EXPECT_EQ(command.Kind, ObjectKind::File);
    EXPECT_EQ(command.Action, L"ace");
    EXPECT_EQ(command.Aces, std::vector<std::wstring>{L"n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl"});
    EXPECT_EQ(command.Log, L"C:\\T\\out 1.dat");

    acltool::AceEntry ace;
    // ReadAce lowercases permission, mode and target but keeps the trustee's case and spaces. A
    // name with a domain part is not taken as a SID, and the i: inheritance text is kept verbatim.
    ASSERT_TRUE(acltool::ReadAce(L"n:Domain\\Some One;p:READ_EX;m:Set;s:N;w:DACL;i:so,sc", ace, reason));
    EXPECT_EQ(ace.Trustee, L"Domain\\Some One");
    EXPECT_FALSE(ace.TrusteeIsSid);
    EXPECT_EQ(ace.Permission, L"read_ex");
    EXPECT_EQ(ace.Mode, L"set");
    EXPECT_EQ(ace.Where, L"dacl");
    EXPECT_EQ(ace.Inheritance, L"so,sc");

    // Long and short hive names map in any case to the API form. HKEY_CURRENT_CONFIG, a path with
    // no hive, and bare roots with zero, one or two trailing backslashes all give an empty name,
    // which means refused.
    const std::pair<const wchar_t*, const wchar_t*> names[] = {
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\X", L"MACHINE\\SOFTWARE\\X"},
        {L"hklm\\SOFTWARE\\X", L"MACHINE\\SOFTWARE\\X"},
        {L"HKCU\\Software", L"CURRENT_USER\\Software"},
        {L"HKEY_CLASSES_ROOT\\.abc", L"CLASSES_ROOT\\.abc"},
        {L"HKU\\.DEFAULT", L"USERS\\.DEFAULT"},
        {L"HKEY_CURRENT_CONFIG\\System", L""},
        {L"SOFTWARE\\X", L""},
        // A root itself is refused: an entry there would reach every key of the hive.
        {L"HKEY_CURRENT_USER", L""},
        {L"HKLM\\", L""},
        {L"HKEY_USERS\\\\", L""},
    };
    for (const auto& [written, api] : names)
        EXPECT_EQ(acltool::SecurityObjectName(ObjectKind::Registry, written), api) << written;

    const acltool::BackupLine line{L"C:\\Program Files\\Product", ObjectKind::File, L"D:PAI(A;OICI;FA;;;BA)"};
    acltool::BackupLine back;
    ASSERT_TRUE(acltool::ReadBackupLine(acltool::FormatBackupLine(line), back));
    EXPECT_EQ(back.Object, line.Object);
    EXPECT_EQ(back.Kind, line.Kind);
    EXPECT_EQ(back.Sddl, line.Sddl);
    // Rejected lines: empty; no SDDL field; unknown kind srv; unquoted object; unquoted SDDL;
    // empty quoted object.
    for (const wchar_t* bad : {L"", L"\"C:\\x\",file", L"\"C:\\x\",srv,\"D:(A;;FA;;;BA)\"", L"C:\\x,file,\"D:\"",
                               L"\"C:\\x\",file,D:(A;;FA;;;BA)", L"\"\",file,\"D:\""})
        EXPECT_FALSE(acltool::ReadBackupLine(bad, back)) << bad;

    // w: takes letters d, s, o, g for DACL, SACL, owner and group. Without w:, or with empty text,
    // only the DACL is chosen.
    struct PartsCase {
        const wchar_t* Text;
        bool Dacl, Sacl, Owner, Group;
    } parts[] = {
        {L"f:sddl;w:d", true, false, false, false}, {L"f:sddl;w:d,s", true, true, false, false},
        {L"f:sddl;w:s", false, true, false, false}, {L"f:sddl;w:d,o,g", true, false, true, true},
        {L"f:sddl", true, false, false, false},     {L"", true, false, false, false},
    };
    for (const PartsCase& c : parts) {
        const acltool::Parts p = acltool::ReadParts(c.Text);
        EXPECT_EQ(p.Dacl, c.Dacl) << c.Text;
        EXPECT_EQ(p.Sacl, c.Sacl) << c.Text;
        EXPECT_EQ(p.Owner, c.Owner) << c.Text;
        EXPECT_EQ(p.Group, c.Group) << c.Text;
    }
}

}  // namespace
