/*
 * Reads the patch record an earlier version left in its install folder and adds to
 * SETINSTALLEDPATCH those SETINSTALLEDPATCHIFEXIST names that the record lists. Record lines
 * become names through PatchNameOfLine and RecordedPatchNames; CarriedOverPatchNames joins the
 * names, and CarryOverInstalledPatches reads the file and writes the result back into the
 * settings.
 */
#include "upgrade/recorded_patches.h"

#include <algorithm>

#include "foundation/file_layer.h"
#include "foundation/text.h"
#include "run/setup.h"

namespace upgrade {

using foundation::EqualsNoCase;
using foundation::Trim;

bool PatchNameOfLine(const std::wstring& line, std::wstring& name) {
    // Only the first separator counts, so a version part that holds the separator again stays out
    // of the name.
    const size_t separator = line.find(kPatchRecordSeparator);
    if (separator == std::wstring::npos) return false;
    name = Trim(std::wstring_view(line).substr(0, separator));
    return true;
}

std::vector<std::wstring> RecordedPatchNames(const std::vector<std::wstring>& lines) {
    std::vector<std::wstring> names;
    std::wstring name;
    for (const auto& line : lines)
        if (PatchNameOfLine(line, name) && !name.empty()) names.push_back(name);
    return names;
}

std::wstring CarriedOverPatchNames(const std::wstring& setInstalled, const std::wstring& ifExist,
                                   const std::vector<std::wstring>& recorded) {
    std::wstring result = setInstalled;
    // A name keeps its spelling from ifExist, not from the record. For example, setInstalled "A",
    // ifExist " B , C" and recorded {"b"} give "A,B". A name that is already in setInstalled is
    // appended again.
    for (const auto& name : foundation::SplitTrimmed(ifExist, L',')) {
        if (std::none_of(recorded.begin(), recorded.end(),
                         [&](const std::wstring& r) { return EqualsNoCase(r, name); }))
            continue;
        // The comma goes in only between names, so an empty setInstalled gives no leading comma.
        if (!result.empty()) result += L",";
        result += name;
    }
    return result;
}

void CarryOverInstalledPatches(run::Setup& setup) {
    auto& settings = setup.Settings;
    // Nothing changes when no name is asked for or no old folder is known.
    if (Trim(settings.SetInstalledPatchIfExist).empty() || setup.Run.OldInstallFolder.empty()) return;
    std::wstring text;
    // An unreadable or missing record leaves SETINSTALLEDPATCH as it was.
    if (!setup.Files.GetContents(setup.Run.OldInstallFolder + L"\\" + kPatchRecordName, text)) return;
    settings.SetInstalledPatch = CarriedOverPatchNames(settings.SetInstalledPatch, settings.SetInstalledPatchIfExist,
                                                       RecordedPatchNames(foundation::SplitCrLfLines(text)));
}

}  // namespace upgrade
