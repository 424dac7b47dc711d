// CreateDir: asks whether to create a folder that does not exist. Closing it from the title bar answers No:
// a dismissed question never counts as an earlier Yes.
#pragma once

#include <windows.h>

#include <string>

#include "forms/notice_form.h"

namespace forms {

namespace createdirid {
inline constexpr int Picture1 = 1301;
inline constexpr int Label1 = 1302;
inline constexpr int Command1 = IDYES;  // Yes
inline constexpr int Command2 = IDNO;   // No
}  // namespace createdirid

// True when the user answered Yes.
bool AskCreateFolder(HWND owner, const FormLook& look, const std::wstring& question);

}  // namespace forms
