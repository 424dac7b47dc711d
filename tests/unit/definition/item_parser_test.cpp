// The item sections and blocks of the definition turned into records: fields, flags, markers, the faults that
// end the run with exit code 2, and inputs far beyond what authors write.
#include "definition/item_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "definition/sections.h"
#include "foundation/text.h"
#include "run/exit_codes.h"
#include "run/items.h"
#include "startup/definition_faults.h"
#include "test_support.h"

using namespace definition;
using testing_support::ExitCodeOf;
using Lines = std::vector<std::wstring>;

namespace {

// Wraps the body in "<NAME>" and "</NAME>" lines. For example, SectionOf(L"INSTALL", {a}) gives
// {"<INSTALL>", a, "</INSTALL>"}.
Lines SectionOf(const std::wstring& name, const Lines& body) {
    Lines lines{L"<" + name + L">"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back(L"</" + name + L">");
    return lines;
}

// Concatenates the parts in order, so several sections can form one definition.
Lines Join(std::initializer_list<Lines> parts) {
    Lines lines;
    for (const Lines& part : parts) lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

// A one-file <INSTALL> section, so that tests of other sections are not stopped by the
// missing-values fault a definition with no file line raises.
const Lines kOneFile = SectionOf(L"INSTALL", {L"app\\tool.exe<TO><PROGRAMFOLDER>"});

// The whole text of a block, as the key loop meets it: the opening line is the first line.
struct Block {
    Lines Text;
    SectionRange Range() const { return SectionRange{true, 0, Text.size() - 1}; }
};

// Puts the block lines inside a section of the given name, so Text[1] is the block's opening line.
Block BlockIn(const std::wstring& section, const Lines& body) { return {SectionOf(section, body)}; }

// A fault as the start-up stage reports it: shown, and the run ended.
void Report(run::Setup& setup, const Fault& fault) { startup::ReportPass(setup, {{}, fault}); }

using BlockReader = Fault (*)(run::Setup&, const Lines&, size_t, const SectionRange&, size_t&);

size_t ReadBlock(run::Setup& setup, BlockReader read, const Block& block) {
    size_t close = 0;
    Report(setup, read(setup, block.Text, 1, block.Range(), close));
    return close;
}

// A Windows 10 workstation, for the conditions inside prerequisite blocks.
void RunOnWindows10(run::Setup& setup) {
    auto& run = setup.Run;
    run.WindowsPlatform = 2;
    run.WindowsMajor = 10;
    run.WindowsMinor = 0;
    run.WindowsBuild = 19045;
    run.ProductType = 1;
    run.Is64BitWindows = true;
}

// Each test gets a fresh TestSetup. Uninstall support is off, so item 0 is an ordinary file. The
// application title is set because some fault and message boxes use it as their caption.
class ItemParserTest : public testing::Test {
protected:
    ItemParserTest() {
        setup.Settings.UninstallSupport = 0;
        setup.Run.ApplicationTitle = L"Example Setup";
    }
    // Runs the whole item parse and hands the result to ReportPass, which shows any fault and ends
    // the run as the start-up stage does. Impersonation is off unless asked for.
    void Parse(const Lines& lines, bool impersonation = false) {
        startup::ReportPass(setup, ParseItemSections(setup, lines, LocateSections(lines), impersonation));
    }
    // The lines as the body of one section, beside a one-file <INSTALL>.
    void ParseSection(const std::wstring& name, const Lines& body) { Parse(Join({kOneFile, SectionOf(name, body)})); }

    testing_support::TestSetup test;
    // A reference into `test`, so it must be declared after `test`: members are initialised in
    // declaration order.
    run::Setup& setup = test.Setup;
};

}  // namespace

// ---- <INSTALL> ----

TEST_F(ItemParserTest, FileLinesBecomeItemsWithTheirModesMarkersAndFlags) {
    // Describes the last file item a case must produce. The source is relative to the distribution
    // folder. Attributes -1 means no attribute flag was given: readonly gives 1, readonly plus
    // hidden gives 3, and attribnormal gives 0. Register modes: NOREG or registernone 1, 32-bit 2,
    // 64-bit 3, plain register 4. A fractional mode is rounded, so 2.5 gives 2 and 1.6 gives 2,
    // with text after the number ignored.
    struct Case {
        Lines Install;
        std::wstring Source, Target;
        int Error, Overwrite, Access, Register, Upgrade, Attributes;
    } cases[] = {
        // A lone folder token takes the source's name; a folder receiving a wildcard takes the pattern.
        {{L"app\\tool.exe <TO> <PROGRAMFOLDER>"}, L"\\app\\tool.exe", L"<PROGRAMFOLDER>\\tool.exe", 1, 0, 0, 0, 0, -1},
        {{L"data\\*.* <TO> <PROGRAMFOLDER>\\data"}, L"\\data\\*.*", L"<PROGRAMFOLDER>\\data\\*.*", 1, 0, 0, 0, 0, -1},
        {{L"data\\*.txt<RECURSIVE><TO><PROGRAMFOLDER>\\data\\"},
         L"\\data\\*.txt<RECURSIVE>",
         L"<PROGRAMFOLDER>\\data\\*.txt",
         1,
         0,
         0,
         0,
         0,
         -1},
        {{L"*.txt<TO><PROGRAMFOLDER>\\*.txt"}, L"\\*.txt", L"<PROGRAMFOLDER>\\*.txt", 1, 0, 0, 0, 0, -1},
        {{L"\\readme.txt<to>C:\\Docs\\readme.txt"}, L"\\readme.txt", L"C:\\Docs\\readme.txt", 1, 0, 0, 0, 0, -1},
        // Modes hold for the lines that follow; a flag changes only its own item.
        {{L"ERRORGENERATE:3", L"OVERWRITE:1", L"a<TO>x\\a<FLAGS>errorignore", L"b<TO>x\\b"},
         L"\\b",
         L"x\\b",
         3,
         1,
         0,
         0,
         0,
         -1},
        {{L"ERRORGENERATE: 2.5", L"OVERWRITE:1.6 files", L"b<TO>x\\b"}, L"\\b", L"x\\b", 2, 2, 0, 0, 0, -1},
        // The second flag keeps its blank and so is no flag.
        {{L"a.dll<TO>x\\a.dll<FLAGS>overwrite, errorignore"}, L"\\a.dll", L"x\\a.dll", 1, 1, 0, 0, 0, -1},
        {{L"a.dll<TO>x\\a.dll<FLAGS>register,attribreadonly,attribhidden,acc64,noupgrade"},
         L"\\a.dll",
         L"x\\a.dll",
         1,
         0,
         64,
         4,
         1,
         3},
        {{L"a.dll<TO>x\\a.dll<FLAGS>attribhidden,attribnormal,registernone,errorignore"},
         L"\\a.dll",
         L"x\\a.dll",
         0,
         0,
         0,
         1,
         0,
         0},
        {{L"a.dll<TO>x\\a.dll<FLAGS>ATTRIBREADONLY,Acc32,register32,unknown"},
         L"\\a.dll",
         L"x\\a.dll",
         1,
         0,
         32,
         2,
         0,
         1},
        {{L"a.dll<TO>x\\a.dll <NOREG>"}, L"\\a.dll", L"x\\a.dll", 1, 0, 0, 1, 0, -1},
        {{L"a.dll<TO>x\\a.dll<reg32>"}, L"\\a.dll", L"x\\a.dll", 1, 0, 0, 2, 0, -1},
        {{L"a.dll<TO>x\\a.dll<REG64>"}, L"\\a.dll", L"x\\a.dll", 1, 0, 0, 3, 0, -1},
        {{L"a.dll<TO>x\\a.dll<NOUPGRADE>"}, L"\\a.dll", L"x\\a.dll", 1, 0, 0, 0, 1, -1},
        {{L"a.dll<TO>x\\a.dll<FLAGS>register64<NOUPGRADE>"}, L"\\a.dll", L"x\\a.dll", 1, 0, 0, 3, 1, -1},
        // A marker before "<FLAGS>" cuts the flags away with it.
        {{L"a.dll<TO>x\\a.dll<NOREG><FLAGS>overwrite"}, L"\\a.dll", L"x\\a.dll", 1, 0, 0, 1, 0, -1},
    };
    // Each case parses a fresh <INSTALL> and checks only the last item, so the earlier lines in a
    // case only set the modes that item inherits.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Install.back().c_str());
        Parse(SectionOf(L"INSTALL", c.Install));
        ASSERT_FALSE(setup.Items.Files.empty());
        const FileItem& f = setup.Items.Files.back();
        // The expected source is the distribution folder plus the source with a leading backslash.
        // "app\\tool.exe" becomes DistributionFolder + "\\app\\tool.exe", and an existing leading
        // backslash is not doubled.
        EXPECT_EQ(f.SourcePath, setup.Run.DistributionFolder + c.Source);
        EXPECT_EQ(f.TargetPath, c.Target);
        // Compared as one tuple so a mismatch prints all six fields together.
        EXPECT_EQ(
            std::make_tuple(f.ErrorMode, f.OverwriteMode, f.AccessBitness, f.RegisterMode, f.UpgradeMark, f.Attributes),
            std::make_tuple(c.Error, c.Overwrite, c.Access, c.Register, c.Upgrade, c.Attributes));
    }
}

TEST_F(ItemParserTest, ItemOneIsTheUninstallersOnlyWithUninstallSupportAndTheUpdateModuleIsNoItem) {
    const Lines install = SectionOf(L"INSTALL", {L"ERRORGENERATE:4", L"bin\\KWBInternetUpdater.EXE<TO><PROGRAMFOLDER>",
                                                 L"app\\tool.exe<TO><PROGRAMFOLDER>"});
    // With uninstall support set to 1, Files[0] is a blank record reserved for the uninstaller,
    // and the update module line adds no item. So three install lines give two items.
    setup.Settings.UninstallSupport = 1;
    Parse(install);
    ASSERT_EQ(setup.Items.Files.size(), 2u);
    EXPECT_TRUE(setup.Items.UninstallerItemReserved);
    const FileItem& uninstaller = setup.Items.Files[0];
    // Concatenating the two paths checks in one comparison that both are empty.
    EXPECT_EQ(uninstaller.SourcePath + uninstaller.TargetPath, L"");
    // The reserved record keeps the default modes (error 1, attributes -1), not the
    // ERRORGENERATE:4 that applies to the next item.
    EXPECT_EQ(std::make_tuple(uninstaller.ErrorMode, uninstaller.OverwriteMode, uninstaller.AccessBitness,
                              uninstaller.RegisterMode, uninstaller.UpgradeMark, uninstaller.Attributes),
              std::make_tuple(1, 0, 0, 0, 0, -1));
    EXPECT_EQ(setup.Items.Files[1].TargetPath, L"<PROGRAMFOLDER>\\tool.exe");
    EXPECT_EQ(setup.Items.Files[1].ErrorMode, 4);

    // Any value but 1 turns uninstall support off; "/NOERRORFILE" clears every item's error mode. Parsing
    // again starts from empty lists.
    setup.Settings.UninstallSupport = 2;
    // Given in lower case, so the switch is expected to match regardless of case.
    setup.Run.SwitchText = L"/noerrorfile";
    Parse(install);
    // A value of 2 counts as off. Only the tool's item remains, and its error mode is 0 even
    // though ERRORGENERATE:4 comes before it.
    ASSERT_EQ(setup.Items.Files.size(), 1u);
    EXPECT_FALSE(setup.Items.UninstallerItemReserved);
    EXPECT_EQ(setup.Items.Files[0].TargetPath, L"<PROGRAMFOLDER>\\tool.exe");
    EXPECT_EQ(setup.Items.Files[0].ErrorMode, 0);
}

// ---- Faults ----

TEST(ItemParserFaults, EndTheRunWithExitCodeTwoAndTheirOwnMessage) {
    // The messages are spelled out in full because the shown text is compared exactly; any change
    // of wording must be made here too.
    const std::wstring missingValues =
        L"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.";
    const std::wstring systemFolder =
        L"KWBset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the System folder.  "
        L"You must list any System files one by one.";
    const std::wstring keepList =
        L"KWBset.dat error: You either specified too many KEEP: statements or tried to use a *.something wildcard on "
        L"a KEEP: item in <UNINSTALLFILES>. You are limited to 10 files to not be uninstalled and you cannot use "
        L"wildcards on any such statements.";
    const std::wstring unclosedPrerequisite =
        L"KWBSET.DAT ERROR: You are missing a closing /CUSTOMPREREQUISITE line in the <PREREQUISITES> section.";
    const std::wstring unclosedTask =
        L"KWBSET.DAT ERROR: You are missing a closing /TASKSCHEDULERITEM line in the <MISCELLANEOUS> section.";
    const std::wstring unclosedAcl =
        L"KWBSET.DAT ERROR: You are missing a closing /ACLITEM line in the <MISCELLANEOUS> section.";
    const std::wstring noType = L"KWBset.dat ERROR: You are missing a <TYPE> setting in a MODIFYRIGHTS statement.";
    const std::wstring noRight =
        L"KWBset.dat ERROR: You are missing a <RIGHT> setting in a MODIFYRIGHTS statement, or the <RIGHT> setting is "
        L"incorrectly before the <TYPE> setting.";
    const std::wstring badType =
        L"KWBset.dat ERROR: A <RIGHT> setting in a MODIFYRIGHTS statement contains an invalid value.";

    using Run = std::function<void(run::Setup&)>;
    // Each case body is a Run closure that is built now and called later on its own fresh setup.
    // The lines are captured by value so the closure owns them.
    auto parse = [](Lines lines) {
        return Run(
            [lines](run::Setup& s) { startup::ReportPass(s, ParseItemSections(s, lines, LocateSections(lines))); });
    };
    // Adds kOneFile so that only the section under test can cause the fault.
    auto withFile = [&](const std::wstring& section, const Lines& body) {
        return parse(Join({kOneFile, SectionOf(section, body)}));
    };
    auto block = [](BlockReader read, Block b) { return Run([read, b](run::Setup& s) { ReadBlock(s, read, b); }); };
    // Reports the fault of one MODIFYRIGHTS line, read without any section around it.
    auto rights = [](std::wstring line) {
        return Run([line](run::Setup& s) { Report(s, ReadRightsChange(s, line)); });
    };
    // Gives n copies of one line, used to push a closing line beyond a reader's reach. 99
    // MODETOUSE: lines put the closer 100 lines below the opener; 79 lines do the same for tasks
    // and 14 for ACL items.
    auto repeat = [](const std::wstring& line, int n) { return Lines(static_cast<size_t>(n), line); };

    // One more than the ten KEEP: statements the message allows; ten are accepted in the
    // uninstall-lists test.
    Lines elevenKeeps;
    for (int i = 1; i <= 11; ++i) elevenKeeps.push_back(L"KEEP:<PROGRAMFOLDER>\\keep" + std::to_wstring(i) + L".ini");
    // Twenty-one FILE: lines, one more than the twenty entries a prerequisite may hold. This case
    // ends with missing values, not with an unclosed-block message.
    Lines twentyOneFiles{L"CUSTOMPREREQUISITE:Runtime"};
    for (int i = 1; i <= 21; ++i) twentyOneFiles.push_back(L"FILE:rt" + std::to_wstring(i) + L".dll");
    twentyOneFiles.push_back(L"/CUSTOMPREREQUISITE");

    // Selects the expected caption of the fault box. SystemError expects "Error"; Engine and
    // AppTitle both expect the application title.
    enum class Box { Engine, SystemError, AppTitle };
    struct Case {
        const char* Name;
        Run Body;
        std::wstring Message;
        Box Shown = Box::Engine;
    } cases[] = {
        {"wildcard into a system folder token", parse(SectionOf(L"INSTALL", {L"lib\\*.dll<TO><SYSTEMFOLDER64BIT>"})),
         systemFolder},
        {"wildcard into the system folder, any case",
         parse(SectionOf(L"INSTALL", {L"ok.txt<TO><PROGRAMFOLDER>", L"lib\\*.*<TO>c:\\windows\\SYSTEM32"})),
         systemFolder},
        {"wildcard upgrade into the system folder", withFile(L"UPGRADEFILES", {L"*.ini<TO><SYSTEMFOLDER32BIT>"}),
         systemFolder},
        {"no file line", parse(SectionOf(L"INSTALL", {L"ERRORGENERATE:1", L"a line without marker"})), missingValues},
        {"only the update module", parse(SectionOf(L"INSTALL", {L"KWBINTERNETUPDATER.EXE<TO><PROGRAMFOLDER>"})),
         missingValues},
        {"no <INSTALL> section", parse({L"<INSTALL>"}), missingValues},
        {"eleventh KEEP:", withFile(L"UNINSTALLFILES", elevenKeeps), keepList},
        {"wildcard KEEP:", withFile(L"UNINSTALLFILES", {L"KEEP:<PROGRAMFOLDER>\\*.log"}), keepList},
        {"empty KEEP:", withFile(L"UNINSTALLFILES", {L"KEEP:  "}), missingValues},
        {"file line without source", parse(SectionOf(L"INSTALL", {L" <TO><PROGRAMFOLDER>"})), missingValues},
        {"file line without target", parse(SectionOf(L"INSTALL", {L"a.txt<TO><FLAGS>overwrite"})), missingValues},
        {"mode beyond 16 bits", parse(SectionOf(L"INSTALL", {L"ERRORGENERATE:40000", L"a<TO>b"})), missingValues},
        {"DELETEVALUE: without <VALUE>", withFile(L"REGISTRY", {L"DELETEVALUE:HKLM\\Software\\Ex"}), missingValues},
        {"statement with prefixes only", withFile(L"REGISTRY", {L"SETKEYVALUE:[KEEP][64BIT]<VALUE>x<TO>1"}),
         missingValues},
        {"empty CREATEKEY:", withFile(L"REGISTRY", {L"CREATEKEY:"}), missingValues},
        {"line number beyond 32 bits",
         withFile(L"REGISTRY", {L"SETKEYVALUE:HKLM\\Ex<VALUE>v<TO>d<USING>v.txt<LINENUM>99999999999"}), missingValues},
        {"program line without command", withFile(L"RUNPROGRAMS", {L"<NOWAIT>"}), missingValues},
        {"link without name", withFile(L"LINKS", {L"tool.exe<LOCATION>DESKTOPUSER<NAME>  <ICON>x.ico"}), missingValues},
        {"upgrade line without new path", withFile(L"UPGRADEFILES", {L"old.ini<TO>\\"}), missingValues},
        {"upgrade line whose copy was not kept", Run([](run::Setup& s) {
             // The section has two upgrade lines but only one kept copy, while the count claims
             // two. With impersonation on, the missing second copy must end the run with missing
             // values.
             const Lines lines = Join({kOneFile, SectionOf(L"UPGRADEFILES", {L"a<TO>a", L"b<TO>b"})});
             s.Run.UpgradeFileLines = {L"a<TO>a"};
             s.Run.UpgradeFileLineCount = 2;
             startup::ReportPass(s, ParseItemSections(s, lines, LocateSections(lines), true));
         }),
         missingValues},
        {"prerequisite block reaching its section's end",
         block(ReadCustomPrerequisiteBlock, BlockIn(L"PREREQUISITES", {L"CUSTOMPREREQUISITE:Runtime", L"FILE:a.dll"})),
         unclosedPrerequisite, Box::SystemError},
        {"prerequisite closed after 99 lines",
         block(ReadCustomPrerequisiteBlock,
               BlockIn(L"PREREQUISITES",
                       Join({{L"CUSTOMPREREQUISITE:Runtime"}, repeat(L"MODETOUSE:1", 99), {L"/CUSTOMPREREQUISITE"}}))),
         unclosedPrerequisite, Box::SystemError},
        {"prerequisite opened inside another",
         block(ReadCustomPrerequisiteBlock,
               BlockIn(L"PREREQUISITES", {L"CUSTOMPREREQUISITE:A", L"CUSTOMPREREQUISITE:B", L"/CUSTOMPREREQUISITE"})),
         unclosedPrerequisite, Box::SystemError},
        {"21st FILE: of a prerequisite", block(ReadCustomPrerequisiteBlock, BlockIn(L"PREREQUISITES", twentyOneFiles)),
         missingValues},
        {"task closed after 79 lines",
         block(ReadTaskBlock,
               BlockIn(L"MISCELLANEOUS",
                       Join({{L"TASKSCHEDULERITEM:CREATE"}, repeat(L"Hidden:1", 79), {L"/TASKSCHEDULERITEM"}}))),
         unclosedTask, Box::SystemError},
        {"ACL item never closed",
         block(ReadAclBlock, BlockIn(L"MISCELLANEOUS", {L"ACLITEM:Folder", L"ACLOBJECT:C:\\Data", L"ACL END"})),
         unclosedAcl, Box::SystemError},
        {"ACL closed after 14 lines",
         block(ReadAclBlock,
               BlockIn(L"MISCELLANEOUS", Join({{L"ACLITEM:Folder"}, repeat(L"ACLMODE:GRANT", 14), {L"/ACLITEM"}}))),
         unclosedAcl, Box::SystemError},
        {"rights without <TYPE>", rights(L"MODIFYRIGHTS:Users<RIGHT>SeServiceLogonRight"), noType, Box::AppTitle},
        {"rights without <RIGHT>", rights(L"MODIFYRIGHTS:Users<TYPE>ADD"), noRight, Box::AppTitle},
        {"rights with <RIGHT> first", rights(L"MODIFYRIGHTS:Users<RIGHT>SeServiceLogonRight<TYPE>ADD"), noRight,
         Box::AppTitle},
        {"rights neither added nor removed", rights(L"MODIFYRIGHTS:Users<TYPE>GRANT<RIGHT>SeServiceLogonRight"),
         badType, Box::AppTitle},
        {"rights without account", rights(L"MODIFYRIGHTS:<TYPE>ADD<RIGHT>SeServiceLogonRight"), missingValues},
        {"association without <WITH>",
         Run([](run::Setup& s) { Report(s, ReadFileAssociation(s, L"FILETYPEASSOCIATE:.exd<ICON>x.ico")); }),
         missingValues},
    };
    // Each case runs on its own TestSetup, so the list of shown boxes starts empty and a second
    // box would show up in the size check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testing_support::TestSetup test;
        run::Setup& setup = test.Setup;
        setup.Run.ApplicationTitle = L"Example Setup";
        // Lets "c:\\windows\\SYSTEM32" in a wildcard target be recognised as the system folder
        // regardless of case.
        setup.Run.SystemFolder = L"C:\\Windows\\system32";
        // ExitCodeOf runs the body and yields the code the run ended with. Every case must end
        // with DefinitionInvalid.
        EXPECT_EQ(ExitCodeOf([&] { c.Body(setup); }), exitcode::DefinitionInvalid);
        // A fault shows exactly one box.
        ASSERT_EQ(test.Ui.Shown.size(), 1u);
        EXPECT_EQ(test.Ui.Shown[0].Text, c.Message);
        EXPECT_EQ(test.Ui.Shown[0].Caption, c.Shown == Box::SystemError ? L"Error" : L"Example Setup");
    }
}

// ---- <REGISTRY> ----

TEST_F(ItemParserTest, SetKeyValueFieldsEachEndAtTheirMarker) {
    // Describes the expected record of one SETKEYVALUE: line. kNoCondition means no <IF> was
    // given. DataType defaults to STRING and is upper-cased, LineNumber defaults to 1, and View is
    // 0, 32 or 64. A "(Default)" value name in any case becomes empty.
    struct Case {
        std::wstring Line, Key, ValueName, Data, DataType, Condition, Using;
        int LineNumber, View;
        bool Keep;
    } cases[] = {
        {L"SETKEYVALUE:HKEY_CURRENT_USER\\Software\\Ex<VALUE>InstallDir<TO><PROGRAMFOLDER>",
         L"HKEY_CURRENT_USER\\Software\\Ex", L"InstallDir", L"<PROGRAMFOLDER>", L"STRING", kNoCondition, L"", 1, 0,
         false},
        {L"SETKEYVALUE:[KEEP]HKCU\\Ex<VALUE>Runs<TO>0<TYPE>dword<IF><NOTEXIST>", L"HKCU\\Ex", L"Runs", L"0", L"DWORD",
         L"<NOTEXIST>", L"", 1, 0, true},
        {L"setkeyvalue: [32BIT] HKLM\\Ex <value> (Default) <to> some text <TYPE> string ", L"HKLM\\Ex", L"",
         L"some text", L"STRING", kNoCondition, L"", 1, 32, false},
        {L"SETKEYVALUE:HKLM\\Ex<VALUE>V<TO>d<IF>1.0<USING><PROGRAMFOLDER>\\v.txt<LINENUM>7", L"HKLM\\Ex", L"V", L"d",
         L"STRING", L"1.0", L"<PROGRAMFOLDER>\\v.txt", 7, 0, false},
        {L"SETKEYVALUE:HKLM\\Ex<VALUE>V<TO>d<USING>v.txt", L"HKLM\\Ex", L"V", L"d", L"STRING", kNoCondition, L"v.txt",
         1, 0, false},
        // A <TYPE> after the condition does not count.
        {L"SETKEYVALUE:HKLM\\Ex<VALUE>V<TO>d<IF>c<TYPE>DWORD", L"HKLM\\Ex", L"V", L"d", L"STRING", L"c", L"", 1, 0,
         false},
        // "[KEEP]" counts only before the view prefix.
        {L"SETKEYVALUE:[64BIT][KEEP]HKLM\\Ex<VALUE>V<TO>", L"[KEEP]HKLM\\Ex", L"V", L"", L"STRING", kNoCondition, L"",
         1, 64, false},
        {L"SETKEYVALUE:[KEEP][64BIT]HKLM\\Ex<VALUE>V<TO>", L"HKLM\\Ex", L"V", L"", L"STRING", kNoCondition, L"", 1, 64,
         true},
        {L"SETKEYVALUE:HKLM\\Ex<VALUE>V<TO>d<TYPE><IF>", L"HKLM\\Ex", L"V", L"d", L"STRING", kNoCondition, L"", 1, 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Line.c_str());
        // Blanks are added around the line to check trimming. Statement must equal the trimmed
        // original line.
        ParseSection(L"REGISTRY", {L"  " + c.Line + L"  "});
        ASSERT_EQ(setup.Items.SetValues.size(), 1u);
        const SetValueItem& v = setup.Items.SetValues[0];
        EXPECT_EQ(std::make_tuple(v.Key, v.ValueName, v.Data, v.DataType, v.Condition, v.UsingText),
                  std::make_tuple(c.Key, c.ValueName, c.Data, c.DataType, std::wstring(c.Condition), c.Using));
        EXPECT_EQ(std::make_tuple(v.LineNumber, v.View, v.Keep), std::make_tuple(c.LineNumber, c.View, c.Keep));
        EXPECT_EQ(v.Statement, foundation::Trim(c.Line));
    }
}

TEST_F(ItemParserTest, KeyStatementsGoToTheirOwnListsWithViewAndKeep) {
    ParseSection(L"REGISTRY", {
                                  L"CREATEKEY:[KEEP]HKLM\\Software\\Ex",
                                  L"createkey: [32BIT] HKLM\\Software\\Ex\\Sub",
                                  L"DELETEKEY:[KEEP][64BIT]HKLM\\Software\\Old",
                                  L"DELETEVALUE:HKCU\\Software\\Ex<VALUE>(DEFAULT)",
                                  L"DELETEVALUE:[32bit]HKCU\\Software\\Ex<VALUE> Name ",
                                  L"a line without statement",
                                  L"",
                              });
    // Expected: CREATEKEY: and DELETEKEY: records keep their view and [KEEP]. DELETEVALUE: with
    // "(DEFAULT)" has an empty value name and a trimmed name otherwise. Lines without a statement,
    // and the empty line, add nothing.
    const auto& items = setup.Items;
    ASSERT_EQ(items.CreateKeys.size(), 2u);
    EXPECT_EQ(std::tie(items.CreateKeys[0].Key, items.CreateKeys[0].View, items.CreateKeys[0].Keep),
              std::make_tuple(std::wstring(L"HKLM\\Software\\Ex"), std::int16_t{0}, true));
    EXPECT_EQ(std::tie(items.CreateKeys[1].Key, items.CreateKeys[1].View, items.CreateKeys[1].Keep),
              std::make_tuple(std::wstring(L"HKLM\\Software\\Ex\\Sub"), std::int16_t{32}, false));
    ASSERT_EQ(items.DeleteKeys.size(), 1u);
    EXPECT_EQ(items.DeleteKeys[0].Key, L"HKLM\\Software\\Old");
    EXPECT_EQ(items.DeleteKeys[0].View, 64);
    ASSERT_EQ(items.DeleteValues.size(), 2u);
    EXPECT_EQ(std::tie(items.DeleteValues[0].Key, items.DeleteValues[0].ValueName, items.DeleteValues[0].View),
              std::make_tuple(std::wstring(L"HKCU\\Software\\Ex"), std::wstring(), std::int16_t{0}));
    EXPECT_EQ(std::tie(items.DeleteValues[1].Key, items.DeleteValues[1].ValueName, items.DeleteValues[1].View),
              std::make_tuple(std::wstring(L"HKCU\\Software\\Ex"), std::wstring(L"Name"), std::int16_t{32}));
    EXPECT_TRUE(items.SetValues.empty());
}

// Sixty key and sixty value statements. Every one must come out with Keep set, wherever it stands
// in the section.
TEST_F(ItemParserTest, EveryKeepMarkIsHonouredHoweverManyStatementsCarryOne) {
    Lines body;
    for (int i = 0; i < 60; ++i) {
        body.push_back(L"CREATEKEY:[KEEP]HKCU\\Software\\Ex\\K" + std::to_wstring(i));
        body.push_back(L"SETKEYVALUE:[KEEP]HKCU\\Software\\Ex<VALUE>V" + std::to_wstring(i) + L"<TO>1");
    }
    ParseSection(L"REGISTRY", body);
    ASSERT_EQ(setup.Items.CreateKeys.size(), 60u);
    ASSERT_EQ(setup.Items.SetValues.size(), 60u);
    EXPECT_TRUE(
        std::all_of(setup.Items.CreateKeys.begin(), setup.Items.CreateKeys.end(), [](auto& k) { return k.Keep; }));
    EXPECT_TRUE(
        std::all_of(setup.Items.SetValues.begin(), setup.Items.SetValues.end(), [](auto& v) { return v.Keep; }));
}

TEST_F(ItemParserTest, AnIncompleteSetKeyValueIsReportedAndParsingGoesOn) {
    const std::wstring message =
        L"Install Error: One of the registry statements does not have a <VALUE> statement or does not have a <TO> "
        L"statement. Both of these are required. If you want to set the value data of a value to nothing, then leave "
        L"the text after the <TO> statement blank. Installation will now continue.";
    // Each of the first four lines must show the message once, under the application title, and
    // give no record. A <TO> before the SETKEYVALUE: word, or before <VALUE>, counts as missing.
    const Lines body = {
        L"SETKEYVALUE:HKLM\\Ex<TO>1",                 // no <VALUE>
        L"SETKEYVALUE:HKLM\\Ex<VALUE>V",              // no <TO>
        L"x<TO>y SETKEYVALUE:HKLM\\Ex<VALUE>V<TO>1",  // <TO> before the statement
        L"SETKEYVALUE:HKLM\\Ex<TO>1<VALUE>V",         // <TO> before <VALUE>
        L"SETKEYVALUE:HKLM\\Ok<VALUE>V<TO>1",
    };
    ParseSection(L"REGISTRY", body);
    // Parsing goes on after each reported line, so the fifth line still becomes a record.
    ASSERT_EQ(setup.Items.SetValues.size(), 1u);
    EXPECT_EQ(setup.Items.SetValues[0].Key, L"HKLM\\Ok");
    ASSERT_EQ(test.Ui.Shown.size(), 4u);
    for (const auto& shown : test.Ui.Shown) {
        EXPECT_EQ(shown.Text, message);
        EXPECT_EQ(shown.Caption, L"Example Setup");
    }

    // Not a failure: a very silent run leaves no return-error file for it.
    setup.Run.Mode = run::DisplayMode::VerySilent;
    ParseSection(L"REGISTRY", body);
    EXPECT_EQ(test.Ui.Shown.size(), 4u);
    EXPECT_FALSE(testing_support::PathExists(setup.Run.TempFolder + L"\\kwbreturnerror.dat"));
}

// ---- <UPGRADEFILES> ----

TEST_F(ItemParserTest, UpgradeLinesAndTheirCopiesInTheEnginesOwnName) {
    // The section's lines: a line without marker is dropped, and the rest are expected trimmed and
    // without leading backslashes.
    const Lines lines =
        Join({kOneFile,
              SectionOf(L"UPGRADEFILES", {L"\\data\\settings.ini<TO>\\data\\settings.ini", L"a line without marker",
                                          L"C:\\Users\\user\\a.ini <TO> a.ini", L"  same.ini<TO>same.ini  "})});
    // The kept copies differ from the section only in the third line's user folder. That differing
    // line is expected to add a second item when impersonation is on and NaNoUpgradeAdmin is off,
    // and never otherwise.
    const Lines copies = {L"\\data\\settings.ini<TO>\\data\\settings.ini", L"a line without marker",
                          L"C:\\Users\\admin\\a.ini<TO>a.ini", L"same.ini<TO>same.ini"};
    struct Case {
        bool Impersonation, NaNoUpgradeAdmin;
        std::vector<std::pair<std::wstring, std::wstring>> Expected;
    } cases[] = {
        {false,
         false,
         {{L"data\\settings.ini", L"data\\settings.ini"},
          {L"C:\\Users\\user\\a.ini", L"a.ini"},
          {L"same.ini", L"same.ini"}}},
        {true,
         false,
         {{L"data\\settings.ini", L"data\\settings.ini"},
          {L"C:\\Users\\user\\a.ini", L"a.ini"},
          {L"C:\\Users\\admin\\a.ini", L"a.ini"},
          {L"same.ini", L"same.ini"}}},
        {true,
         true,
         {{L"data\\settings.ini", L"data\\settings.ini"},
          {L"C:\\Users\\user\\a.ini", L"a.ini"},
          {L"same.ini", L"same.ini"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Impersonation << c.NaNoUpgradeAdmin);
        // Reset for each case because a parse empties the kept copies, as the check below expects.
        setup.Run.UpgradeFileLines = copies;
        setup.Run.UpgradeFileLineCount = static_cast<int>(copies.size());
        setup.Settings.NaNoUpgradeAdmin = c.NaNoUpgradeAdmin;
        Parse(lines, c.Impersonation);
        std::vector<std::pair<std::wstring, std::wstring>> got;
        for (const auto& item : setup.Items.UpgradeFiles) got.emplace_back(item.OldPath, item.NewPath);
        EXPECT_EQ(got, c.Expected);
        EXPECT_TRUE(setup.Run.UpgradeFileLines.empty());
    }
}

TEST_F(ItemParserTest, LinesNamingTheUpgradeFolderCountOnlyWhenAnEarlierVersionWasFound) {
    const Lines lines =
        Join({SectionOf(L"INSTALL", {L"a.txt<TO><PROGRAMFOLDER>", L"<UPGRADEFOLDER>\\x.dat<TO><PROGRAMFOLDER>"}),
              SectionOf(L"UPGRADEFILES", {L"<upgradefolder>\\a.ini<TO>a.ini"}),
              SectionOf(L"REGISTRY", {L"SETKEYVALUE:HKLM\\Ex<VALUE>Old<TO><UPGRADEFOLDER>"})});
    setup.Run.DefinedType = run::InstallType::ApplicationWithUpgradeSupport;
    setup.Run.RunMode = run::InstallType::ApplicationWithUpgradeSupport;
    // The run mode equals the defined type, so every line naming <UPGRADEFOLDER> is expected to be
    // dropped, whatever its case and section.
    Parse(lines);
    EXPECT_EQ(setup.Items.Files.size(), 1u);
    EXPECT_TRUE(setup.Items.UpgradeFiles.empty());
    EXPECT_TRUE(setup.Items.SetValues.empty());

    // As a patch run, the same lines are kept: two files, one upgrade item and one value.
    setup.Run.RunMode = run::InstallType::Patch;  // an earlier version was found
    Parse(lines);
    EXPECT_EQ(setup.Items.Files.size(), 2u);
    EXPECT_EQ(setup.Items.UpgradeFiles.size(), 1u);
    EXPECT_EQ(setup.Items.SetValues.size(), 1u);
}

// ---- <LINKS> ----

TEST_F(ItemParserTest, LinkLinesBecomeShortcutsWithTheirOptionalParts) {
    struct Case {
        std::wstring Line, Target, Location, Name, Arguments, IconFile, IconIndex, WindowState;
        bool NoUac;
    } cases[] = {
        {L"<PROGRAMFOLDER>\\tool.exe<LOCATION>DESKTOPUSER<NAME>Example Tool", L"<PROGRAMFOLDER>\\tool.exe",
         L"DESKTOPUSER", L"Example Tool", L"", L"<PROGRAMFOLDER>\\tool.exe", L"0", L"5", false},
        {L"http://example.org/help <location> PROGRAMSUSER <name> Help", L"http://example.org/help", L"PROGRAMSUSER",
         L"Help", L"", L"", L"", L"5", false},
        {L"Www.example.org<LOCATION>DESKTOPALL<NAME>Site", L"Www.example.org", L"DESKTOPALL", L"Site", L"", L"", L"",
         L"5", false},
        {L"t.exe<LOCATION>STARTMENUALL\\Ex<NAME>Tool<ARGUMENTS>/a /b<NOUAC><ICON><PROGRAMFOLDER>\\t.ico, "
         L"2<WINDOWSTATE>maximized",
         L"t.exe", L"STARTMENUALL\\Ex", L"Tool", L"/a /b", L"<PROGRAMFOLDER>\\t.ico", L"2", L"3", true},
        {L"t.exe<LOCATION>PROGRAMSALL<NAME>Tool<ICON>t.ico<WINDOWSTATE>MIN", L"t.exe", L"PROGRAMSALL", L"Tool", L"",
         L"t.ico", L"0", L"7", false},
        {L"t.exe<LOCATION>PROGRAMSALL<NAME>Tool<ARGUMENTS>-x<WINDOWSTATE>NORMAL", L"t.exe", L"PROGRAMSALL", L"Tool",
         L"-x", L"t.exe", L"0", L"5", false},
        {L"t.exe<LOCATION>PROGRAMSALL<NAME>Tool<ICON>a.ico,1<NOUAC>", L"t.exe", L"PROGRAMSALL", L"Tool", L"", L"a.ico",
         L"1", L"5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Line.c_str());
        // The second line gives <NAME> before <LOCATION>, and the third is empty. Neither may
        // produce a link, so each case yields exactly one record.
        ParseSection(L"LINKS", {c.Line, L"t.exe<NAME>Tool<LOCATION>DESKTOPUSER", L""});
        ASSERT_EQ(setup.Items.Links.size(), 1u);
        const LinkItem& l = setup.Items.Links[0];
        EXPECT_EQ(std::tie(l.Target, l.Location, l.Name, l.Arguments),
                  std::tie(c.Target, c.Location, c.Name, c.Arguments));
        EXPECT_EQ(std::tie(l.IconFile, l.IconIndex, l.WindowState, l.NoUac),
                  std::tie(c.IconFile, c.IconIndex, c.WindowState, c.NoUac));
    }
}

// ---- Uninstall lists, disclaimer, programs, publisher ----

TEST_F(ItemParserTest, UninstallSectionsFillTheUninstallLists) {
    Lines keeps;
    // Ten lower-case "keep:" lines with a trailing blank, the most the KEEP list accepts.
    for (int i = 1; i <= 10; ++i) keeps.push_back(L"keep: <PROGRAMFOLDER>\\user" + std::to_wstring(i) + L".ini ");
    // In the registry section, text before a statement word is cut away and a line with no
    // statement is dropped.
    Parse(
        Join({kOneFile,
              SectionOf(L"UNINSTALLFILES", Join({{L"  <PROGRAMFOLDER>\\logs\\*.log  ", L"", L"MYKEEP:x.txt"}, keeps})),
              SectionOf(L"UNINSTALLREGISTRY", {L"SETKEYVALUE:HKCU\\Ex<VALUE>Cmd<TO>DELETEKEY:b",
                                               L"note: DELETEKEY:HKCU\\Ex ", L"no statement here"}),
              SectionOf(L"UNINSTALLRUNPROGRAMS", {L"  <PROGRAMFOLDER>\\cleanup.exe /all ", L"   "})}));
    const auto& items = setup.Items;
    // Remove lines are trimmed and empty ones dropped. "MYKEEP:x.txt" does not start with KEEP:
    // and so stays a remove line.
    EXPECT_EQ(items.UninstallRemoveLines, (Lines{L"<PROGRAMFOLDER>\\logs\\*.log", L"MYKEEP:x.txt"}));
    ASSERT_EQ(items.KeepFiles.size(), 10u);
    EXPECT_EQ(items.KeepFiles[9], L"<PROGRAMFOLDER>\\user10.ini");
    // One statement per line: the word inside the data is no second statement.
    EXPECT_EQ(items.UninstallRegistryStatements,
              (Lines{L"SETKEYVALUE:HKCU\\Ex<VALUE>Cmd<TO>DELETEKEY:b", L"DELETEKEY:HKCU\\Ex"}));
    // The command is trimmed, and the blank-only line is dropped.
    EXPECT_EQ(items.UninstallRunLines, (Lines{L"<PROGRAMFOLDER>\\cleanup.exe /all"}));
}

TEST_F(ItemParserTest, DisclaimerTakesTheFileOfTheLanguageInUseOrTheDefault) {
    const Lines body = {L"GERMAN<USE>lizenz.txt",
                        L"DEFAULT<USE>license.txt",
                        L"FRENCH <USE>licence.txt",
                        L"DISCLAIMERTYPE:2",
                        L"  Read this.  ",
                        L"",
                        L"TEXTTYPE:1",
                        L"Thank you."};
    // The FRENCH line has a blank before <USE>, so its language does not match "FRENCH" and the
    // DEFAULT file is used. SPANISH has no line at all and falls back the same way.
    struct Case {
        std::wstring Language, File;
    } cases[] = {{L"GERMAN", L"lizenz.txt"}, {L"SPANISH", L"license.txt"}, {L"FRENCH", L"license.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Language.c_str());
        setup.Run.LanguageName = c.Language;
        ParseSection(L"DISCLAIMER", body);
        EXPECT_EQ(setup.Items.DisclaimerFile, c.File);
        // Text lines are trimmed and each ends with CRLF. The empty line stays as an empty line,
        // and the setting lines are left out.
        EXPECT_EQ(setup.Items.DisclaimerText, L"Read this.\r\n\r\nThank you.\r\n");
        EXPECT_EQ(setup.Items.DisclaimerType, 2);
        EXPECT_EQ(setup.Items.TextType, 1);
    }
    // Parsing again without settings gives disclaimer type -1, text type 0 and no file, so nothing
    // is left over from the earlier parse.
    ParseSection(L"DISCLAIMER", {L"Text only"});
    EXPECT_EQ(std::make_tuple(setup.Items.DisclaimerType, setup.Items.TextType, setup.Items.DisclaimerFile),
              std::make_tuple(std::int16_t{-1}, std::int16_t{0}, std::wstring()));
}

// Expected: one leading backslash is dropped from a command but a UNC path's two are kept. Markers
// match in any case and are removed. Wait is false only with <NOWAIT>, and the empty line adds
// nothing.
TEST_F(ItemParserTest, RunProgramLinesKeepUncPathsAndReadTheirMarkers) {
    ParseSection(L"RUNPROGRAMS", {L"\\setup\\redist.exe /q <NOWAIT>", L"\\\\server\\share\\x.exe<NARUNASNA>", L"",
                                  L"<PROGRAMFOLDER>\\tool.exe /firstrun<narunasna><nowait>"});
    std::vector<std::tuple<std::wstring, bool, bool>> got;
    for (const auto& p : setup.Items.RunPrograms) got.emplace_back(p.Command, p.Wait, p.RunAsNonAdmin);
    EXPECT_EQ(got, (std::vector<std::tuple<std::wstring, bool, bool>>{
                       {L"setup\\redist.exe /q", false, false},
                       {L"\\\\server\\share\\x.exe", true, true},
                       {L"<PROGRAMFOLDER>\\tool.exe /firstrun", false, true},
                   }));
}

// "my company" in any case counts as a placeholder, but "My Company Ltd" does not. In the second
// case all three fields are expected empty. A later PUBLISHER: line replaces an earlier one.
// CompanyName and Comments come from <DISTRIBUTION>.
TEST_F(ItemParserTest, PublisherPlaceholdersAreTreatedAsNotGiven) {
    struct Case {
        Lines Body;
        std::wstring Publisher, PublisherUrl, SupportUrl;
    } cases[] = {
        {{L"PUBLISHER:ExampleCo", L"PUBLISHERURL:http://example.org", L"SUPPORTURL:www.example.org/help"},
         L"ExampleCo",
         L"http://example.org",
         L"www.example.org/help"},
        {{L"PUBLISHER:Somebody", L"PUBLISHERURL:HTTP://WWW.YOURCOMPANY.COM/",
          L"SUPPORTURL:http://www.example.com/support"},
         L"",
         L"",
         L""},
        {{L"PUBLISHER:my company"}, L"", L"", L""},
        {{L"PUBLISHER:My Company Ltd"}, L"My Company Ltd", L"", L""},
        {{L"PUBLISHER:First", L"PUBLISHER:Second"}, L"Second", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Body[0].c_str());
        Parse(Join({kOneFile, SectionOf(L"PUBLISHERINFO", c.Body),
                    SectionOf(L"DISTRIBUTION", {L"COMPANYNAME:ExampleCo Ltd", L"COMMENTS:Nightly build"})}));
        EXPECT_EQ(std::tie(setup.Items.Publisher, setup.Items.PublisherUrl, setup.Items.SupportUrl),
                  std::tie(c.Publisher, c.PublisherUrl, c.SupportUrl));
        EXPECT_EQ(setup.Items.CompanyName, L"ExampleCo Ltd");
        EXPECT_EQ(setup.Items.Comments, L"Nightly build");
    }
}

// ---- Blocks of <PREREQUISITES> and <MISCELLANEOUS> ----

TEST_F(ItemParserTest, PrerequisiteBlockFillsEveryFieldAndHonoursItsConditions) {
    // Sets the platform that the OS-7, OS-81 and OS-10 conditions inside the block are tested
    // against.
    RunOnWindows10(setup);
    Lines body = {
        L"CUSTOMPREREQUISITE: Runtime 1.2",
        L"MODETOUSE:1",
        L"FILE:<SYSTEMFOLDER>\\runtime.dll>=1.2.0.0",
        L"REQUIRES: Framework",
        L"RUNCHECKEXE:check.exe /q",
        L"REGISTRY:HKEY_LOCAL_MACHINE\\SOFTWARE\\Ex<VALUE>Version<IF>>=1.2",
        L"REGISTRY: HKLM\\SOFTWARE\\Ex\\Key ",
        L"REGISTRY:HKLM\\SOFTWARE\\Ex<VALUE>(default)<TYPE>dword<IF>5",
        L"ACTIONTOTAKE:4",
        L"SPECIALFLAG:3",
        L"REGISTRYVIEW:2",
        L"SYSFOLDERMODE:0",
        L"IULONGERWAIT:1",
        L"RUNFILENOW:0",
        L"NOINSTALLOS:7,81",
        L"IUNAME:Runtime 1.2",
        L"IUNAME64:Runtime x64",
        L"IUFILE:rt.exe",
        L"WEBPAGE:http://example.org/rt",
        L"WEBPAGE64:http://example.org/rt64",
        L"RUNFILE:prereq\\rt.exe /quiet",
        L"RUNFILE64:prereq\\rt64.exe /quiet",
        L"  IFCONDITION: OS-7, OS-81",
        L"FILE:only-on-7.dll",
        L"/IFCONDITION",
        L"IFCONDITION:OS-10",
        L"FILE:only-on-10.dll",
        L"/IFCONDITION",
        L"/CUSTOMPREREQUISITE",
        L"HD:10M",
    };
    const Block block = BlockIn(L"PREREQUISITES", body);
    EXPECT_EQ(ReadBlock(setup, ReadCustomPrerequisiteBlock, block), 29u);
    ASSERT_EQ(setup.Items.CustomPrerequisites.size(), 1u);
    const CustomPrerequisite& p = setup.Items.CustomPrerequisites[0];
    EXPECT_EQ(p.Name, L"Runtime 1.2");
    // Only the FILE: line under the condition that holds on this Windows 10 setup is kept; the one
    // under OS-7 and OS-81 is dropped.
    EXPECT_EQ(p.Files, (Lines{L"<SYSTEMFOLDER>\\runtime.dll>=1.2.0.0", L"only-on-10.dll"}));
    // Requires keeps the blank after its colon, while Name is trimmed.
    EXPECT_EQ(p.Requires, (Lines{L" Framework"}));
    EXPECT_EQ(p.RunCheckExes, (Lines{L"check.exe /q"}));
    ASSERT_EQ(p.RegistryChecks.size(), 3u);
    auto check = [](const RegistryCheck& r) { return std::make_tuple(r.Key, r.ValueName, r.DataType, r.Condition); };
    using Check = std::tuple<std::wstring, std::wstring, std::wstring, std::wstring>;
    EXPECT_EQ(check(p.RegistryChecks[0]), Check(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Ex", L"Version", L"STRING", L">=1.2"));
    // A REGISTRY: line without <VALUE> has no value name. "(default)" gives an empty name, yet
    // HasValueName is still true, and "dword" becomes DWORD.
    EXPECT_EQ(check(p.RegistryChecks[1]), Check(L"HKLM\\SOFTWARE\\Ex\\Key", kNoCondition, L"STRING", kNoCondition));
    EXPECT_FALSE(p.RegistryChecks[1].HasValueName());
    EXPECT_EQ(check(p.RegistryChecks[2]), Check(L"HKLM\\SOFTWARE\\Ex", L"", L"DWORD", L"5"));
    EXPECT_TRUE(p.RegistryChecks[2].HasValueName());
    EXPECT_EQ(std::make_tuple(p.ModeToUse, p.SpecialFlag, p.ActionToTake, p.RegistryView, p.SysFolderMode, p.LongerWait,
                              p.RunFileNow),
              std::make_tuple(1, 3, 4, 2, 0, true, false));
    EXPECT_EQ(std::tie(p.NoInstallOs, p.UpdaterName, p.UpdaterName64, p.UpdaterFile),
              std::make_tuple(std::wstring(L"7,81"), std::wstring(L"Runtime 1.2"), std::wstring(L"Runtime x64"),
                              std::wstring(L"rt.exe")));
    EXPECT_EQ(std::tie(p.WebPage, p.WebPage64, p.RunFile, p.RunFile64),
              std::make_tuple(std::wstring(L"http://example.org/rt"), std::wstring(L"http://example.org/rt64"),
                              std::wstring(L"prereq\\rt.exe /quiet"), std::wstring(L"prereq\\rt64.exe /quiet")));

    // Defaults, and the documented limit of 20 entries reached but not passed.
    Lines twenty{L"CUSTOMPREREQUISITE:Second"};
    for (int i = 0; i < 20; ++i) twenty.push_back(L"REGISTRY:HKLM\\SOFTWARE\\K" + std::to_wstring(i));
    twenty.push_back(L"/CUSTOMPREREQUISITE");
    EXPECT_EQ(ReadBlock(setup, ReadCustomPrerequisiteBlock, BlockIn(L"PREREQUISITES", twenty)), 22u);
    ASSERT_EQ(setup.Items.CustomPrerequisites.size(), 2u);
    const CustomPrerequisite& second = setup.Items.CustomPrerequisites[1];
    EXPECT_EQ(second.RegistryChecks.size(), 20u);
    // Without those settings, ModeToUse and RegistryView default to 0 and SysFolderMode to 1.
    EXPECT_EQ(std::make_tuple(second.ModeToUse, second.RegistryView, second.SysFolderMode), std::make_tuple(0, 0, 1));
}

TEST_F(ItemParserTest, TaskBlockKeepsItsTextAndReadsWhomItAppliesTo) {
    const Block block = BlockIn(L"MISCELLANEOUS", {L"TASKSCHEDULERITEM: CREATE ", L"  TaskName: Nightly  ",
                                                   L"APPLIESTO: nonadmin", L"NADOWHERE:admin", L"/TASKSCHEDULERITEM"});
    EXPECT_EQ(ReadBlock(setup, ReadTaskBlock, block), 5u);
    ASSERT_EQ(setup.Items.Tasks.size(), 1u);
    const TaskItem& task = setup.Items.Tasks[0];
    // The name comes from the opening line, trimmed.
    EXPECT_EQ(task.Name, L"CREATE");
    // Each inner line is trimmed and ends with CRLF. The opener and closer are not part of the
    // text.
    EXPECT_EQ(task.TaskText, L"TaskName: Nightly\r\nAPPLIESTO: nonadmin\r\nNADOWHERE:admin\r\n");
    // "nonadmin" gives AppliesTo 2, and "admin" gives NonAdminWhere 1.
    EXPECT_EQ(task.AppliesTo, 2);
    EXPECT_EQ(task.NonAdminWhere, 1);

    struct Case {
        Lines Settings;
        int AppliesTo, NonAdminWhere;
    } cases[] = {
        {{L"APPLIESTO:ALL"}, 0, 0},
        {{L"APPLIESTO:admin"}, 1, 0},
        {{L"APPLIESTO:NON-ADMIN", L"NADOWHERE:NON-ADMIN"}, 2, 2},
        {{L"APPLIESTO:2", L"NADOWHERE:2"}, 2, 2},
        {{L"APPLIESTO:1", L"NADOWHERE:1"}, 1, 1},
        {{L"APPLIESTO:0"}, 0, 0},
        {{L"APPLIESTO:NONADMIN", L"APPLIESTO:ADMIN"}, 1, 0},  // the later line wins
        {{L"APPLIESTO:ADMIN", L"APPLIESTO:nobody"}, 1, 0},    // a value that matches nothing changes nothing
        {{L"NADOWHERE:ALL ADMIN"}, 0, 0},                     // "ADMIN" counts only at the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Settings.back().c_str());
        // Cleared because ReadTaskBlock appends to Tasks, and each case checks the only record.
        setup.Items.Tasks.clear();
        ReadBlock(setup, ReadTaskBlock,
                  BlockIn(L"MISCELLANEOUS", Join({{L"TASKSCHEDULERITEM:RUN"}, c.Settings, {L"/TASKSCHEDULERITEM"}})));
        ASSERT_EQ(setup.Items.Tasks.size(), 1u);
        EXPECT_EQ(setup.Items.Tasks[0].AppliesTo, c.AppliesTo);
        EXPECT_EQ(setup.Items.Tasks[0].NonAdminWhere, c.NonAdminWhere);
    }
}

TEST_F(ItemParserTest, AclBlockGivesOneFieldPerLine) {
    const Block block = BlockIn(
        L"MISCELLANEOUS", {L"ACLITEM: Folder", L"ACLWHEN:UNINSTALL", L"ACLAPPLIESTO: USERS", L"ACLMODE:GRANT (ADD TO)",
                           L"ACLPERMISSION:READ & EXECUTE", L"ACLOBJECT:<PROGRAMFOLDER>\\data\\",
                           L"ACLCUSTOMLINE:-ot file -actn ace", L"/ACLITEM"});
    EXPECT_EQ(ReadBlock(setup, ReadAclBlock, block), 8u);
    ASSERT_EQ(setup.Items.AclItems.size(), 1u);
    const AclItem& acl = setup.Items.AclItems[0];
    // AppliesTo keeps the blank after its colon, unlike Name. ACLOBJECT loses its trailing
    // backslash.
    EXPECT_EQ(std::tie(acl.Name, acl.When, acl.AppliesTo, acl.Mode),
              std::make_tuple(std::wstring(L"Folder"), std::wstring(L"UNINSTALL"), std::wstring(L" USERS"),
                              std::wstring(L"GRANT (ADD TO)")));
    EXPECT_EQ(std::tie(acl.Permission, acl.Object, acl.CustomLine),
              std::make_tuple(std::wstring(L"READ & EXECUTE"), std::wstring(L"<PROGRAMFOLDER>\\data"),
                              std::wstring(L"-ot file -actn ace")));

    // The closing line may stand 14 lines below the opening one, no further.
    Lines thirteen(13, L"ACLMODE:DENY");
    EXPECT_EQ(
        ReadBlock(setup, ReadAclBlock, BlockIn(L"MISCELLANEOUS", Join({{L"ACLITEM:File"}, thirteen, {L"/ACLITEM"}}))),
        15u);
    EXPECT_EQ(setup.Items.AclItems.back().Mode, L"DENY");
}

TEST_F(ItemParserTest, AssociationsAndRightsChanges) {
    // An extension without a dot is expected to get one, and without <ICON> the program is its own
    // icon.
    EXPECT_FALSE(ReadFileAssociation(setup, L"FILETYPEASSOCIATE:exd<WITH><PROGRAMFOLDER>\\tool.exe"));
    EXPECT_FALSE(setup.Settings.FileAssociationUserChoice);
    EXPECT_FALSE(ReadFileAssociation(
        setup, L"  filetypeassociate:.exd2 <WITH> <PROGRAMFOLDER>\\tool.exe <ICON> doc.ico <USERCHOICE>"));
    // The setting turns on once any association carries <USERCHOICE>, and the first association
    // keeps UseUserChoice false.
    EXPECT_TRUE(setup.Settings.FileAssociationUserChoice);
    std::vector<std::tuple<std::wstring, std::wstring, std::wstring, bool>> associations;
    for (const auto& a : setup.Items.FileAssociations)
        associations.emplace_back(a.Extension, a.Program, a.IconFile, a.UseUserChoice);
    EXPECT_EQ(associations, (std::vector<std::tuple<std::wstring, std::wstring, std::wstring, bool>>{
                                {L".exd", L"<PROGRAMFOLDER>\\tool.exe", L"<PROGRAMFOLDER>\\tool.exe", false},
                                {L".exd2", L"<PROGRAMFOLDER>\\tool.exe", L"doc.ico", true},
                            }));

    // A type of "add,rem" is expected to give Add false. <NOUNINSTALL> sets NoUninstall, and the
    // account and right are trimmed.
    EXPECT_FALSE(ReadRightsChange(setup, L"MODIFYRIGHTS:Users<TYPE>ADD<RIGHT>SeServiceLogonRight"));
    EXPECT_FALSE(
        ReadRightsChange(setup, L"MODIFYRIGHTS: Guests <TYPE> add,rem <RIGHT> SeDenyNetworkLogonRight <NOUNINSTALL>"));
    std::vector<std::tuple<std::wstring, bool, std::wstring, bool>> rights;
    for (const auto& r : setup.Items.RightsChanges) rights.emplace_back(r.Account, r.Add, r.RightName, r.NoUninstall);
    EXPECT_EQ(rights, (std::vector<std::tuple<std::wstring, bool, std::wstring, bool>>{
                          {L"Users", true, L"SeServiceLogonRight", false},
                          {L"Guests", false, L"SeDenyNetworkLogonRight", true},
                      }));
}

// ---- Sizes far beyond what authors write ----

TEST_F(ItemParserTest, CountsBeyondSixteenBitsAndVeryLongLines) {
    Lines install;
    // 40000 file lines, beyond the 32767 a signed 16-bit count holds.
    for (int i = 0; i < 40000; ++i) install.push_back(L"f" + std::to_wstring(i) + L".txt<TO><PROGRAMFOLDER>");
    const std::wstring longData(100000, L'x');
    // Lines of nothing but '<' must neither fault nor produce a record.
    const std::wstring longText(100000, L'<');
    setup.Settings.UninstallSupport = 1;
    Parse(Join({SectionOf(L"INSTALL", install),
                SectionOf(L"REGISTRY", {L"SETKEYVALUE:HKLM\\Ex<VALUE>V<TO>" + longData, longText}),
                SectionOf(L"LINKS", {longText, L"t<LOCATION>" + longText + L"<NAME>n"})}));
    // 40000 files plus the uninstaller's reserved item.
    ASSERT_EQ(setup.Items.Files.size(), 40001u);
    EXPECT_EQ(setup.Items.Files.back().TargetPath, L"<PROGRAMFOLDER>\\f39999.txt");
    ASSERT_EQ(setup.Items.SetValues.size(), 1u);
    EXPECT_EQ(setup.Items.SetValues[0].Data, longData);
    ASSERT_EQ(setup.Items.Links.size(), 1u);
    // The 100000-character location is kept in full.
    EXPECT_EQ(setup.Items.Links[0].Location.size(), 100000u);
}
