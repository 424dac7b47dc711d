/*
 * Reads a text file's lines under a scoped file number, and replaces a file by writing a work file
 * and moving it over the target with one system move. The work file is removed after any failure
 * of either step.
 */
#include "foundation/file_replacement.h"

#include "foundation/file_layer.h"

namespace foundation {

namespace {

// Clears the attributes, then deletes; both results are ignored.
void RemoveForced(FileLayer& files, const std::wstring& path) {
    (void)files.SetAttr(path, platform::attr::Normal);
    (void)files.UniRemoveFile(path);
}

}  // namespace

Result ReadTextLines(FileLayer& files, const std::wstring& path, std::vector<std::wstring>& lines, int& encoding,
                     const wchar_t* source) {
    NumberedFile input(files);
    if (input.Number() == 0) return Result::Failed(ErrorKind::Other, source, L"no free file number");
    // The detected encoding comes back through encoding, and lines are appended to whatever the
    // vector already holds.
    Result opened = files.OpenForInput(path, input.Number(), encoding);
    if (!opened) return opened;
    std::wstring line;
    while (files.ReadLine(input.Number(), line)) lines.push_back(line);
    return Result::Ok();
}

Result ReplaceInOneStep(FileLayer& files, const FileReplacement& replacement) {
    const std::wstring& target = replacement.Target;
    const std::wstring& work = replacement.Work;
    if (Result written = replacement.WriteWork(work); !written) {
        RemoveForced(files, work);
        return written;
    }
    // This is -1 when the target is missing; otherwise the attributes are put back after the move,
    // whether it fails or succeeds.
    const std::int64_t attributes = files.GetAttr(target);
    (void)files.SetAttr(target, platform::attr::Normal);
    const platform::Status moved = files.Files().Move(files.LongPathForm(work), files.LongPathForm(target),
                                                      platform::move::ReplaceExisting | platform::move::WriteThrough);
    if (moved != platform::kOk) {
        if (attributes >= 0) (void)files.SetAttr(target, static_cast<std::uint32_t>(attributes));
        RemoveForced(files, work);
        return Result::FromSystem(moved, replacement.Source, replacement.RenameFailedText);
    }
    // SetAttr's Result counts as true only on success, so a missing target (-1) and a failed
    // restore both fall through to AttributesWhenLost.
    const bool kept = attributes >= 0 && files.SetAttr(target, static_cast<std::uint32_t>(attributes));
    if (!kept && replacement.AttributesWhenLost) (void)files.SetAttr(target, *replacement.AttributesWhenLost);
    return Result::Ok();
}

}  // namespace foundation
