// frmFolderBrowse: the folder picker of the wizard's Change link: a drive list, the folders of the folder in
// view, and the editable folder text, with Restore Default, Cancel and OK.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "forms/notice_form.h"

namespace run {
struct Setup;
}

namespace forms {

namespace folderbrowseid {
inline constexpr int Drive1 = 1401;
inline constexpr int picCapture = 1402;  // the folders of the folder in view; a double click opens one
inline constexpr int TextBoxW1 = 1403;
inline constexpr int cmdRestDefault = 1404;
inline constexpr int Command2 = IDCANCEL;  // Cancel
inline constexpr int Command1 = IDOK;      // OK
}  // namespace folderbrowseid

struct FolderBrowseRequest {
    std::wstring DefaultFolder;
    std::wstring DefaultBase;
    std::wstring ProgramFiles;
    FormLook Look;
    std::wstring Title;        // "Select Folder"
    std::wstring RestoreText;  // "Restore Default"
    int SizeMode = 0;
};

// The folder chosen (trimmed); nothing when the picker was cancelled.
std::optional<std::wstring> ShowFolderBrowse(HWND owner, const FolderBrowseRequest& request, run::Setup& setup);

}  // namespace forms
