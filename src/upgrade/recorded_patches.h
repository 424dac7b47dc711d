// The patches an earlier version recorded as installed ("kwbpatch.dat" in its folder), read so that an upgrade
// can say which of them the new version already contains.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace run {
struct Setup;
}

namespace upgrade {

// The record beside the product, read here and kept by the patch layer: one line per patch, name + "/*\" +
// version part.
inline constexpr const wchar_t* kPatchRecordName = L"kwbpatch.dat";
inline constexpr std::wstring_view kPatchRecordSeparator = L"/*\\";

// The name a record line gives: the trimmed text before its first separator; false for a line without one.
bool PatchNameOfLine(const std::wstring& line, std::wstring& name);

// The names of a patch record's lines; lines without the separator, or with an empty name, are no record.
std::vector<std::wstring> RecordedPatchNames(const std::vector<std::wstring>& lines);

// SETINSTALLEDPATCH: with every name of the comma-separated ifExist (trimmed) that recorded holds appended
// (compared case-insensitively), joined by commas.
std::wstring CarriedOverPatchNames(const std::wstring& setInstalled, const std::wstring& ifExist,
                                   const std::vector<std::wstring>& recorded);

// SETINSTALLEDPATCHIFEXIST: against the old version's patch record: the names it lists join SETINSTALLEDPATCH:.
void CarryOverInstalledPatches(run::Setup& setup);

}  // namespace upgrade
