// A patch joins the product it patches: the product's uninstall definition gets a run line that uninstalls
// the patch first, so that uninstalling the product also takes the patch away.
#pragma once

#include <string>
#include <vector>

#include "foundation/result.h"

namespace run {
struct Setup;
}

namespace patch {

// The work file written beside the product's definition before it replaces it.
inline constexpr const wchar_t* kWorkFileName = L"untemp.dat";

// The line the product's uninstaller runs: the uninstaller, the patch's own uninstall definition, "/AUTO".
std::wstring PatchUninstallRunLine(const run::Setup& setup);

// The product's definition lines with the run line added: as the first line of its <RUNPROGRAMS> section, or,
// without one, in a new section (and an empty line after it) right before the "*****END" line. Empty when the
// lines have neither, which a complete definition always has.
std::vector<std::wstring> WithPatchRunLine(const std::vector<std::wstring>& lines, const std::wstring& runLine);

// The product's definition lines without the run lines that uninstall the patch whose own definition this is.
std::vector<std::wstring> WithoutPatchRunLine(const std::vector<std::wstring>& lines,
                                              const std::wstring& patchDefinitionPath);

// Replaces a text file with these lines, in this encoding with its mark: written to the work file beside it,
// read back, then renamed over it in one step. The old file stays as it was on any failure; the new one gets
// its attributes.
foundation::Result ReplaceTextFile(run::Setup& setup, const std::wstring& path, const std::vector<std::wstring>& lines,
                                   int encoding, const wchar_t* workName);

// Rewrites the product's uninstall definition with the run line. The new text is written to a work file
// beside it, read back, and only then renamed over the old file, which stays as it was on any failure.
// Logs the phase's BEGIN line, and its END line on success.
foundation::Result AddPatchUninstallToProduct(run::Setup& setup, const std::wstring& definitionPath);

// The uninstall of a patch on its own: the product's definition no longer runs it.
foundation::Result RemovePatchUninstallFromProduct(run::Setup& setup, const std::wstring& productDefinitionPath,
                                                   const std::wstring& patchDefinitionPath);

}  // namespace patch
