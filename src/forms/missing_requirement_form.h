// frmMissingRequirement1: tells the user what the computer lacks and offers the remedy (the download page,
// download and install, or the distribution's own installers) or the end of the install.
#pragma once

#include <windows.h>

#include <memory>

#include "forms/form_kit.h"
#include "forms/notice_form.h"
#include "run/ui.h"

namespace forms {

namespace missingid {
inline constexpr int Label2 = 1401;
inline constexpr int lblLine1 = 1402;
inline constexpr int lblLine2 = 1403;
inline constexpr int lblLine3 = 1404;
inline constexpr int cmdDownloadWebpage = 1405;
inline constexpr int cmdDownloadInstall = 1406;
inline constexpr int cmdCancel = 1407;
}  // namespace missingid

class MissingRequirementForm {
public:
    MissingRequirementForm() = default;
    ~MissingRequirementForm() { Close(); }
    MissingRequirementForm(const MissingRequirementForm&) = delete;
    MissingRequirementForm& operator=(const MissingRequirementForm&) = delete;

    // Shows the dialog and runs its messages until a button is pressed or the dialog is closed. After Install
    // the dialog stays on screen with its buttons hidden and the wait text, until Close.
    ui::MissingChoice Show(HWND owner, const FormLook& look, const ui::MissingRequirementPage& page);
    void Close();

    // For the window procedure.
    void Init(HWND form);
    void Choose(ui::MissingChoice choice);

private:
    HWND form_ = nullptr;
    HWND owner_ = nullptr;
    const FormLook* look_ = nullptr;
    const ui::MissingRequirementPage* page_ = nullptr;
    int dpi_ = 96;
    std::unique_ptr<FontCache> fonts_;
    bool chosen_ = false;
    ui::MissingChoice choice_ = ui::MissingChoice::Cancel;
};

}  // namespace forms
