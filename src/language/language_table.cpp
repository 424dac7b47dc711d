/*
 * Loads the language table from the program's own resource into the run state. LoadLanguage drives
 * the path: ReadLanguageLines parses the entries from the decoded text, and ChooseLanguage picks
 * one by requested name or system language. A font check may then switch to the alternate face or
 * reload as English, and ReadSeriesStrings fills the run's UI string map from the chosen series
 * block. Each failure returns a result whose text suits the system's own box.
 */
#include "language/language_table.h"

#include <exception>
#include <limits>

#include "foundation/encoding.h"
#include "foundation/text.h"
#include "language/language_font.h"
#include "run/setup.h"

namespace language {

using foundation::EqualsNoCase;
using foundation::Trim;
using foundation::Upper;

namespace {

// The table's own failures. The engine's message box needs the strings that failed to load, so these go to
// the system's box.
constexpr const wchar_t* kTranslationNotLoaded = L"Error: A language translation could not be loaded.";
constexpr const wchar_t* kNoLanguages = L"Error: No languages could be found for use. This will end.";
constexpr const wchar_t* kTableUnreadable = L"Error: No languages could be found for use.";
constexpr const wchar_t* kCorruptedBefore = L"Error: Language support for language: ";
constexpr const wchar_t* kCorruptedAfter = L" is corrupted. This will end.";

constexpr std::wstring_view kLanguageLine = L"ADDLANGUAGE:";

// Always gives at least one part, keeping empty ones: "a;;b" gives "a", "", "b".
std::vector<std::wstring_view> Split(std::wstring_view text, wchar_t separator) {
    std::vector<std::wstring_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::wstring_view::npos ? std::wstring_view::npos : at - start));
        if (at == std::wstring_view::npos) return parts;
        start = at + 1;
    }
}

// Lines at LF, with the CR of a CR LF removed.
std::vector<std::wstring_view> Lines(std::wstring_view text) {
    std::vector<std::wstring_view> lines = Split(text, L'\n');
    for (auto& line : lines)
        if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    return lines;
}

// The number a text starts with ("12abc" is 12; "" and "abc" are 0); nothing when it is too large.
std::optional<std::int64_t> LeadingNumber(std::wstring_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // The magnitude is capped at the 32-bit maximum, so "2147483648" gives nothing; no blanks
        // are skipped, so " 12" reads as 0.
        if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    return negative ? -value : value;
}

template <typename Field>
bool ReadNumber(std::wstring_view text, std::int64_t whenBlank, Field& field) {
    // Blank text takes whenBlank and non-digit text reads as 0; "40000" for a 16-bit field returns
    // false and leaves the field unchanged.
    std::optional<std::int64_t> value = text.empty() ? whenBlank : LeadingNumber(text);
    if (!value || *value < std::numeric_limits<Field>::min() || *value > std::numeric_limits<Field>::max())
        return false;
    field = static_cast<Field>(*value);
    return true;
}

// A hexadecimal id without prefix; -1 for a blank or malformed one, which matches nothing.
std::int64_t HexId(std::wstring_view text) {
    std::wstring digits = Trim(text);
    // At most 8 digits keeps the value within 32 bits: "0409" gives 1033, while "04 09" gives -1.
    if (digits.empty() || digits.size() > 8) return -1;
    std::int64_t value = 0;
    for (wchar_t c : digits) {
        int digit = c >= L'0' && c <= L'9'   ? c - L'0'
                    : c >= L'A' && c <= L'F' ? c - L'A' + 10
                    : c >= L'a' && c <= L'f' ? c - L'a' + 10
                                             : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool ListHolds(std::wstring_view list, std::int64_t id) {
    for (std::wstring_view item : Split(list, L','))
        if (HexId(item) == id) return true;
    return false;
}

bool HasEntryNamed(const std::vector<LanguageEntry>& entries, std::wstring_view name) {
    for (const LanguageEntry& entry : entries)
        if (EqualsNoCase(entry.Name, name)) return true;
    return false;
}

foundation::Result TableFailure(const std::wstring& text) {
    return foundation::Result::Failed(foundation::ErrorKind::Other, L"LoadLanguage", text);
}

}  // namespace

// Lines before the first language line are skipped, and the first other line after one ends the
// list. A line with fewer than seven fields, or with a blank name or primary id list, is skipped.
LanguageLines ReadLanguageLines(std::wstring_view text) {
    LanguageLines result;
    for (std::wstring_view line : Lines(text)) {
        if (line.size() < kLanguageLine.size() || Upper(line.substr(0, kLanguageLine.size())) != kLanguageLine) {
            if (!result.Entries.empty()) break;
            continue;
        }
        std::vector<std::wstring_view> fields = Split(line.substr(kLanguageLine.size()), L';');
        if (fields.size() < 7) continue;
        std::vector<std::wstring> trimmed;
        for (std::wstring_view field : fields) trimmed.push_back(Trim(field));
        if (trimmed[0].empty() || trimmed[1].empty()) continue;
        // A blank series stops the whole read, unlike the skipped lines above.
        if (trimmed[6].empty()) {
            result.Fault = LanguageTableFault::BlankSeries;
            return result;
        }
        LanguageEntry entry{trimmed[0], trimmed[1], trimmed[2], trimmed[3]};
        // A blank font mode reads as 0 and a blank character set as 1.
        if (!ReadNumber(trimmed[4], 0, entry.FontMode) || !ReadNumber(trimmed[5], 1, entry.Charset) ||
            !ReadNumber(trimmed[6], 0, entry.Series)) {
            result.Fault = LanguageTableFault::Unreadable;
            return result;
        }
        result.Entries.push_back(std::move(entry));
    }
    return result;
}

LanguageChoice ChooseLanguage(const std::vector<LanguageEntry>& entries, std::wstring_view requested,
                              std::uint16_t systemLanguage) {
    // When several entries carry the name, the last one wins and IsEnglish follows the requested
    // text; a name matching none falls through to the automatic choice.
    if (!requested.empty() && Upper(requested) != L"AUTO") {
        std::optional<size_t> named;
        for (size_t i = 0; i < entries.size(); ++i)
            if (EqualsNoCase(entries[i].Name, requested)) named = i;
        if (named) return {*named, Upper(requested).find(L"ENGLISH") != std::wstring::npos};
    }

    // For 0x0409 (1033) primary is 9 and sub is (1033+512)/1024 = 1; for 0x0C0A (3082) primary is
    // 10 and sub is 3594/1024 = 3.
    std::int64_t primary = systemLanguage & 0x3FF;
    std::int64_t sub = (systemLanguage + 512) / 1024;  // the sub-language, rounded as the id divided by 1024
    std::optional<size_t> chosen;
    bool chosenBySubLanguage = false;
    // An entry matches when one of its primary ids equals primary and, if it has a sub-language
    // list, that list holds sub. A sub-language match outranks entries without a list; among
    // matches of one kind the later entry wins.
    for (size_t i = 0; i < entries.size(); ++i) {
        for (std::wstring_view id : Split(entries[i].PrimaryIds, L',')) {
            if (HexId(id) != primary) continue;
            if (!entries[i].SubIds.empty()) {
                if (ListHolds(entries[i].SubIds, sub)) {
                    chosen = i;
                    chosenBySubLanguage = true;
                    break;
                }
            } else if (!chosenBySubLanguage) {
                chosen = i;
            }
        }
    }
    // Primary id 9 is English; with no match the first entry is used, so callers check for entries
    // first.
    if (chosen) return {*chosen, primary == 9};
    return {0, !entries.empty() && Upper(entries[0].Name).find(L"ENGLISH") != std::wstring::npos};
}

std::optional<std::map<int, std::wstring>> ReadSeriesStrings(std::wstring_view text, std::int32_t series) {
    std::wstring number = std::to_wstring(series);
    // The closing bracket is part of the search, so series 1 does not find "[BEGINSERIES:10]"; the
    // end marker is sought only after the begin.
    size_t begin = text.find(L"[BEGINSERIES:" + number + L"]");
    if (begin == std::wstring_view::npos) return std::nullopt;
    size_t end = text.find(L"[ENDSERIES:" + number + L"]", begin);
    if (end == std::wstring_view::npos) return std::nullopt;

    // The body runs from the line after the begin marker to the line break before the end marker,
    // so text on either marker's line is left out.
    size_t bodyStart = text.find(L'\n', begin);
    bodyStart = bodyStart == std::wstring_view::npos || bodyStart > end ? end : bodyStart + 1;
    size_t endLine = text.rfind(L'\n', end);
    size_t bodyEnd = endLine == std::wstring_view::npos || endLine < bodyStart ? bodyStart : endLine + 1;

    std::map<int, std::wstring> strings;
    for (std::wstring_view line : Lines(text.substr(bodyStart, bodyEnd - bodyStart))) {
        size_t equals = line.find(L'=');
        // The key's leading number is the id, so "12abc=Text" is id 12; a repeated id keeps its
        // last value.
        if (equals == std::wstring_view::npos || equals == 0) continue;
        std::optional<std::int64_t> id = LeadingNumber(Trim(line.substr(0, equals)));
        // Ids outside the table's range belong to no text the engine shows.
        if (!id || *id < kFirstStringId || *id > kLastStringId) continue;
        strings[static_cast<int>(*id)] = Trim(line.substr(equals + 1));
    }
    return strings;
}

std::optional<std::wstring> ReadLanguageResource(run::Setup& setup) {
    auto bytes = setup.Platform.resources->ReadOwn(kLanguageResourceType, kLanguageResourceId);
    if (!bytes) return std::nullopt;
    return foundation::DecodeDetected(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

foundation::Result LoadLanguage(run::Setup& setup, const std::wstring& requested) {
    auto& run = setup.Run;
    run.LanguageIsEnglish = false;
    std::wstring text;
    LanguageLines table;
    try {
        std::optional<std::wstring> resource = ReadLanguageResource(setup);
        if (!resource) return TableFailure(kTableUnreadable);
        text = std::move(*resource);
        table = ReadLanguageLines(text);
    } catch (const std::exception&) {  // out of memory, for one: the table cannot be read
        return TableFailure(kTableUnreadable);
    }
    // Faults are checked before emptiness, as a faulted read may still hold earlier entries.
    if (table.Fault == LanguageTableFault::BlankSeries) return TableFailure(kTranslationNotLoaded);
    if (table.Fault == LanguageTableFault::Unreadable) return TableFailure(kTableUnreadable);
    if (table.Entries.empty()) return TableFailure(kNoLanguages);

    LanguageChoice choice = ChooseLanguage(table.Entries, requested, setup.Platform.locale->SystemDefaultLanguage());
    const LanguageEntry& entry = table.Entries[choice.Index];
    run.LanguageIsEnglish = choice.IsEnglish;
    run.LanguageSeries = entry.Series;
    run.LanguageName = entry.Name;
    // The font splits at its first comma: "Tahoma, Arial" gives the face Tahoma and the alternate
    // Arial.
    size_t comma = entry.Font.find(L',');
    run.LanguageFont = Trim(std::wstring_view(entry.Font).substr(0, comma));
    run.LanguageFont2 =
        comma == std::wstring::npos ? std::wstring() : Trim(std::wstring_view(entry.Font).substr(comma + 1));
    run.FontMode = entry.FontMode;
    run.LanguageCharset = entry.Charset;

    // The alternate replaces a missing first face when usable; an empty alternate counts as
    // missing. Otherwise a non-English run reloads as "ENGLISH", which the name match marks
    // English, so the retry cannot come back here.
    if (!Trim(run.LanguageFont).empty() && IsFontAvailable(setup, run.LanguageFont) == FontAvailability::Missing) {
        if (IsFontAvailable(setup, run.LanguageFont2) != FontAvailability::Missing) {
            run.LanguageFont = run.LanguageFont2;
            run.LanguageFont2.clear();
        } else if (!run.LanguageIsEnglish && !EqualsNoCase(run.LanguageFont, L"SEGOE UI") &&
                   HasEntryNamed(table.Entries, L"ENGLISH")) {
            // A script the system cannot show is no use: English can be read in any face. Without an English
            // entry the chosen language stays, as the best the table offers.
            return LoadLanguage(setup, L"ENGLISH");
        }
    }

    std::optional<std::map<int, std::wstring>> strings = ReadSeriesStrings(text, run.LanguageSeries);
    if (!strings) return TableFailure(kCorruptedBefore + run.LanguageName + kCorruptedAfter);
    // Ids in the series overwrite the map; ids it lacks keep what the map already held.
    for (auto& [id, value] : *strings) run.UiStrings[id] = std::move(value);
    return foundation::Result::Ok();
}

// Does nothing when the resource cannot be read, the file number is 0 or the file cannot be
// opened.
void WriteLanguageDiagnostic(run::Setup& setup) {
    std::optional<std::wstring> text = ReadLanguageResource(setup);
    if (!text) return;
    std::wstring folder = foundation::WithoutTrailingBackslash(setup.Platform.files->CurrentFolder());
    foundation::FileLayer& files = setup.Files;
    foundation::NumberedFile output(files);
    const int number = output.Number();
    if (number == 0 ||
        !files.OpenForOutput(folder + L"\\" + kLanguageDiagnosticFile, number, foundation::codepage::Utf16Le, true))
        return;
    // The table's own last line end serves as the file's end.
    bool endsWithLineEnd = text->size() >= 2 && text->compare(text->size() - 2, 2, L"\r\n") == 0;
    (void)files.WriteLine(number, *text, foundation::codepage::Utf16Le, !endsWithLineEnd);
}

// Each "&" is doubled unless it starts a "&&" pair, which is copied as is: "a&b" gives "a&&b" and
// "&&&" gives "&&&&".
std::wstring EscapeAmpersands(std::wstring_view text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        escaped.push_back(text[i]);
        if (text[i] != L'&') continue;
        if (i + 1 < text.size() && text[i + 1] == L'&') ++i;  // "&&" already shows one "&"
        escaped.push_back(L'&');
    }
    return escaped;
}

}  // namespace language
