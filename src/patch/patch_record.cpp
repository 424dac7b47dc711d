/*
 * Keeps a per-folder record of installed patch names: lookups scan its lines for a name, additions
 * append one line, and removal rewrites the file without the named lines or deletes it when no
 * record line remains. Each access first clears the file's attributes and ends by setting it
 * hidden and read-only again. The file is held open only inside an inner block, so it is released
 * before those attributes are set. RecordInstalledPatches runs at the end of an install;
 * ForgetPatches serves uninstalls.
 */
#include "patch/patch_record.h"

#include <algorithm>

#include "foundation/file_replacement.h"
#include "foundation/text.h"
#include "patch/product_definition.h"
#include "platform/files.h"
#include "run/setup.h"
#include "upgrade/recorded_patches.h"

namespace patch {

using foundation::Trim;
using run::Setup;
using upgrade::kPatchRecordName;
using upgrade::kPatchRecordSeparator;
using upgrade::PatchNameOfLine;

namespace {

// Any failure to set the attributes is ignored, so callers never fail because of it.
void LeaveHiddenAndReadOnly(Setup& setup, const std::wstring& file) {
    (void)setup.Files.SetAttr(file, platform::attr::Hidden | platform::attr::ReadOnly);
}

// Both modes must be Patch. A Patch run of a product not defined as a patch is an upgrade, and
// records nothing of its own.
bool IsPatchRun(const run::RunState& run) {
    return run.RunMode == run::InstallType::Patch && run.DefinedType == run::InstallType::Patch;
}

}  // namespace

bool PatchRecordListsName(Setup& setup, const std::wstring& file, const std::wstring& name) {
    auto& files = setup.Files;
    (void)files.SetAttr(file, platform::attr::Normal);
    if (!files.FileExists(file)) return false;
    // Both sides are upper-cased, so " kb1 " and "KB1" match.
    const std::wstring wanted = foundation::Upper(Trim(name));
    bool listed = false;
    {
        foundation::NumberedFile input(files);
        int encoding = 0;
        // File number 0 means none was free: the record then counts as not listing the name.
        if (input.Number() != 0 && files.OpenForInput(file, input.Number(), encoding)) {
            std::wstring line;
            std::wstring lineName;
            // Reading stops at the first matching line.
            while (!listed && files.ReadLine(input.Number(), line))
                listed = PatchNameOfLine(line, lineName) && foundation::Upper(lineName) == wanted;
        }
    }
    LeaveHiddenAndReadOnly(setup, file);
    return listed;
}

void RecordPatch(Setup& setup, const std::wstring& file, const std::wstring& name, const std::wstring& versionPart,
                 int encoding) {
    auto& files = setup.Files;
    {
        foundation::NumberedFile output(files);
        // With no free file number the function returns at once and leaves the file's attributes
        // as they were.
        if (output.Number() == 0) return;
        foundation::Result opened;
        if (!files.FileExists(file)) {
            opened = files.OpenForOutput(file, output.Number(), encoding, true);
        } else {
            (void)files.SetAttr(file, platform::attr::Normal);
            opened = files.OpenForAppend(file, output.Number(), encoding, true);
        }
        if (opened) {
            (void)files.WriteLine(output.Number(), name + std::wstring(kPatchRecordSeparator) + versionPart);
            (void)files.Flush(output.Number());
        }
    }
    LeaveHiddenAndReadOnly(setup, file);
}

void RecordInstalledPatches(Setup& setup) {
    const auto& run = setup.Run;
    const auto& settings = setup.Settings;
    const std::wstring file = run.ProgramFolder + L"\\" + kPatchRecordName;
    // Unlike the list names below, the patch's own line is appended without first looking for an
    // earlier one.
    if (IsPatchRun(run)) RecordPatch(setup, file, settings.Name, settings.Version, run.OldDefinitionEncoding);
    if (settings.SetInstalledPatch.empty()) return;
    // Example: "A, B" yields "A" and "B", and each one the record lacks is added with an empty
    // version part.
    for (const std::wstring& name : foundation::SplitTrimmed(settings.SetInstalledPatch, L','))
        if (!PatchRecordListsName(setup, file, name)) RecordPatch(setup, file, name, L"", run.OldDefinitionEncoding);
}

bool ForgetPatches(Setup& setup, const std::wstring& file, const std::vector<std::wstring>& names) {
    auto& files = setup.Files;
    // With no record there is nothing to forget, so this counts as success.
    if (!files.FileExists(file)) return true;
    std::vector<std::wstring> lines;
    int encoding = 0;
    if (!foundation::ReadTextLines(files, file, lines, encoding, L"ForgetPatches")) return false;
    std::vector<std::wstring> kept;
    bool anyRecord = false;
    for (const auto& line : lines) {
        std::wstring name;
        const bool record = PatchNameOfLine(line, name);
        // Only record lines can be forgotten; other lines are always kept. The given names are
        // trimmed and compared without regard to case.
        const bool forgotten = record && std::any_of(names.begin(), names.end(), [&](const std::wstring& n) {
                                   return foundation::EqualsNoCase(Trim(n), name);
                               });
        if (forgotten) continue;
        // Only kept record lines count. Forgetting "A" from a record holding only A's line leaves
        // none, so the file is removed even if other lines remain.
        anyRecord = anyRecord || record;
        kept.push_back(line);
    }
    if (!anyRecord) {
        (void)files.SetAttr(file, platform::attr::Normal);
        return static_cast<bool>(files.UniRemoveFile(file));
    }
    // Nothing was dropped, so the file is left untouched.
    if (kept.size() == lines.size()) return true;
    return static_cast<bool>(ReplaceTextFile(setup, file, kept, encoding, L"kwbpatch.tmp"));
}

}  // namespace patch
