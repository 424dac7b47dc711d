// The engine's windows on the real desktop.
#pragma once

#include "ui.h"

namespace ui {

class Win32Ui : public Ui {
public:
    Answer ShowMessage(const MessageRequest& request) override;
    void PumpMessages() override;
    void ShowNotice(const std::wstring& caption, const std::wstring& text) override;
    void CloseNotice() override;

private:
    void* notice_ = nullptr;  // the notice window (HWND)
};

}  // namespace ui
