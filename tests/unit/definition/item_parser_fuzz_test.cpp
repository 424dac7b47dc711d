// Random and mutated definitions through the item parser and the block readers: whatever the lines, parsing
// either completes with well-formed records or ends the run with exit code 2 and one of the definition's own
// messages (the test's time limit catches a hang).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "definition/item_parser.h"
#include "definition/sections.h"
#include "foundation/text.h"
#include "test_support.h"

using namespace definition;
using Lines = std::vector<std::wstring>;

namespace {

// A definition that touches every item section and every kind of block. Mutate starts from it in
// three iterations out of four, so most inputs stay close enough to a real definition to get past
// the section lookup.
const Lines kSeed = {
    L"<PREREQUISITES>",
    L"CUSTOMPREREQUISITE:Runtime",
    L"MODETOUSE:1",
    L"FILE:<SYSTEMFOLDER>\\runtime.dll>=1.2.0.0",
    L"REGISTRY:HKEY_LOCAL_MACHINE\\SOFTWARE\\ExampleCo\\Runtime<VALUE>Version<IF>>=1.2",
    L"IFCONDITION:OS-10,OS-ALL64BIT",
    L"RUNFILE:prereq\\runtime-setup.exe /quiet",
    L"/IFCONDITION",
    L"/CUSTOMPREREQUISITE",
    L"</PREREQUISITES>",
    L"<MISCELLANEOUS>",
    L"FILETYPEASSOCIATE:.exd<WITH><PROGRAMFOLDER>\\tool.exe<ICON>doc.ico<USERCHOICE>",
    L"MODIFYRIGHTS:Users<TYPE>ADD<RIGHT>SeServiceLogonRight<NOUNINSTALL>",
    L"TASKSCHEDULERITEM:CREATE",
    L"TaskName:Nightly",
    L"APPLIESTO:NONADMIN",
    L"/TASKSCHEDULERITEM",
    L"ACLITEM:Folder",
    L"ACLOBJECT:<PROGRAMFOLDER>\\data\\",
    L"/ACLITEM",
    L"</MISCELLANEOUS>",
    L"<INSTALL>",
    L"ERRORGENERATE:0",
    L"app\\tool.exe<TO><PROGRAMFOLDER>",
    L"data\\*.*<RECURSIVE><TO><PROGRAMFOLDER>\\data<FLAGS>overwrite,attribhidden<NOREG>",
    L"</INSTALL>",
    L"<UPGRADEFILES>",
    L"data\\settings.ini<TO>data\\settings.ini",
    L"</UPGRADEFILES>",
    L"<LINKS>",
    L"<PROGRAMFOLDER>\\tool.exe<LOCATION>DESKTOPUSER<NAME>Tool<ARGUMENTS>/x<ICON>t.ico,1<WINDOWSTATE>MAX",
    L"</LINKS>",
    L"<REGISTRY>",
    L"CREATEKEY:[KEEP][64BIT]HKEY_CURRENT_USER\\Software\\ExampleCo",
    L"SETKEYVALUE:HKCU\\Software\\ExampleCo<VALUE>Runs<TO>0<TYPE>DWORD<IF><NOTEXIST><USING>v.txt<LINENUM>3",
    L"DELETEVALUE:HKCU\\Software\\ExampleCo<VALUE>(DEFAULT)",
    L"</REGISTRY>",
    L"<UNINSTALLFILES>",
    L"KEEP:<PROGRAMFOLDER>\\user.ini",
    L"<PROGRAMFOLDER>\\logs\\*.log",
    L"</UNINSTALLFILES>",
    L"<UNINSTALLREGISTRY>",
    L"DELETEKEY:HKCU\\Software\\ExampleCo",
    L"</UNINSTALLREGISTRY>",
    L"<RUNPROGRAMS>",
    L"\\<PROGRAMFOLDER>\\tool.exe /firstrun<NOWAIT>",
    L"</RUNPROGRAMS>",
    L"<DISCLAIMER>",
    L"ENGLISH<USE>license.txt",
    L"DISCLAIMERTYPE:1",
    L"</DISCLAIMER>",
    L"<PUBLISHERINFO>",
    L"PUBLISHER:ExampleCo",
    L"</PUBLISHERINFO>",
};

// Fragments the parser splits on or matches: markers, statement keys, block openers and closers,
// and section tags. It also holds negative, fractional and oversized numbers, a lone surrogate, a
// tab and a blank. Mutate and RandomLines splice these into lines, so random input reaches the
// parser's branches and not only its path for lines with no marker.
const wchar_t* const kMarkers[] = {
    L"<TO>",
    L"<FLAGS>",
    L"<NOREG>",
    L"<REG32>",
    L"<REG64>",
    L"<NOUPGRADE>",
    L"<RECURSIVE>",
    L"*.",
    L"\\",
    L",",
    L"<LOCATION>",
    L"<NAME>",
    L"<ARGUMENTS>",
    L"<ICON>",
    L"<WINDOWSTATE>",
    L"<NOUAC>",
    L"<VALUE>",
    L"<TYPE>",
    L"<IF>",
    L"<USING>",
    L"<LINENUM>",
    L"[KEEP]",
    L"[64BIT]",
    L"[32BIT]",
    L"(DEFAULT)",
    L"CREATEKEY:",
    L"SETKEYVALUE:",
    L"DELETEKEY:",
    L"DELETEVALUE:",
    L"KEEP:",
    L"<USE>",
    L"<NOWAIT>",
    L"<NARUNASNA>",
    L"ERRORGENERATE:",
    L"OVERWRITE:",
    L"99999",
    L"-7",
    L"2.5",
    L"<SYSTEMFOLDER64BIT>",
    L"KWBINTERNETUPDATER.EXE",
    L"<UPGRADEFOLDER>",
    L"CUSTOMPREREQUISITE:",
    L"/CUSTOMPREREQUISITE",
    L"TASKSCHEDULERITEM:",
    L"/TASKSCHEDULERITEM",
    L"ACLITEM:",
    L"/ACLITEM",
    L"IFCONDITION:OS-7",
    L"/IFCONDITION",
    L"REGISTRY:",
    L"FILE:",
    L"<WITH>",
    L"<USERCHOICE>",
    L"<RIGHT>",
    L"ADD",
    L"REM",
    L"<INSTALL>",
    L"</INSTALL>",
    L"<REGISTRY>",
    L"</LINKS>",
    L"\xD800",
    L"\t",
    L" ",
};

// The length is drawn from 0 to maxLength inclusive. One character in three is any 16-bit code
// unit, controls and surrogates included. The others are printable ASCII: 0x20 + random() % 0x5F
// runs from 0x20 to 0x7E, so a draw of 94 gives 0x7E.
std::wstring RandomText(std::mt19937& random, size_t maxLength) {
    std::wstring text(random() % (maxLength + 1), L' ');
    for (wchar_t& c : text) c = static_cast<wchar_t>(random() % 3 == 0 ? random() % 0x10000 : 0x20 + random() % 0x5F);
    return text;
}

// Takes the lines by value so kSeed itself never changes. It applies one to six random edits and
// returns the edited copy. On an empty list every edit except inserting a new line is skipped,
// because `at` would index nothing.
Lines Mutate(Lines lines, std::mt19937& random) {
    const int steps = 1 + static_cast<int>(random() % 6);
    for (int s = 0; s < steps; ++s) {
        // With no lines `at` is 0, which is still a valid insertion point for case 5.
        const size_t at = lines.empty() ? 0 : random() % lines.size();
        // Drawn on every step, whether or not the chosen edit uses it.
        const std::wstring marker = kMarkers[random() % std::size(kMarkers)];
        switch (random() % 8) {
            case 0:
                // Dropping a line can remove a closing "/ACLITEM" or a section tag, which sends
                // the readers into their unclosed-block and missing-section paths.
                if (!lines.empty()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 1:
                // Duplicating a line repeats openers and settings, for example two
                // "CUSTOMPREREQUISITE:" lines in a row.
                if (!lines.empty()) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
                break;
            case 2:
                // The second index is drawn on its own and may equal `at`. Swapping can put a
                // closer before its opener, or a section tag inside another section.
                if (!lines.empty()) std::swap(lines[at], lines[random() % lines.size()]);
                break;
            case 3:
                // The position runs from 0 to size inclusive, so the marker can land at either end
                // of the line as well as inside a word.
                if (!lines.empty()) lines[at].insert(random() % (lines[at].size() + 1), marker);
                break;
            case 4:
                // Truncation keeps 0 to size characters. It can cut a marker in half, for example
                // "<TO>" down to "<T", or empty the line.
                if (!lines.empty()) lines[at].resize(random() % (lines[at].size() + 1));
                break;
            case 5:
                // A new line is a marker followed by up to 40 random characters. This often yields
                // a statement key or section tag with garbage after it.
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), marker + RandomText(random, 40));
                break;
            case 6:
                // Replaces the whole line with up to 80 random characters.
                if (!lines.empty()) lines[at] = RandomText(random, 80);
                break;
            case 7:
                // Appends up to 4999 copies of the marker's first character, such as long runs of
                // '<' or '\\'. This stresses the marker searches on very long lines.
                if (!lines.empty()) lines[at] += std::wstring(random() % 5000, marker.empty() ? L'x' : marker[0]);
                break;
        }
    }
    return lines;
}

// Builds 0 to 39 lines, each up to 20 random characters followed by 0 to 3 markers. With no seed
// structure, such input has section tags only when a tag like "<INSTALL>" happens to be drawn as a
// marker.
Lines RandomLines(std::mt19937& random) {
    Lines lines(random() % 40);
    for (std::wstring& line : lines) {
        line = RandomText(random, 20);
        for (int k = static_cast<int>(random() % 4); k > 0; --k) line += kMarkers[random() % std::size(kMarkers)];
    }
    return lines;
}

// Every message a definition fault may show. Completes counts any other message as a test failure.
// The set is built once, on the first call.
const std::set<std::wstring>& KnownFaults() {
    static const std::set<std::wstring> faults = {
        L"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.",
        L"KWBset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the System folder.  "
        L"You must list any System files one by one.",
        L"KWBset.dat error: You either specified too many KEEP: statements or tried to use a *.something wildcard on "
        L"a KEEP: item in <UNINSTALLFILES>. You are limited to 10 files to not be uninstalled and you cannot use "
        L"wildcards on any such statements.",
        L"KWBSET.DAT ERROR: You are missing a closing /CUSTOMPREREQUISITE line in the <PREREQUISITES> section.",
        L"KWBSET.DAT ERROR: You are missing a closing /TASKSCHEDULERITEM line in the <MISCELLANEOUS> section.",
        L"KWBSET.DAT ERROR: You are missing a closing /ACLITEM line in the <MISCELLANEOUS> section.",
        L"KWBset.dat ERROR: You are missing a <TYPE> setting in a MODIFYRIGHTS statement.",
        L"KWBset.dat ERROR: You are missing a <RIGHT> setting in a MODIFYRIGHTS statement, or the <RIGHT> setting is "
        L"incorrectly before the <TYPE> setting.",
        L"KWBset.dat ERROR: A <RIGHT> setting in a MODIFYRIGHTS statement contains an invalid value.",
    };
    return faults;
}

// Runs one step; true when it completed, false when it ended the run the way a definition fault must.
// A step completes, or stops at a fault the reader knows.
bool Completes(const std::function<Fault()>& step) {
    // An empty Fault means the step finished. Otherwise the step ended the run, and its message
    // must be one of the known ones.
    const Fault fault = step();
    if (!fault) return true;
    // EXPECT, not ASSERT, so an unknown message is recorded and the iteration still goes on.
    EXPECT_TRUE(KnownFaults().count(fault->Message)) << "unexpected message";
    return false;
}

// Holds the rules a completed parse must keep. There is at least one file item, and every file has
// a target and a source under the distribution folder. The update module is never an item. Key and
// value records are never blank, link names contain no '<', and KEEP entries stay within
// kMaxKeepFiles.
void CheckRecords(const run::Setup& setup) {
    const DefinitionItems& items = setup.Items;
    ASSERT_FALSE(items.Files.empty());
    // Index 0 is skipped when it is reserved for the uninstaller, because that record has empty
    // source and target paths.
    for (size_t i = items.UninstallerItemReserved ? 1 : 0; i < items.Files.size(); ++i) {
        ASSERT_FALSE(items.Files[i].TargetPath.empty());
        ASSERT_TRUE(items.Files[i].SourcePath.starts_with(setup.Run.DistributionFolder));
        ASSERT_FALSE(foundation::ContainsNoCase(items.Files[i].SourcePath, L"KWBINTERNETUPDATER.EXE"));
    }
    for (const auto& key : items.CreateKeys) ASSERT_FALSE(key.Key.empty());
    for (const auto& value : items.SetValues) ASSERT_FALSE(value.Key.empty() || value.DataType.empty());
    for (const auto& link : items.Links) ASSERT_FALSE(link.Name.empty() || link.Name.find(L'<') != std::wstring::npos);
    ASSERT_LE(items.KeepFiles.size(), kMaxKeepFiles);
}

}  // namespace

// Runs 1500 iterations from a fixed seed, so any failure can be reproduced with the iteration
// number that SCOPED_TRACE prints.
TEST(ItemParserFuzz, RandomAndMutatedDefinitionsParseOrFailCleanly) {
    std::mt19937 random(20240917);
    testing_support::TestSetup test;
    run::Setup& setup = test.Setup;
    // A system folder is set so that wildcard lines aimed at it can raise the system-folder fault.
    // The Windows version fields give the IFCONDITION lines inside prerequisite blocks a platform
    // to test against.
    setup.Run.SystemFolder = L"C:\\Windows\\system32";
    setup.Run.WindowsPlatform = 2;
    setup.Run.WindowsMajor = 10;
    setup.Run.WindowsBuild = 19045;
    setup.Run.ProductType = 1;
    int completed = 0;
    for (int i = 0; i < 1500; ++i) {
        SCOPED_TRACE(testing::Message() << "iteration " << i);
        // One iteration in four uses purely random lines; the other three mutate kSeed.
        const Lines lines = i % 4 == 0 ? RandomLines(random) : Mutate(kSeed, random);
        const SectionMap sections = LocateSections(lines);
        // Cleared on each iteration because the block readers below append to these lists, and
        // records left from an earlier input must not pass CheckRecords.
        setup.Items = DefinitionItems{};
        // Randomly switches between reserving item 0 for the uninstaller and not reserving it.
        setup.Settings.UninstallSupport = static_cast<std::int16_t>(random() % 2);
        // The kept copies of the upgrade lines are mutated too. Their count is drawn from 0 to 2
        // independently of the list's real size, so the two can disagree.
        setup.Run.UpgradeFileLines = Mutate(Lines{L"data\\settings.ini<TO>data\\settings.ini"}, random);
        setup.Run.UpgradeFileLineCount = static_cast<int>(random() % 3);

        // The key loop's calls: every line of the two sections that opens a block or holds a one-line item.
        for (Section s : {Section::Prerequisites, Section::Miscellaneous}) {
            const SectionRange& range = sections[s];
            // A section that was not found has an empty range and gets no block calls.
            if (range.Empty()) continue;
            // EndLine is the section's closing-tag line, so the loop never hands that line to a
            // reader.
            for (size_t at = range.FirstLine(); at < range.EndLine; ++at) {
                // Keys are matched on an upper-cased copy so that lower-case keys are dispatched
                // too. The readers still receive the original line.
                const std::wstring up = foundation::Upper(lines[at]);
                // Readers that consume a block set `next` to the block's closing line. Starting at
                // `at` means a line that no reader takes leaves the position unchanged.
                size_t next = at;
                // The result is ignored so that a fault in one block does not end the scan. Faults
                // found here are still checked against KnownFaults.
                Completes([&]() -> Fault {
                    // The order of these checks decides which reader gets a line that holds
                    // several keys. For example, a line with both "CUSTOMPREREQUISITE:" and
                    // "ACLITEM:" goes to the prerequisite reader.
                    if (up.find(L"CUSTOMPREREQUISITE:") != std::wstring::npos)
                        return ReadCustomPrerequisiteBlock(setup, lines, at, range, next);
                    if (up.find(L"TASKSCHEDULERITEM:") != std::wstring::npos)
                        return ReadTaskBlock(setup, lines, at, range, next);
                    if (up.find(L"ACLITEM:") != std::wstring::npos) return ReadAclBlock(setup, lines, at, range, next);
                    if (up.find(L"FILETYPEASSOCIATE:") != std::wstring::npos)
                        return ReadFileAssociation(setup, lines[at]);
                    if (up.find(L"MODIFYRIGHTS:") != std::wstring::npos) return ReadRightsChange(setup, lines[at]);
                    // A line with none of these keys holds no block or one-line item for this loop
                    // and counts as completed.
                    return std::nullopt;
                });
                // Whatever a reader does, it must not move backwards or onto the closing tag.
                // Otherwise `at = next` followed by ++at could loop forever or run past the
                // section.
                ASSERT_GE(next, at);
                ASSERT_LT(next, range.EndLine);
                // Resumes after the consumed block, skipping its inner lines.
                at = next;
            }
        }
        // The impersonation flag is random. `.Stopped` is the fault part of the parse result.
        // Records are checked only when the whole parse completed.
        if (Completes([&] { return ParseItemSections(setup, lines, sections, random() % 2 == 0).Stopped; })) {
            ++completed;
            CheckRecords(setup);
        }
        // An ASSERT inside CheckRecords returns only from that function. This check turns it into
        // the end of the test, instead of repeating the same failure for every later iteration.
        if (testing::Test::HasFatalFailure()) return;
    }
    // The mutations must leave enough definitions intact for the record checks to mean something.
    EXPECT_GT(completed, 200);
}
