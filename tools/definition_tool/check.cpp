/*
 * Implements the check command, which reads a definition the way the engine does and reports its
 * problems. It parses the switches, picks the Windows the definition is judged against, and loads
 * the definition bytes from a text file, a scrambled file, or an executable's resource. It then
 * runs the bytes through the engine's own conditional-line filter and its two key passes:
 * start-up, then load-time once folder tokens are expanded. A Checker gathers what those passes
 * collect and adds its own scans for unread or repeated keys, missing file sources and folder
 * tokens. Findings are mapped back to the author's line numbers through the conditional trace, and
 * Report sorts and prints them with an exit code.
 */
#include "check.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "definition/definition_container.h"
#include "definition/fault_collector.h"
#include "definition/folder_tokens.h"
#include "definition/key_reader.h"
#include "definition/scramble.h"
#include "definition/sections.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "language/language_table.h"
#include "run/setup.h"
#include "run/ui.h"
#include "startup/standard_folders.h"
#include "startup/windows_identification.h"
#include "sysconfig/registry_statements.h"

namespace tool {

// Printed after the tool's own usage by Usage in definition_tool.cpp and after a bad check command
// line. The /os names are matched against kWindows after upper-casing, so "vista" and "VISTA" both
// work.
const wchar_t* const kCheckUsage =
    L"  definition_tool check <definition> [/os:<windows>] [/64 | /32]\r\n"
    L"      Reads the definition (a text or scrambled file, or a Setup.exe with a built-in definition) as the\r\n"
    L"      engine reads it and lists every definition error and warning with its line. /os: names the\r\n"
    L"      Windows the IFCONDITION: blocks are decided for (xp, vista, 7, 8, 81, 10, 11, 2008r2, 2012r2,\r\n"
    L"      2016, 2019, 2022); /64 or /32 its width. Default: the Windows the tool runs on. Exit code 0\r\n"
    L"      clean, 1 warnings only, 2 errors.\r\n";

namespace {

using definition::kNoLine;
using definition::Section;
using foundation::Trim;
using foundation::Upper;

// Lets engine code run without a screen: every ShowMessage request is answered Ok at once, so no
// step waits on a user.
class NoScreen : public ui::Ui {
public:
    ui::Answer ShowMessage(const ui::MessageRequest&) override { return ui::Answer::Ok; }
};

enum class Severity { Error, Warning };

// One output line of the check: Report prints it as path(Line) followed by the severity and Text.
struct Finding {
    size_t Line = 0;  // as the author counts, from 1; 0 for the whole definition
    Severity Kind = Severity::Error;
    std::wstring Text;
};

// Windows versions by the names of the definition's conditions: "major.minor.build.service pack.product type".
struct WindowsChoice {
    std::wstring_view Name;
    std::wstring_view Version;
};
// Each Version gets a sixth part from ChooseWindows, ".1" for 64-bit or ".0" for 32-bit, before it
// goes to IdentifyWindows. The names are upper-case because ParseOptions compares them with the
// upper-cased argument.
constexpr WindowsChoice kWindows[] = {
    {L"XP", L"5.1.2600.3.1"},     {L"VISTA", L"6.0.6002.2.1"},  {L"7", L"6.1.7601.1.1"},
    {L"8", L"6.2.9200.0.1"},      {L"81", L"6.3.9600.0.1"},     {L"10", L"10.0.19045.0.1"},
    {L"11", L"10.0.22631.0.1"},   {L"2008R2", L"6.1.7601.1.3"}, {L"2012R2", L"6.3.9600.0.3"},
    {L"2016", L"10.0.14393.0.3"}, {L"2019", L"10.0.17763.0.3"}, {L"2022", L"10.0.20348.0.3"},
};

struct Options {
    std::wstring Path;
    std::wstring Version;  // empty: the running Windows
    int Bits = 0;          // 0: the running Windows
};

// Takes each argument in turn as /os:, /64 or /32, an unknown switch, or the definition path; a
// later /os or width switch replaces an earlier one. It stops at the first bad argument and also
// fails when no path is given, leaving the reason in problem. Example: "/os:vista" upper-cases to
// "VISTA" and sets Version to "6.0.6002.2.1".
std::optional<Options> ParseOptions(const std::vector<std::wstring>& args, std::wstring& problem) {
    Options options;
    for (const std::wstring& arg : args) {
        const std::wstring upper = Upper(arg);
        if (upper.starts_with(L"/OS:")) {
            // The lookup uses the upper-cased copy, but the error text below cuts the original arg
            // so the name is shown as typed.
            const std::wstring name = upper.substr(4);
            const auto found = std::find_if(std::begin(kWindows), std::end(kWindows),
                                            [&name](const WindowsChoice& w) { return w.Name == name; });
            if (found == std::end(kWindows)) {
                problem = L"unknown Windows \"" + arg.substr(4) + L"\" for /os:.";
                return std::nullopt;
            }
            options.Version = std::wstring(found->Version);
        } else if (upper == L"/64" || upper == L"/32") {
            options.Bits = upper == L"/64" ? 64 : 32;
        } else if (!arg.empty() && arg[0] == L'/' && arg.size() > 1 && arg.find(L'\\') == std::wstring::npos &&
                   arg.find(L'.') == std::wstring::npos) {
            problem = L"unknown switch \"" + arg + L"\".";
            return std::nullopt;
        } else if (options.Path.empty()) {
            options.Path = arg;
        } else {
            problem = L"more than one definition named.";
            return std::nullopt;
        }
    }
    if (options.Path.empty()) {
        problem = L"no definition named.";
        return std::nullopt;
    }
    return options;
}

// Decides the Windows the definition is read for, through the engine's own diagnosis override.
void ChooseWindows(run::Setup& setup, const Options& options) {
    // The first identification describes the running Windows in setup.Run, which supplies whatever
    // parts the switches leave out.
    startup::IdentifyWindows(setup);
    // With no switches, that first identification stands.
    if (options.Version.empty() && options.Bits == 0) return;
    const run::RunState& run = setup.Run;
    std::wstring version = options.Version;
    // Only a width switch was given, so the running Windows' version is rebuilt in the same
    // five-part form that kWindows uses.
    if (version.empty())
        version = std::to_wstring(run.WindowsMajor) + L"." + std::to_wstring(run.WindowsMinor) + L"." +
                  std::to_wstring(run.WindowsBuild) + L"." + std::to_wstring(run.ServicePackMajor) + L"." +
                  std::to_wstring(run.ProductType);
    // Example: "/os:7 /32" gives "6.1.7601.1.1" plus ".0", so IdentifyWindows receives
    // "6.1.7601.1.1.0".
    const bool wide = options.Bits == 0 ? run.Is64BitWindows : options.Bits == 64;
    startup::IdentifyWindows(setup, version + (wide ? L".1" : L".0"));
}

// Calls GetFullPathNameW once for the needed size, which counts the terminator, then again to fill
// the buffer. If either call fails, or the second needs more room than the first reported, the
// path is returned unchanged. Resizing to written drops the terminator.
std::wstring FullPathOf(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return path;
    full.resize(written);
    return full;
}

// An executable image: the "MZ" header pointing at a "PE\0\0" signature inside the file.
bool IsPortableExecutable(const std::string& bytes) {
    // The file needs at least 0x40 bytes so the four-byte offset at 0x3C lies inside the data;
    // this also keeps size() - 4 below from wrapping.
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    std::uint32_t offset = 0;
    // Reads the offset little-endian: bytes 80 00 00 00 give 0x80.
    for (int i = 0; i < 4; ++i)
        offset |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[0x3C + i])) << (8 * i);
    return offset <= bytes.size() - 4 && bytes.compare(offset, 4, std::string("PE\0\0", 4)) == 0;
}

// Example: Plural(1, L"error", L"errors") gives "1 error", and a count of 0 gives "0 errors".
std::wstring Plural(size_t n, const wchar_t* one, const wchar_t* many) {
    return std::to_wstring(n) + L" " + (n == 1 ? one : many);
}

// Where each kept line stands: the section holding it, and whether it is a message block's text.
struct LinePlaces {
    std::vector<int> SectionOf;  // -1: in no section
    // True from a message block's StartLine up to its EndLine, so every scan here skips the
    // block's free text.
    std::vector<bool> InMessage;
    std::vector<bool> Marker;  // holds a section's start or end word
};

// Lines in these sections are keys; lines in other sections are items, which the key scans leave
// alone.
constexpr Section kKeySections[] = {Section::ProgramInfo, Section::Gui, Section::Prerequisites, Section::Miscellaneous};
constexpr Section kMessageBlocks[] = {Section::MsgOnStartup, Section::MsgOnFolderChange, Section::MsgOnSuccessEnd};

bool IsKeySection(int section) {
    return std::any_of(std::begin(kKeySections), std::end(kKeySections),
                       [section](Section s) { return static_cast<int>(s) == section; });
}

// Non-message sections are marked from range.FirstLine() and message blocks from range.StartLine,
// with EndLine exclusive and clamped to the line count. The second loop upper-cases only lines
// containing '<' and marks a line if any non-message section's start or end word appears anywhere
// in it; it stops at the first hit.
LinePlaces PlaceLines(const std::vector<std::wstring>& lines, const definition::SectionMap& sections) {
    LinePlaces places{std::vector<int>(lines.size(), -1), std::vector<bool>(lines.size(), false),
                      std::vector<bool>(lines.size(), false)};
    for (size_t s = 0; s < definition::kSectionCount; ++s) {
        const auto section = static_cast<Section>(s);
        const definition::SectionRange& range = sections[section];
        const bool message =
            std::find(std::begin(kMessageBlocks), std::end(kMessageBlocks), section) != std::end(kMessageBlocks);
        if (!range.Present) continue;
        if (message) {
            for (size_t i = range.StartLine; i < range.EndLine && i < lines.size(); ++i) places.InMessage[i] = true;
            continue;
        }
        for (size_t i = range.FirstLine(); i < range.EndLine && i < lines.size(); ++i)
            places.SectionOf[i] = static_cast<int>(s);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(L'<') == std::wstring::npos) continue;
        const std::wstring upper = Upper(lines[i]);
        for (size_t s = 0; s < definition::kSectionCount && !places.Marker[i]; ++s) {
            const auto section = static_cast<Section>(s);
            if (std::find(std::begin(kMessageBlocks), std::end(kMessageBlocks), section) != std::end(kMessageBlocks))
                continue;
            places.Marker[i] = upper.find(definition::StartMarker(section)) != std::wstring::npos ||
                               upper.find(definition::EndMarker(section)) != std::wstring::npos;
        }
    }
    return places;
}

// A line that is a lone tag ("<NAME>" or "</NAME>"), the form of a section's start or end word.
std::optional<std::wstring> LoneTag(const std::wstring& upperTrimmed) {
    if (upperTrimmed.size() < 3 || upperTrimmed.front() != L'<' || upperTrimmed.back() != L'>') return std::nullopt;
    if (upperTrimmed.find(L'<', 1) != std::wstring::npos) return std::nullopt;
    const size_t from = upperTrimmed[1] == L'/' ? 2 : 1;
    const std::wstring name = upperTrimmed.substr(from, upperTrimmed.size() - from - 1);
    if (name.empty() || name.find_first_of(L" :\\") != std::wstring::npos) return std::nullopt;
    return name;
}

// The tokens "<...>" of a line, upper-cased.
std::vector<std::wstring> TokensOf(const std::wstring& line) {
    std::vector<std::wstring> tokens;
    const std::wstring upper = Upper(line);
    size_t at = 0;
    while ((at = upper.find(L'<', at)) != std::wstring::npos) {
        const size_t end = upper.find(L'>', at);
        if (end == std::wstring::npos) break;
        tokens.push_back(upper.substr(at, end - at + 1));
        at = end + 1;
    }
    return tokens;
}

// Collects the findings. Add turns a kept-line index into the author's line and drops an exact
// repeat of line, severity and text. AddRaw takes an author line directly and never drops
// anything. origins_ is held by reference, so trace.Origins in CheckDefinition must outlive the
// Checker.
class Checker {
public:
    Checker(run::Setup& setup, const std::vector<size_t>& origins) : setup_(setup), origins_(origins) {}

    size_t LineOf(size_t kept) const { return kept == kNoLine || kept >= origins_.size() ? 0 : origins_[kept] + 1; }
    void Add(size_t kept, Severity kind, std::wstring text) {
        const size_t line = LineOf(kept);
        // The two passes meet most faults twice.
        if (!seen_.insert({line, kind == Severity::Error, text}).second) return;
        findings_.push_back({line, kind, std::move(text)});
    }
    void AddRaw(size_t line, Severity kind, std::wstring text) { findings_.push_back({line, kind, std::move(text)}); }
    std::vector<Finding>& Findings() { return findings_; }

    // Faults become errors and notices become warnings. Going through Add lets the second pass's
    // repeats of the first pass's faults drop out.
    void TakeCollector(const definition::FaultCollector& collected) {
        for (const definition::FoundFault& fault : collected.Faults)
            Add(fault.Line, Severity::Error, fault.Fault.Message);
        for (const definition::FoundNotice& notice : collected.Notices)
            Add(notice.Line, Severity::Warning, notice.Text);
    }

    // Keys the passes never read: unknown, outside their section, or given twice.
    void CheckKeyLines(const definition::FaultCollector& startupPass, const definition::FaultCollector& loadPass) {
        const std::vector<std::wstring>& lines = setup_.Run.DefinitionLines;
        // Sections are located afresh on run.DefinitionLines as they stand after load-time
        // expansion, which are the lines the load pass read.
        const definition::SectionMap sections = definition::LocateSections(lines);
        const LinePlaces places = PlaceLines(lines, sections);
        // A line counts as read if either pass read it.
        std::set<size_t> read(startupPass.ReadLines.begin(), startupPass.ReadLines.end());
        read.insert(loadPass.ReadLines.begin(), loadPass.ReadLines.end());
        const std::vector<definition::KeyName> keys = definition::DefinitionKeys();

        std::wstring unknownSection;  // inside a section of that unknown name
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::wstring upper = Upper(Trim(lines[i]));
            // Blank lines, message text and section markers never get a finding here.
            if (upper.empty() || places.InMessage[i] || places.Marker[i]) continue;
            const int section = places.SectionOf[i];
            // Inside a section the engine knows, a lone tag is one of its lines ("<PROGRAMFOLDER>" to remove).
            if (const auto tag = section < 0 ? LoneTag(upper) : std::nullopt) {
                // A closing tag that matches the open unknown section ends it; an opening tag
                // starts an unknown section, or replaces the current one, and its lines are
                // skipped until the matching close.
                const bool closing = upper[1] == L'/';
                if (closing && *tag == unknownSection) {
                    unknownSection.clear();
                } else if (!closing) {
                    unknownSection = *tag;
                    Add(i, Severity::Warning,
                        L"unknown section <" + *tag + L">: the engine ignores it and every line in it");
                } else {
                    Add(i, Severity::Warning, L"</" + *tag + L"> closes no section the engine knows");
                }
                continue;
            }
            // Lines inside an unknown section are already covered by that section's warning.
            if (!unknownSection.empty()) continue;
            if (section >= 0 && !IsKeySection(section)) continue;  // item lines: the item grammar's business
            if (read.count(i)) continue;
            // Looks for a key that belongs to a different section, taking the first match in
            // DefinitionKeys order, so a misplaced key gets a specific message. For a line outside
            // every section (section -1), every key counts as belonging elsewhere.
            std::optional<definition::KeyName> elsewhere;
            for (const definition::KeyName& key : keys)
                if (static_cast<int>(key.InSection) != section &&
                    definition::FindKey(upper, key.Key) != std::wstring::npos) {
                    elsewhere = key;
                    break;
                }
            const std::wstring where =
                section >= 0 ? std::wstring(L"in ") + definition::StartMarker(static_cast<Section>(section))
                             : std::wstring(L"outside every section");
            if (elsewhere)
                Add(i, Severity::Warning,
                    std::wstring(elsewhere->Key) + L" is a key of " + definition::StartMarker(elsewhere->InSection) +
                        L": " + where + L" the engine ignores it");
            else if (section >= 0)
                Add(i, Severity::Warning, L"unknown key " + where + L": the engine ignores this line");
            else
                Add(i, Severity::Warning, L"line outside every section: the engine ignores it");
        }

        // The later of two lines with one key wins; lists take every line.
        std::map<std::wstring_view, std::vector<size_t>> uses;
        for (const definition::KeyRead& key : loadPass.Keys)
            if (key.Key != L"PATCHTHIS:" && key.Key != L"UPGRADETHIS:") uses[key.Key].push_back(key.Line);
        for (const auto& [key, at] : uses) {
            for (size_t n = 0; n + 1 < at.size(); ++n)
                Add(at[n], Severity::Warning,
                    std::wstring(key) + L" is given again on line " + std::to_wstring(LineOf(at.back())) +
                        L": the later value wins");
        }
    }

    // File items whose source the distribution folder does not hold.
    void CheckSources(const definition::FaultCollector& loadPass) {
        const auto& files = setup_.Items.Files;
        // A reserved uninstaller item sits at Files[0], so the k-th file item line pairs with
        // files[first + k]. The loop stops at whichever list ends first.
        const size_t first = setup_.Items.UninstallerItemReserved ? 1 : 0;
        // The folder with exactly one trailing backslash, used only to shorten the path that is
        // shown.
        std::wstring folder = foundation::WithoutTrailingBackslash(setup_.Run.DistributionFolder) + L"\\";
        for (size_t k = 0; k < loadPass.FileItemLines.size() && first + k < files.size(); ++k) {
            std::wstring source = files[first + k].SourcePath;
            // A source holding the not-found marker already gets its warning from CheckTokens.
            if (foundation::ContainsNoCase(source, definition::kFolderNotFound)) continue;
            // Only the path before "<RECURSIVE>" is looked up.
            const size_t recursive = Upper(source).find(L"<RECURSIVE>");
            if (recursive != std::wstring::npos) source.resize(recursive);
            bool present = false;
            // For a wildcard pattern, the source counts as present if Find lists any entry other
            // than "." and "..". Find's own result is ignored; only the entries count.
            if (source.find_first_of(L"*?") != std::wstring::npos) {
                std::vector<platform::FoundEntry> entries;
                (void)setup_.Platform.files->Find(source, entries);
                present = std::any_of(entries.begin(), entries.end(),
                                      [](const platform::FoundEntry& e) { return e.Name != L"." && e.Name != L".."; });
            } else {
                present = InFolderListing(source);
            }
            if (present) continue;
            // A source under the distribution folder, compared without regard to case, is shown
            // relative to it.
            const std::wstring shown =
                foundation::StartsWithNoCase(source, folder) ? source.substr(folder.size()) : source;
            Add(loadPass.FileItemLines[k], Severity::Warning,
                L"the source \"" + shown + L"\" names no file in the distribution folder");
        }
    }

    // Folder tokens that give nothing on this Windows, and tokens the engine does not know.
    void CheckTokens(const std::vector<std::wstring>& written) {
        // written holds the kept lines before load-time expansion and lines holds them after, both
        // indexed by kept line. The loop runs only while both have a line.
        const std::vector<std::wstring>& lines = setup_.Run.DefinitionLines;
        const definition::SectionMap sections = definition::LocateSections(lines);
        const LinePlaces places = PlaceLines(lines, sections);
        // Tokens containing FOLDER that this scan accepts and never reports as unknown.
        static const std::set<std::wstring> kInstallTime = {L"<PROGRAMFOLDER>", L"<UPGRADEFOLDER>", L"<ACCESSFOLDER>",
                                                            L"<SYSTEMFOLDER64BIT>", L"<SYSTEMFOLDER32BIT>"};
        for (size_t i = 0; i < lines.size() && i < written.size(); ++i) {
            if (lines[i].find(L'<') == std::wstring::npos) continue;
            // Expansion left the not-found marker on this line. The tokens to name are taken from
            // the line as written, keeping only those starting "<&H", "<%" or "<REGVAL:"; if none
            // match, the message says only "a folder token".
            if (foundation::ContainsNoCase(lines[i], definition::kFolderNotFound)) {
                std::wstring named;
                for (const std::wstring& token : TokensOf(written[i]))
                    if (token.starts_with(L"<&H") || token.starts_with(L"<%") || token.starts_with(L"<REGVAL:"))
                        named += (named.empty() ? L"" : L", ") + token;
                Add(i, Severity::Warning,
                    (named.empty() ? std::wstring(L"a folder token") : L"the folder token " + named) +
                        L" gives no folder on this Windows: the engine writes " + definition::kFolderNotFound +
                        L" in its place");
            }
            const int section = places.SectionOf[i];
            // Only item sections are scanned; key sections, lines outside every section and marker
            // lines are skipped.
            if (section < 0 || IsKeySection(section) || places.Marker[i]) continue;
            for (const std::wstring& token : TokensOf(lines[i])) {
                // This runs on the expanded lines, so a token the expansion replaced is no longer
                // there. Any remaining token with FOLDER in it that is neither accepted nor the
                // not-found marker is reported.
                if (token.find(L"FOLDER") == std::wstring::npos || kInstallTime.count(token) ||
                    token == definition::kFolderNotFound)
                    continue;
                Add(i, Severity::Warning, L"unknown folder token " + token + L": the engine leaves it as written");
            }
        }
    }

private:
    // Whether a file exists, from one listing per folder: a definition may name tens of thousands of files.
    bool InFolderListing(const std::wstring& path) {
        // A bare name with no folder is checked directly with FileExists.
        const size_t slash = path.find_last_of(L'\\');
        if (slash == std::wstring::npos) return setup_.Files.FileExists(path);
        // Folders and names are compared upper-cased, so paths that differ only in case share one
        // listing.
        const std::wstring folder = Upper(path.substr(0, slash));
        auto listed = listings_.find(folder);
        if (listed == listings_.end()) {
            std::vector<platform::FoundEntry> entries;
            (void)setup_.Platform.files->Find(path.substr(0, slash) + L"\\*", entries);
            std::set<std::wstring> files;
            for (const platform::FoundEntry& entry : entries)
                if (!(entry.Attributes & FILE_ATTRIBUTE_DIRECTORY)) files.insert(Upper(entry.Name));
            listed = listings_.emplace(folder, std::move(files)).first;
        }
        return listed->second.count(Upper(path.substr(slash + 1))) > 0;
    }

    run::Setup& setup_;
    // One set of upper-cased file names for each upper-cased folder, filled on first use.
    std::map<std::wstring, std::set<std::wstring>> listings_;
    const std::vector<size_t>& origins_;
    std::vector<Finding> findings_;
    // Holds (author line, is-error, text) for every finding Add has kept.
    std::set<std::tuple<size_t, bool, std::wstring>> seen_;
};

int Report(const std::wstring& shownPath, std::vector<Finding>& findings, const Writer& out) {
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.Line < b.Line; });
    size_t errors = 0, warnings = 0;
    std::wstring text;  // written at once: a line at a time is slow through a pipe
    for (const Finding& f : findings) {
        (f.Kind == Severity::Error ? errors : warnings)++;
        text += shownPath + (f.Line ? L"(" + std::to_wstring(f.Line) + L")" : L"") +
                (f.Kind == Severity::Error ? L": error: " : L": warning: ") + f.Text + L"\r\n";
    }
    text += Plural(errors, L"error", L"errors") + L", " + Plural(warnings, L"warning", L"warnings") + L".\r\n";
    out(text);
    return errors ? kCheckErrors : warnings ? kCheckWarnings : kCheckClean;
}

}  // namespace

int CheckDefinition(const std::vector<std::wstring>& args, const Writer& out) {
    std::wstring problem;
    const std::optional<Options> options = ParseOptions(args, problem);
    if (!options) {
        // A bad command line prints the reason and the usage, then exits as if the definition had
        // errors.
        out(L"check: " + problem + L"\r\n" + kCheckUsage);
        return kCheckErrors;
    }
    NoScreen screen;
    run::Setup setup(screen);
    auto& run = setup.Run;
    setup.Files.LongPathsOn = true;
    setup.Files.PlainFormForCallersThatAsk = true;
    startup::FillTempFolder(setup);
    ChooseWindows(setup, *options);
    // The engine's notices in English; without the table the check still runs, the notices then empty.
    (void)language::LoadLanguage(setup, L"ENGLISH");

    // The path as typed appears in every output line; the full path is used to read the file and
    // to find its folder.
    const std::wstring& shown = options->Path;
    const std::wstring full = FullPathOf(options->Path);
    // The definition's own folder serves as both the distribution folder and the engine folder.
    run.DistributionFolder = foundation::FolderOf(full);
    run.EngineFolder = run.DistributionFolder;

    std::vector<Finding> early;
    // Reports a single line-0 error at once, so the exit code is kCheckErrors.
    auto stop = [&](std::wstring text) {
        early.push_back({0, Severity::Error, std::move(text)});
        return Report(shown, early, out);
    };

    std::string bytes;
    {
        foundation::NumberedFile input(setup.Files);
        // A file number of 0 is treated like a file that cannot be read.
        if (input.Number() == 0 || !setup.Files.OpenForBinaryInput(full, input.Number()) ||
            !setup.Files.ReadAllBytes(input.Number(), bytes))
            return stop(L"the file cannot be read");
    }
    // A PE image is taken to be an engine, and its resource replaces the file bytes as the
    // definition.
    const bool engine = IsPortableExecutable(bytes);
    if (engine) {
        auto resource = setup.Platform.resources->ReadOther(full, definition::kDefinitionResourceType,
                                                            definition::kDefinitionResourceId);
        if (!resource)
            return stop(
                L"this program has no built-in definition (resource type 10, id 17); its definition "
                L"would be a KWBset.dat beside it");
        bytes.assign(resource->begin(), resource->end());
    }
    if (bytes.empty()) return stop(L"the definition is empty");
    // The scrambled flag is used only in the heading. plain is the unscrambled text, used below
    // for the NUL test.
    const bool scrambled = definition::IsScrambled(bytes);
    const std::string plain = definition::UnscrambleDefinition(bytes);

    out(L"Checking \"" + shown + L"\"" + (engine ? L" (its built-in definition)" : L"") +
        (scrambled ? L" (scrambled)" : L"") + L" as read on " + run.WindowsName +
        (run.Is64BitWindows ? L" (64-bit)" : L" (32-bit)") + L".\r\n");

    int codePage = 0;
    // The bytes go to StoredDefinitionLines, which sets codePage; bytes is then reset to empty.
    std::vector<std::wstring> all = definition::StoredDefinitionLines(std::move(bytes), codePage);
    bytes = {};
    definition::ConditionalTrace trace;
    // Lines whose IFCONDITION does not hold for the chosen Windows are dropped. trace.Origins maps
    // each kept line to its index among all the lines, and LineOf relies on that map.
    std::vector<std::wstring> kept = definition::FilterConditionalLines(
        std::move(all),
        [&run](std::wstring_view condition) { return definition::EvaluateWindowsCondition(run, condition); }, &trace);
    Checker checker(setup, trace.Origins);
    if (codePage == 0 && plain.find('\0') != std::string::npos)
        checker.AddRaw(0, Severity::Warning,
                       L"the file holds NUL bytes and no byte-order mark: it is not a text definition, and the engine "
                       L"reads only the text before the first NUL");
    // Openings are indexes among all the lines, not kept lines, so adding 1 gives the author's
    // line and AddRaw is used instead of Add.
    for (size_t opening : trace.UnclosedOpenings)
        checker.AddRaw(opening + 1, Severity::Warning,
                       L"this IFCONDITION: block is never closed by a /IFCONDITION line: where its condition does "
                       L"not hold, the engine drops every line after it");
    // Over the limit, the check reports the engine's message and stops before either pass runs.
    if (kept.size() > definition::kMaxDefinitionLines) {
        checker.AddRaw(0, Severity::Error,
                       language::EnglishString(language::stringid::DefinitionUnreadable) + L" [" +
                           std::to_wstring(kept.size()) +
                           L" lines are kept for this Windows; the engine reads at most " +
                           std::to_wstring(definition::kMaxDefinitionLines) + L"]");
        return Report(shown, checker.Findings(), out);
    }
    // The encoding is set on the run state and as the files' default before the passes read
    // anything.
    run.DefinitionEncoding = codePage;
    setup.Files.DefaultCodePage = codePage;
    run.DefinitionLines = std::move(kept);
    definition::CollectUpgradeFileLines(run.DefinitionLines, run.UpgradeFileLines, run.UpgradeFileLineCount);

    // The start-up pass, then the load-time tokens and the second pass, as the engine runs them.
    definition::FaultCollector startupPass;
    definition::KeyPassOptions startupOptions;
    startupOptions.Collect = &startupPass;
    // If the start-up pass stops, only its stop message is reported; what its collector gathered
    // is not.
    const definition::PassReport first =
        definition::RunKeyPass(setup, run.DefinitionLines, definition::KeyPass::Startup, startupOptions);
    if (first.Stopped) {
        checker.AddRaw(0, Severity::Error, first.Stopped->Message);
        return Report(shown, checker.Findings(), out);
    }
    checker.TakeCollector(startupPass);

    startup::InitStandardFolders(setup);
    startup::FindProgramFilesFolders(setup);
    run.RegistryView = sysconfig::StatementView(setup);
    // A copy taken before expansion, so CheckTokens can name tokens as the author wrote them.
    const std::vector<std::wstring> written = run.DefinitionLines;
    const foundation::Result expanded = definition::ExpandLoadTimeTokens(setup, definition::LineList::Definition);
    // A remove-at-exit folder is removed whether or not the expansion succeeded.
    if (!run.RemoveAtExitFolder.empty()) (void)setup.Files.RemoveFolderTree(run.RemoveAtExitFolder);
    if (!expanded) {
        checker.AddRaw(0, Severity::Error,
                       L"Setup Error: An error occurred while working with the folders on your computer "
                       L"(correctfolders error).  Error Code: " +
                           std::to_wstring(expanded.SystemError));
        return Report(shown, checker.Findings(), out);
    }

    run::SelectRegistryView(setup);
    definition::FaultCollector loadPass;
    definition::KeyPassOptions loadOptions;
    loadOptions.Collect = &loadPass;
    // A check finds no earlier installation.
    loadOptions.BlankUpgradeFolderLines = run.RunMode == run::InstallType::ApplicationWithUpgradeSupport;
    const definition::PassReport second =
        definition::RunKeyPass(setup, run.DefinitionLines, definition::KeyPass::LoadTime, loadOptions);
    // Unlike the start-up pass, a stopped load pass still lets its collector and the Checker's own
    // scans report.
    if (second.Stopped) checker.AddRaw(0, Severity::Error, second.Stopped->Message);
    checker.TakeCollector(loadPass);

    // These scans run last because they use the passes' ReadLines, Keys and FileItemLines and the
    // items the load pass built.
    checker.CheckKeyLines(startupPass, loadPass);
    checker.CheckSources(loadPass);
    checker.CheckTokens(written);
    return Report(shown, checker.Findings(), out);
}

}  // namespace tool
