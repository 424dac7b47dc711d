/*
 * Edits a product's uninstall definition so that it runs the patch's own uninstall:
 * WithPatchRunLine adds the run line and WithoutPatchRunLine takes it out again. Both work on
 * lines read by ReadTextLines, and the result is written back through ReplaceTextFile.
 * ReplaceTextFile has ReplaceInOneStep write a work file in the target's folder through
 * WriteWorkFile, which checks that the file reads back as written before the work file takes the
 * target's place. Marker searches run on upper-cased copies of each line, so the markers match
 * regardless of case.
 */
#include "patch/product_definition.h"

#include <algorithm>

#include "foundation/file_replacement.h"
#include "foundation/text.h"
#include "log/install_log.h"
#include "platform/files.h"
#include "run/setup.h"
#include "uninstall/uninstall_definition.h"
#include "uninstall/uninstall_grammar.h"

namespace patch {

using foundation::ErrorKind;
using foundation::Result;
using run::Setup;

namespace {

using uninstall::grammar::kRunPrograms;
using uninstall::grammar::kRunProgramsEnd;
constexpr const wchar_t* kEndMarker = L"*****END";
// Source name attached to every error and read reported from this file.
constexpr const wchar_t* kSource = L"AddPatchUninstallToProduct";

}  // namespace

namespace {

// The lines are taken by value, so masking passwords here never changes the caller's lines.
Result WriteWorkFile(Setup& setup, const std::wstring& path, std::vector<std::wstring> lines, int encoding) {
    auto& files = setup.Files;
    // A task password the product's uninstaller needs goes only into a file closed to everybody but
    // administrators and the system: the work file is made empty and closed first, then written to in place.
    // Where it cannot be closed, the password is masked.
    bool closed = false;
    if (std::any_of(lines.begin(), lines.end(), uninstall::IsClearPasswordLine)) {
        closed = uninstall::PrepareFileForSecrets(setup, path, encoding);
        if (!closed)
            for (auto& line : lines)
                if (uninstall::IsClearPasswordLine(line)) line = uninstall::MaskedPasswordLine(line);
    }
    {
        foundation::NumberedFile output(files);
        if (output.Number() == 0) return Result::Failed(ErrorKind::Other, kSource, L"no free file number");
        // A prepared file is appended to, so the writes go into it in place rather than into a
        // file opened afresh for output.
        Result r = closed ? files.OpenForAppend(path, output.Number(), encoding, true)
                          : files.OpenForOutput(path, output.Number(), encoding, true);
        // Writing stops at the first failed line, and that failure is returned.
        for (size_t i = 0; r && i < lines.size(); ++i) r = files.WriteLine(output.Number(), lines[i]);
        if (r) r = files.Flush(output.Number());
        if (!r) return r;
    }
    // What replaces the product's only copy of its uninstall data must read back as written.
    std::wstring text;
    Result read = files.GetContents(path, text, encoding);
    if (!read) return read;
    std::wstring expected;
    // The comparison expects each line written with a trailing "\r\n": lines {"A","B"} must read
    // back as "A\r\nB\r\n". Masked lines are compared as masked.
    for (const auto& line : lines) expected += line + L"\r\n";
    if (text != expected)
        return Result::Failed(ErrorKind::WriteFailed, kSource, L"The new uninstall settings file did not read back");
    return Result::Ok();
}

}  // namespace

std::wstring PatchUninstallRunLine(const Setup& setup) {
    const auto& run = setup.Run;
    const std::wstring& uninstaller =
        run.InstalledUninstallerPath.empty() ? run.OldUninstallerPath : run.InstalledUninstallerPath;
    // Example: uninstaller "u.exe" and definition "p.dat" give "u.exe p.dat /AUTO".
    return uninstaller + L" " + run.UninstallDefinitionPath + L" /AUTO";
}

std::vector<std::wstring> WithPatchRunLine(const std::vector<std::wstring>& lines, const std::wstring& runLine) {
    std::vector<std::wstring> out;
    // Room for the up to four lines that may be inserted.
    out.reserve(lines.size() + 5);
    bool added = false;
    bool sectionSeen = false;
    for (const auto& line : lines) {
        const std::wstring upper = foundation::Upper(line);
        // The end marker counts only when no section has been seen before it. The new section and
        // an empty line go in ahead of the marker line itself.
        if (!sectionSeen && upper.find(kEndMarker) != std::wstring::npos) {
            out.insert(out.end(), {kRunPrograms, runLine, kRunProgramsEnd, L""});
            added = true;
            sectionSeen = true;
        }
        out.push_back(line);
        if (upper.find(kRunPrograms) != std::wstring::npos) {
            // The run line goes straight after the section's opening line. A later matching line
            // gets no second run line because added is already set.
            if (!added) out.push_back(runLine);
            added = true;
            sectionSeen = true;
        }
    }
    // Neither marker was found: the empty result tells the caller the definition cannot take the
    // line.
    if (!added) return {};
    return out;
}

std::vector<std::wstring> WithoutPatchRunLine(const std::vector<std::wstring>& lines,
                                              const std::wstring& patchDefinitionPath) {
    // Only the tail " <definition> /AUTO" is matched, so run lines are found whichever uninstaller
    // they name.
    const std::wstring named = foundation::Upper(L" " + patchDefinitionPath + L" /AUTO");
    std::vector<std::wstring> out;
    bool inSection = false;
    for (const auto& line : lines) {
        const std::wstring upper = foundation::Upper(line);
        if (upper.find(kRunPrograms) != std::wstring::npos) inSection = true;
        if (upper.find(kRunProgramsEnd) != std::wstring::npos) inSection = false;
        // Only lines inside the section are dropped; a matching line elsewhere is kept.
        if (inSection && upper.ends_with(named)) continue;
        out.push_back(line);
    }
    return out;
}

Result ReplaceTextFile(Setup& setup, const std::wstring& path, const std::vector<std::wstring>& lines, int encoding,
                       const wchar_t* workName) {
    return foundation::ReplaceInOneStep(
        setup.Files,
        {.Target = path,
         .Work = foundation::FolderOf(path) + L"\\" + workName,
         .WriteWork = [&](const std::wstring& work) { return WriteWorkFile(setup, work, lines, encoding); },
         .Source = kSource,
         .RenameFailedText = L"Replacing " + path + L" failed",
         .AttributesWhenLost = platform::attr::Hidden | platform::attr::ReadOnly});
}

Result RemovePatchUninstallFromProduct(Setup& setup, const std::wstring& productDefinitionPath,
                                       const std::wstring& patchDefinitionPath) {
    std::vector<std::wstring> lines;
    int encoding = 0;
    if (Result read = foundation::ReadTextLines(setup.Files, productDefinitionPath, lines, encoding, kSource); !read)
        return read;
    const std::vector<std::wstring> changed = WithoutPatchRunLine(lines, patchDefinitionPath);
    // An unchanged line count means no run line was found, so the file is not rewritten.
    if (changed.size() == lines.size()) return Result::Ok();
    return ReplaceTextFile(setup, productDefinitionPath, changed, encoding, kWorkFileName);
}

Result AddPatchUninstallToProduct(Setup& setup, const std::wstring& definitionPath) {
    logging::Step(setup, L"BEGIN Modifying uninstall settings file for program we are patching");
    std::vector<std::wstring> lines;
    int encoding = 0;
    if (Result read = foundation::ReadTextLines(setup.Files, definitionPath, lines, encoding, kSource); !read)
        return read;
    const std::vector<std::wstring> changed = WithPatchRunLine(lines, PatchUninstallRunLine(setup));
    // The file is left untouched when neither marker is present.
    if (changed.empty())
        return Result::Failed(
            ErrorKind::Other, kSource,
            L"The uninstall settings file has neither a RUNPROGRAMS section nor its end line: " + definitionPath);

    if (Result replaced = ReplaceTextFile(setup, definitionPath, changed, encoding, kWorkFileName); !replaced)
        return replaced;
    // Set only after the replacement succeeded, and set to the product's definition path.
    setup.Run.AddedAutorunUninstallTo = definitionPath;
    logging::Step(setup, L"END Modifying uninstall settings file for program we are patching");
    return Result::Ok();
}

}  // namespace patch
