// definition_tool check: the definition read by the engine's own reader, every fault listed with its line, and
// what the engine would do silently; the engine itself agrees on what check calls an error or clean.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "definition/scramble.h"
#include "harness.h"

using namespace e2e;
using Lines = std::vector<std::wstring>;

namespace {

// Exit codes of check: 0 when nothing was found, 1 when there are only warnings, and 2 when there
// is at least one error, even alongside warnings (the permission item case has one of each and
// expects kErrors).
constexpr std::uint32_t kClean = 0;
constexpr std::uint32_t kWarnings = 1;
constexpr std::uint32_t kErrors = 2;
// Equal in value to kErrors but from another program: kErrors is what check returns,
// kDefinitionInvalid is what the engine itself returns, so the two are compared against different
// results.
constexpr std::uint32_t kDefinitionInvalid = 2;  // the engine's exit code for a definition error

// Converts in two passes: the first call only measures the UTF-8 size, and the second fills a
// string of exactly that size; passing the explicit length means no terminating NUL is counted or
// written.
std::string Utf8(const std::wstring& text) {
    // An empty text skips both conversion calls and gives an empty string.
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// Each line gets CRLF, the last one included, and the whole text is prefixed with the UTF-8
// byte-order mark, so {"A","B"} becomes BOM + "A\r\nB\r\n".
std::string Utf8File(const Lines& lines) {
    std::wstring text;
    for (const auto& line : lines) text += line + L"\r\n";
    return "\xEF\xBB\xBF" + Utf8(text);
}

// Splits on CRLF only: "a\r\n\r\nb" gives {"a","","b"}, a trailing CRLF adds no empty last line,
// and a final piece without CRLF is still kept.
std::vector<std::string> OutputLines(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(output.substr(start, end - start));
    if (start < output.size()) lines.push_back(output.substr(start));
    return lines;
}

// What check prints after its first line (which names the file and the Windows).
std::vector<std::string> Findings(const ToolResult& result) {
    // The first output line is check's header naming the file and the Windows, which every case
    // would otherwise have to repeat.
    std::vector<std::string> lines = OutputLines(result.Output);
    // An empty output stays empty instead of failing, so the comparison that follows reports the
    // difference.
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

// Builds the double-quoted UTF-8 path in the form check's header line uses, for comparing that
// header exactly.
std::string Quoted(const std::wstring& path) {
    std::string quoted(1, '"');
    quoted += Utf8(path);
    quoted += '"';
    return quoted;
}

const std::string kMissingValues =
    "Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.";

// The definition every case builds on: lines 1 to 7, clean, its one file in the distribution folder.
Lines Base(const Lines& programInfo = {}, const Lines& after = {}, const Lines& install = {}) {
    Lines lines{L"<PROGRAMINFO>", L"NAME:Check Product", L"VERSION:1.0"};
    lines.insert(lines.end(), programInfo.begin(), programInfo.end());
    lines.push_back(L"</PROGRAMINFO>");
    lines.insert(lines.end(), after.begin(), after.end());
    lines.push_back(L"<INSTALL>");
    // The one file item; its source must exist under files in the distribution, or check warns
    // that it names no file there.
    lines.push_back(L"files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt");
    lines.insert(lines.end(), install.begin(), install.end());
    lines.push_back(L"</INSTALL>");
    return lines;
}

// Gives count KEEP lines named file1.txt up to fileN.txt, wrapped in their section, to test the
// engine's limit on KEEP statements.
Lines Keep(int count) {
    Lines lines{L"<UNINSTALLFILES>"};
    for (int i = 1; i <= count; ++i) lines.push_back(L"KEEP:file" + std::to_wstring(i) + L".txt");
    lines.push_back(L"</UNINSTALLFILES>");
    return lines;
}

// One table row: a definition, the findings check must print after its header (without the file
// name, which the test puts in front), and check's exit code, which also decides what the engine
// run must end with.
struct Case {
    const char* Name;
    Lines Definition;
    std::vector<std::string> Expected;  // "(line): error: text" or ": warning: text", after the file's name
    // kErrors here also requires the engine to stop with kDefinitionInvalid; any other value
    // requires that it does not.
    std::uint32_t ExitCode;
};

std::vector<Case> Cases() {
    // Shared message tails: HD: and RAM: share the size text, and CPU: and CPUALL: share the speed
    // text.
    const std::string unitSize =
        " setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number";
    const std::string unitSpeed = " setting must specify M or G (for megahertz or gigahertz) after number";
    return {
        {"clean", Base(), {}, kClean},
        {"a lone folder token inside a section is one of its lines",
         [] {
             Lines lines = Base();
             lines.insert(lines.end(), {L"<UNINSTALLFILES>", L"<PROGRAMFOLDER>", L"</UNINSTALLFILES>"});
             return lines;
         }(),
         {},
         kClean},
        {"missing sections",
         {L"<PROGRAMINFO>", L"NAME:Check Product", L"</PROGRAMINFO>"},
         {": error: Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  "
          "Setup aborted."},
         kErrors},
        {"missing name",
         {L"<PROGRAMINFO>", L"VERSION:1.0", L"</PROGRAMINFO>", L"<INSTALL>",
          L"files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt", L"</INSTALL>"},
         {"(1): error: KWBset.dat error: You are missing the required NAME statement in the <PROGRAMINFO> section."},
         kErrors},
        {"disk size without unit",
         Base({}, {L"<PREREQUISITES>", L"HD:100", L"</PREREQUISITES>"}),
         {"(6): error: HD:" + unitSize},
         kErrors},
        {"memory without unit",
         Base({}, {L"<PREREQUISITES>", L"RAM:512", L"</PREREQUISITES>"}),
         {"(6): error: RAM:" + unitSize},
         kErrors},
        {"speed without unit",
         Base({}, {L"<PREREQUISITES>", L"CPU:2", L"</PREREQUISITES>"}),
         {"(6): error: CPU:" + unitSpeed},
         kErrors},
        {"combined speed without unit",
         Base({}, {L"<PREREQUISITES>", L"CPUALL:2", L"</PREREQUISITES>"}),
         {"(6): error: CPUALL:" + unitSpeed},
         kErrors},
        {"resolution without x",
         Base({}, {L"<PREREQUISITES>", L"VIDEORES:800", L"</PREREQUISITES>"}),
         {"(6): error: VIDEORES: setting must be in format like 800x600, etc."},
         kErrors},
        {"obsolete key",
         Base({}, {L"<PREREQUISITES>", L"DOTNETVERSION:4.8", L"</PREREQUISITES>"}),
         {"(6): error: DOTNETVERSION is no longer supported in KWB Setup. Its functionality is implemented elsewhere. "
          "Please read the Version Changes section of KWB Setup Help for v6.0."},
         kErrors},
        {"backup method out of range",
         Base({}, {L"<PREREQUISITES>", L"ADMINBYNONADMINBACKUP:1", L"BYPASSADMINCHECK:0", L"</PREREQUISITES>"}),
         {"(6): error: KWBSet.dat error: The ADMINBYNONADMINBACKUP setting can only be a 0, 2, or 3. See help for "
          "further info."},
         kErrors},
        {"number that is no number",
         Base({}, {L"<MISCELLANEOUS>", L"AUTOKEEPEXTRAFILES:many", L"</MISCELLANEOUS>"}),
         {"(6): error: " + kMissingValues},
         kErrors},
        {"wildcard into the system folder",
         Base({}, {}, {L"files\\*.dll<TO><SYSTEMFOLDER32BIT>"}),
         {"(7): error: KWBset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the "
          "System folder.  You must list any System files one by one."},
         kErrors},
        {"no file item",
         {L"<PROGRAMINFO>", L"NAME:Check Product", L"</PROGRAMINFO>", L"<INSTALL>", L"OVERWRITE:1", L"</INSTALL>"},
         {"(4): error: " + kMissingValues},
         kErrors},
        {"file item without target",
         Base({}, {}, {L"files\\readme.txt<TO>"}),
         {"(7): error: " + kMissingValues},
         kErrors},
        {"eleventh keep line",
         [] {
             Lines lines = Base();
             Lines keep = Keep(11);
             lines.insert(lines.end(), keep.begin(), keep.end());
             return lines;
         }(),
         {"(19): error: KWBset.dat error: You either specified too many KEEP: statements or tried to use a "
          "*.something wildcard on a KEEP: item in <UNINSTALLFILES>. You are limited to 10 files to not be "
          "uninstalled and you cannot use wildcards on any such statements."},
         kErrors},
        {"unclosed custom prerequisite",
         Base({},
              {L"<PREREQUISITES>", L"CUSTOMPREREQUISITE:Runtime", L"FILE:<SYSTEMFOLDER>\\x.dll", L"</PREREQUISITES>"}),
         {"(6): error: KWBSET.DAT ERROR: You are missing a closing /CUSTOMPREREQUISITE line in the <PREREQUISITES> "
          "section."},
         kErrors},
        {"unclosed task",
         Base({}, {L"<MISCELLANEOUS>", L"TASKSCHEDULERITEM:Nightly", L"APPLIESTO:ALL", L"</MISCELLANEOUS>"}),
         {"(6): error: KWBSET.DAT ERROR: You are missing a closing /TASKSCHEDULERITEM line in the <MISCELLANEOUS> "
          "section."},
         kErrors},
        {"unclosed permission item",
         Base({}, {L"<MISCELLANEOUS>", L"ACLITEM:Data", L"ACLOBJECT:<PROGRAMFOLDER>", L"</MISCELLANEOUS>"}),
         {"(6): error: KWBSET.DAT ERROR: You are missing a closing /ACLITEM line in the <MISCELLANEOUS> section."},
         kErrors},
        {"permission item without uninstall support",
         Base({L"UNINSTALLSUPPORT:0"},
              {L"<MISCELLANEOUS>", L"ACLITEM:Data", L"ACLOBJECT:<PROGRAMFOLDER>", L"/ACLITEM", L"</MISCELLANEOUS>"}),
         {"(1): warning: WARNING: No uninstall program was detected in this setup package. You will be unable to "
          "uninstall this program if you choose to install it.",
          "(7): error: KWBSET.DAT ERROR: You must enable Uninstall Support in order to use ACLITEM (Security "
          "Permissions)."},
         kErrors},
        {"rights without type",
         Base({}, {L"<MISCELLANEOUS>", L"MODIFYRIGHTS:Users<RIGHT>SeServiceLogonRight", L"</MISCELLANEOUS>"}),
         {"(6): error: KWBset.dat ERROR: You are missing a <TYPE> setting in a MODIFYRIGHTS statement."},
         kErrors},
        {"rights without right",
         Base({}, {L"<MISCELLANEOUS>", L"MODIFYRIGHTS:Users<TYPE>ADD", L"</MISCELLANEOUS>"}),
         {"(6): error: KWBset.dat ERROR: You are missing a <RIGHT> setting in a MODIFYRIGHTS statement, or the <RIGHT> "
          "setting is incorrectly before the <TYPE> setting."},
         kErrors},
        {"rights with an invalid type",
         Base({}, {L"<MISCELLANEOUS>", L"MODIFYRIGHTS:Users<TYPE>SET<RIGHT>SeServiceLogonRight", L"</MISCELLANEOUS>"}),
         {"(6): error: KWBset.dat ERROR: A <RIGHT> setting in a MODIFYRIGHTS statement contains an invalid value."},
         kErrors},
        {"three errors",
         Base({}, {L"<PREREQUISITES>", L"HD:100", L"RAM:512", L"</PREREQUISITES>", L"<LINKS>",
                   L"<LOCATION>DesktopALL<NAME>Product", L"</LINKS>"}),
         {"(6): error: HD:" + unitSize, "(7): error: RAM:" + unitSize, "(10): error: " + kMissingValues},
         kErrors},
        {"incomplete registry statement",
         Base({}, {L"<REGISTRY>", L"SETKEYVALUE:HKEY_CURRENT_USER\\Software\\Check<VALUE>Name", L"</REGISTRY>"}),
         {"(6): warning: Install Error: One of the registry statements does not have a <VALUE> statement or does not "
          "have a <TO> statement. Both of these are required. If you want to set the value data of a value to "
          "nothing, then leave the text after the <TO> statement blank. Installation will now continue."},
         kWarnings},
        {"silent behaviours",
         Base({L"VERSION:2.0", L"KEEPLOGFILE:0", L"COLOUR:blue"},
              {L"<EXTRAS>", L"anything", L"</EXTRAS>", L"SHOWWELCOME:1"},
              {L"files\\missing.txt<TO><PROGRAMFOLDER>\\missing.txt",
               L"files\\readme.txt<TO><PROGRAMFOLDERS>\\readme.txt",
               L"files\\readme.txt<TO><%CHECK_NO_SUCH_VARIABLE%>\\readme.txt"}),
         {"(3): warning: VERSION: is given again on line 4: the later value wins",
          "(5): warning: KEEPLOGFILE: is a key of <MISCELLANEOUS>: in <PROGRAMINFO> the engine ignores it",
          "(6): warning: unknown key in <PROGRAMINFO>: the engine ignores this line",
          "(8): warning: unknown section <EXTRAS>: the engine ignores it and every line in it",
          "(11): warning: SHOWWELCOME: is a key of <GUI>: outside every section the engine ignores it",
          "(14): warning: the source \"files\\missing.txt\" names no file in the distribution folder",
          "(15): warning: unknown folder token <PROGRAMFOLDERS>: the engine leaves it as written",
          "(16): warning: the folder token <%CHECK_NO_SUCH_VARIABLE%> gives no folder on this Windows: the engine "
          "writes <FOLDERNOTFOUND> in its place"},
         kWarnings},
        {"conditional block never closed",
         Base({}, {L"<PREREQUISITES>", L"IFCONDITION:OS-XP", L"HD:100M", L"</PREREQUISITES>"}),
         {": error: Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  "
          "Setup aborted.",
          "(6): warning: this IFCONDITION: block is never closed by a /IFCONDITION line: where its condition does not "
          "hold, the engine drops every line after it"},
         kErrors},
    };
}

// A distribution folder holding the definition as the engine's KWBset.dat (with the flag file) and as a text
// file for check, and the one product file the base definition names.
struct Prepared {
    // Declared before File, so Dist is constructed first and File's initializer can already call
    // Dist.Path.
    Distribution Dist{L"minimal"};
    std::wstring File;
    explicit Prepared(const Lines& definition) : File(Dist.Path(L"product.txt")) {
        // The same bytes are written twice: product.txt is what check reads, and KWBset.dat is
        // what the engine reads, so both judge one definition.
        Dist.WriteBytes(L"product.txt", Utf8File(definition));
        Dist.WriteBytes(L"KWBset.dat", Utf8File(definition));
    }
};

// The engine's return-error file is read as UTF-16 lines, and its fourth line holds the message; a
// shorter file gives an empty string, so the comparison fails instead of indexing past the end.
std::string ReturnErrorMessage(const Distribution& dist) {
    const std::vector<std::wstring> lines = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
    return lines.size() >= 4 ? Utf8(lines[3]) : std::string();
}

}  // namespace

// Each fault kind the reader knows, once, with its line and the engine's own text; the engine run very silently
// on the same definition ends with a definition error exactly when check lists one, and with a single error the
// engine's message is the one check printed.
TEST(DefinitionCheck, ListsEveryFaultWithItsLineAndTheEnginesText) {
    // Each case gets a fresh distribution, so files or results from an earlier case cannot leak
    // into the next one.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        Prepared prepared(c.Definition);
        const ToolResult result = RunTool(L"check \"" + prepared.File + L"\"");
        std::vector<std::string> expected;
        // check prefixes every finding with the file path as given, so each expected tail is
        // prefixed with the same UTF-8 path.
        const std::string shown = Utf8(prepared.File);
        for (const std::string& line : c.Expected) expected.push_back(shown + line);
        size_t errors = 0, warnings = 0;
        // A finding counts as an error when it holds "): error: " (with a line) or starts with ":
        // error: " (file-level, no line); everything else counts as a warning.
        for (const std::string& line : c.Expected)
            (line.find("): error: ") != std::string::npos || line.starts_with(": error: ") ? errors : warnings)++;
        // check's summary line uses singular forms for a count of 1: one error and no warnings
        // gives "1 error, 0 warnings.".
        expected.push_back(std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
                           std::to_string(warnings) + (warnings == 1 ? " warning." : " warnings."));
        EXPECT_EQ(Findings(result), expected) << result.Output;
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Output;

        // The engine runs on the KWBset.dat written by Prepared, to prove that check and the
        // engine agree on the same bytes.
        const RunResult run = prepared.Dist.Run(L"/VERYSILENT");
        ASSERT_FALSE(run.TimedOut);
        // Cases with warnings only, or clean, need not install successfully (one names a missing
        // file); they must just not fail as an invalid definition.
        if (c.ExitCode == kErrors) {
            EXPECT_EQ(run.ExitCode, kDefinitionInvalid);
            // Only one message reaches the return-error file, so the texts are compared only when
            // exactly one error is expected.
            if (errors == 1) {
                // errors == 1 means at least one expected line holds ": error: ", so find_if
                // cannot return end here.
                const std::string& error =
                    *std::find_if(c.Expected.begin(), c.Expected.end(),
                                  [](const std::string& l) { return l.find(": error: ") != std::string::npos; });
                // The offset 9 is the length of ": error: ", so what is compared is the engine's
                // own message text.
                EXPECT_EQ(ReturnErrorMessage(prepared.Dist), error.substr(error.find(": error: ") + 9));
            }
        } else {
            EXPECT_NE(run.ExitCode, kDefinitionInvalid);
        }
    }
}

// The Windows chosen with /os:, /64 and /32 decides the IFCONDITION: blocks, as the engine decides them on that
// Windows.
TEST(DefinitionCheck, TheChosenWindowsDecidesTheConditionalBlocks) {
    Prepared prepared(Base({}, {L"<PREREQUISITES>", L"IFCONDITION:OS-7", L"HD:100", L"/IFCONDITION",
                                L"IFCONDITION:OS-ALL32BIT", L"RAM:512", L"/IFCONDITION", L"</PREREQUISITES>"}));
    const std::string shown = Utf8(prepared.File);
    const std::string hd = shown +
                           "(7): error: HD: setting must specify B,K,M, or G (for bytes, kilobytes, "
                           "megabytes, gigabytes) after number";
    const std::string ram = shown +
                            "(10): error: RAM: setting must specify B,K,M, or G (for bytes, kilobytes, "
                            "megabytes, gigabytes) after number";
    // One row per switch set: the Windows named in check's header, the findings after it, and
    // check's exit code.
    struct Switches {
        const wchar_t* Arguments;
        std::string Windows;
        std::vector<std::string> Findings;
        std::uint32_t ExitCode;
    } cases[] = {
        {L"/os:7 /64", "Windows 7 SP1 (64-bit)", {hd, "1 error, 0 warnings."}, kErrors},
        {L"/OS:10 /64", "Windows 10 Version 22H2 (64-bit)", {"0 errors, 0 warnings."}, kClean},
        {L"/os:10 /32", "Windows 10 Version 22H2 (32-bit)", {ram, "1 error, 0 warnings."}, kErrors},
        {L"/32 /os:7", "Windows 7 SP1 (32-bit)", {hd, ram, "2 errors, 0 warnings."}, kErrors},
    };
    // The rows show that switches are matched without regard to case (/OS:) or order (/32 /os:7),
    // and that /64 with /os:10 skips both blocks, leaving the definition clean.
    for (const Switches& c : cases) {
        SCOPED_TRACE(Utf8(c.Arguments));
        const ToolResult result = RunTool(L"check \"" + prepared.File + L"\" " + c.Arguments);
        const std::vector<std::string> lines = OutputLines(result.Output);
        ASSERT_FALSE(lines.empty()) << result.Output;
        // The header line is checked here because Findings drops it, and the header is where the
        // chosen Windows is visible.
        EXPECT_EQ(lines[0], "Checking " + Quoted(prepared.File) + " as read on " + c.Windows + ".");
        EXPECT_EQ(Findings(result), c.Findings) << result.Output;
        EXPECT_EQ(result.ExitCode, c.ExitCode);
    }
    // An /os: value check does not know ends with kErrors and a message as the first output line,
    // without any checking being done.
    const ToolResult unknown = RunTool(L"check \"" + prepared.File + L"\" /os:95");
    EXPECT_EQ(unknown.ExitCode, kErrors);
    EXPECT_EQ(OutputLines(unknown.Output).at(0), "check: unknown Windows \"95\" for /os:.");
}

// A Setup.exe with a built-in (scrambled) definition is checked through that definition; one without says so.
TEST(DefinitionCheck, ReadsTheBuiltInDefinitionOfAnEngine) {
    Prepared prepared(Base({}, {L"<PREREQUISITES>", L"CPU:2", L"</PREREQUISITES>"}));
    const std::wstring engine = prepared.Dist.Path(L"Setup.exe");
    const std::string shownEngine = Utf8(engine);

    // Setup.exe in a fresh distribution has no definition resource yet, so check reports the
    // engine path itself as a file-level error.
    const ToolResult none = RunTool(L"check \"" + engine + L"\"");
    EXPECT_EQ(OutputLines(none.Output),
              (std::vector<std::string>{shownEngine + ": error: this program has no built-in definition (resource "
                                                      "type 10, id 17); its definition would be a KWBset.dat beside it",
                                        "1 error, 0 warnings."}));
    EXPECT_EQ(none.ExitCode, kErrors);

    // ASSERT rather than EXPECT: if embedding failed, the check that follows would only repeat the
    // no-definition case.
    const ToolResult embedded = RunTool(L"embed \"" + prepared.File + L"\" \"" + engine + L"\" /scramble");
    ASSERT_EQ(embedded.ExitCode, 0u) << embedded.Output;
    // /os:10 /64 pins the Windows so the header line is fixed; the finding names the engine file,
    // not the text file it was built from.
    const ToolResult result = RunTool(L"check \"" + engine + L"\" /os:10 /64");
    EXPECT_EQ(
        OutputLines(result.Output),
        (std::vector<std::string>{
            "Checking " + Quoted(engine) +
                " (its built-in definition) (scrambled) as read on Windows 10 Version 22H2 "
                "(64-bit).",
            shownEngine + "(6): error: CPU: setting must specify M or G (for megahertz or gigahertz) after number",
            "1 error, 0 warnings."}))
        << result.Output;
    EXPECT_EQ(result.ExitCode, kErrors);
}

// Files that are no definition, or too large for the engine, give a clear line and an exit code, quickly.
TEST(DefinitionCheck, BadInputGivesAClearLineNeverACrash) {
    // Each bad file is written into one distribution, and a missing.txt is never written, so it
    // stands for an unreadable path.
    Distribution dist;
    dist.WriteBytes(L"empty.txt", "");
    std::string binary;
    // A fixed byte pattern of 4096 bytes; i = 0 gives a NUL as the first byte, so the file has no
    // byte-order mark and contains NUL bytes.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 37) & 0xFF));
    dist.WriteBytes(L"binary.dat", binary);
    // Four lines of header and the INSTALL opener, 100000 item lines and the closer make 100005
    // lines, the count the expected error reports against the engine's 32767.
    std::string huge = "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Huge\r\n</PROGRAMINFO>\r\n<INSTALL>\r\n";
    for (int i = 0; i < 100000; ++i) huge += "files\\f" + std::to_string(i) + ".txt<TO><PROGRAMFOLDER>\r\n";
    huge += "</INSTALL>\r\n";
    dist.WriteBytes(L"huge.txt", huge);
    // A scrambled form of the clean base definition must be unscrambled by check and found clean.
    dist.WriteBytes(L"scrambled.dat", definition::ScrambleDefinition(Utf8File(Base())));
    // Provides files\readme.txt for the scrambled base definition, which would otherwise warn that
    // its source names no file.
    dist.AddFixture(L"minimal\\files", L"files");

    struct BadCase {
        const wchar_t* Name;
        std::vector<std::string> Findings;
        std::uint32_t ExitCode;
    } cases[] = {
        {L"empty.txt", {": error: the definition is empty", "1 error, 0 warnings."}, kErrors},
        {L"missing.txt", {": error: the file cannot be read", "1 error, 0 warnings."}, kErrors},
        {L"binary.dat",
         {": warning: the file holds NUL bytes and no byte-order mark: it is not a text definition, and the engine "
          "reads only the text before the first NUL",
          ": error: Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  "
          "Setup aborted.",
          "1 error, 1 warning."},
         kErrors},
        {L"huge.txt",
         {": error: Setup Error! This setup program could not access one or more of the files it needed. If you "
          "received this program as a .ZIP file, make sure you EXTRACT all of the files to the same folder before "
          "running Setup. [100005 lines are kept for this Windows; the engine reads at most 32767]",
          "1 error, 0 warnings."},
         kErrors},
        {L"scrambled.dat", {"0 errors, 0 warnings."}, kClean},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(Utf8(c.Name));
        // The clock wraps the whole RunTool call, so the limit below covers process start as well
        // as the check itself.
        const auto start = std::chrono::steady_clock::now();
        const ToolResult result = RunTool(L"check \"" + dist.Path(c.Name) + L"\"");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::vector<std::string> lines = OutputLines(result.Output);
        // Files that could be read are announced first.
        if (!lines.empty() && lines[0].starts_with("Checking ")) lines.erase(lines.begin());
        std::vector<std::string> expected;
        // Only file-level findings (starting with ":") get the path in front; the summary line is
        // compared as written.
        for (const std::string& line : c.Findings)
            expected.push_back(line.starts_with(":") ? Utf8(dist.Path(c.Name)) + line : line);
        EXPECT_EQ(lines, expected) << result.Output;
        EXPECT_EQ(result.ExitCode, c.ExitCode);
        // The whole tool run, Wine's process start included.
        std::printf("check %s: %.2f s\n", Utf8(c.Name).c_str(), seconds);
        // A five-second limit per file, so the huge and binary inputs must finish quickly and not
        // merely eventually.
        EXPECT_LT(seconds, 5.0);
    }
}

// Definitions the project ships and tests with, and the examples of the authors' page: check calls them clean,
// and the engine installs each of them very silently.
TEST(DefinitionCheck, ShippedDefinitionsThatCheckCallsCleanInstall) {
    // Folder is relative to the fixtures folder, and Definition is the file inside it that check
    // reads.
    struct Shipped {
        const wchar_t* Folder;  // below the fixtures folder
        const wchar_t* Definition;
    } shipped[] = {
        {L"minimal", L"KWBset.dat"},       {L"..\\..\\examples\\sample", L"KWBset.dat"},
        {L"authoring", L"files.txt"},      {L"authoring", L"registry.txt"},
        {L"authoring", L"conditions.txt"}, {L"authoring", L"settings.txt"},
    };
    // Every shipped definition gets its own distribution, because the install step below
    // overwrites files in the product folder.
    for (const Shipped& s : shipped) {
        SCOPED_TRACE(Utf8(s.Folder) + " " + Utf8(s.Definition));
        Distribution dist;
        dist.AddFixture(s.Folder, L"product");
        const std::wstring folder = dist.Path(L"product");
        const ToolResult result = RunTool(L"check \"" + folder + L"\\" + s.Definition + L"\"");
        // Clean means exactly the summary line with no findings, warnings included.
        EXPECT_EQ(Findings(result), std::vector<std::string>{"0 errors, 0 warnings."}) << result.Output;
        // The install is attempted only for a definition check has called clean, so a failed check
        // stops this row.
        ASSERT_EQ(result.ExitCode, kClean);

        // The engine reads only KWBset.dat, so a definition under another name is copied to that
        // name before the run.
        if (std::wstring(s.Definition) != L"KWBset.dat")
            CopyTree(folder + L"\\" + s.Definition, folder + L"\\KWBset.dat");
        // The engine's flag file is written empty beside the definition, so the engine reads the
        // KWBset.dat in this folder.
        WriteFileBytes(folder + L"\\bp-kwbsetflag.dat", "");
        // Setup.exe is placed in the product folder so that it runs beside the definition and its
        // files.
        CopyTree(dist.Path(L"Setup.exe"), folder + L"\\Setup.exe");
        // /D= sends the install into dist.ProgramFolder(), which is where the readme.txt check
        // below looks.
        const RunResult run = RunProgram(folder + L"\\Setup.exe", L"\"" + folder + L"\\Setup.exe\" /VERYSILENT /D=\"" +
                                                                      dist.ProgramFolder() + L"\"");
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 0u);
        // Every shipped definition is expected to install a readme.txt into the program folder.
        EXPECT_TRUE(Exists(dist.ProgramPath(L"readme.txt")));
    }
}

// The example of the authors' page prints what the page says it prints.
TEST(DefinitionCheck, TheAuthorsPageExamplePrintsWhatThePageShows) {
    Distribution dist;
    dist.AddFixture(L"authoring", L"product");
    const std::wstring file = dist.Path(L"product\\faults.txt");
    const std::string shown = Utf8(file);
    // /os:10 /64 pins the Windows, so the expected header and which conditional lines are read
    // stay the same on any host.
    const ToolResult result = RunTool(L"check \"" + file + L"\" /os:10 /64");
    const std::string unitSize =
        " setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number";
    EXPECT_EQ(
        OutputLines(result.Output),
        (std::vector<std::string>{
            "Checking " + Quoted(file) + " as read on Windows 10 Version 22H2 (64-bit).",
            shown + "(3): warning: VERSION: is given again on line 4: the later value wins",
            shown + "(5): warning: KEEPLOGFILE: is a key of <MISCELLANEOUS>: in <PROGRAMINFO> the engine ignores it",
            shown + "(6): warning: unknown key in <PROGRAMINFO>: the engine ignores this line",
            shown + "(9): error: HD:" + unitSize,
            shown + "(10): error: RAM:" + unitSize,
            shown + "(14): warning: the source \"files\\missing.txt\" names no file in the distribution folder",
            shown + "(15): warning: unknown folder token <PROGRAMFOLDERS>: the engine leaves it as written",
            "2 errors, 5 warnings.",
        }))
        << result.Output;
    EXPECT_EQ(result.ExitCode, kErrors);
}
