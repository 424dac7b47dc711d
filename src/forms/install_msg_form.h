// InstallMSG: the small notice a passive install shows while it runs ("Installing <product>. Please wait...").
#pragma once

#include <windows.h>

#include <string>

#include "forms/form_kit.h"
#include "forms/notice_form.h"

namespace forms {

namespace installmsgid {
inline constexpr int Label = 1201;
}

class InstallMsgForm {
public:
    InstallMsgForm(const std::wstring& title, const std::wstring& text, const FormLook& look, bool animationOff);
    ~InstallMsgForm();
    InstallMsgForm(const InstallMsgForm&) = delete;
    InstallMsgForm& operator=(const InstallMsgForm&) = delete;
    HWND Window() const { return window_; }

private:
    static INT_PTR CALLBACK Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam);
    void Build(HWND form);

    std::wstring title_;
    std::wstring text_;
    FormLook look_;
    bool animationOff_;
    int dpi_;
    FontCache fonts_;
    HWND window_ = nullptr;
};

}  // namespace forms
