// The engine's windows on the real desktop.
#pragma once

#include "run/ui.h"

namespace forms {

using ui::Answer;
using ui::MessageRequest;

class Win32Ui : public ui::Ui {
public:
    Answer ShowMessage(const MessageRequest& request) override;
    void PumpMessages() override;
    void ShowNotice(const std::wstring& caption, const std::wstring& text) override;
    void CloseNotice() override;

private:
    void* notice_ = nullptr;  // the notice window (HWND)
};

}  // namespace forms
