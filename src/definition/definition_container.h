// The setup definition as stored: where it comes from (the engine's resource or "KWBset.dat"), how it is
// unscrambled and decoded, how its text becomes lines, which lines the conditional blocks keep for the
// running Windows, and the two diagnostic dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

namespace run {
struct RunState;
struct Setup;
}  // namespace run

namespace definition {

inline constexpr std::uint16_t kDefinitionResourceType = 10;
inline constexpr std::uint16_t kDefinitionResourceId = 17;
inline constexpr const wchar_t* kDefinitionFileName = L"KWBset.dat";
inline constexpr const wchar_t* kBuilderFlagFileName = L"bp-kwbsetflag.dat";
inline constexpr const wchar_t* kDefinitionDumpFileName = L"KWBset-noenc.dat";
inline constexpr const wchar_t* kProcessedDumpFileName = L"KWBset-noenc-afterprocessing.dat";

// Line numbers are 16-bit values: a definition keeps at most this many lines.
inline constexpr std::size_t kMaxDefinitionLines = 32767;
inline constexpr std::size_t kMaxUpgradeFileLines = 999;

// Loads the definition from its source, unscrambles, decodes, splits and filters it into the run state
// (DefinitionLines, DefinitionEncoding, UpgradeFileLines) and writes the dumps asked for by "/DATDIAG" and
// "/DATDIAG2". Fails when the definition cannot be read; the start-up stage then ends the run with exit code 1.
foundation::Result ReadSetupDefinition(run::Setup& setup);

enum class DefinitionSource { None, Resource, File };

struct SourceFacts {
    bool FilePresent = false;      // "KWBset.dat" in the distribution folder
    bool ResourcePresent = false;  // the engine's own definition resource
    bool FlagFilePresent = false;  // "bp-kwbsetflag.dat" in the distribution folder
    bool BuilderKeyPresent = false;
    bool PreferFileSwitch = false;  // "/PS"
};

// Which stored definition a run uses; None when it has no usable one.
DefinitionSource ChooseDefinitionSource(const SourceFacts& facts);

// True when the engine's own resource of that type and id can be loaded.
bool ResourceExists(run::Setup& setup, std::uint16_t type, std::uint16_t id);

// The plain bytes of a stored definition. With the marker check (the normal case) bytes without the marker
// come back unchanged; skipping the check treats the first 24 bytes as the marker whatever they hold.
std::string UnscrambleDefinition(std::string bytes, bool skipMarkerCheck = false);

// Decodes bytes to text, ending at the first NUL. Code page -1 detects the encoding by byte-order mark
// (UTF-16 LE and BE, UTF-8, UTF-32 BE; else the system code page) and strips the mark; any other code page is
// used as given. detectedCodePage receives the code page used.
std::wstring BytesToText(std::string_view bytes, int codePage, int& detectedCodePage);

// The lines of a definition text: each ends at an LF, which a CR may precede; text after the last LF is not
// a line.
std::vector<std::wstring> SplitDefinitionLines(std::wstring_view text);

// The lines of a stored definition as the engine reads them: unscrambled, decoded by its byte-order mark and
// split; codePage receives the encoding found.
std::vector<std::wstring> StoredDefinitionLines(std::string bytes, int& codePage);

// Decides a Windows condition (a comma-separated token list without "OS-" prefixes).
using ConditionTest = std::function<bool(std::wstring_view condition)>;

// Where the kept lines came from, for a tool that names lines as the author wrote them.
struct ConditionalTrace {
    std::vector<size_t> Origins;           // for each kept line, its index among all the lines
    std::vector<size_t> UnclosedOpenings;  // "IFCONDITION:" lines that no later "/IFCONDITION" closes
};

// The lines that survive the conditional blocks: "IFCONDITION:" lines whose condition does not hold start
// skipping, any line containing "/IFCONDITION" ends it; the marker lines themselves are never kept.
std::vector<std::wstring> FilterConditionalLines(std::vector<std::wstring> lines, const ConditionTest& holds,
                                                 ConditionalTrace* trace = nullptr);

// The lines between "<UPGRADEFILES>" and "</UPGRADEFILES>": the first 999 are stored, all are counted.
void CollectUpgradeFileLines(const std::vector<std::wstring>& lines, std::vector<std::wstring>& stored, int& count);

// True when the running Windows matches any token of the condition ("7", "81", "2012R2", "10SP19045",
// "XPSP3", "ALL64BIT", ...).
bool EvaluateWindowsCondition(const run::RunState& run, std::wstring_view condition);
bool EvaluateWindowsCondition(const run::Setup& setup, std::wstring_view condition);

// A "PW:" line (a task password) with its value hidden, for every text that people may read; other lines
// come back unchanged.
std::wstring MaskSecretLine(std::wstring_view line);

}  // namespace definition
