// File associations: each association item becomes ordinary registry statements (create the extension's
// key and the class's open command and icon), appended to the definition's own statements before the
// program folder is put into them; the registry phase applies and undoes them like any other.
#pragma once

#include <string>

#include "run/items.h"

namespace run {
struct Setup;
}

namespace sysconfig {

// Appends the statements of every association not refused; logs each refusal.
void AddFileAssociationStatements(run::Setup& setup);

// Refused: declined by the user, or an extension of a program type ("EXE", "DLL", "COM", "CHM" anywhere).
bool AssociationRefused(const std::wstring& extension);

// The open command written for a program text. A text that holds "%1" is written unchanged; otherwise the
// file is passed as a quoted "%1", and a program text that is one program path (it names an existing file
// once the program folder is put in, or it is a single ".exe" path without quotes) is quoted itself, so
// that a path with blanks cannot be read as a shorter program.
std::wstring OpenCommand(const std::wstring& program, bool programIsOnePath);

// The marker the wizard appends to an extension the user unticked.
inline constexpr const wchar_t* kDisabledByUser = L" <DISABLEDBYUSER>";

}  // namespace sysconfig
