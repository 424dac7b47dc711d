// The engine's windows on the real desktop: Notice1 for every message, InstallMSG for a passive install,
// the welcome splash and the wizard.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "forms/notice_form.h"
#include "platform/taskbar.h"
#include "run/ui.h"

namespace forms {

using ui::Answer;
using ui::MessageRequest;

class GdiPlusSession;
class InstallMsgForm;
class MissingRequirementForm;
class WizardForm;

class Win32Ui : public ui::Ui {
public:
    Win32Ui();
    ~Win32Ui() override;

    // The run whose language and Windows the windows follow; until then they speak English.
    void Attach(run::Setup& setup) { setup_ = &setup; }

    Answer ShowMessage(const MessageRequest& request) override;
    void AdvanceProgress() override;
    void ShowRestorePointWait(bool waiting) override;
    void PumpMessages() override;
    void ShowNotice(const std::wstring& caption, const std::wstring& text) override;
    void CloseNotice() override;
    void ShowWelcome(run::Setup& setup) override;
    bool ShowWizard(run::Setup& setup) override;
    bool ShowPatchForm(run::Setup& setup) override;
    void Pause(unsigned milliseconds) override;
    bool AskToCloseProcesses(const std::wstring& programList) override;
    ui::MissingChoice ShowMissingRequirement(run::Setup& setup, const ui::MissingRequirementPage& page) override;
    void CloseMissingRequirement() override;

    // The texts and fonts of the run's language for the small forms.
    FormLook Look() const;
    // The window the engine's boxes are shown over (the wizard while it is up).
    HWND Owner() const;

    // A window procedure must not let the end of the run pass through the system's code: the handler's work
    // runs here, an end of the run inside it is kept, and RaisePendingEnd raises it again from the loop that
    // dispatched the message.
    void Guarded(const std::function<void()>& work);
    void RaisePendingEnd();
    bool EndPending() const { return pendingEnd_.has_value(); }

    // The taskbar button's progress, kept with the windows that show it (a test may put another in its place).
    platform::Taskbar& Taskbar() const { return *taskbar_; }
    void UseTaskbar(platform::Taskbar& taskbar) { taskbar_ = &taskbar; }

private:
    run::Setup* setup_ = nullptr;
    std::unique_ptr<GdiPlusSession> gdiPlus_;
    std::unique_ptr<InstallMsgForm> notice_;
    WizardForm* wizard_ = nullptr;
    std::unique_ptr<MissingRequirementForm> missing_;
    std::optional<std::uint32_t> pendingEnd_;
    platform::Taskbar* taskbar_ = &platform::RealTaskbar();
};

}  // namespace forms
