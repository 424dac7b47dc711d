/*
 * Finds the program in an open-program text and reads the execution level its manifest requests.
 * The manifest file beside the program is consulted first. Failing that, the manifest resource of
 * type 24, id 1 is read from the program's file, up to 100000 bytes. Both texts go through the
 * same element search, which differs only in which of several named levels it keeps.
 */
#include "launch/execution_level.h"

#include <array>

#include "foundation/encoding.h"
#include "foundation/text.h"
#include "run/setup.h"

namespace launch {

namespace {

constexpr std::uint16_t kManifestType = 24;
constexpr std::uint16_t kManifestId = 1;
constexpr size_t kManifestSizeLimit = 100000;

// The upper-case spelling is searched for in upper-cased text; the mixed-case name is returned.
struct Level {
    const wchar_t* Upper;
    const wchar_t* Name;
};
constexpr std::array<Level, 3> kLevels{{{L"ASINVOKER", L"asInvoker"},
                                        {L"HIGHESTAVAILABLE", L"highestAvailable"},
                                        {L"REQUIREADMINISTRATOR", L"requireAdministrator"}}};

enum class Pick { First, Last };

// The level named inside the requestedExecutionLevel element: after the element's name and before the
// first ">" that follows it, so a word elsewhere in the manifest does not count. The manifest file takes
// the first level that counts, the built-in manifest the last.
std::wstring LevelIn(const std::wstring& manifest, Pick pick) {
    const std::wstring upper = foundation::Upper(manifest);
    const size_t element = upper.find(L"REQUESTEDEXECUTIONLEVEL");
    if (element == std::wstring::npos) return {};
    const size_t close = upper.find(L'>', element);
    if (close == std::wstring::npos) return {};
    std::wstring found;
    // Levels are tried in this array's order, not their order in the text: with asInvoker and
    // requireAdministrator both inside the element, First gives asInvoker and Last gives
    // requireAdministrator. Only the first such element is examined.
    for (const Level& level : kLevels) {
        size_t at = upper.find(level.Upper, element + 1);
        if (at == std::wstring::npos || at >= close) continue;
        found = level.Name;
        if (pick == Pick::First) break;
    }
    return found;
}

bool IsPathEnd(const std::wstring& text, size_t at) {
    return at == text.size() || text[at] == L' ' || text[at] == L'"';
}

}  // namespace

std::wstring OpenProgramPath(const std::wstring& openProgramText) {
    std::wstring text = foundation::Trim(openProgramText);
    if (!text.empty() && text.front() == L'"') text.erase(0, 1);
    const std::wstring upper = foundation::Upper(text);
    size_t end = std::wstring::npos;
    for (const wchar_t* extension : {L".EXE", L".COM", L".BAT", L".PIF"}) {
        // Only the first occurrence of each extension that a path end follows counts, and the
        // shortest path over all four extensions is kept: "C:\My App.exe" /s gives C:\My App.exe.
        for (size_t at = upper.find(extension); at != std::wstring::npos; at = upper.find(extension, at + 1)) {
            if (!IsPathEnd(upper, at + 4)) continue;
            if (end == std::wstring::npos || at + 4 < end) end = at + 4;
            break;
        }
    }
    return end == std::wstring::npos ? std::wstring() : text.substr(0, end);
}

std::wstring ReadExecutionLevel(run::Setup& setup, const std::wstring& programPath) {
    if (programPath.empty()) return {};
    std::wstring manifest;
    if (setup.Files.GetContents(programPath + L".manifest", manifest)) {
        std::wstring level = LevelIn(manifest, Pick::First);
        if (!level.empty()) return level;
    }
    auto bytes = setup.Platform.resources->ReadOther(programPath, kManifestType, kManifestId);
    // An empty resource or one over the size limit gives no level.
    if (!bytes || bytes->empty() || bytes->size() > kManifestSizeLimit) return {};
    const auto text =
        foundation::DecodeDetected(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return text ? LevelIn(*text, Pick::Last) : std::wstring();
}

}  // namespace launch
