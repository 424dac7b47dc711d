// The uninstall definition ("KWBun.dat"): the text file through which an install tells the separate
// uninstaller what it did. Later runs read it back when they upgrade or patch, so its layout is fixed.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace uninstall {

inline constexpr const wchar_t* kDefinitionErrorText =
    L"Error Creating the Uninstall Information file!  This program may not be able to be uninstalled!";

// Takes the first of KWBun.dat, KWBun1.dat ... KWBun999.dat in the program folder that does not exist yet
// and sets UninstallDefinitionPath and UninstallDefinitionNumber. A name that exists is never taken, even when
// it cannot be read (another product's locked definition): with no free name both stay empty, the error is
// logged and false comes back. Logs its BEGIN/END lines.
bool ChooseUninstallDefinitionPath(run::Setup& setup);

// Writes the definition at UninstallDefinitionPath and makes it hidden and read-only. True only when the whole
// file was written; on any failure the error is logged, the user is told (never in a very silent run, which
// gets the return-error file instead) and the install goes on. Logs its BEGIN/END lines.
bool WriteUninstallDefinition(run::Setup& setup);

// True when the entry (trimmed, any case), whole or its path without the tags, is on the definition's
// NOUNINSTALL list; logs the warning that it stays out of the uninstall list.
bool IsNoUninstall(run::Setup& setup, const std::wstring& entry);

// A task's password line ("PW:..."), one whose value is there in clear, and the line with its value masked.
bool IsPasswordLine(const std::wstring& line);
bool IsClearPasswordLine(const std::wstring& line);
std::wstring MaskedPasswordLine(const std::wstring& line);
// Makes the file empty (its byte-order mark only) and closes it to everybody but administrators and the
// system; true when both worked. Lines appended to it afterwards keep that access list (a file written anew
// would not).
bool PrepareFileForSecrets(run::Setup& setup, const std::wstring& path, int encoding);

}  // namespace uninstall
