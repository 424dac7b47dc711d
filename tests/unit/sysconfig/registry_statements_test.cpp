// Registry statements against Wine's real registry, in scratch keys below HKEY_CURRENT_USER: the log
// lines, the undo statements, the value kinds written, the conditions, and old data no undo statement can carry.
#include "sysconfig/registry_statements.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "privilege_fakes.h"
#include "run/items.h"
#include "run/setup.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using definition::CreateKeyItem;
using definition::DeleteKeyItem;
using definition::DeleteValueItem;
using definition::SetValueItem;
using platform::Hive;
using testing_support::KeyStored;
using testing_support::LoggedLines;
using testing_support::ReadStored;
using testing_support::ScratchRegistryKey;
using testing_support::TestSetup;
using Lines = std::vector<std::wstring>;

// The view state every fixture test starts in. Its write and read masks are the ones StatementView
// yields for a 32-bit statement view. The phase test can then check that the main view, not this
// one, is what remains afterwards.
constexpr run::RegistryViewState kView32{63, 131097, platform::View::Bits32};
constexpr run::RegistryViewState kView64{319, 131353, platform::View::Bits64};
// Stands for a statement the definition put in the undo list before this code ran. Recorded checks
// that it is still first and strips it, so each test proves statements are appended after it
// rather than replacing the list.
const std::wstring kEarlier = L"DELETEKEY:HKEY_CURRENT_USER\\Software\\FromTheDefinition";
// The outcome line logged in place of " - Success" when an item marked Keep creates something new;
// such items record no undo statement.
const std::wstring kNote =
    L" - Success - Note: This item was specified by the install creator to NOT be removed during uninstall.";

// Each test gets its own scratch key below HKEY_CURRENT_USER and a setup whose log file lives in
// the test's scratch folder. That keeps tests from seeing each other's keys, values or log lines.
struct RegistryStatements : ::testing::Test {
    ScratchRegistryKey scratch;
    TestSetup t;
    run::Setup& setup = t.Setup;
    std::wstring base;  // the scratch key as a statement names it

    // With Is64BitWindows true and the two 64-bit settings left as TestSetup gives them,
    // statements run in the 32-bit view. That is why most expected lines end in " [32-bit
    // registry]" and undo statements carry [32BIT].
    void SetUp() override {
        testing_support::OpenTestLog(setup, t.Scratch / L"install.log");
        setup.Run.Is64BitWindows = true;
        setup.Run.RegistryView = kView32;
        // Seeding one earlier statement lets Recorded tell appended statements apart from a list
        // that was cleared or overwritten.
        setup.Items.UninstallRegistryStatements = {kEarlier};
        base = L"HKEY_CURRENT_USER\\" + scratch.Path();
    }

    // Statements recorded by this Part (after the definition's own).
    Lines Recorded() const {
        // Undo statements the code under test appended, in the order it appended them.
        const auto& all = setup.Items.UninstallRegistryStatements;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The ternary below then keeps begin() + 1 from running past an empty vector when
        // this check has already failed.
        EXPECT_FALSE(all.empty());
        EXPECT_EQ(all.front(), kEarlier);
        return Lines(all.begin() + (all.empty() ? 0 : 1), all.end());
    }

    // Builds an item as the definition parser would, including the Statement text the log echoes.
    // The Statement never gets a <TYPE> part, even for DWORD items; the test of an item without
    // Statement text shows the engine adds <TYPE>DWORD itself when it builds the text.
    static SetValueItem SetValue(const std::wstring& key, const std::wstring& name, const std::wstring& data,
                                 const std::wstring& type = L"STRING",
                                 const std::wstring& condition = definition::kNoCondition) {
        SetValueItem item;
        item.Key = key;
        item.ValueName = name;
        item.Data = data;
        item.DataType = type;
        item.Condition = condition;
        // The log line for this item is exactly this text followed by the view suffix, as
        // ValueThatExistedIsRestoredEvenWithKeep relies on.
        item.Statement = L"SETKEYVALUE:" + key + L"<VALUE>" + name + L"<TO>" + data;
        return item;
    }

    // Stores a value past the engine, in the scratch key or a key below it.
    void Store(const std::wstring& below, const std::wstring& name, DWORD type, const void* data, DWORD size) {
        // An empty below means the scratch key itself; otherwise the subkey path is joined under
        // it.
        const std::wstring path = below.empty() ? scratch.Path() : scratch / below;
        HKEY key = nullptr;
        // Writes with the 64-bit view flag fixed, so stored test data does not depend on which
        // view the engine is switched to. A failed ASSERT here only leaves this helper; the
        // calling test carries on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                  nullptr, &key, nullptr),
                  0);
        ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), 0);
        RegCloseKey(key);
    }
    void StoreText(const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ) {
        // The size counts the terminating null. For example, "abc" is 4 wide characters, which is
        // 8 bytes.
        Store(L"", name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    void StoreNumber(const std::wstring& name, DWORD number) { Store(L"", name, REG_DWORD, &number, sizeof number); }
    // Creates a key, and any missing parents, directly through the system. Tests use it for keys
    // that must exist before a statement runs.
    void MakeKey(const std::wstring& below) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (scratch / below).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                  0);
        RegCloseKey(key);
    }
    // Reads only from the scratch key itself, never from a subkey; tests that look into subkeys
    // call ReadStored with their own path.
    testing_support::StoredValue Stored(const std::wstring& name) const {
        return ReadStored(HKEY_CURRENT_USER, scratch.Path(), name);
    }
};

// --- Hives and views ---------------------------------------------------------------------------------------------

TEST(SplitHive, NamesTheHiveAnywhereInThePathAndTakesTheRestAfterOneSeparator) {
    // Each case gives a path and the hive, canonical hive name and subkey SplitHive must return
    // for it.
    struct Case {
        std::wstring path;
        Hive hive;
        std::wstring hiveName;
        std::wstring subkey;
    } cases[] = {
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\App", Hive::LocalMachine, L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\App"},
        {L"hkey_current_user\\Software\\App", Hive::CurrentUser, L"HKEY_CURRENT_USER", L"Software\\App"},
        {L"HKEY_CLASSES_ROOT\\.txt", Hive::ClassesRoot, L"HKEY_CLASSES_ROOT", L".txt"},
        {L"HKEY_USERS\\.DEFAULT\\Software", Hive::Users, L"HKEY_USERS", L".DEFAULT\\Software"},
        // No hive name: machine-wide, the path used whole.
        {L"SOFTWARE\\App", Hive::LocalMachine, L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\App"},
        {L"HKCU\\Software\\App", Hive::LocalMachine, L"HKEY_LOCAL_MACHINE", L"HKCU\\Software\\App"},
        {L"", Hive::LocalMachine, L"HKEY_LOCAL_MACHINE", L""},
        // A hive alone has no subkey; the name is found anywhere, machine-wide tested first.
        {L"HKEY_CURRENT_USER", Hive::CurrentUser, L"HKEY_CURRENT_USER", L""},
        {L"X\\HKEY_USERS\\Y", Hive::Users, L"HKEY_USERS", L"Y"},
        {L"HKEY_CURRENT_USER\\HKEY_LOCAL_MACHINE\\Z", Hive::LocalMachine, L"HKEY_LOCAL_MACHINE", L"Z"},
    };
    // The path is streamed with each failure so the failing case can be named; that includes the
    // empty path.
    for (const auto& c : cases) {
        const auto split = sysconfig::SplitHive(c.path);
        EXPECT_EQ(split.Hive, c.hive) << testing::PrintToString(c.path);
        EXPECT_EQ(split.HiveName, c.hiveName) << testing::PrintToString(c.path);
        EXPECT_EQ(split.Subkey, c.subkey) << testing::PrintToString(c.path);
    }
}

// Accepted range is -2147483648 to 4294967295; a negative number maps to its two's complement, so
// -1 becomes 0xFFFFFFFF. Leading blanks and trailing text are ignored: " 42 apples" gives 42.
// Fractions round half to even: 2.5 gives 2 and 3.5 gives 4. Text with no number, or empty text,
// gives 0 rather than nullopt; only out-of-range input gives nullopt.
TEST(DwordData, TakesTheWholeUnsignedRangeAndNegativeNumbersAsTwosComplement) {
    struct Case {
        std::wstring text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {L"0", 0u},
        {L"1", 1u},
        {L"2147483647", 2147483647u},
        {L"2147483648", 2147483648u},
        {L"4294967295", 4294967295u},
        {L"4294967296", std::nullopt},
        {L"-1", 0xFFFFFFFFu},
        {L"-2147483648", 0x80000000u},
        {L"-2147483649", std::nullopt},
        {L" 42 apples", 42u},
        {L"2.5", 2u},
        {L"3.5", 4u},
        {L"apples", 0u},
        {L"", 0u},
        {L"99999999999999999999999999", std::nullopt},
    };
    // Input outside the range yields nullopt. SetKeyValue turns that into a "Failed (Error #-1)"
    // line instead of writing a value.
    for (const auto& c : cases) EXPECT_EQ(sysconfig::DwordData(c.text), c.value) << testing::PrintToString(c.text);
}

TEST(StatementView, IsSixtyFourBitOnlyWhenAllThreeHold) {
    // The three low bits of the counter run through all eight combinations of the three flags.
    // Only 7, with all three set, must give the 64-bit view and its masks.
    for (int bits = 0; bits < 8; ++bits) {
        TestSetup t;
        t.Setup.Settings.InstallAs64Bit = bits & 1;
        t.Setup.Run.Is64BitWindows = bits & 2;
        t.Setup.Settings.ProcessRegistryAs64Bit = bits & 4;
        const auto view = sysconfig::StatementView(t.Setup);
        const bool wide = bits == 7;
        EXPECT_EQ(view.Bits, wide ? platform::View::Bits64 : platform::View::Bits32) << bits;
        EXPECT_EQ(view.WriteMask, wide ? 319u : 63u) << bits;
        EXPECT_EQ(view.ReadMask, wide ? 131353u : 131097u) << bits;
    }
}

// The phase logs its frame, then runs statement kinds in a fixed order: DeleteValue, DeleteKey,
// CreateKey, SetKeyValue. That order lets a value be set in a key created earlier in the same
// phase. It ends with an empty line.
TEST_F(RegistryStatements, PhaseLogsItsFrameAndReturnsToTheMainView) {
    // InstallAs64Bit on 64-bit Windows makes the main view 64-bit; without ProcessRegistryAs64Bit,
    // StatementView still picks 32-bit for statements.
    setup.Settings.InstallAs64Bit = true;  // main view 64-bit; statements 32-bit without PROCESSREGISTRYAS64BIT:
    setup.Items.CreateKeys = {{base + L"\\Made"}};
    setup.Items.SetValues = {SetValue(base + L"\\Made", L"Colour", L"blue")};
    sysconfig::ProcessRegistryPhase(setup);
    const std::wstring made = base + L"\\Made";
    EXPECT_EQ(LoggedLines(setup), (Lines{
                                      L" - BEGIN Processing Registry",
                                      L" - Processing Registry as 32-Bit",
                                      L" - BEGIN Processing Registry DeleteValue Statements",
                                      L" - END Processing Registry DeleteValue Statements",
                                      L" - BEGIN Processing Registry DeleteKey Statements",
                                      L" - END Processing Registry DeleteKey Statements",
                                      L" - BEGIN Processing Registry CreateKey Statements",
                                      L" - CREATEKEY:" + made + L" [32-bit registry]",
                                      L" - Success",
                                      L" - END Processing Registry CreateKey Statements",
                                      L" - BEGIN Processing Registry SetKeyValue Statements",
                                      L" - SETKEYVALUE:" + made + L"<VALUE>Colour<TO>blue [32-bit registry]",
                                      L" - Success",
                                      L" - END Processing Registry SetKeyValue Statements",
                                      L" - END Processing Registry",
                                      L"",
                                  }));
    // CreateKey runs before SetKeyValue, so the key's DELETEKEY is recorded ahead of the value's
    // DELETEVALUE. Both carry the [32BIT] mark of the view they were made in.
    EXPECT_EQ(Recorded(), (Lines{L"DELETEKEY:[32BIT]" + made, L"DELETEVALUE:[32BIT]" + made + L"<VALUE>Colour"}));
    // The phase switches the run's view for the statements and must put back the main 64-bit view
    // and its masks when it ends.
    EXPECT_EQ(setup.Run.RegistryView.Bits, platform::View::Bits64);  // the main view again
    EXPECT_EQ(setup.Run.RegistryView.WriteMask, 319u);
    // The value went into the Made key, not into the scratch key that holds it.
    EXPECT_EQ(Stored(L"Colour").Found, false);
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, scratch / L"Made", L"Colour").Text, L"blue");
}

// With all three conditions met, statements run 64-bit. The fixed frame puts the first DeleteKey
// statement at index 5 and its outcome at index 6, after BEGIN, the mode line and the empty
// DeleteValue section.
TEST_F(RegistryStatements, PhaseInSixtyFourBitModeProcessesAsSixtyFourBit) {
    setup.Settings.InstallAs64Bit = true;
    setup.Settings.ProcessRegistryAs64Bit = true;
    setup.Items.DeleteKeys = {{base + L"\\Missing"}};
    sysconfig::ProcessRegistryPhase(setup);
    const Lines lines = LoggedLines(setup);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[1], L" - Processing Registry as 64-Bit");
    // Error #2 is the system's not-found code; the missing key is reported, not skipped.
    EXPECT_EQ(lines[5], L" - DELETEKEY:" + base + L"\\Missing [64-bit registry]");
    EXPECT_EQ(lines[6], L" - Failed (Error #2)");
}

TEST_F(RegistryStatements, EachStatementNamesItsViewInTheLogAndInItsUndoStatement) {
    // The view field of an item is 0, 32 or 64; 0 means the statement view decides. statements64
    // sets both 64-bit settings so StatementView picks 64-bit.
    struct Case {
        const char* what;
        bool windows64;
        std::int16_t view;
        bool statements64;  // 64-bit mode with PROCESSREGISTRYAS64BIT:
        const wchar_t* mark;
        const wchar_t* suffix;
    } cases[] = {
        {"unspecified, 32-bit statements", true, 0, false, L"[32BIT]", L" [32-bit registry]"},
        {"unspecified, 64-bit statements", true, 0, true, L"[64BIT]", L" [64-bit registry]"},
        {"[64BIT] on 64-bit Windows", true, 64, false, L"[64BIT]", L" [64-bit registry]"},
        {"[32BIT] with 64-bit statements", true, 32, true, L"[32BIT]", L" [32-bit registry]"},
        {"[64BIT] on 32-bit Windows", false, 64, false, L"[32BIT]", L" [32-bit registry]"},
    };
    // Numbering the keys keeps each case's CREATEKEY from failing on a key an earlier case made.
    int n = 0;
    for (const auto& c : cases) {
        // A fresh setup per case gives each case its own log and undo list, so the expected lines
        // hold only that case's statement.
        TestSetup local;
        testing_support::OpenTestLog(local.Setup, local.Scratch / L"install.log");
        // Asking for [64BIT] on 32-bit Windows falls back to 32-bit in both the log suffix and the
        // undo mark.
        local.Setup.Run.Is64BitWindows = c.windows64;
        local.Setup.Settings.InstallAs64Bit = c.statements64;
        local.Setup.Settings.ProcessRegistryAs64Bit = c.statements64;
        const std::wstring key = base + L"\\View" + std::to_wstring(n++);
        local.Setup.Items.CreateKeys = {{key, c.view}};
        sysconfig::ProcessCreateKeys(local.Setup);
        EXPECT_EQ(LoggedLines(local.Setup), (Lines{L" - CREATEKEY:" + key + c.suffix, L" - Success"})) << c.what;
        EXPECT_EQ(local.Setup.Items.UninstallRegistryStatements, (Lines{L"DELETEKEY:" + std::wstring(c.mark) + key}))
            << c.what;
    }
}

// --- CREATEKEY ---------------------------------------------------------------------------------------------------

TEST_F(RegistryStatements, CreateKeyThreeLevelsBelowAnExistingKeyRecordsEachNewLevelHighestFirst) {
    // One, Two and Three are all new below the existing scratch key. Each new level gets its own
    // DELETEKEY, recorded from the shallowest to the deepest.
    setup.Items.CreateKeys = {{base + L"\\One\\Two\\Three"}};
    sysconfig::ProcessCreateKeys(setup);
    EXPECT_EQ(LoggedLines(setup),
              (Lines{L" - CREATEKEY:" + base + L"\\One\\Two\\Three [32-bit registry]", L" - Success"}));
    const std::wstring hive = L"DELETEKEY:[32BIT]HKEY_CURRENT_USER\\" + scratch.Path();
    EXPECT_EQ(Recorded(), (Lines{hive + L"\\One", hive + L"\\One\\Two", hive + L"\\One\\Two\\Three"}));
    EXPECT_TRUE(KeyStored(HKEY_CURRENT_USER, scratch / L"One\\Two\\Three"));
}

// The lower-case hive name and trailing separator are accepted. The undo statement uses the
// canonical hive name and no trailing separator, and only Two is recorded because One already
// existed.
TEST_F(RegistryStatements, CreateKeyRecordsOnlyTheLevelsThatWereMissing) {
    MakeKey(L"One");
    setup.Items.CreateKeys = {{L"hkey_current_user\\" + scratch.Path() + L"\\One\\Two\\"}};
    sysconfig::ProcessCreateKeys(setup);
    EXPECT_EQ(Recorded(), (Lines{L"DELETEKEY:[32BIT]HKEY_CURRENT_USER\\" + scratch.Path() + L"\\One\\Two"}));
}

// The second item names the scratch key itself, which exists too; both fail, and a failed
// CreateKey records nothing.
TEST_F(RegistryStatements, CreateKeyForAnExistingKeyFailsAndLeavesNothingToDelete) {
    MakeKey(L"There");
    setup.Items.CreateKeys = {{base + L"\\There"}, {base}};
    sysconfig::ProcessCreateKeys(setup);
    EXPECT_EQ(LoggedLines(setup),
              (Lines{L" - CREATEKEY:" + base + L"\\There [32-bit registry]", L" - Failed (key already exists)",
                     L" - CREATEKEY:" + base + L" [32-bit registry]", L" - Failed (key already exists)"}));
    EXPECT_TRUE(Recorded().empty());
}

// The item's third field is Keep. Both new levels are still created, but none is recorded and
// kNote replaces the success line.
TEST_F(RegistryStatements, CreateKeyMarkedKeepLeavesTheKeyAtUninstall) {
    setup.Items.CreateKeys = {{base + L"\\Kept\\Inner", 0, true}};
    sysconfig::ProcessCreateKeys(setup);
    EXPECT_EQ(LoggedLines(setup), (Lines{L" - CREATEKEY:" + base + L"\\Kept\\Inner [32-bit registry]", kNote}));
    EXPECT_TRUE(Recorded().empty());
    EXPECT_TRUE(KeyStored(HKEY_CURRENT_USER, scratch / L"Kept\\Inner"));
}

// --- DELETEKEY ---------------------------------------------------------------------------------------------------

TEST_F(RegistryStatements, DeleteKeyRemovesAKeyWithoutSubkeysAndRecordsItsRecreation) {
    // A DELETEKEY that succeeds is undone by a CREATEKEY for the same key in the same view.
    MakeKey(L"Leaf");
    setup.Items.DeleteKeys = {{base + L"\\Leaf"}};
    sysconfig::ProcessDeleteKeys(setup);
    EXPECT_EQ(LoggedLines(setup), (Lines{L" - DELETEKEY:" + base + L"\\Leaf [32-bit registry]", L" - Success"}));
    EXPECT_EQ(Recorded(), (Lines{L"CREATEKEY:[32BIT]" + base + L"\\Leaf"}));
    EXPECT_FALSE(KeyStored(HKEY_CURRENT_USER, scratch / L"Leaf"));
}

// The three items cover a key with subkeys, a key that does not exist, and a bare hive name. Each
// yields a statement line and an outcome line, six lines in all.
TEST_F(RegistryStatements, DeleteKeyOfAKeyWithSubkeysFailsWithTheSystemsCode) {
    MakeKey(L"Parent\\Child");
    setup.Items.DeleteKeys = {{base + L"\\Parent"}, {base + L"\\Nowhere"}, {L"HKEY_CURRENT_USER"}};
    sysconfig::ProcessDeleteKeys(setup);
    const Lines lines = LoggedLines(setup);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], L" - DELETEKEY:" + base + L"\\Parent [32-bit registry]");
    // The exact code for a key with subkeys is whatever the system returns. It only has to be a
    // real failure code: not 0, and not the engine's own -1.
    EXPECT_TRUE(lines[1].starts_with(L" - Failed (Error #")) << testing::PrintToString(lines[1]);
    EXPECT_NE(lines[1], L" - Failed (Error #0)");
    EXPECT_NE(lines[1], L" - Failed (Error #-1)");
    EXPECT_EQ(lines[3], L" - Failed (Error #2)");
    // A hive itself is never deleted.
    EXPECT_EQ(lines[5], L" - Failed (Error #87)");  // a hive itself is never deleted
    EXPECT_TRUE(Recorded().empty());
    EXPECT_TRUE(KeyStored(HKEY_CURRENT_USER, scratch / L"Parent\\Child"));
}

// --- DELETEVALUE -------------------------------------------------------------------------------------------------

TEST_F(RegistryStatements, DeleteValueRecordsTheStatementThatPutsTheOldDataBack) {
    // Each deleted value is undone by a SETKEYVALUE carrying its old data. A REG_DWORD gets
    // <TYPE>DWORD and is written in unsigned decimal, so 4000000000 stays 4000000000. An
    // expandable string gets no type marker, since two percent signs make SetKeyValue write it
    // back expandable. The default value, with an empty name, gives "<VALUE><TO>".
    StoreText(L"Text", L"C:\\Program Files\\Old");
    StoreText(L"Expand", L"%SystemRoot%\\x", REG_EXPAND_SZ);
    StoreNumber(L"Number", 4000000000u);
    StoreText(L"", L"default data");
    // The last item names a value that does not exist; it fails with #2 and adds no undo
    // statement.
    setup.Items.DeleteValues = {{base, L"Text"}, {base, L"Expand"}, {base, L"Number"}, {base, L""}, {base, L"Missing"}};
    sysconfig::ProcessDeleteValues(setup);
    EXPECT_EQ(LoggedLines(setup), (Lines{
                                      L" - DELETEVALUE:" + base + L"<VALUE>Text [32-bit registry]",
                                      L" - Success",
                                      L" - DELETEVALUE:" + base + L"<VALUE>Expand [32-bit registry]",
                                      L" - Success",
                                      L" - DELETEVALUE:" + base + L"<VALUE>Number [32-bit registry]",
                                      L" - Success",
                                      L" - DELETEVALUE:" + base + L"<VALUE> [32-bit registry]",
                                      L" - Success",
                                      L" - DELETEVALUE:" + base + L"<VALUE>Missing [32-bit registry]",
                                      L" - Failed (Error #2)",
                                  }));
    const std::wstring head = L"SETKEYVALUE:[32BIT]" + base + L"<VALUE>";
    EXPECT_EQ(Recorded(), (Lines{head + L"Text<TO>C:\\Program Files\\Old", head + L"Expand<TO>%SystemRoot%\\x",
                                 head + L"Number<TO>4000000000<TYPE>DWORD", head + L"<TO>default data"}));
    for (const wchar_t* name : {L"Text", L"Expand", L"Number", L""}) EXPECT_FALSE(Stored(name).Found) << name;
}

// Old data that an undo statement cannot carry back (it would break the uninstall definition's line into other
// statements, or has no form there) is left alone: the statement fails as a false condition does.
TEST_F(RegistryStatements, DeleteValueLeavesOldDataThatNoUndoStatementCanCarry) {
    // Every one of these old values fails with -1 and keeps its data. Line breaks would split the
    // undo line into further statements: the first value even holds a DELETEKEY statement. A
    // "<TYPE>" marker in the data would be read as part of the statement. Embedded nulls, binary,
    // multi-string and QWORD data have no form in a statement.
    StoreText(L"TwoLines", L"first\r\nDELETEKEY:HKEY_CURRENT_USER\\Software");
    StoreText(L"LineFeed", L"a\nb");
    StoreText(L"Marker", L"data<TYPE>DWORD");
    // The s literal keeps the embedded null, giving a 12-character string; the size passed adds
    // one more for the terminator.
    const std::wstring withNul = L"first\0second"s;
    Store(L"", L"WithNul", REG_SZ, withNul.c_str(), static_cast<DWORD>((withNul.size() + 1) * sizeof(wchar_t)));
    const unsigned char binary[] = {1, 2, 3, 4};
    Store(L"", L"Binary", REG_BINARY, binary, sizeof binary);
    const wchar_t multi[] = L"a\0b\0";
    Store(L"", L"Multi", REG_MULTI_SZ, multi, sizeof multi);
    const unsigned long long wide = 5;
    Store(L"", L"Qword", REG_QWORD, &wide, sizeof wide);
    const std::vector<std::wstring> names = {L"TwoLines", L"LineFeed", L"Marker", L"WithNul",
                                             L"Binary",   L"Multi",    L"Qword"};
    for (const auto& name : names) setup.Items.DeleteValues.push_back({base, name});
    sysconfig::ProcessDeleteValues(setup);
    Lines expected;
    for (const auto& name : names) {
        expected.push_back(L" - DELETEVALUE:" + base + L"<VALUE>" + name + L" [32-bit registry]");
        expected.push_back(L" - Failed (Error #-1)");
    }
    EXPECT_EQ(LoggedLines(setup), expected);
    EXPECT_TRUE(Recorded().empty());
    for (const auto& name : names) EXPECT_TRUE(Stored(name).Found) << testing::PrintToString(name);
}

// --- SETKEYVALUE -------------------------------------------------------------------------------------------------

TEST_F(RegistryStatements, SetKeyValueIntoAMissingKeyFailsWithNotFound) {
    // SETKEYVALUE never creates its key. A missing key fails with #2, and the key still does not
    // exist afterwards.
    setup.Items.SetValues = {SetValue(base + L"\\Missing", L"Colour", L"blue")};
    sysconfig::ProcessSetKeyValues(setup);
    EXPECT_EQ(LoggedLines(setup),
              (Lines{L" - SETKEYVALUE:" + base + L"\\Missing<VALUE>Colour<TO>blue [32-bit registry]",
                     L" - Failed (Error #2)"}));
    EXPECT_TRUE(Recorded().empty());
    EXPECT_FALSE(KeyStored(HKEY_CURRENT_USER, scratch / L"Missing"));
}

TEST_F(RegistryStatements, SetKeyValueWritesTwoPercentSignsAsAnExpandableString) {
    // String data with two or more percent signs is stored as REG_EXPAND_SZ; with one it stays
    // REG_SZ. DWORD text goes through DwordData, so "-2" is stored as 0xFFFFFFFE.
    setup.Items.SetValues = {SetValue(base, L"Reference", L"%SystemRoot%\\App"),
                             SetValue(base, L"OnePercent", L"100% done"), SetValue(base, L"Plain", L"plain"),
                             SetValue(base, L"Number", L"4294967295", L"DWORD"),
                             SetValue(base, L"Negative", L"-2", L"DWORD")};
    sysconfig::ProcessSetKeyValues(setup);
    EXPECT_EQ(Stored(L"Reference").Type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(Stored(L"Reference").Text, L"%SystemRoot%\\App");  // never expanded
    EXPECT_EQ(Stored(L"OnePercent").Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(Stored(L"OnePercent").Text, L"100% done");
    EXPECT_EQ(Stored(L"Plain").Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(Stored(L"Number").Type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Stored(L"Number").Number, 0xFFFFFFFFu);
    EXPECT_EQ(Stored(L"Negative").Number, 0xFFFFFFFEu);
    // None of these values existed, so each is undone by deleting it.
    const std::wstring head = L"DELETEVALUE:[32BIT]" + base + L"<VALUE>";
    EXPECT_EQ(Recorded(), (Lines{head + L"Reference", head + L"OnePercent", head + L"Plain", head + L"Number",
                                 head + L"Negative"}));
}

TEST_F(RegistryStatements, StatementAddedWithoutItsTextIsLoggedInTheDefinitionsForm) {
    // An item with an empty Statement is logged as text the engine rebuilds from the item's
    // fields, <TYPE>DWORD included.
    SetValueItem item;  // as file associations or Office settings add one
    item.Key = base;
    item.ValueName = L"Count";
    item.Data = L"5";
    item.DataType = L"DWORD";
    setup.Items.SetValues = {item};
    sysconfig::ProcessSetKeyValues(setup);
    EXPECT_EQ(LoggedLines(setup),
              (Lines{L" - SETKEYVALUE:" + base + L"<VALUE>Count<TO>5<TYPE>DWORD [32-bit registry]", L" - Success"}));
    EXPECT_EQ(Stored(L"Count").Number, 5u);
}

// Keep only stops the undo list from deleting something new. A value that existed is still
// recorded for restoring, and its statement logs plain success. Only the new KeptNew gets kNote
// and no undo statement.
TEST_F(RegistryStatements, ValueThatExistedIsRestoredEvenWithKeep) {
    StoreText(L"Text", L"old text");
    StoreNumber(L"Number", 7);
    auto text = SetValue(base, L"Text", L"new text");
    text.Keep = true;
    auto number = SetValue(base, L"Number", L"8", L"DWORD");
    number.Keep = true;
    auto keptNew = SetValue(base, L"KeptNew", L"fresh");
    keptNew.Keep = true;
    setup.Items.SetValues = {text, number, keptNew};
    sysconfig::ProcessSetKeyValues(setup);
    EXPECT_EQ(LoggedLines(setup), (Lines{L" - " + text.Statement + L" [32-bit registry]", L" - Success",
                                         L" - " + number.Statement + L" [32-bit registry]", L" - Success",
                                         L" - " + keptNew.Statement + L" [32-bit registry]", kNote}));
    const std::wstring head = L"SETKEYVALUE:[32BIT]" + base + L"<VALUE>";
    EXPECT_EQ(Recorded(), (Lines{head + L"Text<TO>old text", head + L"Number<TO>7<TYPE>DWORD"}));
    EXPECT_EQ(Stored(L"Text").Text, L"new text");
    EXPECT_EQ(Stored(L"Number").Number, 8u);
    EXPECT_EQ(Stored(L"KeptNew").Text, L"fresh");
}

// The restoring statement follows the old data's kind, so a DWORD statement over a text value gives the text
// back as text (and the other way round).
TEST_F(RegistryStatements, RestoringStatementKeepsTheOldKind) {
    // The text value is overwritten by a DWORD and the number by text. Each undo statement takes
    // the type of the old data, not the type of the statement that replaced it.
    StoreText(L"WasText", L"abc");
    StoreNumber(L"WasNumber", 12);
    setup.Items.SetValues = {SetValue(base, L"WasText", L"5", L"DWORD"), SetValue(base, L"WasNumber", L"twelve")};
    sysconfig::ProcessSetKeyValues(setup);
    const std::wstring head = L"SETKEYVALUE:[32BIT]" + base + L"<VALUE>";
    EXPECT_EQ(Recorded(), (Lines{head + L"WasText<TO>abc", head + L"WasNumber<TO>12<TYPE>DWORD"}));
}

// The same limits apply when SetKeyValue would overwrite such data. Three statements give six
// lines, and every outcome line at an odd index is -1. Nothing is written or recorded.
TEST_F(RegistryStatements, SetKeyValueLeavesOldDataThatNoUndoStatementCanCarry) {
    StoreText(L"TwoLines", L"first\r\nsecond");
    StoreText(L"Marker", L"a<IF>b");
    const unsigned char binary[] = {9, 8, 7};
    Store(L"", L"Binary", REG_BINARY, binary, sizeof binary);
    setup.Items.SetValues = {SetValue(base, L"TwoLines", L"new"), SetValue(base, L"Marker", L"new"),
                             SetValue(base, L"Binary", L"1", L"DWORD")};
    sysconfig::ProcessSetKeyValues(setup);
    const Lines lines = LoggedLines(setup);
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 1; i < lines.size(); i += 2) EXPECT_EQ(lines[i], L" - Failed (Error #-1)") << i;
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(Stored(L"TwoLines").Text, L"first\r\nsecond");
    EXPECT_EQ(Stored(L"Marker").Text, L"a<IF>b");
    EXPECT_EQ(Stored(L"Binary").Type, static_cast<DWORD>(REG_BINARY));
}

// BINARY is not a type word the engine writes, and 4294967296 is one past DwordData's range. Both
// fail with -1 before anything is stored.
TEST_F(RegistryStatements, UnknownTypeWordAndOutOfRangeNumbersAreNotWritten) {
    setup.Items.SetValues = {SetValue(base, L"Binary", L"01 02", L"BINARY"),
                             SetValue(base, L"TooBig", L"4294967296", L"DWORD")};
    sysconfig::ProcessSetKeyValues(setup);
    const Lines lines = LoggedLines(setup);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], L" - Failed (Error #-1)");
    EXPECT_EQ(lines[3], L" - Failed (Error #-1)");
    EXPECT_FALSE(Stored(L"Binary").Found);
    EXPECT_FALSE(Stored(L"TooBig").Found);
    EXPECT_TRUE(Recorded().empty());
}

// The condition text does not occur in the old data, so the write is refused, reported as -1, and
// the old data stays.
TEST_F(RegistryStatements, FalseConditionLogsMinusOneAndRecordsNothing) {
    StoreText(L"Path", L"C:\\Old\\App");
    setup.Items.SetValues = {SetValue(base, L"Path", L"C:\\New\\App", L"STRING", L"D:\\Elsewhere")};
    setup.Run.OldInstallFolder = L"C:\\Old";
    sysconfig::ProcessSetKeyValues(setup);
    EXPECT_EQ(LoggedLines(setup)[1], L" - Failed (Error #-1)");
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(Stored(L"Path").Text, L"C:\\Old\\App");
}

TEST_F(RegistryStatements, ConditionsDecideTheWrite) {
    // oldText and oldNumber are never both set. With neither set, the value is absent when the
    // statement runs.
    struct Case {
        const char* what;
        std::optional<std::wstring> oldText;  // stored as REG_SZ before the statement
        std::optional<DWORD> oldNumber;       // stored as REG_DWORD before the statement
        std::wstring type;
        std::wstring condition;
        std::wstring oldFolder;  // the earlier version's folder; empty when none is known
        // Markers are matched without regard to case: <NOTEXIST> needs the value absent and
        // <EXIST> needs it present. Any other condition must occur within the old data, and an
        // absent value fails it. The match is case-sensitive unless no earlier folder is known or
        // the condition names that folder. <UPGRADEPATH> becomes the earlier folder first, so
        // "<upgradepath>\APP.EXE" becomes "C:\Old\APP.EXE", which matches "C:\Old\app.exe". DWORD
        // data is compared as decimal text, so 1234 contains "23", and "-1" matches 0xFFFFFFFF.
        bool written;
    } cases[] = {
        {"no condition, absent", {}, {}, L"STRING", definition::kNoCondition, L"", true},
        {"<NOTEXIST>, absent", {}, {}, L"STRING", L"<notexist>", L"", true},
        {"<NOTEXIST>, present", L"x", {}, L"STRING", L"<NOTEXIST>", L"", false},
        {"<EXIST>, absent", {}, {}, L"STRING", L"<EXIST>", L"", false},
        {"<EXIST>, present", L"x", {}, L"STRING", L"<Exist>", L"", true},
        {"text contained, exact case", L"Hello World", {}, L"STRING", L"World", L"C:\\Old", true},
        {"text in other case, not path mode", L"Hello World", {}, L"STRING", L"world", L"C:\\Old", false},
        {"text in other case, unknown folder is path mode", L"Hello World", {}, L"STRING", L"world", L"", true},
        {"path mode by the folder", L"c:\\old\\app.exe", {}, L"STRING", L"C:\\OLD\\APP.EXE", L"C:\\Old", true},
        {"<UPGRADEPATH> replaced", L"C:\\Old\\app.exe", {}, L"STRING", L"<upgradepath>\\APP.EXE", L"C:\\Old", true},
        {"<UPGRADEPATH> replaced, no match",
         L"D:\\app.exe",
         {},
         L"STRING",
         L"<UPGRADEPATH>\\app.exe",
         L"C:\\Old",
         false},
        {"text not contained", L"abc", {}, L"STRING", L"abd", L"C:\\Old", false},
        {"text condition, absent", {}, {}, L"STRING", L"abc", L"", false},
        {"DWORD equal", {}, 42u, L"DWORD", L"42", L"", true},
        {"DWORD text contains", {}, 1234u, L"DWORD", L"23", L"", true},
        {"DWORD differs", {}, 42u, L"DWORD", L"43", L"", false},
        {"DWORD negative condition", {}, 0xFFFFFFFFu, L"DWORD", L"-1", L"", true},
        {"DWORD <EXIST>", {}, 1u, L"DWORD", L"<EXIST>", L"", true},
        {"DWORD <NOTEXIST>, present", {}, 1u, L"DWORD", L"<NOTEXIST>", L"", false},
        {"DWORD number condition, absent", {}, {}, L"DWORD", L"0", L"", false},
        {"STRING condition on a number", {}, 1234u, L"STRING", L"23", L"C:\\Old", true},
    };
    // Each case writes its own numbered value, so an earlier case's data cannot decide a later
    // one.
    int n = 0;
    for (const auto& c : cases) {
        const std::wstring name = L"V" + std::to_wstring(n++);
        if (c.oldText) StoreText(name, *c.oldText);
        if (c.oldNumber) StoreNumber(name, *c.oldNumber);
        // A local setup with no seeded statement makes the undo list's size exactly 1 after a
        // write and 0 after a refusal.
        TestSetup local;
        local.Setup.Run.OldInstallFolder = c.oldFolder;
        // DWORD cases write 77 and string cases write "new". Finding that data afterwards shows
        // the write took place.
        local.Setup.Items.SetValues = {SetValue(base, name, c.type == L"DWORD" ? L"77" : L"new", c.type, c.condition)};
        sysconfig::ProcessSetKeyValues(local.Setup);
        const auto stored = Stored(name);
        const bool written = c.type == L"DWORD" ? stored.Type == REG_DWORD && stored.Number == 77
                                                : stored.Found && stored.Text == L"new";
        EXPECT_EQ(written, c.written) << c.what;
        EXPECT_EQ(local.Setup.Items.UninstallRegistryStatements.size(), c.written ? 1u : 0u) << c.what;
    }
}

TEST_F(RegistryStatements, DataComesFromTheUsingFileLine) {
    // UTF-16 with its mark, and a UTF-8 file without one.
    std::string utf16 = "\xFF\xFE";
    // Each wide character is written as its low byte and then its high byte, after the mark, which
    // gives a little-endian UTF-16 file.
    for (wchar_t c : std::wstring(L"first\r\n second \r\n42\r\n")) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    testing_support::WriteFileBytes(t.Scratch / L"data16.txt", utf16);
    testing_support::WriteFileBytes(t.Scratch / L"data8.txt", "caf\xC3\xA9\nline two");
    testing_support::WriteFileBytes(t.Scratch / L"empty.txt", "");
    auto second = SetValue(base, L"Second", L"written");
    second.UsingText = t.Scratch / L"data16.txt";
    second.LineNumber = 2;
    auto pastEnd = SetValue(base, L"PastEnd", L"0", L"DWORD");
    pastEnd.UsingText = t.Scratch / L"data16.txt";
    // The file has only three lines, so a line number past the end takes the last one: "42"
    // becomes the DWORD 42.
    pastEnd.LineNumber = 9;
    auto utf8 = SetValue(base, L"Utf8", L"written");
    utf8.UsingText = t.Scratch / L"data8.txt";
    auto missing = SetValue(base, L"Missing", L"as written");
    // A file that does not exist, or an empty one, leaves the item's own Data in place.
    missing.UsingText = t.Scratch / L"nowhere.txt";
    auto empty = SetValue(base, L"Empty", L"as written too");
    empty.UsingText = t.Scratch / L"empty.txt";
    setup.Items.SetValues = {second, pastEnd, utf8, missing, empty};
    sysconfig::ProcessSetKeyValues(setup);
    EXPECT_EQ(Stored(L"Second").Text, L"second");  // trimmed
    EXPECT_EQ(Stored(L"PastEnd").Number, 42u);     // the last line
    EXPECT_EQ(Stored(L"Utf8").Text, L"caf\u00e9");
    EXPECT_EQ(Stored(L"Missing").Text, L"as written");
    EXPECT_EQ(Stored(L"Empty").Text, L"as written too");
}

// A statement naming HKEY_CLASSES_ROOT sets ForceShellUpdate, and one naming another hive leaves
// it off. The key name includes the process id so it does not exist, which makes the statement
// fail; the flag is set anyway.
TEST_F(RegistryStatements, StatementNamingClassesRootRefreshesTheShell) {
    setup.Settings.ForceShellUpdate = false;
    setup.Items.CreateKeys = {{base + L"\\NotClasses"}};
    sysconfig::ProcessCreateKeys(setup);
    EXPECT_FALSE(setup.Settings.ForceShellUpdate);
    const std::wstring missing = L"HKEY_CLASSES_ROOT\\SetupEngineTest-none-" + std::to_wstring(GetCurrentProcessId());
    setup.Items.DeleteValues = {{missing, L"x"}};
    sysconfig::ProcessDeleteValues(setup);
    EXPECT_TRUE(setup.Settings.ForceShellUpdate);  // even when the statement fails
    EXPECT_EQ(LoggedLines(setup).back(), L" - Failed (Error #2)");
}

// --- Impersonation (the logged-on user's hive) -------------------------------------------------------------------

TEST_F(RegistryStatements, CurrentUserStatementsGoToTheLoggedOnUsersHiveOrFail) {
    // The fake security layer places the logged-on user's hive below the scratch key. In
    // impersonation mode, HKEY_CURRENT_USER statements go there instead of to the engine's own
    // hive.
    testing_support::FakeSecurity security{scratch.Path()};
    platform::PlatformSwap<platform::Security> swap{setup.Platform.security, security};
    security.AddAccount({L"PC\\bob", L"S-1-5-21-7-7-7-1001", t.Scratch / L"bob", {}});
    setup.Privilege.UserToken = security.TokenFor(L"PC\\bob");
    setup.Run.ImpersonationMode = true;
    const std::wstring bobs = security.HivePathOf(L"PC\\bob");
    setup.Items.CreateKeys = {{L"HKEY_CURRENT_USER\\Software\\App"}};
    setup.Items.SetValues = {SetValue(L"HKEY_CURRENT_USER\\Software\\App", L"Colour", L"blue")};
    sysconfig::ProcessCreateKeys(setup);
    sysconfig::ProcessSetKeyValues(setup);
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, bobs + L"\\Software\\App", L"Colour").Text, L"blue");
    EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, L"Software\\App", L"Colour").Found);

    // His hive out of reach: the statements fail rather than use the engine's own hive.
    security.HiveStatus = 5;
    setup.Items.UninstallRegistryStatements.clear();
    setup.Items.CreateKeys = {{L"HKEY_CURRENT_USER\\Software\\App\\Inner"}};
    setup.Items.SetValues = {SetValue(L"HKEY_CURRENT_USER\\Software\\App", L"Size", L"3")};
    sysconfig::ProcessCreateKeys(setup);
    sysconfig::ProcessSetKeyValues(setup);
    const Lines lines = LoggedLines(setup);
    // Four lines from the first two statements, then a statement line and an outcome line for each
    // of the two failing ones.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], L" - Failed (Error #5)");
    EXPECT_EQ(lines[7], L" - Failed (Error #5)");
    EXPECT_TRUE(setup.Items.UninstallRegistryStatements.empty());
    EXPECT_FALSE(KeyStored(HKEY_CURRENT_USER, L"Software\\App"));
}

// --- Input the registry cannot take ------------------------------------------------------------------------------

TEST_F(RegistryStatements, OversizedInputEndsInFailureLinesNotACrash) {
    std::wstring deep = base;
    // Adds 1000 levels, L0 through L9 over and over, below the scratch key.
    for (int i = 0; i < 1000; ++i) deep += L"\\L" + std::to_wstring(i % 10);
    const std::wstring longName(300, L'k');  // a key name beyond the system's 255 characters
    const std::wstring bigData(100000, L'd');
    setup.Items.CreateKeys = {{deep}, {base + L"\\" + longName}};
    setup.Items.DeleteKeys = {{deep}};
    // A path with no hive name is looked up machine-wide; that key does not exist, so the second
    // DeleteValue fails with #2.
    setup.Items.DeleteValues = {{deep, L"x"}, {L"SOFTWARE\\SetupEngineTest-no-such-key", L"x"}};
    setup.Items.SetValues = {SetValue(deep, L"x", L"y"), SetValue(base, L"Big", bigData)};
    sysconfig::ProcessDeleteValues(setup);
    sysconfig::ProcessDeleteKeys(setup);
    sysconfig::ProcessCreateKeys(setup);
    sysconfig::ProcessSetKeyValues(setup);
    const Lines lines = LoggedLines(setup);
    // Seven statements, each with a statement line and an outcome line. In call order: DeleteValue
    // at 0–3, DeleteKey at 4–5, CreateKey at 6–9, SetKeyValue at 10–13.
    ASSERT_EQ(lines.size(), 14u);
    // Each statement has its outcome line; a machine-wide path without a hive name is looked up there.
    EXPECT_EQ(lines[3], L" - Failed (Error #2)");
    // The deep key is beyond Windows' 512 levels; Wine takes it. Either way the outcome is reported, and only
    // what was created is recorded, highest level first.
    const Lines recorded = Recorded();
    // If the deep key was created, its 1000 levels are recorded first, shallowest first, and the
    // value then set in it is recorded after them. If it was not created, the later SETKEYVALUE
    // into it fails with not-found.
    if (lines[7] == L" - Success") {
        ASSERT_GE(recorded.size(), 1000u + 1u);  // the deep key's levels, then the deep value
        EXPECT_EQ(recorded.front(), L"DELETEKEY:[32BIT]" + base + L"\\L0");
        EXPECT_EQ(recorded[999], L"DELETEKEY:[32BIT]" + deep);
        EXPECT_EQ(recorded[1000], L"DELETEVALUE:[32BIT]" + deep + L"<VALUE>x");
        EXPECT_EQ(lines[11], L" - Success");
    } else {
        EXPECT_TRUE(lines[7].starts_with(L" - Failed (Error #")) << testing::PrintToString(lines[7]);
        EXPECT_EQ(lines[11], L" - Failed (Error #2)");
    }
    // The 300-character key name must fail with a system code.
    EXPECT_TRUE(lines[9].starts_with(L" - Failed (Error #")) << testing::PrintToString(lines[9]);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, scratch.Path().c_str(), 0, KEY_QUERY_VALUE, &key), 0);
    DWORD size = 0;
    const LSTATUS big = RegQueryValueExW(key, L"Big", nullptr, nullptr, nullptr, &size);
    RegCloseKey(key);
    // A 100000-character string is either stored whole, terminator included, or not stored at all.
    // If the write fails, the value must not exist.
    if (lines[13] == L" - Success") {
        EXPECT_EQ(big, 0);
        EXPECT_EQ(size, (bigData.size() + 1) * sizeof(wchar_t));
    } else {
        EXPECT_TRUE(lines[13].starts_with(L" - Failed (Error #")) << testing::PrintToString(lines[13]);
        EXPECT_EQ(big, ERROR_FILE_NOT_FOUND);
    }
}

}  // namespace
