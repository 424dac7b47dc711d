// The language table: the languages the engine speaks, carried as a resource, and the choice of the one a run
// uses. Every text shown to the user comes from the chosen language's series of numbered strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

namespace run {
struct Setup;
}

namespace language {

// Resource type 10 (raw data), id 20: UTF-16 text with byte-order mark.
inline constexpr std::uint16_t kLanguageResourceType = 10;
inline constexpr std::uint16_t kLanguageResourceId = 20;
inline constexpr int kFirstStringId = 1;
inline constexpr int kLastStringId = 102;

inline constexpr const wchar_t* kLanguageDiagnosticFile = L"KWBSetup-SetupTranslations.txt";

// One "ADDLANGUAGE:" line: name; primary ids; sub-language ids; font; font mode; character set; series.
struct LanguageEntry {
    std::wstring Name;
    std::wstring PrimaryIds;  // hexadecimal, separated by ","
    std::wstring SubIds;      // hexadecimal, separated by ","; empty matches every sub-language
    std::wstring Font;        // a face, optionally "," and a second face
    std::int16_t FontMode = 0;
    std::int16_t Charset = 1;
    std::int32_t Series = 0;
};

enum class LanguageTableFault {
    None,
    BlankSeries,  // a language line without a series number
    Unreadable,   // a number too large for its field
};

struct LanguageLines {
    std::vector<LanguageEntry> Entries;
    LanguageTableFault Fault = LanguageTableFault::None;
};

// The language lines at the top of the table's text.
LanguageLines ReadLanguageLines(std::wstring_view text);

struct LanguageChoice {
    std::size_t Index = 0;  // into the entries
    bool IsEnglish = false;
};

// The entry a run uses: the one named (case-insensitively; an empty name or "AUTO" asks for the automatic
// choice), else the one matching the system's default language id, else the first.
LanguageChoice ChooseLanguage(const std::vector<LanguageEntry>& entries, std::wstring_view requested,
                              std::uint16_t systemLanguage);

// The strings of one series block by id (only ids 1 to 102); nothing when its begin or end line is missing.
std::optional<std::map<int, std::wstring>> ReadSeriesStrings(std::wstring_view text, std::int32_t series);

// The language resource decoded to text; nothing when it is missing or cannot be decoded.
std::optional<std::wstring> ReadLanguageResource(run::Setup& setup);

// Chooses and loads a language into the run state. Fails on a table the engine cannot use; the failure's
// Description is the text for the system's error box, which the start-up stage shows before it ends the run.
foundation::Result LoadLanguage(run::Setup& setup, const std::wstring& requested);

// Writes the whole language resource as text into the current folder ("/LANGDIAG").
void WriteLanguageDiagnostic(run::Setup& setup);

// Doubles every lone "&" so that a control shows it instead of taking it as an access-key marker.
std::wstring EscapeAmpersands(std::wstring_view text);

}  // namespace language
