/*
 * End-to-end checks of how the engine reads its definition. A UTF-16 definition beside Setup.exe,
 * whether plain or passed through definition::ScrambleDefinition, must produce byte-identical
 * /DATDIAG2 dumps. A missing definition, or one written without the flag file, must end with exit
 * code 1 and either a box or a return file. The built-in definition that definition_tool embeds
 * must take precedence or yield to the file according to the flag file and /PS. The tool's
 * scramble, unscramble and embed commands must succeed or explain their failures. Each test builds
 * its own Distribution, writes files into it, runs the engine or the tool, and compares the exit
 * code, boxes and files.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "definition/scramble.h"
#include "harness.h"

using namespace e2e;
using Lines = std::vector<std::wstring>;

namespace {

// Exit code for a definition that cannot be read at all; the tests check both that it appears and
// that it does not.
constexpr std::uint32_t kDefinitionUnreadable = 1;
// Exact wording of the box, and of the first line of kwbreturnerror.dat under /VERYSILENT, when no
// definition could be read.
const std::wstring kUnreadableText =
    L"Setup Error! This setup program could not access one or more of the files it needed. If you received this "
    L"program as a .ZIP file, make sure you EXTRACT all of the files to the same folder before running Setup.";

// Emits each UTF-16 unit as two bytes, low byte first, so L"AB" becomes 41 00 42 00.
std::string Utf16Le(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

// Ends every line, including the last, with CR LF and prefixes the FF FE byte-order mark, because
// the dumps are compared against this exact byte form.
std::string Utf16File(const Lines& lines) {
    std::wstring text;
    for (const auto& line : lines) text += line + L"\r\n";
    return "\xFF\xFE" + Utf16Le(text);
}

// A small definition with the sections every definition needs around the given lines.
Lines Definition(const Lines& body) {
    // Body lines go between the PROGRAMINFO block and an empty INSTALL block, so Definition({}) is
    // the six-line minimal definition.
    Lines lines{L"<PROGRAMINFO>", L"NAME:Definition Test", L"VERSION:1.0", L"</PROGRAMINFO>"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.insert(lines.end(), {L"<INSTALL>", L"</INSTALL>"});
    return lines;
}

// File names that /DATDIAG2 writes into the distribution folder: the definition as read, and what
// remains after the engine has processed it.
const wchar_t* const kDump = L"KWBset-noenc.dat";
const wchar_t* const kProcessedDump = L"KWBset-noenc-afterprocessing.dat";

// Keeps only the low byte of each character, so expected tool messages built from paths match only
// when the paths are ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

TEST(DefinitionFile, PlainAndScrambledFormsGiveTheSameFilteredDumps) {
    const Lines body{L"IFCONDITION:OS-XP",
                     L"A",
                     L"/IFCONDITION",
                     L"B",
                     L"IFCONDITION: OS-ALL64BIT",
                     L"C",
                     L"/IFCONDITION",
                     L"IFCONDITION:OS-ALL32BIT",
                     L"D",
                     L"/IFCONDITION",
                     L"PW:Secret1"};
    const std::string plain = Utf16File(Definition(body));
    // Indexed [form][dump]: form 0 is the plain file and form 1 the scrambled one; dump 0 is
    // before filtering and dump 1 after.
    std::string dumps[2][2];
    int form = 0;
    for (const std::string& stored : {plain, definition::ScrambleDefinition(plain)}) {
        Distribution dist;
        dist.WriteBytes(L"KWBset.dat", stored);
        // An empty flag file is enough to make the engine use the KWBset.dat beside it.
        dist.WriteBytes(L"bp-kwbsetflag.dat", "");
        RunResult run = dist.Run(L"/VERYSILENT /DATDIAG2");
        ASSERT_FALSE(run.TimedOut);
        // Only "not unreadable" is checked, so the test does not depend on how a run with an empty
        // INSTALL section ends.
        EXPECT_NE(run.ExitCode, kDefinitionUnreadable);
        EXPECT_TRUE(run.Boxes.empty());
        dumps[form][0] = ReadBytes(dist.Path(kDump));
        dumps[form][1] = ReadBytes(dist.Path(kProcessedDump));
        ++form;
    }
    // The dump before filtering has every line, the password hidden; the 64-bit engine runs on 64-bit Windows,
    // which is never XP.
    Lines shown = Definition(body);
    // The expected dump masks PW: with exactly eight asterisks, although the password has seven
    // characters.
    std::replace(shown.begin(), shown.end(), std::wstring(L"PW:Secret1"), std::wstring(L"PW:********"));
    EXPECT_EQ(dumps[0][0], Utf16File(shown));
    // Filtering removes the IFCONDITION and /IFCONDITION markers themselves, drops A (XP only) and
    // D (32-bit only), and keeps B and C. This also shows that a space after the colon in
    // "IFCONDITION: OS-ALL64BIT" is accepted.
    EXPECT_EQ(dumps[0][1], Utf16File(Definition({L"B", L"C", L"PW:********"})));
    // The scrambled form must yield exactly the bytes of the plain form in both dumps.
    EXPECT_EQ(dumps[1][0], dumps[0][0]);
    EXPECT_EQ(dumps[1][1], dumps[0][1]);
}

// Two unreadable cases: a file present without a flag file in an interactive run, and no file at
// all in a very silent run.
TEST(DefinitionFile, UnreadableDefinitionEndsWithExitCodeOne) {
    {
        // This engine carries no definition of its own: a file beside it counts only with the author's flag file.
        Distribution dist;
        // No flag file is written, so this well-formed file must be ignored.
        dist.WriteBytes(L"KWBset.dat", Utf16File(Definition({})));
        // With no switches the fault appears as a box, which the harness answers with OK by
        // default.
        RunResult run = dist.Run(L"");
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, kDefinitionUnreadable);
        ASSERT_EQ(run.Boxes.size(), 1u);
        EXPECT_EQ(run.Boxes[0].Text, kUnreadableText);
    }
    {
        Distribution dist;
        RunResult run = dist.Run(L"/VERYSILENT");
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, kDefinitionUnreadable);
        EXPECT_TRUE(run.Boxes.empty());
        // Under /VERYSILENT the message goes to kwbreturnerror.dat in the run's private temp
        // folder instead of a box.
        Lines returned = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
        ASSERT_FALSE(returned.empty());
        EXPECT_EQ(returned[0], kUnreadableText);
    }
}

TEST(DefinitionTool, BuiltInDefinitionWinsOverTheFileUnlessTheFlagFileOrPsSaysOtherwise) {
    Distribution dist;
    // The source is written to the temp folder, not the distribution folder, so it can never count
    // as a KWBset.dat beside the engine.
    const std::wstring source = dist.TempPath(L"product-definition.txt");
    {
        HANDLE file = CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        std::string bytes = Utf16File(Definition({L"SOURCE:RESOURCE"}));
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    // Embeds the SOURCE:RESOURCE definition, scrambled, into this distribution's copy of
    // Setup.exe; every case below runs that same engine.
    ToolResult embedded = RunTool(L"embed \"" + source + L"\" \"" + dist.Path(L"Setup.exe") + L"\" /scramble");
    ASSERT_EQ(embedded.ExitCode, 0u) << embedded.Output;

    // Read together, the rows say the file wins over the built-in definition only with /PS or the
    // flag file, the built-in one is used whenever no file exists, and /PS without a file is
    // unreadable.
    struct Case {
        bool File, Flag;
        const wchar_t* Switches;
        const wchar_t* Source;  // nullptr: unreadable
    } cases[] = {
        {true, false, L"/VERYSILENT /DATDIAG2", L"SOURCE:RESOURCE"},
        {true, false, L"/VERYSILENT /DATDIAG2 /PS", L"SOURCE:FILE"},
        {true, true, L"/VERYSILENT /DATDIAG2", L"SOURCE:FILE"},
        {false, false, L"/VERYSILENT /DATDIAG2", L"SOURCE:RESOURCE"},
        {false, true, L"/VERYSILENT /DATDIAG2", L"SOURCE:RESOURCE"},
        {false, false, L"/VERYSILENT /DATDIAG2 /PS", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "file " << c.File << " flag " << c.Flag << " " << Narrow(c.Switches));
        // Clears what the previous case left, including the processed dump, so a stale dump cannot
        // satisfy this case's checks.
        DeleteFileW(dist.Path(L"KWBset.dat").c_str());
        DeleteFileW(dist.Path(L"bp-kwbsetflag.dat").c_str());
        DeleteFileW(dist.Path(kProcessedDump).c_str());
        if (c.File) dist.WriteBytes(L"KWBset.dat", Utf16File(Definition({L"SOURCE:FILE"})));
        if (c.Flag) dist.WriteBytes(L"bp-kwbsetflag.dat", "");
        RunResult run = dist.Run(c.Switches);
        ASSERT_FALSE(run.TimedOut);
        if (!c.Source) {
            EXPECT_EQ(run.ExitCode, kDefinitionUnreadable);
            EXPECT_FALSE(Exists(dist.Path(kProcessedDump)));
            continue;
        }
        EXPECT_NE(run.ExitCode, kDefinitionUnreadable);
        // The whole processed dump must equal the minimal definition holding the one SOURCE line,
        // which identifies where the definition came from.
        EXPECT_EQ(ReadUtf16Lines(dist.Path(kProcessedDump)), Definition({c.Source}));
    }
}

TEST(DefinitionTool, ScramblesUnscramblesAndExplainsFailures) {
    Distribution dist;
    const std::string plain = Utf16File(Definition({L"PW:x"}));
    dist.WriteBytes(L"plain.txt", plain);
    // Plain text with no executable header: embed must refuse it and leave it byte-for-byte
    // unchanged.
    const std::string notes = "not a program, just some text that is long enough to look at its header bytes";
    dist.WriteBytes(L"notes.txt", notes);

    // Round trip: the tool's scrambled output must match the library function, and unscrambling
    // must restore the exact original bytes.
    ToolResult scrambled =
        RunTool(L"scramble \"" + dist.Path(L"plain.txt") + L"\" \"" + dist.Path(L"KWBset.dat") + L"\"");
    ASSERT_EQ(scrambled.ExitCode, 0u) << scrambled.Output;
    EXPECT_EQ(ReadBytes(dist.Path(L"KWBset.dat")), definition::ScrambleDefinition(plain));
    ToolResult restored =
        RunTool(L"unscramble \"" + dist.Path(L"KWBset.dat") + L"\" \"" + dist.Path(L"restored.txt") + L"\"");
    ASSERT_EQ(restored.ExitCode, 0u) << restored.Output;
    EXPECT_EQ(ReadBytes(dist.Path(L"restored.txt")), plain);

    // Exit code 1 means a command failed on its files, 2 means wrong usage, and 0 comes from /?
    // help. Says is a substring searched for in the captured stdout and stderr.
    struct Case {
        std::wstring Arguments;
        DWORD ExitCode;
        std::string Says;
    } cases[] = {
        {L"scramble \"" + dist.Path(L"missing.txt") + L"\" \"" + dist.Path(L"out.dat") + L"\"", 1,
         "Error: cannot read \"" + Narrow(dist.Path(L"missing.txt")) + "\""},
        {L"unscramble \"" + dist.Path(L"plain.txt") + L"\" \"" + dist.Path(L"out.dat") + L"\"", 1,
         "is not a scrambled definition"},
        {L"scramble \"" + dist.Path(L"KWBset.dat") + L"\" \"" + dist.Path(L"out.dat") + L"\"", 1,
         "is already scrambled"},
        {L"embed \"" + dist.Path(L"plain.txt") + L"\" \"" + dist.Path(L"notes.txt") + L"\"", 1,
         "is not a Windows program"},
        {L"embed \"" + dist.Path(L"plain.txt") + L"\" \"" + dist.Path(L"nothing.exe") + L"\"", 1,
         "Error: cannot read \"" + Narrow(dist.Path(L"nothing.exe")) + "\""},
        {L"embed \"" + dist.Path(L"missing.txt") + L"\" \"" + dist.Path(L"Setup.exe") + L"\"", 1,
         "Error: cannot read \"" + Narrow(dist.Path(L"missing.txt")) + "\""},
        {L"", 2, "Usage:"},
        {L"embed onlyone", 2, "definition_tool embed <definition> <engine file> [/scramble]"},
        {L"/?", 0, "definition_tool scramble <plain definition> <output file>"},
    };
    for (const Case& c : cases) {
        ToolResult result = RunTool(c.Arguments);
        EXPECT_EQ(result.ExitCode, c.ExitCode) << Narrow(c.Arguments);
        EXPECT_NE(result.Output.find(c.Says), std::string::npos) << Narrow(c.Arguments) << "\n" << result.Output;
    }
    // No failing command may leave its output file behind.
    EXPECT_FALSE(Exists(dist.Path(L"out.dat")));
    EXPECT_EQ(ReadBytes(dist.Path(L"notes.txt")), notes);
}
