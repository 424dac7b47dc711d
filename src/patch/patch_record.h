// The patch record "kwbpatch.dat" in a product's folder: one line per patch installed over the product,
// name + "/*\" + version part. The file is left hidden and read-only after every access; errors reading or
// writing it are never fatal (a record that cannot be read counts as not listing the patch).
#pragma once

#include <string>
#include <vector>

namespace run {
struct Setup;
}

namespace patch {

// The record's name, its line format and the reading of a line are the upgrade layer's (upgrade/recorded_patches.h),
// which reads an earlier version's record.

// True when the record file holds a line for this name (trimmed, compared without regard to case).
bool PatchRecordListsName(run::Setup& setup, const std::wstring& file, const std::wstring& name);

// Adds the line name + "/*\" + version part. A new file is written in the encoding given, with its byte-order
// mark; an existing one keeps its own encoding, so its earlier lines stay readable.
void RecordPatch(run::Setup& setup, const std::wstring& file, const std::wstring& name, const std::wstring& versionPart,
                 int encoding);

// The end of an install: a patch records itself in the program folder's record, then every install records
// the names of its SETINSTALLEDPATCH: list that the record does not hold yet.
void RecordInstalledPatches(run::Setup& setup);

// The uninstall of a patch, or of a product with the names it brought: their lines leave the record, and a
// record without lines goes. False when the record could not be changed.
bool ForgetPatches(run::Setup& setup, const std::wstring& file, const std::vector<std::wstring>& names);

}  // namespace patch
