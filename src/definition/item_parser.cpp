/*
 * Parses the item sections of a definition into the lists of setup.Items, plus a few single
 * statements and multi-line blocks that callers hand over one at a time. Each line is wrapped in
 * Line, which keeps the trimmed text and an upper-cased copy of the same length: markers are found
 * in the copy, and fields are cut from the text as written at the same positions.
 * ParseItemSections first resets the lists while keeping the block items, then reads the sections
 * in a fixed order through a SectionReader. Without a FaultCollector, the first fault stops
 * everything. With one, every fault is recorded at its line and reading goes on.
 * ReadCustomPrerequisiteBlock, ReadTaskBlock, ReadAclBlock, ReadFileAssociation, ReadRightsChange
 * and ParseRegistryStatement append to the same Items lists.
 */
#include "definition/item_parser.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "definition/definition_container.h"
#include "definition/definition_error.h"
#include "definition/definition_numbers.h"
#include "foundation/text.h"
#include "run/items.h"
#include "run/setup.h"

namespace definition {

namespace {

using foundation::Trim;
using run::Setup;
constexpr size_t npos = std::wstring::npos;

// The product's own texts for faults in item lines.
constexpr const wchar_t* kSystemFolderWildcard =
    L"KWBset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the System folder.  "
    L"You must list any System files one by one.";
constexpr const wchar_t* kKeepListFault =
    L"KWBset.dat error: You either specified too many KEEP: statements or tried to use a *.something wildcard on a "
    L"KEEP: item in <UNINSTALLFILES>. You are limited to 10 files to not be uninstalled and you cannot use wildcards "
    L"on any such statements.";
// Raised as a notice, not a fault: ReadSetKeyValue skips the incomplete statement and parsing goes
// on.
constexpr const wchar_t* kIncompleteSetKeyValue =
    L"Install Error: One of the registry statements does not have a <VALUE> statement or does not have a <TO> "
    L"statement. Both of these are required. If you want to set the value data of a value to nothing, then leave the "
    L"text after the <TO> statement blank. Installation will now continue.";
// The three unclosed-block texts are returned by ClosingLine with ErrorBox::SystemError.
constexpr const wchar_t* kUnclosedPrerequisite =
    L"KWBSET.DAT ERROR: You are missing a closing /CUSTOMPREREQUISITE line in the <PREREQUISITES> section.";
constexpr const wchar_t* kUnclosedTask =
    L"KWBSET.DAT ERROR: You are missing a closing /TASKSCHEDULERITEM line in the <MISCELLANEOUS> section.";
constexpr const wchar_t* kUnclosedAcl =
    L"KWBSET.DAT ERROR: You are missing a closing /ACLITEM line in the <MISCELLANEOUS> section.";
// The three MODIFYRIGHTS texts are returned by ReadRightsChange with ErrorBox::SystemAppTitle.
constexpr const wchar_t* kRightsTypeMissing =
    L"KWBset.dat ERROR: You are missing a <TYPE> setting in a MODIFYRIGHTS statement.";
constexpr const wchar_t* kRightsRightMissing =
    L"KWBset.dat ERROR: You are missing a <RIGHT> setting in a MODIFYRIGHTS statement, or the <RIGHT> setting is "
    L"incorrectly before the <TYPE> setting.";
constexpr const wchar_t* kRightsTypeInvalid =
    L"KWBset.dat ERROR: A <RIGHT> setting in a MODIFYRIGHTS statement contains an invalid value.";

// Upper-cases without changing the length, so that a position found in the upper-cased text is also a
// position in the original.
std::wstring UpperSameLength(std::wstring_view text) {
    // Fast path: when upper-casing the whole text keeps its length, every position already lines
    // up.
    std::wstring up = foundation::Upper(text);
    if (up.size() == text.size()) return up;
    // Otherwise each character is upper-cased alone. A character whose upper form is not exactly
    // one character is kept as it is, so the result always has text.size() characters.
    up.clear();
    for (wchar_t c : text) {
        std::wstring one = foundation::Upper(std::wstring_view(&c, 1));
        up.push_back(one.size() == 1 ? one[0] : c);
    }
    return up;
}

// A trimmed definition line with its upper-cased twin: markers are looked up in the twin, fields are cut
// from the text as written.
class Line {
public:
    // text_ is trimmed before up_ is built from it, so every index into Up() is also an index into
    // Text().
    explicit Line(std::wstring_view raw) : text_(Trim(raw)), up_(UpperSameLength(text_)) {}

    const std::wstring& Text() const { return text_; }
    const std::wstring& Up() const { return up_; }
    bool Blank() const { return text_.empty(); }

    // A start past the end gives npos explicitly. A start equal to the size still searches, and
    // finds only an empty marker.
    size_t Find(std::wstring_view marker, size_t from = 0) const {
        return from > up_.size() ? npos : up_.find(marker, from);
    }
    // Where a marker stands (at or after from) and where the text after it begins; both npos when absent.
    struct Mark {
        size_t At = npos;
        size_t End = npos;
        bool Found() const { return At != npos; }
    };
    // End is At plus the marker's length: "<TO>" found at 7 gives End 11, where the field after it
    // begins.
    Mark Locate(std::wstring_view marker, size_t from = 0) const {
        const size_t at = Find(marker, from);
        return {at, at == npos ? npos : at + marker.size()};
    }
    // Searches the whole line. Callers that need a later starting point use Find or Locate with
    // from.
    bool Has(std::wstring_view marker) const { return up_.find(marker) != npos; }
    bool StartsWith(std::wstring_view marker) const { return up_.starts_with(marker); }
    // The nearest of the markers at or after from.
    size_t FindFirstOf(std::initializer_list<std::wstring_view> markers, size_t from) const {
        size_t best = npos;
        // Any found position is below npos, so the result is npos only when none of the markers
        // occurs at or after from.
        for (std::wstring_view marker : markers) best = std::min(best, Find(marker, from));
        return best;
    }

    // The text from one position to another (npos: the end), as written and trimmed.
    std::wstring Slice(size_t from, size_t to = npos) const {
        // A start at or past the end gives an empty string. A to at or before from also gives an
        // empty slice rather than an underflowing length: Slice(4, 2) is empty, and Slice(2) is
        // everything from 2 on.
        if (from >= text_.size()) return {};
        return text_.substr(from, to == npos ? npos : (to > from ? to - from : 0));
    }
    std::wstring Field(size_t from, size_t to = npos) const { return Trim(Slice(from, to)); }
    // The untrimmed text after the first occurrence of a key word the line holds.
    std::wstring After(std::wstring_view word) const {
        // The first occurrence anywhere in the line is used. The text is untrimmed, so "PUBLISHER:
        // Ann" gives " Ann".
        size_t at = Find(word);
        return at == npos ? std::wstring() : Slice(at + word.size());
    }

private:
    std::wstring text_;
    std::wstring up_;
};

// A field an item cannot do without.
Fault Require(const std::wstring& field) {
    // Fields are usually cut through Field, which trims them, so a field of blanks is also
    // missing.
    if (field.empty()) return MissingValues();
    return std::nullopt;
}

// The first fault among fields an item cannot do without.
Fault Require(std::initializer_list<const std::wstring*> fields) {
    // Fields are checked in list order, and the first empty one decides.
    for (const std::wstring* field : fields)
        if (Fault fault = Require(*field)) return fault;
    return std::nullopt;
}

std::wstring WithoutLeadingBackslash(std::wstring text) {
    // Only one backslash is removed, so "\\\\server\\x" keeps one leading backslash.
    if (!text.empty() && text.front() == L'\\') text.erase(0, 1);
    return text;
}

// "(DEFAULT)" names the key's default value, which has the empty name.
std::wstring ValueNameOf(std::wstring name) {
    // The comparison ignores letter case. Any other name is kept exactly as written.
    return foundation::EqualsNoCase(name, L"(DEFAULT)") ? std::wstring() : name;
}

// The earliest of the words in the line; which receives its index. Words marked atStart count only at the
// start of the line.
struct Word {
    std::wstring_view Text;
    bool AtStart = false;
};

// Only a strictly smaller position replaces the best, so on a tie the earlier table entry wins.
// which is left untouched when no word occurs. An AtStart word counts only at position 0, so
// "IUFILE:" never matches the start-only "FILE:".
template <size_t N>
size_t EarliestWord(const Line& line, const Word (&words)[N], size_t& which) {
    size_t best = npos;
    for (size_t k = 0; k < N; ++k) {
        size_t at = words[k].AtStart ? (line.StartsWith(words[k].Text) ? 0 : npos) : line.Find(words[k].Text);
        if (at < best) {
            best = at;
            which = k;
        }
    }
    return best;
}

// The state every section reader shares: the run, the full line list, whether lines naming the
// earlier installation's folder are blanked, and an optional fault collector.
struct SectionReader {
    Setup& setup;
    const std::vector<std::wstring>& lines;
    bool blankUpgradeFolderLines;  // no earlier version: lines naming its folder do not count
    // Null: the first fault ends the section. Set: faults are recorded and reading goes on.
    FaultCollector* collect = nullptr;

    // Calls visit(line, position within the section) for every line of the section, up to the first fault
    // (while collecting: every fault is recorded at its line and the next line is read).
    template <class Visit>
    Fault ForEachLine(const SectionRange& range, Visit visit) const {
        if (range.Empty()) return std::nullopt;
        // EndLine is clamped to the list size, so a range reaching past the list stops at its last
        // line.
        const size_t end = std::min(range.EndLine, lines.size());
        for (size_t i = range.FirstLine(); i < end; ++i) {
            Line line(lines[i]);
            // A line naming the upgrade folder is turned into a blank Line rather than skipped, so
            // visit still sees it and positions stay aligned.
            if (blankUpgradeFolderLines && line.Has(L"<UPGRADEFOLDER>")) line = Line(L"");
            // visit receives the position relative to the section's first line. The collector
            // receives the absolute line index i.
            if (Fault fault = visit(line, i - range.FirstLine())) {
                if (!collect) return fault;
                collect->Add(i, std::move(*fault));
            }
        }
        return std::nullopt;
    }
};

// Wildcard copies into the system folder would scatter unknown files among the system's own.
Fault RefuseSystemFolderWildcard(Setup& setup, const Line& line) {
    // A line without "*." cannot be a wildcard copy. Otherwise the line is refused if it names
    // either system-folder token or, when the run knows it, the system folder path itself, matched
    // upper-cased.
    if (!line.Has(L"*.")) return std::nullopt;
    const std::wstring& system = setup.Run.SystemFolder;
    if (line.Has(L"<SYSTEMFOLDER32BIT>") || line.Has(L"<SYSTEMFOLDER64BIT>") ||
        (!system.empty() && line.Has(UpperSameLength(system))))
        return DefinitionFault{kSystemFolderWildcard};
    return std::nullopt;
}

// ---- <INSTALL> ----

void ApplyFileFlags(FileItem& item, std::wstring_view flags) {
    // kAttributesUntouched means that no attribute flag has applied yet. The first bit therefore
    // starts from 0 instead of being ORed into the marker value. "attribreadonly,attribhidden"
    // sets both bits; a later "attribnormal" resets them to 0.
    auto setAttribute = [&item](std::int16_t bit) {
        item.Attributes =
            static_cast<std::int16_t>((item.Attributes == kAttributesUntouched ? 0 : item.Attributes) | bit);
    };
    size_t begin = 0;
    while (true) {
        const size_t comma = flags.find(L',', begin);
        // Flags are not trimmed: "overwrite, errorignore" carries " errorignore", which is no flag.
        const std::wstring flag = foundation::Lower(flags.substr(begin, comma == npos ? npos : comma - begin));
        // Unknown flags are ignored. For the same field, a later flag overrides an earlier one:
        // "register32,registernone" ends as Never.
        if (flag == L"overwrite")
            item.OverwriteMode = 1;
        else if (flag == L"errorignore")
            item.ErrorMode = 0;
        else if (flag == L"registernone")
            item.RegisterMode = register_mode::Never;
        else if (flag == L"register32")
            item.RegisterMode = register_mode::As32Bit;
        else if (flag == L"register64")
            item.RegisterMode = register_mode::As64Bit;
        else if (flag == L"register")
            item.RegisterMode = register_mode::Always;
        else if (flag == L"noupgrade")
            item.UpgradeMark = 1;
        else if (flag == L"attribreadonly")
            setAttribute(kAttributeReadOnly);
        else if (flag == L"attribhidden")
            setAttribute(kAttributeHidden);
        else if (flag == L"attribnormal")
            item.Attributes = 0;
        else if (flag == L"acc32")
            item.AccessBitness = 32;
        else if (flag == L"acc64")
            item.AccessBitness = 64;
        if (comma == npos) break;
        begin = comma + 1;
    }
}

// One "source <TO> target" line into item (whose modes are already set); kept is false when the line is
// dropped.
Fault ReadFileItem(Setup& setup, const Line& line, bool noErrorFile, FileItem& item, bool& kept) {
    // Set to false first, so every early return, a fault included, reports the line as not kept.
    kept = false;
    // When there is no <TO>, At is npos: the whole line becomes the source and the target stays
    // empty, so Require refuses the line.
    const Line::Mark to = line.Locate(L"<TO>");
    const std::wstring source = line.Field(0, to.At);
    // The update module is placed by the install itself, never as an item.
    if (foundation::ContainsNoCase(source, L"KWBINTERNETUPDATER.EXE")) return std::nullopt;

    // Each marker cuts the target where it stands, in this order, so "<FLAGS>" must precede the others.
    Line rest(line.Slice(to.End));
    std::wstring flags;
    // Cuts rest at the marker. Only when after is given is the text after the marker kept,
    // trimmed. Every later search runs in the shortened text.
    auto cutAt = [&rest](std::wstring_view marker, std::wstring* after = nullptr) {
        const size_t at = rest.Find(marker);
        if (at == npos) return false;
        if (after) *after = rest.Field(at + marker.size());
        rest = Line(rest.Slice(0, at));
        return true;
    };
    // The tests run in this order, so the last one found wins. Because each cut also drops all
    // text after the marker, "<REG64> <NOREG>" ends as As64Bit. "<NOREG> <REG64>" ends as Never,
    // because <REG64> was cut away with <NOREG>.
    if (cutAt(L"<NOREG>")) item.RegisterMode = register_mode::Never;
    if (cutAt(L"<REG32>")) item.RegisterMode = register_mode::As32Bit;
    if (cutAt(L"<REG64>")) item.RegisterMode = register_mode::As64Bit;
    if (cutAt(L"<NOUPGRADE>")) item.UpgradeMark = 1;
    cutAt(L"<FLAGS>", &flags);
    // rest is a Line, so the target is already trimmed.
    std::wstring target = rest.Text();
    if (Fault fault = Require({&source, &target})) return fault;

    // A lone folder token, or a folder receiving a wildcard, takes the source's name.
    const std::wstring sourceName =
        foundation::NameOf(std::wstring_view(source).substr(0, UpperSameLength(source).find(L"<RECURSIVE>")));
    const std::wstring targetName = foundation::NameOf(target);
    // Example: source "data\\*.txt" with target "<PROGRAMFOLDER>\\data" gives
    // "<PROGRAMFOLDER>\\data\\*.txt". A target of "<PROGRAMFOLDER>" alone with source "app.exe"
    // gives "<PROGRAMFOLDER>\\app.exe".
    const bool loneToken = target.find(L'\\') == npos && target.find(L'>') != npos;
    const bool wildcardIntoFolder = sourceName.find(L"*.") != npos && targetName.find(L"*.") == npos;
    // Require has already refused an empty target, so back() has a character to read.
    if (loneToken || wildcardIntoFolder) target += (target.back() == L'\\' ? L"" : L"\\") + sourceName;

    // Source is non-empty after Require. A backslash is added only when the source does not
    // already start with one.
    item.SourcePath = setup.Run.DistributionFolder + (source.front() == L'\\' ? L"" : L"\\") + source;
    item.TargetPath = std::move(target);
    // Flags are applied after the markers, so a register flag overrides a <REGxx> marker on the
    // same line.
    ApplyFileFlags(item, flags);
    // The /NOERRORFILE switch outranks both ERRORGENERATE: and the flags, setting every kept item
    // to 0.
    if (noErrorFile) item.ErrorMode = 0;
    kept = true;
    return std::nullopt;
}

Fault ReadInstall(const SectionReader& reader, const SectionRange& range) {
    Setup& setup = reader.setup;
    DefinitionItems& items = setup.Items;
    const bool noErrorFile = setup.HasSwitch(L"/NOERRORFILE");
    // These defaults change at each ERRORGENERATE: or OVERWRITE: line and apply only to the item
    // lines that follow it.
    std::int16_t errorMode = 1;
    std::int16_t overwriteMode = 0;
    size_t fileItems = 0;
    Fault fault = reader.ForEachLine(range, [&](const Line& line, size_t position) -> Fault {
        // A setting line yields whatever Number16 reports for its number.
        if (line.Has(L"ERRORGENERATE:")) return Number16(line.After(L"ERRORGENERATE:"), errorMode);
        if (line.Has(L"OVERWRITE:")) return Number16(line.After(L"OVERWRITE:"), overwriteMode);
        if (!line.Has(L"<TO>")) return std::nullopt;
        if (Fault refused = RefuseSystemFolderWildcard(setup, line)) return refused;
        // The uninstaller placeholder is pushed once, ahead of the first <TO> line, only when
        // UninstallSupport is 1. It is pushed even when that line is later dropped or faults.
        // Because Items was reset, it becomes the first entry of Files.
        if (!items.UninstallerItemReserved && setup.Settings.UninstallSupport == 1) {
            FileItem uninstaller;
            uninstaller.ErrorMode = 1;
            items.Files.push_back(uninstaller);
            items.UninstallerItemReserved = true;
        }
        FileItem item;
        item.ErrorMode = errorMode;
        item.OverwriteMode = overwriteMode;
        bool kept = false;
        if (Fault unread = ReadFileItem(setup, line, noErrorFile, item, kept)) return unread;
        if (!kept) return std::nullopt;
        items.Files.push_back(std::move(item));
        ++fileItems;
        // The absolute line of each kept file item is recorded for the collector.
        if (reader.collect) reader.collect->FileItemLines.push_back(range.FirstLine() + position);
        return std::nullopt;
    });
    if (fault) return fault;
    // A section that kept no file item is a fault. When collecting, it is recorded at the
    // section's StartLine.
    if (fileItems == 0) {
        if (!reader.collect) return MissingValues();
        reader.collect->Add(range.StartLine, MissingValues());
    }
    return std::nullopt;
}

// ---- <UPGRADEFILES> ----

Fault AddUpgradeFileItem(Setup& setup, const Line& line) {
    if (Fault fault = RefuseSystemFolderWildcard(setup, line)) return fault;
    const Line::Mark to = line.Locate(L"<TO>");
    // Both paths lose one leading backslash. Without <TO>, the new path is empty and Require
    // refuses the line.
    UpgradeFileItem item{WithoutLeadingBackslash(line.Field(0, to.At)), WithoutLeadingBackslash(line.Field(to.End))};
    if (Fault fault = Require({&item.OldPath, &item.NewPath})) return fault;
    setup.Items.UpgradeFiles.push_back(std::move(item));
    return std::nullopt;
}

Fault ReadUpgradeFiles(const SectionReader& reader, const SectionRange& range, bool impersonationMode) {
    Setup& setup = reader.setup;
    const std::vector<std::wstring>& copies = setup.Run.UpgradeFileLines;
    // Run for another user, the lines were expanded in that user's name; the copies in the engine's own.
    const bool withCopies = impersonationMode && !setup.Settings.NaNoUpgradeAdmin;
    // A negative stored count is read as 0.
    const size_t counted = static_cast<size_t>(std::max(setup.Run.UpgradeFileLineCount, 0));
    return reader.ForEachLine(range, [&](const Line& line, size_t position) -> Fault {
        if (!line.Has(L"<TO>")) return std::nullopt;
        if (Fault fault = AddUpgradeFileItem(setup, line)) return fault;
        if (!withCopies) return std::nullopt;
        // Copies are indexed by the line's position in the section, one entry per section line.
        if (position >= copies.size()) {
            // The copy of this line was never stored: refuse rather than lose the item it may give.
            if (position < counted) return MissingValues();
            return std::nullopt;
        }
        Line copy(copies[position]);
        // A copy identical to the line adds nothing. A differing copy with <TO> adds a second
        // item, expanded in the engine's own name.
        if (copy.Text() != line.Text() && copy.Has(L"<TO>")) return AddUpgradeFileItem(setup, copy);
        return std::nullopt;
    });
}

// ---- <LINKS> ----

bool IsWebAddress(const std::wstring& target) {
    return foundation::StartsWithNoCase(target, L"HTTP") || foundation::StartsWithNoCase(target, L"WWW.");
}

Fault ReadLink(Setup& setup, const Line& line) {
    // A line needs <LOCATION> and, after it, <NAME>. Any other line is skipped silently, not
    // refused.
    const Line::Mark location = line.Locate(L"<LOCATION>");
    const Line::Mark name = location.Found() ? line.Locate(L"<NAME>", location.End) : Line::Mark{};
    if (!name.Found()) return std::nullopt;

    LinkItem link;
    link.Target = line.Field(0, location.At);
    link.Location = line.Field(location.End, name.At);
    // The name ends at the next '<' after <NAME>: "<NAME> My App <ICON> x" gives "My App".
    link.Name = line.Field(name.End, line.Find(L"<", name.End));
    if (Fault fault = Require({&link.Target, &link.Location, &link.Name})) return fault;

    if (const Line::Mark arguments = line.Locate(L"<ARGUMENTS>"); arguments.Found())
        link.Arguments =
            line.Field(arguments.End, line.FindFirstOf({L"<NOUAC>", L"<ICON>", L"<WINDOWSTATE>"}, arguments.End));

    if (const Line::Mark icon = line.Locate(L"<ICON>"); icon.Found()) {
        // The icon part ends at <WINDOWSTATE>. "app.exe, 2" gives file "app.exe" and index "2".
        // The index also stops at any '<'.
        const std::wstring text = line.Slice(icon.End, line.Find(L"<WINDOWSTATE>", icon.End));
        const size_t comma = text.find(L',');
        link.IconFile = Trim(std::wstring_view(text).substr(0, comma));
        if (comma == npos) {
            link.IconIndex = L"0";
        } else {
            const std::wstring_view index = std::wstring_view(text).substr(comma + 1);
            link.IconIndex = Trim(index.substr(0, index.find(L'<')));
        }
    } else if (!IsWebAddress(link.Target)) {
        link.IconFile = link.Target;
        link.IconIndex = L"0";
    }

    if (const Line::Mark state = line.Locate(L"<WINDOWSTATE>"); state.Found()) {
        // Read from the upper-cased copy, so "max" and "Maximized" both give "3" and "MIN..."
        // gives "7". Anything else, an empty value included, gives "5".
        const std::wstring value = Trim(std::wstring_view(line.Up()).substr(state.End));
        if (value.starts_with(L"MAX"))
            link.WindowState = L"3";
        else if (value.starts_with(L"MIN"))
            link.WindowState = L"7";
        else
            link.WindowState = L"5";
    }
    // <NOUAC> counts wherever it stands in the line.
    link.NoUac = line.Has(L"<NOUAC>");
    setup.Items.Links.push_back(std::move(link));
    return std::nullopt;
}

// ---- <REGISTRY> ----

struct KeyText {
    std::wstring Key;
    bool Keep = false;
    std::int16_t View = 0;
};

// Cuts a leading prefix (in any letter case) and the blanks after it from text; false when text does not start
// with it.
bool CutPrefix(std::wstring& text, std::wstring_view prefix) {
    // Trimming after the cut lets blanks separate the prefixes: "[KEEP] [64BIT] HKLM\\x" gives
    // Keep, view 64 and key "HKLM\\x".
    if (!foundation::StartsWithNoCase(text, prefix)) return false;
    text = Trim(std::wstring_view(text).substr(prefix.size()));
    return true;
}

// "[KEEP]" first, then "[64BIT]" or "[32BIT]"; a prefix out of that order stays part of the key.
KeyText SplitKeyPrefixes(std::wstring_view written) {
    // Example: "[64BIT][KEEP]HKLM\\x" gives view 64 and key "[KEEP]HKLM\\x", with Keep left false.
    KeyText key;
    std::wstring text = Trim(written);
    if (CutPrefix(text, L"[KEEP]")) key.Keep = true;
    if (CutPrefix(text, L"[64BIT]"))
        key.View = 64;
    else if (CutPrefix(text, L"[32BIT]"))
        key.View = 32;
    key.Key = std::move(text);
    return key;
}

// The order of these entries matches RegistryWordIndex, which EarliestWord's which indexes into.
constexpr Word kRegistryWords[] = {{L"CREATEKEY:"}, {L"DELETEKEY:"}, {L"DELETEVALUE:"}, {L"SETKEYVALUE:"}};
enum RegistryWordIndex : size_t { kCreateKey, kDeleteKey, kDeleteValue, kSetKeyValue };

Fault ReadSetKeyValue(Setup& setup, const Line& line, size_t word, std::vector<std::wstring>& notices) {
    const size_t keyStart = word + kRegistryWords[kSetKeyValue].Text.size();
    const Line::Mark value = line.Locate(L"<VALUE>", keyStart);
    const Line::Mark to = value.Found() ? line.Locate(L"<TO>", value.End) : Line::Mark{};
    // An incomplete statement adds a notice and no item, and is not a fault. The same happens when
    // any <TO> stands before the word itself, since Find returns the first <TO> in the line.
    if (!value.Found() || !to.Found() || line.Find(L"<TO>") < word) {
        notices.push_back(kIncompleteSetKeyValue);
        return std::nullopt;
    }
    // The key is the text between the word and <VALUE>.
    const KeyText key = SplitKeyPrefixes(line.Slice(keyStart, value.At));
    if (Fault fault = Require(key.Key)) return fault;

    SetValueItem item;
    item.Key = key.Key;
    item.View = key.View;
    item.Keep = key.Keep;  // every "[KEEP]" counts, however many statements carry one
    // The value name is the text between <VALUE> and <TO>. "(DEFAULT)" in any case becomes the
    // empty name.
    item.ValueName = ValueNameOf(line.Field(value.End, to.At));
    // The whole trimmed statement, as written, is kept with the item.
    item.Statement = line.Text();

    // Each part ends at the next marker that follows it, so no part swallows a later marker.
    const size_t data = to.End;
    const Line::Mark type = line.Locate(L"<TYPE>", data);
    const Line::Mark condition = line.Locate(L"<IF>", data);
    const Line::Mark usingFile = line.Locate(L"<USING>", data);
    // "<TO> 5 <TYPE> DWORD" gives data "5". With none of the three markers after <TO>, the data
    // runs to the line's end.
    item.Data = line.Field(data, line.FindFirstOf({L"<TYPE>", L"<IF>", L"<USING>"}, data));
    if (type.Found() && (!condition.Found() || condition.At > type.At)) {  // a <TYPE> after the condition is ignored
        // The type is stored upper-cased. An empty type leaves the item's DataType as the item
        // type sets it.
        std::wstring dataType =
            foundation::Upper(line.Field(type.End, line.FindFirstOf({L"<IF>", L"<USING>"}, type.End)));
        if (!dataType.empty()) item.DataType = std::move(dataType);
    }
    if (condition.Found()) {
        // The condition ends at <USING> or <TYPE>, whichever comes first. An empty condition
        // leaves the item's default.
        std::wstring text = line.Field(condition.End, line.FindFirstOf({L"<USING>", L"<TYPE>"}, condition.End));
        if (!text.empty()) item.Condition = std::move(text);
    }
    if (usingFile.Found()) {
        // <LINENUM> is searched only after <USING>. Its number is the rest of the line. A fault
        // from Number32 returns before the item is stored.
        const Line::Mark lineNumber = line.Locate(L"<LINENUM>", usingFile.End);
        item.UsingText = line.Field(usingFile.End, line.FindFirstOf({L"<LINENUM>", L"<IF>", L"<TYPE>"}, usingFile.End));
        if (lineNumber.Found()) {
            if (Fault fault = Number32(line.Slice(lineNumber.End), item.LineNumber)) return fault;
        }
    }
    setup.Items.SetValues.push_back(std::move(item));
    return std::nullopt;
}

Fault ReadRegistryStatement(Setup& setup, const Line& line, std::vector<std::wstring>& notices) {
    size_t which = 0;
    // Dispatch follows the earliest word, so a word appearing later in the key or data does not
    // choose the statement type.
    const size_t word = EarliestWord(line, kRegistryWords, which);
    // A line holding none of the four words adds nothing and is not a fault.
    if (word == npos) return std::nullopt;
    const size_t keyStart = word + kRegistryWords[which].Text.size();
    DefinitionItems& items = setup.Items;
    switch (which) {
        case kCreateKey: {
            const KeyText key = SplitKeyPrefixes(line.Slice(keyStart));
            if (Fault fault = Require(key.Key)) return fault;
            items.CreateKeys.push_back({key.Key, key.View, key.Keep});
            return std::nullopt;
        }
        case kDeleteKey: {
            const KeyText key = SplitKeyPrefixes(line.Slice(keyStart));  // "[KEEP]" means nothing here
            if (Fault fault = Require(key.Key)) return fault;
            items.DeleteKeys.push_back({key.Key, key.View});
            return std::nullopt;
        }
        case kDeleteValue: {
            const Line::Mark value = line.Locate(L"<VALUE>", keyStart);
            // Unlike SETKEYVALUE:, a DELETEVALUE: without <VALUE> is a fault.
            if (!value.Found()) return MissingValues();
            const KeyText key = SplitKeyPrefixes(line.Slice(keyStart, value.At));
            if (Fault fault = Require(key.Key)) return fault;
            // The value name is the whole rest of the line after <VALUE>.
            items.DeleteValues.push_back({key.Key, ValueNameOf(line.Field(value.End)), key.View});
            return std::nullopt;
        }
        default: return ReadSetKeyValue(setup, line, word, notices);
    }
}

// ---- <UNINSTALLFILES>, <UNINSTALLREGISTRY>, <UNINSTALLRUNPROGRAMS> ----

Fault ReadUninstallFile(Setup& setup, const Line& line) {
    DefinitionItems& items = setup.Items;
    // KEEP: counts only at the start of the line. Anywhere else, the line is a remove line.
    if (line.StartsWith(L"KEEP:")) {
        std::wstring name = Trim(line.After(L"KEEP:"));
        // The limit and wildcard test runs before the empty test. Once kMaxKeepFiles names are
        // held, even an empty name gets the keep-list text.
        if (items.KeepFiles.size() >= kMaxKeepFiles || name.find(L"*.") != npos) return DefinitionFault{kKeepListFault};
        if (Fault fault = Require(name)) return fault;
        items.KeepFiles.push_back(std::move(name));
    } else if (!line.Blank()) {
        // Non-blank lines are stored as written. Their system-folder tokens are settled later by
        // ExpandInstallTimeTokens.
        items.UninstallRemoveLines.push_back(line.Text());
    }
    return std::nullopt;
}

void ReadUninstallRegistry(Setup& setup, const Line& line) {
    // One statement per line, from its word on: a word inside the statement's data is no second statement.
    size_t which = 0;
    const size_t word = EarliestWord(line, kRegistryWords, which);
    // Any text before the word is dropped. A line without a word adds nothing.
    if (word != npos) setup.Items.UninstallRegistryStatements.push_back(line.Slice(word));
}

// ---- <DISCLAIMER> ----

Fault ReadDisclaimer(const SectionReader& reader, const SectionRange& range) {
    Setup& setup = reader.setup;
    DefinitionItems& items = setup.Items;
    // Upper-cased with the same length, so it can be compared directly with a slice of Up().
    const std::wstring language = UpperSameLength(setup.Run.LanguageName);
    std::optional<std::wstring> languageFile;
    std::wstring defaultFile;
    Fault fault = reader.ForEachLine(range, [&](const Line& line, size_t) -> Fault {
        if (const Line::Mark use = line.Locate(L"<USE>"); use.Found()) {
            // No trimming around the marker: "ENGLISH <USE>" names no language.
            const std::wstring_view named = std::wstring_view(line.Up()).substr(0, use.At);
            // The file text after <USE> is kept untrimmed, so "ENGLISH<USE> a.rtf" gives " a.rtf".
            std::wstring file = line.Slice(use.End);
            // A later line for the same language, or for DEFAULT, replaces an earlier one.
            if (named == language)
                languageFile = std::move(file);
            else if (named == L"DEFAULT")
                defaultFile = std::move(file);
        } else if (line.Has(L"DISCLAIMERTYPE:")) {
            return Number16(line.After(L"DISCLAIMERTYPE:"), items.DisclaimerType);
        } else if (line.Has(L"TEXTTYPE:")) {
            return Number16(line.After(L"TEXTTYPE:"), items.TextType);
        } else {
            // Every other line, blank ones included, adds one text line. Upgrade-folder lines
            // blanked by the reader therefore become empty lines here.
            items.DisclaimerText += line.Text() + L"\r\n";
        }
        return std::nullopt;
    });
    if (fault) return fault;
    // A matching language line wins even when nothing follows its <USE>, which gives an empty file
    // name.
    items.DisclaimerFile = languageFile ? *languageFile : defaultFile;
    return std::nullopt;
}

// ---- <RUNPROGRAMS> ----

Fault ReadRunProgram(Setup& setup, const Line& line) {
    if (line.Blank()) return std::nullopt;
    RunProgramItem item;
    // The command ends at the first of the two markers, or at the line's end.
    item.Command = line.Field(0, line.FindFirstOf({L"<NOWAIT>", L"<NARUNASNA>"}, 0));
    // A UNC path keeps both of its leading backslashes. Any other command loses one, so "\\" alone
    // becomes empty and is refused.
    if (!item.Command.starts_with(L"\\\\")) item.Command = WithoutLeadingBackslash(item.Command);
    if (Fault fault = Require(item.Command)) return fault;
    item.Wait = !line.Has(L"<NOWAIT>");
    item.RunAsNonAdmin = line.Has(L"<NARUNASNA>");
    setup.Items.RunPrograms.push_back(std::move(item));
    return std::nullopt;
}

// ---- <PUBLISHERINFO>, <DISTRIBUTION> ----

bool IsPlaceholderWebAddress(const std::wstring& value) {
    // A value is dropped when it contains any entry of kPlaceholderWebAddresses, ignoring letter
    // case.
    return std::any_of(kPlaceholderWebAddresses.begin(), kPlaceholderWebAddresses.end(),
                       [&value](const wchar_t* address) { return foundation::ContainsNoCase(value, address); });
}

void ReadPublisherInfo(Setup& setup, const Line& line) {
    DefinitionItems& items = setup.Items;
    // One line may hold several of these words, and each one is read. Only the placeholder test
    // trims. The stored publisher keeps its leading blanks.
    if (line.Has(L"PUBLISHER:")) {
        std::wstring value = line.After(L"PUBLISHER:");
        const std::wstring name = Trim(value);
        const bool placeholder =
            foundation::EqualsNoCase(name, L"SOMEBODY") || foundation::EqualsNoCase(name, L"MY COMPANY");
        items.Publisher = placeholder ? std::wstring() : std::move(value);
    }
    if (line.Has(L"PUBLISHERURL:")) {
        std::wstring value = line.After(L"PUBLISHERURL:");
        items.PublisherUrl = IsPlaceholderWebAddress(value) ? std::wstring() : std::move(value);
    }
    if (line.Has(L"SUPPORTURL:")) {
        std::wstring value = line.After(L"SUPPORTURL:");
        items.SupportUrl = IsPlaceholderWebAddress(value) ? std::wstring() : std::move(value);
    }
}

void ReadDistribution(Setup& setup, const Line& line) {
    // Both values are stored untrimmed. A later line replaces an earlier one.
    if (line.Has(L"COMPANYNAME:")) setup.Items.CompanyName = line.After(L"COMPANYNAME:");
    if (line.Has(L"COMMENTS:")) setup.Items.Comments = line.After(L"COMMENTS:");
}

// ---- Multi-line blocks ----

// The closing line of the block opened at start: the first line after it holding the closing word, inside the
// section and within window lines of the opening one. Reaching another opening word first, the section's end
// or the window's end means the block was never closed, which is a fault.
Fault ClosingLine(const std::vector<std::wstring>& lines, size_t start, const SectionRange& section,
                  std::wstring_view opening, std::wstring_view closing, size_t window, const wchar_t* unclosed,
                  size_t& close) {
    // A section that is not present is searched up to the end of the list.
    const size_t sectionEnd = std::min(section.Present ? section.EndLine : lines.size(), lines.size());
    if (start < sectionEnd) {
        const size_t end = std::min(sectionEnd, start + window + 1);
        for (size_t i = start + 1; i < end; ++i) {
            const std::wstring up = UpperSameLength(lines[i]);
            // The closing word is tested before the opening word, so a line holding both closes
            // the block.
            if (up.find(closing) != npos) {
                close = i;
                return std::nullopt;
            }
            if (up.find(opening) != npos) break;
        }
    }
    // A start at or past the section's end also ends here, with the unclosed text.
    return DefinitionFault{unclosed, ErrorBox::SystemError};
}

// The Windows condition of an "IFCONDITION:" line: the tokens after the word with their "OS-" prefixes
// dropped ("IFCONDITION: OS-7, OS-81" gives "7,81").
std::wstring ConditionTokens(const Line& line) {
    constexpr std::wstring_view kOsPrefix = L"OS-";
    // Read from the upper-cased copy, so the tokens come out upper case. Callers call this only
    // for lines starting with "IFCONDITION:".
    const std::wstring_view rest = std::wstring_view(line.Up()).substr(line.Locate(L"IFCONDITION:").End);
    std::wstring tokens;
    size_t begin = 0;
    while (true) {
        const size_t os = rest.find(kOsPrefix, begin);
        // Each piece between prefixes is trimmed and appended, with the commas as written. For "
        // OS-7, OS-81" the pieces are "", "7," and "81", which give "7,81".
        tokens += Trim(rest.substr(begin, os == npos ? npos : os - begin));
        if (os == npos) break;
        begin = os + kOsPrefix.size();
    }
    return tokens;
}

template <class T>
Fault AddPrerequisiteEntry(std::vector<T>& list, T entry) {
    // Past the documented limit the entry would be lost: report it instead.
    if (list.size() >= kMaxPrerequisiteEntries) return MissingValues();
    list.push_back(std::move(entry));
    return std::nullopt;
}

// "REGISTRY:" key ["<VALUE>" name ["<TYPE>" type] ["<IF>" condition]].
Fault ReadRegistryCheck(const Line& text, RegistryCheck& check) {
    const std::initializer_list<std::wstring_view> markers = {L"<VALUE>", L"<TYPE>", L"<IF>"};
    // The key runs up to the first marker, or to the end.
    check.Key = text.Field(0, text.FindFirstOf(markers, 0));
    if (Fault fault = Require(check.Key)) return fault;
    const Line::Mark value = text.Locate(L"<VALUE>");
    // Without <VALUE>, only the key is kept, and any <TYPE> or <IF> is ignored.
    if (!value.Found()) return std::nullopt;
    // Each part ends at the next of the three markers after it, <VALUE> included.
    check.ValueName = ValueNameOf(text.Field(value.End, text.FindFirstOf(markers, value.End)));
    // <TYPE> and <IF> are searched only from <VALUE> on. The type is stored upper-cased, and an
    // empty text leaves the default.
    if (const Line::Mark type = text.Locate(L"<TYPE>", value.At); type.Found()) {
        std::wstring dataType = foundation::Upper(text.Field(type.End, text.FindFirstOf(markers, type.End)));
        if (!dataType.empty()) check.DataType = std::move(dataType);
    }
    if (const Line::Mark condition = text.Locate(L"<IF>", value.At); condition.Found()) {
        std::wstring written = text.Field(condition.End, text.FindFirstOf(markers, condition.End));
        if (!written.empty()) check.Condition = std::move(written);
    }
    return std::nullopt;
}

enum PrerequisiteWord : size_t {
    kRequires,
    kFile,
    kRunCheckExe,
    kRegistry,
    kModeToUse,
    kSpecialFlag,
    kActionToTake,
    kRegistryView,
    kSysFolderMode,
    kLongerWait,
    kRunFileNow,
    kNoInstallOs,
    kIuName,
    kIuName64,
    kIuFile,
    kWebPage,
    kWebPage64,
    kRunFile,
    kRunFile64,
};
// The order matches PrerequisiteWord. "FILE:" must be at the line's start because "IUFILE:" and
// "RUNFILE:" contain it. "REQUIRES:" and "RUNCHECKEXE:" are start-only too.
constexpr Word kPrerequisiteWords[] = {
    {L"REQUIRES:", true}, {L"FILE:", true},   {L"RUNCHECKEXE:", true},
    {L"REGISTRY:"},       {L"MODETOUSE:"},    {L"SPECIALFLAG:"},
    {L"ACTIONTOTAKE:"},   {L"REGISTRYVIEW:"}, {L"SYSFOLDERMODE:"},
    {L"IULONGERWAIT:"},   {L"RUNFILENOW:"},   {L"NOINSTALLOS:"},
    {L"IUNAME:"},         {L"IUNAME64:"},     {L"IUFILE:"},
    {L"WEBPAGE:"},        {L"WEBPAGE64:"},    {L"RUNFILE:"},
    {L"RUNFILE64:"},
};

Fault ReadPrerequisiteLine(CustomPrerequisite& p, const Line& line) {
    size_t which = 0;
    const size_t word = EarliestWord(line, kPrerequisiteWords, which);
    if (word == npos) return std::nullopt;
    // Line trimmed the end of the line, so the value can only carry blanks that follow the word.
    std::wstring value = line.Slice(word + kPrerequisiteWords[which].Text.size());  // not trimmed
    switch (which) {
        // The list entries are capped by AddPrerequisiteEntry. Numbers and flags return whatever
        // Number16 or Flag16 report.
        case kRequires: return AddPrerequisiteEntry(p.Requires, std::move(value));
        case kFile: return AddPrerequisiteEntry(p.Files, std::move(value));
        case kRunCheckExe: return AddPrerequisiteEntry(p.RunCheckExes, std::move(value));
        case kRegistry: {
            RegistryCheck check;
            // The value is wrapped in a Line of its own so that its markers are found in an
            // upper-cased copy.
            if (Fault fault = ReadRegistryCheck(Line(value), check)) return fault;
            return AddPrerequisiteEntry(p.RegistryChecks, std::move(check));
        }
        case kModeToUse: return Number16(value, p.ModeToUse);
        case kSpecialFlag: return Number16(value, p.SpecialFlag);
        case kActionToTake: return Number16(value, p.ActionToTake);
        case kRegistryView: return Number16(value, p.RegistryView);
        case kSysFolderMode: return Number16(value, p.SysFolderMode);
        case kLongerWait: return Flag16(value, p.LongerWait);
        case kRunFileNow: return Flag16(value, p.RunFileNow);
        // Single-text words replace any earlier value, so the last such line in the block wins.
        case kNoInstallOs: p.NoInstallOs = std::move(value); break;
        case kIuName: p.UpdaterName = std::move(value); break;
        case kIuName64: p.UpdaterName64 = std::move(value); break;
        case kIuFile: p.UpdaterFile = std::move(value); break;
        case kWebPage: p.WebPage = std::move(value); break;
        case kWebPage64: p.WebPage64 = std::move(value); break;
        case kRunFile: p.RunFile = std::move(value); break;
        case kRunFile64: p.RunFile64 = std::move(value); break;
        default: break;
    }
    return std::nullopt;
}

// "APPLIESTO:" value: 0 all, 1 administrators, 2 non-administrators. The tests run in order and later ones
// win, except that "ADMIN" (also part of "NONADMIN") does not undo a 2 of the same value. A value that
// matches nothing leaves the earlier setting.
std::int16_t AppliesToOf(std::wstring_view value, std::int16_t current) {
    // The value arrives upper-cased from ReadTaskBlock. "NONADMIN" gives 2 and the ADMIN test then
    // does nothing. "ADMIN" gives 1. "ALL" gives 0. "10" gives 1, because the test for "1" runs
    // last.
    auto has = [value](std::wstring_view text) { return value.find(text) != npos; };
    std::optional<std::int16_t> result;
    if (has(L"ALL") || has(L"0")) result = 0;
    if (has(L"NONADMIN") || has(L"NON-ADMIN") || has(L"2")) result = 2;
    if (has(L"ADMIN") && result != 2) result = 1;
    if (has(L"1")) result = 1;
    return result.value_or(current);
}

// "ADMIN" counts only at the start, so "NONADMIN" gives 2. A "1" anywhere wins. With no match,
// current is kept.
std::int16_t NonAdminWhereOf(std::wstring_view value, std::int16_t current) {
    auto has = [value](std::wstring_view text) { return value.find(text) != npos; };
    std::int16_t result = current;
    if (has(L"NONADMIN") || has(L"NON-ADMIN") || has(L"2")) result = 2;
    if (value.starts_with(L"ADMIN")) result = 1;
    if (has(L"1")) result = 1;
    return result;
}

enum AclWord : size_t { kAclWhen, kAclAppliesTo, kAclMode, kAclPermission, kAclObject, kAclCustomLine };
constexpr Word kAclWords[] = {{L"ACLWHEN:"},       {L"ACLAPPLIESTO:"}, {L"ACLMODE:"},
                              {L"ACLPERMISSION:"}, {L"ACLOBJECT:"},    {L"ACLCUSTOMLINE:"}};

}  // namespace

PassReport ParseItemSections(Setup& setup, const std::vector<std::wstring>& lines, const SectionMap& sections,
                             bool impersonationMode, FaultCollector* collect) {
    // Parsing again (a repeated interpretation) starts from empty lists; the block items belong to the key pass.
    DefinitionItems& items = setup.Items;
    // Every list not moved across starts empty, the uninstaller placeholder flag included.
    DefinitionItems fresh;
    fresh.CustomPrerequisites = std::move(items.CustomPrerequisites);
    fresh.FileAssociations = std::move(items.FileAssociations);
    fresh.RightsChanges = std::move(items.RightsChanges);
    fresh.Tasks = std::move(items.Tasks);
    fresh.AclItems = std::move(items.AclItems);
    items = std::move(fresh);

    // Lines naming the upgrade folder are blanked only when the defined type supports upgrades and
    // the run is not a patch.
    const SectionReader reader{setup, lines,
                               setup.Run.DefinedType == run::InstallType::ApplicationWithUpgradeSupport &&
                                   setup.Run.RunMode != run::InstallType::Patch,
                               collect};
    PassReport report;
    // Stores the section's result and tells whether to stop. The || chain short-circuits, so after
    // a fault no later section is read and the return comes before UpgradeFileLines is released.
    auto stopped = [&report](Fault fault) {
        report.Stopped = std::move(fault);
        return report.Stopped.has_value();
    };
    auto each = [&reader, &sections](Section section, auto read) {
        // Adapts a one-line reader to ForEachLine, dropping the position.
        return reader.ForEachLine(sections[section], [&read](const Line& line, size_t) -> Fault { return read(line); });
    };
    // A line reader that meets no fault.
    auto faultless = [](auto read) {
        return [read](const Line& line) -> Fault {
            read(line);
            return std::nullopt;
        };
    };
    if (stopped(ReadInstall(reader, sections[Section::Install])) ||
        stopped(ReadUpgradeFiles(reader, sections[Section::UpgradeFiles], impersonationMode)) ||
        stopped(each(Section::Links, [&](const Line& line) { return ReadLink(setup, line); })) ||
        stopped(reader.ForEachLine(sections[Section::Registry],
                                   [&](const Line& line, size_t position) {
                                       // The size taken beforehand shows whether this line added a
                                       // notice. Only then is that notice mirrored to the
                                       // collector, with its absolute line.
                                       const size_t noticed = report.Notices.size();
                                       Fault fault = ReadRegistryStatement(setup, line, report.Notices);
                                       if (collect && report.Notices.size() > noticed)
                                           collect->Notices.push_back(
                                               {sections[Section::Registry].FirstLine() + position,
                                                report.Notices.back()});
                                       return fault;
                                   })) ||
        stopped(each(Section::UninstallFiles, [&](const Line& line) { return ReadUninstallFile(setup, line); })) ||
        stopped(each(Section::UninstallRegistry,
                     faultless([&](const Line& line) { ReadUninstallRegistry(setup, line); }))) ||
        stopped(ReadDisclaimer(reader, sections[Section::Disclaimer])) ||
        stopped(each(Section::RunPrograms, [&](const Line& line) { return ReadRunProgram(setup, line); })) ||
        stopped(each(Section::UninstallRunPrograms, faultless([&](const Line& line) {
                         if (!line.Blank()) items.UninstallRunLines.push_back(line.Text());
                     }))) ||
        stopped(each(Section::PublisherInfo, faultless([&](const Line& line) { ReadPublisherInfo(setup, line); }))) ||
        stopped(each(Section::Distribution, faultless([&](const Line& line) { ReadDistribution(setup, line); }))))
        return report;

    // Swapping with an empty vector frees the stored copies once ReadUpgradeFiles no longer needs
    // them. This is reached only when no section stopped.
    std::vector<std::wstring>().swap(setup.Run.UpgradeFileLines);
    return report;
}

// A single statement read outside the section reader. It is dispatched like a <REGISTRY> line and
// appends to the same lists.
Fault ParseRegistryStatement(Setup& setup, const std::wstring& statement, std::vector<std::wstring>& notices) {
    return ReadRegistryStatement(setup, Line(statement), notices);
}

Fault ReadCustomPrerequisiteBlock(Setup& setup, const std::vector<std::wstring>& lines, size_t start,
                                  const SectionRange& section, size_t& close) {
    // The block may span at most 99 lines after its opening line. close is set before any line is
    // read.
    if (Fault fault = ClosingLine(lines, start, section, L"CUSTOMPREREQUISITE:", L"/CUSTOMPREREQUISITE", 99,
                                  kUnclosedPrerequisite, close))
        return fault;
    CustomPrerequisite p;
    // The name is the trimmed text after the word on the opening line.
    p.Name = Trim(Line(lines[start]).After(L"CUSTOMPREREQUISITE:"));
    bool skipping = false;
    for (size_t i = start + 1; i < close; ++i) {
        const Line line(lines[i]);
        if (line.StartsWith(L"IFCONDITION:")) {
            const std::wstring condition = ConditionTokens(line);
            // An empty condition leaves lines read. Conditions do not nest: a second true
            // IFCONDITION does not clear skipping, and any /IFCONDITION ends it.
            if (!condition.empty() && !EvaluateWindowsCondition(setup, condition)) skipping = true;
            continue;
        }
        if (line.Has(L"/IFCONDITION")) {
            skipping = false;
            continue;
        }
        if (skipping) continue;
        // A fault drops the whole block. Nothing is appended, though close has already been set.
        if (Fault fault = ReadPrerequisiteLine(p, line)) return fault;
    }
    setup.Items.CustomPrerequisites.push_back(std::move(p));
    return std::nullopt;
}

Fault ReadTaskBlock(Setup& setup, const std::vector<std::wstring>& lines, size_t start, const SectionRange& section,
                    size_t& close) {
    // The block may span at most 79 lines after its opening line.
    if (Fault fault =
            ClosingLine(lines, start, section, L"TASKSCHEDULERITEM:", L"/TASKSCHEDULERITEM", 79, kUnclosedTask, close))
        return fault;
    TaskItem task;
    task.Name = Trim(Line(lines[start]).After(L"TASKSCHEDULERITEM:"));
    for (size_t i = start + 1; i < close; ++i) {
        const Line line(lines[i]);
        // Every inner line is kept as text, the APPLIESTO: and NADOWHERE: lines included.
        task.TaskText += line.Text() + L"\r\n";
        if (const Line::Mark appliesTo = line.Locate(L"APPLIESTO:"); appliesTo.Found())
            task.AppliesTo = AppliesToOf(Trim(line.Up().substr(appliesTo.End)), task.AppliesTo);
        if (const Line::Mark where = line.Locate(L"NADOWHERE:"); where.Found())
            task.NonAdminWhere = NonAdminWhereOf(Trim(line.Up().substr(where.End)), task.NonAdminWhere);
    }
    setup.Items.Tasks.push_back(std::move(task));
    return std::nullopt;
}

Fault ReadAclBlock(Setup& setup, const std::vector<std::wstring>& lines, size_t start, const SectionRange& section,
                   size_t& close) {
    // The block may span at most 14 lines after its opening line.
    if (Fault fault = ClosingLine(lines, start, section, L"ACLITEM:", L"/ACLITEM", 14, kUnclosedAcl, close))
        return fault;
    AclItem acl;
    acl.Name = Trim(Line(lines[start]).After(L"ACLITEM:"));
    for (size_t i = start + 1; i < close; ++i) {
        const Line line(lines[i]);
        size_t which = 0;
        const size_t word = EarliestWord(line, kAclWords, which);
        // Lines without an ACL word are ignored. A later line with the same word replaces an
        // earlier one.
        if (word == npos) continue;
        std::wstring value = line.Slice(word + kAclWords[which].Text.size());  // not trimmed
        switch (which) {
            case kAclWhen: acl.When = std::move(value); break;
            case kAclAppliesTo: acl.AppliesTo = std::move(value); break;
            case kAclMode: acl.Mode = std::move(value); break;
            case kAclPermission: acl.Permission = std::move(value); break;
            case kAclObject: acl.Object = foundation::WithoutTrailingBackslash(value); break;
            // The only remaining index is kAclCustomLine.
            default: acl.CustomLine = std::move(value); break;
        }
    }
    setup.Items.AclItems.push_back(std::move(acl));
    return std::nullopt;
}

Fault ReadFileAssociation(Setup& setup, const std::wstring& written) {
    const Line line(written);
    const Line::Mark word = line.Locate(L"FILETYPEASSOCIATE:");
    const Line::Mark with = word.Found() ? line.Locate(L"<WITH>", word.End) : Line::Mark{};
    // A line without FILETYPEASSOCIATE: followed by <WITH> is a fault.
    if (!with.Found()) return MissingValues();

    FileAssociation association;
    association.Extension = line.Field(word.End, with.At);
    if (Fault fault = Require(association.Extension)) return fault;
    // An extension with no dot anywhere gets one in front: "txt" becomes ".txt", while "a.txt" is
    // kept as is.
    if (association.Extension.find(L'.') == npos) association.Extension.insert(0, 1, L'.');
    // The program ends at <ICON> or <USERCHOICE>, whichever comes first.
    association.Program = line.Field(with.End, line.FindFirstOf({L"<ICON>", L"<USERCHOICE>"}, with.End));
    if (Fault fault = Require(association.Program)) return fault;
    const Line::Mark icon = line.Locate(L"<ICON>", with.End);
    association.IconFile = icon.Found() ? line.Field(icon.End, line.Find(L"<USERCHOICE>", icon.End)) : std::wstring();
    // A missing or empty icon falls back to the program.
    if (association.IconFile.empty()) association.IconFile = association.Program;
    association.UseUserChoice = line.Has(L"<USERCHOICE>");
    // Any association with <USERCHOICE> sets the setting. Nothing here clears it.
    if (association.UseUserChoice) setup.Settings.FileAssociationUserChoice = true;
    setup.Items.FileAssociations.push_back(std::move(association));
    return std::nullopt;
}

Fault ReadRightsChange(Setup& setup, const std::wstring& written) {
    const Line line(written);
    const Line::Mark word = line.Locate(L"MODIFYRIGHTS:");
    if (!word.Found()) return MissingValues();
    const size_t accountStart = word.End;
    // <TYPE> must follow the word. <RIGHT> is searched from the line's start and must come after
    // <TYPE>.
    const Line::Mark type = line.Locate(L"<TYPE>", accountStart);
    if (!type.Found()) return DefinitionFault{kRightsTypeMissing, ErrorBox::SystemAppTitle};
    const Line::Mark right = line.Locate(L"<RIGHT>");
    if (!right.Found() || right.At < type.At) return DefinitionFault{kRightsRightMissing, ErrorBox::SystemAppTitle};

    const std::wstring_view typeText = std::wstring_view(line.Up()).substr(type.End, right.At - type.End);
    // "REM" is tested first, so a type text such as "REMOVE", or one holding both "REM" and "ADD",
    // removes the right. A text with neither is refused.
    const bool remove = typeText.find(L"REM") != npos;
    if (!remove && typeText.find(L"ADD") == npos) return DefinitionFault{kRightsTypeInvalid, ErrorBox::SystemAppTitle};

    RightsChange change;
    // The account ends at <TYPE> or <NOUNINSTALL>, whichever comes first.
    change.Account = line.Field(accountStart, line.FindFirstOf({L"<TYPE>", L"<NOUNINSTALL>"}, accountStart));
    change.Add = !remove;
    // The right name ends at <NOUNINSTALL>, or at the line's end.
    change.RightName = line.Field(right.End, line.Find(L"<NOUNINSTALL>", right.End));
    change.NoUninstall = line.Has(L"<NOUNINSTALL>");
    if (Fault fault = Require({&change.Account, &change.RightName})) return fault;
    setup.Items.RightsChanges.push_back(std::move(change));
    return std::nullopt;
}

}  // namespace definition
