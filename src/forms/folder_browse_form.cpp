/*
 * Runs a modal folder picker made of a drive combo, a list of subfolders and an edit box that
 * holds the chosen path. FolderBrowse holds the state: Viewing is the folder the list shows,
 * Selected is the trimmed text of the edit box, and Filling marks edits made by code. FillDrives,
 * FillFolders and SetFolderText keep the three controls in step as the user picks drives, clicks
 * or double-clicks list lines, or restores the default. OK returns the edit box's trimmed text;
 * Cancel returns nothing.
 */
#include "forms/folder_browse_form.h"

#include <vector>

#include "forms/form_kit.h"
#include "foundation/text.h"
#include "log/message_box.h"

namespace forms {

namespace id = folderbrowseid;

namespace {

constexpr int kFormWidth = 6855;
constexpr int kFormHeight = 4470;

struct FolderBrowse {
    const FolderBrowseRequest& Request;
    run::Setup& Setup;
    int Dpi = ScreenDpi();
    FontCache Fonts{Dpi};
    std::wstring Viewing;  // the folder whose folders the list shows
    std::wstring Selected;
    // Only OK with a non-blank path clears this; Cancel leaves it true.
    bool Cancelled = true;
    // True while SetFolderText writes the edit box, so the EN_CHANGE this causes can be told apart
    // from typing.
    bool Filling = false;
};

// Takes the first two characters when the second is a colon, else "C:". So "D:\Apps" gives "D:"
// and a UNC path gives "C:".
std::wstring DriveOf(const std::wstring& folder) {
    return folder.size() >= 2 && folder[1] == L':' ? folder.substr(0, 2) : L"C:";
}

void FillFolders(HWND form, FolderBrowse& self, const std::wstring& folder) {
    self.Viewing = folder;
    HWND list = GetDlgItem(form, id::picCapture);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // ".." is offered only below a drive root: "C:" (two characters) gets none, while "C:\Tools"
    // does.
    if (folder.size() > 2) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L".."));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        // Only directories are listed, leaving out the "." and ".." entries the search returns. A
        // failed search leaves only the ".." line.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

void SetFolderText(HWND form, FolderBrowse& self, const std::wstring& text) {
    // Filling brackets the write so that Procedure's EN_CHANGE branch does not re-read the box;
    // Selected is set here from the same text instead.
    self.Filling = true;
    SetCaption(GetDlgItem(form, id::TextBoxW1), text);
    self.Filling = false;
    self.Selected = foundation::Trim(text);
}

void FillDrives(HWND form, const std::wstring& current) {
    HWND drives = GetDlgItem(form, id::Drive1);
    SendMessageW(drives, CB_RESETCONTENT, 0, 0);
    const DWORD mask = GetLogicalDrives();
    // Bit n of GetLogicalDrives stands for drive letter A plus n. A mask of 12 (bits 2 and 3)
    // lists C: and D:, and the drive equal to current is selected.
    for (int letter = 0; letter < 26; ++letter) {
        if (!(mask & (1u << letter))) continue;
        const std::wstring drive = std::wstring(1, static_cast<wchar_t>(L'A' + letter)) + L":";
        const LRESULT at = SendMessageW(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drive.c_str()));
        if (foundation::EqualsNoCase(drive, current)) SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
}

void Build(HWND form, FolderBrowse& self) {
    const FolderBrowseRequest& request = self.Request;
    const bool smallFonts = request.Look.FontMode == 0;
    // Buttons use 10 points only with small fonts and size mode 0 or 2; otherwise they use 12.
    const double buttons = smallFonts && (request.SizeMode == 0 || request.SizeMode == 2) ? 10 : 12;
    SetCaption(form, request.Title);
    const struct {
        ControlRow Row;
        double Size;
        std::wstring Text;
    } rows[] = {
        {{id::Drive1, ControlKind::Combo, {120, 120, 3255, 3000}}, 10, L""},
        {{id::picCapture, ControlKind::Label, {120, 600, 6615, 2655}}, 10, L""},
        {{id::TextBoxW1, ControlKind::Edit, {120, 3360, 6615, 375}}, smallFonts ? 10.0 : 12.0, L""},
        {{id::cmdRestDefault, ControlKind::Button, {120, 3840, 2895, 495}, 0, false},
         smallFonts ? 10.0 : 12.0,
         request.RestoreText},
        {{id::Command2, ControlKind::Button, {3360, 3840, 1695, 495}}, buttons, request.Look.Cancel},
        {{id::Command1, ControlKind::DefaultButton, {5160, 3840, 1575, 495}}, buttons, request.Look.Ok},
    };
    for (const auto& row : rows) {
        HWND control = nullptr;
        // picCapture is created directly as a sorted, notifying list box with a vertical scroll
        // bar; every other row goes through CreateControl.
        if (row.Row.Id == id::picCapture) {
            const Twips& p = row.Row.Place;
            control = CreateWindowExW(
                WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_SORT | WS_TABSTOP, ToPixels(p.Left, self.Dpi),
                ToPixels(p.Top, self.Dpi), ToPixels(p.Width, self.Dpi), ToPixels(p.Height, self.Dpi), form,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id::picCapture)), GetModuleHandleW(nullptr), nullptr);
        } else {
            control = CreateControl(form, row.Row, self.Dpi);
        }
        SendMessageW(
            control, WM_SETFONT,
            reinterpret_cast<WPARAM>(self.Fonts.Get({request.Look.Face, row.Size, false, false, request.Look.Charset})),
            0);
        if (!row.Text.empty()) SetCaption(control, row.Text);
    }
    SendMessageW(GetDlgItem(form, id::TextBoxW1), EM_SETLIMITTEXT, 32767, 0);
    // With no DefaultBase, the list opens at the default folder's drive root. A DefaultFolder of
    // "D:\Apps\Tool" lists "D:", while the box shows the full path.
    const std::wstring start = request.DefaultBase.empty() ? DriveOf(request.DefaultFolder) : request.DefaultBase;
    FillDrives(form, DriveOf(start));
    FillFolders(form, self, start);
    SetFolderText(form, self, request.DefaultFolder);
    SizeClientAndCentre(form, kFormWidth, kFormHeight, self.Dpi);
}

// The folder the list's selected line stands for ("..": the folder above); empty without a selection.
std::wstring ListedFolder(HWND form, const FolderBrowse& self) {
    HWND list = GetDlgItem(form, id::picCapture);
    const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (at == LB_ERR) return {};
    std::wstring name(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0)), L'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(name.data()));
    std::wstring folder = self.Viewing;
    if (name == L"..") {
        const size_t slash = folder.rfind(L'\\');
        // ".." strips the last part of the path: "C:\Program Files\App" gives "C:\Program Files"
        // and "C:\Tools" gives "C:". A folder with no backslash stays as it is.
        if (slash != std::wstring::npos && slash >= 2) folder.resize(slash);
    } else {
        folder += L"\\" + name;
    }
    return folder;
}

// A bare drive gets a trailing backslash in the edit box, so "C:" becomes "C:\"; longer paths are
// left as they are.
std::wstring AsChosen(const std::wstring& folder) { return folder.size() == 2 ? folder + L"\\" : folder; }

// A click chooses the folder; a double click also opens it.
void ChooseListed(HWND form, FolderBrowse& self) {
    const std::wstring folder = ListedFolder(form, self);
    if (!folder.empty()) SetFolderText(form, self, AsChosen(folder));
}

void OpenListed(HWND form, FolderBrowse& self) {
    const std::wstring folder = ListedFolder(form, self);
    if (folder.empty()) return;
    FillFolders(form, self, folder);
    SetFolderText(form, self, AsChosen(folder));
}

INT_PTR CALLBACK Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    FolderBrowse* self = FormOf<FolderBrowse>(form, message, lParam);
    if (!self) return FALSE;
    switch (message) {
        case WM_INITDIALOG: Build(form, *self); return TRUE;
        case WM_COMMAND: {
            const int control = LOWORD(wParam), code = HIWORD(wParam);
            switch (control) {
                case id::TextBoxW1:
                    // Typed changes update Selected here, and changes made by code leave that to
                    // SetFolderText. Either way the restore button is shown once the trimmed text
                    // differs from a non-empty default; nothing here hides it again.
                    if (code == EN_CHANGE && !self->Filling) {
                        self->Selected = foundation::Trim(ReadCaption(GetDlgItem(form, id::TextBoxW1)));
                        if (!self->Request.DefaultFolder.empty() && self->Selected != self->Request.DefaultFolder)
                            Show(form, id::cmdRestDefault, true);
                    } else if (code == EN_CHANGE) {
                        if (!self->Request.DefaultFolder.empty() &&
                            foundation::Trim(ReadCaption(GetDlgItem(form, id::TextBoxW1))) !=
                                self->Request.DefaultFolder)
                            Show(form, id::cmdRestDefault, true);
                    }
                    return TRUE;
                case id::picCapture:
                    if (code == LBN_DBLCLK) OpenListed(form, *self);
                    if (code == LBN_SELCHANGE) ChooseListed(form, *self);
                    return TRUE;
                case id::Drive1:
                    if (code == CBN_SELCHANGE) {
                        HWND drives = GetDlgItem(form, id::Drive1);
                        const LRESULT at = SendMessageW(drives, CB_GETCURSEL, 0, 0);
                        wchar_t drive[8] = L"";
                        // The drive text is read only when it fits the 8-character buffer.
                        // Otherwise drive stays empty and no list is refilled.
                        if (at != CB_ERR && SendMessageW(drives, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0) < 8)
                            SendMessageW(drives, CB_GETLBTEXT, static_cast<WPARAM>(at),
                                         reinterpret_cast<LPARAM>(drive));
                        // The default drive brings the default folder back; another drive opens at its root.
                        if (foundation::EqualsNoCase(drive, DriveOf(self->Request.DefaultFolder))) {
                            SetFolderText(form, *self, self->Request.DefaultFolder);
                            // After the box is reset to the default folder, the list reopens at
                            // DefaultBase, or at that drive's root when there is no DefaultBase.
                            FillFolders(
                                form, *self,
                                self->Request.DefaultBase.empty() ? std::wstring(drive) : self->Request.DefaultBase);
                        } else if (drive[0]) {
                            FillFolders(form, *self, drive);
                        }
                    }
                    return TRUE;
                case id::cmdRestDefault:
                    SetFolderText(form, *self, self->Request.DefaultFolder);
                    // Restore resets all three controls: the text, the drive selection, and the
                    // list, which opens as Build opens it.
                    FillDrives(form, DriveOf(self->Request.DefaultFolder));
                    FillFolders(form, *self,
                                self->Request.DefaultBase.empty() ? DriveOf(self->Request.DefaultFolder)
                                                                  : self->Request.DefaultBase);
                    return TRUE;
                case id::Command1:
                    // An empty or blank path is refused with a message, and the form stays open.
                    if (foundation::Trim(ReadCaption(GetDlgItem(form, id::TextBoxW1))).empty()) {
                        ui::ShowMessageBox(self->Setup, {.Text = L"You must select a folder.", .Failure = false});
                        return TRUE;
                    }
                    self->Selected = foundation::Trim(ReadCaption(GetDlgItem(form, id::TextBoxW1)));
                    self->Cancelled = false;
                    EndDialog(form, IDOK);
                    return TRUE;
                case id::Command2: EndDialog(form, IDCANCEL); return TRUE;
            }
            return FALSE;
        }
        case WM_CLOSE: return TRUE;  // left only through its buttons
    }
    return FALSE;
}

}  // namespace

std::optional<std::wstring> ShowFolderBrowse(HWND owner, const FolderBrowseRequest& request, run::Setup& setup) {
    FolderBrowse form{request, setup};
    // WS_SYSMENU is left out, so the caption has no close button.
    const FormFrame frame{kFormWidth, kFormHeight, WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME};
    ShowModalForm(frame, owner, Procedure, &form);
    // Cancel gives no value; OK gives the trimmed path it accepted.
    if (form.Cancelled) return std::nullopt;
    return form.Selected;
}

}  // namespace forms
