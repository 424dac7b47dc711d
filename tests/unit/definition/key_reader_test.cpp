/*
 * Tests the reader that turns definition lines into settings and run state. LeadingNumber16 and
 * FindKey are checked directly. The other tests build definitions with Definition and Block and
 * run them through the fixture's Pass and Fault helpers. Those helpers go through
 * startup::RunKeyPassOrEnd, which shows notices and any fault to the test UI and ends the run with
 * an exit code. The last tests call RunKeyPass itself. They read its PassReport with nothing
 * shown, or give it a FaultCollector through KeyPassOptions so that every fault and notice is
 * recorded with the index of its line.
 */
#include "definition/key_reader.h"

#include <gtest/gtest.h>

#include "run/exit_codes.h"
#include "startup/definition_faults.h"
#include "test_support.h"

using namespace definition;
using testing_support::ExitCodeOf;
using testing_support::TestSetup;

namespace {

// Builds the smallest definition these tests need: the PROGRAMINFO lines, then any extra sections,
// then an INSTALL block with one file line, so both required sections are present. For example,
// Definition({L"NAME:X"}) gives six lines: the opening tag, NAME:X, the closing tag and the three
// INSTALL lines.
std::vector<std::wstring> Definition(std::vector<std::wstring> programInfo, std::vector<std::wstring> more = {}) {
    std::vector<std::wstring> lines = {L"<PROGRAMINFO>"};
    lines.insert(lines.end(), programInfo.begin(), programInfo.end());
    lines.push_back(L"</PROGRAMINFO>");
    // Extra sections go between PROGRAMINFO and INSTALL, so any block passed in is read before the
    // file list.
    lines.insert(lines.end(), more.begin(), more.end());
    lines.insert(lines.end(), {L"<INSTALL>", L"files\\a.txt<TO><PROGRAMFOLDER>\\a.txt", L"</INSTALL>"});
    return lines;
}

// Wraps body lines in an opening and closing tag of the given name; Block(L"GUI", {L"A"}) gives
// <GUI>, A, </GUI>.
std::vector<std::wstring> Block(const wchar_t* name, std::vector<std::wstring> body) {
    std::vector<std::wstring> lines = {std::wstring(L"<") + name + L">"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back(std::wstring(L"</") + name + L">");
    return lines;
}

// setup and settings are references into t, so t is declared first and is built before they bind
// to it. Every pass a test runs writes into that same state.
struct KeyReaderTest : ::testing::Test {
    TestSetup t;
    run::Setup& setup = t.Setup;
    ProgramSettings& settings = t.Setup.Settings;

    // A pass as the start-up stages run it: notices shown, a fault shown and the run ended.
    void Pass(std::vector<std::wstring> lines, KeyPass pass = KeyPass::LoadTime) {
        startup::RunKeyPassOrEnd(setup, lines, pass);
    }
    // Runs a pass that must fail; gives the message it showed.
    std::wstring Fault(std::vector<std::wstring> lines, KeyPass pass = KeyPass::LoadTime) {
        // ExitCodeOf captures the exit code with which the pass ends the run. The check fails the
        // test if the code is not DefinitionInvalid, but the helper still returns a text.
        EXPECT_EQ(ExitCodeOf([&] { startup::RunKeyPassOrEnd(setup, lines, pass); }), exitcode::DefinitionInvalid);
        // Gives an empty string when nothing was shown, so a comparison fails plainly instead of
        // reading past an empty list.
        return t.Ui.Shown.empty() ? L"" : t.Ui.Shown.back().Text;
    }
};

}  // namespace

// Blanks are skipped and digits are read up to the first other character. No digits at all gives
// 0. A fraction rounds halves to the even neighbour: 2.5 gives 2, 3.5 gives 4 and 0.7 gives 1.
// Anything outside the 16-bit signed range gives no value, so 32768 fails while -32768 is kept.
TEST(LeadingNumber, ReadsLikeTheDefinitionAlwaysHas) {
    struct Case {
        const wchar_t* text;
        std::optional<std::int16_t> value;
    } cases[] = {{L"1", 1},
                 {L"  42abc", 42},
                 {L"", 0},
                 {L"x1", 0},
                 {L"-3", -3},
                 {L"2.5", 2},
                 {L"3.5", 4},
                 {L"0.7", 1},
                 {L"32767", 32767},
                 {L"32768", std::nullopt},
                 {L"-32768", -32768},
                 {L"99999999999999999999", std::nullopt},
                 {L"01", 1}};
    // Streaming the text names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(LeadingNumber16(c.text), c.value) << c.text;
}

// NAME: counts only at index 0, so "MYNAME:X" has no match. INITIALFOLDER: may sit later in the
// line and is found at index 2. INSTDIAG: is not found inside UNINSTDIAG:.
TEST(FindKey, NameAndVersionOnlyAtTheStartAndInstdiagNotInsideUninstdiag) {
    EXPECT_EQ(FindKey(L"NAME:X", L"NAME:"), 0u);
    EXPECT_EQ(FindKey(L"MYNAME:X", L"NAME:"), std::wstring::npos);
    EXPECT_EQ(FindKey(L"MYINITIALFOLDER:X", L"INITIALFOLDER:"), 2u);
    EXPECT_EQ(FindKey(L"UNINSTDIAG:SYSFILE", L"INSTDIAG:"), std::wstring::npos);
    EXPECT_EQ(FindKey(L"INSTDIAG:SYSFILE", L"INSTDIAG:"), 0u);
}

// A single LoadTime pass shows several rules at once. VERSION keeps a leading space, and
// MYINITIALFOLDER loses its leading backslash. UninstallSupport and DesktopCheckVisible keep their
// defaults. KEEPLOGFILE:0 also turns off the log's own KeepLog flag. "  12 MB" is read by its
// leading number as 12. The uninstaller name is made from SafeProductName.
TEST_F(KeyReaderTest, DefaultsAndPlainKeys) {
    Pass(Definition({L"NAME:Example", L"VERSION:2.0", L"MYINITIALFOLDER:\\Example Co"},
                    Block(L"MISCELLANEOUS", {L"KEEPLOGFILE:0", L"ALLOWINSTALLFILEMOVES:  12 MB"})));
    EXPECT_EQ(settings.Name, L"Example");
    EXPECT_EQ(settings.Version, L" 2.0");
    EXPECT_EQ(settings.InitialFolder, L"Example Co");
    EXPECT_EQ(settings.UninstallSupport, 1);
    EXPECT_TRUE(settings.DesktopCheckVisible);
    EXPECT_FALSE(settings.KeepLogFile);
    EXPECT_FALSE(setup.Log.KeepLog);
    EXPECT_EQ(settings.AllowInstallFileMoves, 12);
    EXPECT_EQ(settings.SafeProductName, L"Example");
    EXPECT_EQ(setup.Run.UninstallerFileName, L"Uninstall-Example.exe");
    EXPECT_EQ(setup.Run.DefinedType, run::InstallType::Application);
}

// TYPE is matched without regard to case, but its value is not trimmed, and any unknown value
// gives Application. A "/uo" switch turns AppWithUpgrade into UpgradeOnly. In every case RunMode
// ends up equal to DefinedType.
TEST_F(KeyReaderTest, RunModeFromType) {
    struct Case {
        const wchar_t* line;
        const wchar_t* switches;
        run::InstallType type;
    } cases[] = {
        {L"TYPE: PATCH", L"", run::InstallType::Application},  // the value is not trimmed
        {L"TYPE:patch", L"", run::InstallType::Patch},
        {L"TYPE:APPWITHUPGRADE", L"", run::InstallType::ApplicationWithUpgradeSupport},
        {L"TYPE:AppWithUpgrade", L"/uo /SILENT", run::InstallType::UpgradeOnly},
        {L"TYPE:UPGRADEONLY", L"", run::InstallType::UpgradeOnly},
        {L"TYPE:SOMETHING", L"", run::InstallType::Application},
    };
    for (const auto& c : cases) {
        // The switches are set before each pass, because the same setup is reused across the
        // cases.
        setup.Run.SwitchText = c.switches;
        Pass(Definition({L"NAME:X", c.line}), KeyPass::Startup);
        EXPECT_EQ(setup.Run.DefinedType, c.type) << c.line;
        EXPECT_EQ(setup.Run.RunMode, c.type) << c.line;
    }
}

// A version of blanks becomes empty, and UPGRADEFOLDERMODE:7 is stored as 1. UPGRADETHIS splits at
// <RUN>: the name goes to PatchThis and the command, without its leading backslash, goes to
// UpgradeThisCommands. PROGRAMSCHECKVISIBLE:1 still leaves the flag false.
TEST_F(KeyReaderTest, ValueRules) {
    Pass(
        Definition({L"NAME:X", L"VERSION:   ", L"UPGRADEFOLDERMODE:7", L"UPGRADETHIS:Example 1.0<RUN>\\tools\\fix.exe"},
                   Block(L"GUI", {L"SHOWANIMATION:1 ", L"PROGRAMSCHECKVISIBLE:1", L"STARTMENUCHECKVISIBLE:1"})));
    EXPECT_EQ(settings.Version, L"");
    EXPECT_EQ(settings.UpgradeFolderMode, 1);
    EXPECT_EQ(settings.PatchThis, std::vector<std::wstring>{L"Example 1.0"});
    EXPECT_EQ(settings.UpgradeThisCommands, std::vector<std::wstring>{L"tools\\fix.exe"});
    EXPECT_TRUE(settings.ShowAnimation);  // the line is trimmed
    EXPECT_FALSE(settings.ProgramsCheckVisible);
    // A second pass on the same settings turns ShowAnimation back off. This shows that "01" is
    // compared as text and not read as the number 1.
    Pass(Definition({L"NAME:X"}, Block(L"GUI", {L"SHOWANIMATION:01"})));
    EXPECT_FALSE(settings.ShowAnimation);
}

// For a PATCH, the name is taken from the VERSION text and the version is then left empty.
TEST_F(KeyReaderTest, PatchNameFromVersionText) {
    Pass(Definition({L"NAME:Example", L"VERSION:Update 3", L"TYPE:PATCH"}));
    EXPECT_EQ(settings.Name, L"Update 3");
    EXPECT_EQ(settings.Version, L"");
}

// A multi-line message runs until /ENDMSGONSTARTUP, with each line trimmed and the lines joined by
// CRLF, so "  World  " becomes "World". The same key family also has a one-line form, here
// MSGONSUCCESSEND inside GUI.
TEST_F(KeyReaderTest, MessageBlocksAndOneLineForms) {
    Pass(Definition({L"NAME:X"}, {L"MSGONSTARTUP:Hello", L"  World  ", L"/ENDMSGONSTARTUP", L"<GUI>",
                                  L"MSGONSUCCESSEND:Done.", L"</GUI>"}),
         KeyPass::Startup);
    EXPECT_EQ(settings.MsgOnStartup, L"Hello\r\nWorld");
    EXPECT_EQ(settings.MsgOnSuccessEnd, L"Done.");
}

// The style depends on both GUITYPE and the Windows version. WIZARD gives WIZARD1, and the
// lower-case wizard2 gives WIZARD2. WIZARD5 gives WIZARD3 with look 5, and CLASSIC on 6.1 gives
// WIZARD3 with look 4. AUTO on 6.0 gives look 6, while AUTO on 5.1 gives no look flag.
TEST_F(KeyReaderTest, WizardStyleFromGuiTypeAndWindows) {
    struct Case {
        const wchar_t* guiType;
        std::uint32_t major, minor;
        const wchar_t* style;
        bool look4, look5, look6;
    } cases[] = {
        {L"WIZARD", 10, 0, L"WIZARD1", false, false, false},
        {L"wizard2", 10, 0, L"WIZARD2", false, false, false},
        {L"WIZARD5", 10, 0, L"WIZARD3", false, true, false},
        {L"CLASSIC", 6, 1, L"WIZARD3", true, false, false},
        {L"AUTO", 6, 0, L"WIZARD3", false, false, true},
        {L"AUTO", 5, 1, L"WIZARD3", false, false, false},
        // A style that names none falls back to the automatic one, and the run remembers the value for its log.
        {L"ODD", 10, 0, L"WIZARD3", false, false, true},
    };
    for (const auto& c : cases) {
        // The version is set on the shared run state before each pass, because the style choice
        // reads it.
        setup.Run.WindowsMajor = c.major;
        setup.Run.WindowsMinor = c.minor;
        Pass(Definition({L"NAME:X"}, Block(L"GUI", {std::wstring(L"GUITYPE:") + c.guiType})), KeyPass::Startup);
        EXPECT_EQ(setup.Run.WizardStyle, c.style) << c.guiType;
        EXPECT_EQ(setup.Run.WizardLook4, c.look4) << c.guiType;
        EXPECT_EQ(setup.Run.WizardLook5, c.look5) << c.guiType;
        EXPECT_EQ(setup.Run.WizardLook6, c.look6) << c.guiType;
        EXPECT_EQ(setup.Run.UnknownGuiType, std::wstring(c.guiType) == L"ODD" ? L"ODD" : L"") << c.guiType;
        // The pass sets UnknownGuiType but never clears it, so it is cleared here to let the next
        // case's check expect an empty value.
        setup.Run.UnknownGuiType.clear();
    }
}

// The Startup pass takes AUDIOPLAY, the first MISCELLANEOUS key here. It leaves KEEPLOGFILE:0
// unread, so KeepLogFile stays at its default of true.
TEST_F(KeyReaderTest, StartupPassReadsOnlyTheFirstMiscellaneousKeys) {
    Pass(Definition({L"NAME:X"}, Block(L"MISCELLANEOUS", {L"AUDIOPLAY:1", L"KEEPLOGFILE:0"})), KeyPass::Startup);
    EXPECT_TRUE(settings.AudioPlay);
    EXPECT_TRUE(settings.KeepLogFile);
}

// The UNINSTDIAG line must not also fill InstDiag. This is the FindKey rule above, applied by a
// whole pass.
TEST_F(KeyReaderTest, InstdiagIsNotSetByUninstdiag) {
    Pass(Definition({L"NAME:X"}, Block(L"MISCELLANEOUS", {L"UNINSTDIAG:SYSFILE"})));
    EXPECT_EQ(settings.UninstDiag, L"SYSFILE");
    EXPECT_EQ(settings.InstDiag, L"");
}

// Each case is checked for the message shown and the box caption. The first case has no INSTALL
// section, and the second has no NAME. The PREREQUISITES cases need units, a WxH form or allowed
// values. UNINSTALLSUPPORT:99999 and a non-numeric AUTOKEEPEXTRAFILES both give the missing-values
// message, since 99999 is past the 16-bit range that LeadingNumber16 accepts.
TEST_F(KeyReaderTest, DefinitionFaultsEndTheRunWithTheirMessage) {
    struct Case {
        std::vector<std::wstring> lines;
        const wchar_t* message;
        const wchar_t* caption;
    } cases[] = {
        {{L"<PROGRAMINFO>", L"NAME:X", L"</PROGRAMINFO>"},
         L"Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  Setup "
         L"aborted.",
         L"Setup"},
        {Definition({L"VERSION:1"}),
         L"KWBset.dat error: You are missing the required NAME statement in the <PROGRAMINFO> section.", L"Setup"},
        {Definition({L"NAME:X"}, Block(L"PREREQUISITES", {L"HD:10"})),
         L"HD: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number", L"Error"},
        {Definition({L"NAME:X"}, Block(L"PREREQUISITES", {L"RAM:512"})),
         L"RAM: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number", L"Error"},
        {Definition({L"NAME:X"}, Block(L"PREREQUISITES", {L"CPUALL:2"})),
         L"CPUALL: setting must specify M or G (for megahertz or gigahertz) after number", L"Error"},
        {Definition({L"NAME:X"}, Block(L"PREREQUISITES", {L"VIDEORES:800"})),
         L"VIDEORES: setting must be in format like 800x600, etc.", L"Error"},
        {Definition({L"NAME:X"}, Block(L"PREREQUISITES", {L"ADMINBYNONADMINBACKUP:1"})),
         L"KWBSet.dat error: The ADMINBYNONADMINBACKUP setting can only be a 0, 2, or 3. See help for further info.",
         L"Error"},
        {Definition({L"NAME:X"}, Block(L"PREREQUISITES", {L"IEVERSION:6"})),
         L"IEVERSION is no longer supported in KWB Setup. Its functionality is implemented elsewhere. Please read "
         L"the Version Changes section of KWB Setup Help for v6.0.",
         L"Setup"},
        {Definition({L"NAME:X"}, Block(L"MISCELLANEOUS", {L"AUTOKEEPEXTRAFILES:some"})),
         L"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.", L"Setup"},
        {Definition({L"NAME:X", L"UNINSTALLSUPPORT:99999"}),
         L"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.", L"Setup"},
    };
    for (const auto& c : cases) {
        // The shown list is cleared so that back() holds this case's message and not one left from
        // an earlier case.
        t.Ui.Shown.clear();
        EXPECT_EQ(Fault(c.lines), c.message);
        ASSERT_FALSE(t.Ui.Shown.empty());
        EXPECT_EQ(t.Ui.Shown.back().Caption, c.caption) << c.message;
    }
}

// PATCHTHIS and UPGRADETHIS fill one shared list. With 149 entries the pass succeeds, and a 150th
// entry, even of the other key, makes the pass fail with a message that mentions 149.
TEST_F(KeyReaderTest, MoreEarlierVersionsThanTheListHoldsIsAFault) {
    std::vector<std::wstring> info = {L"NAME:X"};
    for (int i = 1; i <= 149; ++i) info.push_back(L"PATCHTHIS:Example " + std::to_wstring(i));
    Pass(Definition(info));
    EXPECT_EQ(settings.PatchThis.size(), 149u);
    info.push_back(L"UPGRADETHIS:Example 150");
    EXPECT_NE(Fault(Definition(info)).find(L"more than 149"), std::wstring::npos);
}

// In very silent mode a definition fault shows no window. The run still ends with
// DefinitionInvalid and writes kwbreturnerror.dat to the run's temp folder.
TEST_F(KeyReaderTest, VerySilentFaultShowsNoWindow) {
    setup.Run.SwitchText = L"/VERYSILENT";
    setup.Run.Mode = run::DisplayMode::VerySilent;
    std::vector<std::wstring> lines = {L"<PROGRAMINFO>", L"NAME:X", L"</PROGRAMINFO>"};
    EXPECT_EQ(ExitCodeOf([&] { startup::RunKeyPassOrEnd(setup, lines, KeyPass::Startup); }),
              exitcode::DefinitionInvalid);
    EXPECT_TRUE(t.Ui.Shown.empty());
    EXPECT_TRUE(testing_support::PathExists(setup.Run.TempFolder + L"\\kwbreturnerror.dat"));
}

TEST_F(KeyReaderTest, NoUninstallerWarningIsShownAndReadingGoesOn) {
    // The notice text comes from this UI string slot, as the check on the shown text confirms.
    setup.Run.UiStrings[35] =
        L"WARNING: No uninstall program was detected in this setup package. You will be unable to uninstall this "
        L"program if you choose to install it.";
    // A notice is shown but does not stop the pass. With no uninstall support, the uninstaller
    // name stays empty.
    Pass(Definition({L"NAME:X", L"UNINSTALLSUPPORT:0"}));
    ASSERT_EQ(t.Ui.Shown.size(), 1u);
    EXPECT_EQ(t.Ui.Shown[0].Text,
              L"WARNING: No uninstall program was detected in this setup package. You will be unable to uninstall "
              L"this program if you choose to install it.");
    EXPECT_EQ(setup.Run.UninstallerFileName, L"");
}

// RunKeyPass on its own shows nothing. It reports its notices and the first fault in Stopped.
// Reading ends at that fault, so the later ACLITEM block adds no item. A missing-values fault
// carries the Engine box and asks for a return file, while the VIDEORES fault carries SystemError.
TEST_F(KeyReaderTest, APassReturnsItsNoticesAndFirstFaultAndShowsNothing) {
    setup.Run.UiStrings[35] = L"No uninstaller";
    // Two faults in <MISCELLANEOUS>, after the notice: the pass stops at the first.
    std::vector<std::wstring> lines =
        Definition({L"NAME:X", L"UNINSTALLSUPPORT:0"},
                   Block(L"MISCELLANEOUS", {L"AUTOKEEPEXTRAFILES:some", L"ACLITEM:Folder", L"/ACLITEM"}));
    const PassReport report = RunKeyPass(setup, lines, KeyPass::LoadTime);
    EXPECT_EQ(report.Notices, std::vector<std::wstring>{L"No uninstaller"});
    EXPECT_EQ(report.Stopped, definition::Fault(DefinitionFault{kMissingValues, ErrorBox::Engine, ReturnFile::Write}));
    EXPECT_TRUE(setup.Items.AclItems.empty());
    EXPECT_TRUE(t.Ui.Shown.empty());

    lines = Definition({L"NAME:X"}, Block(L"PREREQUISITES", {L"VIDEORES:800"}));
    EXPECT_EQ(RunKeyPass(setup, lines, KeyPass::Startup).Stopped,
              definition::Fault(
                  DefinitionFault{L"VIDEORES: setting must be in format like 800x600, etc.", ErrorBox::SystemError}));
    EXPECT_TRUE(t.Ui.Shown.empty());
}

// Given a collector, a pass records every fault and notice at its line among the kept lines and reads on; the
// same definition without one stops at the first fault, as the engine does.
TEST_F(KeyReaderTest, ACollectingPassRecordsEveryFaultWithItsLineAndReadsOn) {
    setup.Run.UiStrings[35] = L"No uninstaller";
    // The trailing numbers are the vector indexes that the collected Line values are compared
    // against.
    const std::vector<std::wstring> lines = {
        L"<PROGRAMINFO>",                                          // 0
        L"NAME:X",                                                 // 1
        L"UNINSTALLSUPPORT:0",                                     // 2
        L"VERSION:1",                                              // 3
        L"</PROGRAMINFO>",                                         // 4
        L"<PREREQUISITES>",                                        // 5
        L"HD:10",                                                  // 6
        L"ADMINBYNONADMINBACKUP:7",                                // 7
        L"BYPASSADMINCHECK:0",                                     // 8
        L"CUSTOMPREREQUISITE:Runtime",                             // 9
        L"</PREREQUISITES>",                                       // 10
        L"<MISCELLANEOUS>",                                        // 11
        L"AUTOKEEPEXTRAFILES:some",                                // 12
        L"MODIFYRIGHTS:Users<TYPE>ADD",                            // 13
        L"ACLITEM:Folder",                                         // 14
        L"/ACLITEM",                                               // 15
        L"</MISCELLANEOUS>",                                       // 16
        L"<INSTALL>",                                              // 17
        L"files\\a.txt<TO>",                                       // 18
        L"files\\b.txt<TO><PROGRAMFOLDER>\\b.txt",                 // 19
        L"</INSTALL>",                                             // 20
        L"<REGISTRY>",                                             // 21
        L"SETKEYVALUE:HKEY_CURRENT_USER\\Software\\X<VALUE>Name",  // 22
        L"</REGISTRY>",                                            // 23
    };
    FaultCollector collected;
    KeyPassOptions options;
    options.Collect = &collected;
    // The pass is given its own copy of the lines, so the second run below starts from the same
    // text.
    std::vector<std::wstring> read = lines;
    const PassReport report = RunKeyPass(setup, read, KeyPass::LoadTime, options);
    EXPECT_FALSE(report.Stopped);

    std::vector<std::pair<size_t, std::wstring>> faults;
    // Only the first 24 characters of each message are compared, which is enough to tell the
    // messages apart.
    for (const FoundFault& f : collected.Faults) faults.emplace_back(f.Line, f.Fault.Message.substr(0, 24));
    const std::vector<std::pair<size_t, std::wstring>> expected = {
        {6, L"HD: setting must specify"},
        {7, L"KWBSet.dat error: The AD"},
        {9, L"KWBSET.DAT ERROR: You ar"},
        {12, std::wstring(kMissingValues).substr(0, 24)},
        {13, L"KWBset.dat ERROR: You ar"},
        {14, L"KWBSET.DAT ERROR: You mu"},
        {18, std::wstring(kMissingValues).substr(0, 24)},
    };
    EXPECT_EQ(faults, expected);
    ASSERT_EQ(collected.Notices.size(), 2u);
    EXPECT_EQ(collected.Notices[0].Line, 0u);
    EXPECT_EQ(collected.Notices[0].Text, L"No uninstaller");
    EXPECT_EQ(collected.Notices[1].Line, 22u);
    EXPECT_EQ(collected.FileItemLines, std::vector<size_t>{19});
    // Files holds just the one INSTALL item, because UNINSTALLSUPPORT:0 adds no uninstaller item.
    EXPECT_EQ(setup.Items.Files.size(), 1u);  // no uninstaller item without uninstall support

    // Without a collector: the first fault, as before.
    std::vector<std::wstring> again = lines;
    EXPECT_EQ(RunKeyPass(setup, again, KeyPass::LoadTime).Stopped,
              definition::Fault(DefinitionFault{
                  L"HD: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number",
                  ErrorBox::SystemError}));
}
