/*
 * Win32Ui carries the run's user interface requests to the forms. A message goes to the system box
 * when asked for or system modal, and otherwise to the engine's Notice1 box, owned by the wizard
 * while it is visible. Texts and fonts come from the attached setup's language, with FormLook's
 * English defaults when a string is empty or no setup is attached. Handlers run through Guarded,
 * which parks an ending in pendingEnd_; the message loops then call RaisePendingEnd, which throws
 * it as SetupEnded from outside any window procedure.
 */
#include "forms/win32_ui.h"

#include <exception>

#include "forms/close_process_form.h"
#include "forms/install_msg_form.h"
#include "forms/missing_requirement_form.h"
#include "forms/patch_form.h"
#include "forms/pictures.h"
#include "forms/splash_form.h"
#include "forms/wizard_form.h"
#include "language/language_strings.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"
#include "startup/windows_identification.h"

namespace forms {

using ui::Answer;
using ui::Buttons;
using ui::Icon;
using ui::MessageRequest;

namespace {

// The system's own box, for the few messages that come before the engine's texts or must stay on top.
Answer ShowSystemBox(const MessageRequest& request) {
    // MB_SETFOREGROUND brings the box to the front when it opens.
    UINT flags = MB_SETFOREGROUND;
    switch (request.Choice) {
        case Buttons::Ok: flags |= MB_OK; break;
        case Buttons::OkCancel: flags |= MB_OKCANCEL; break;
        case Buttons::YesNoCancel: flags |= MB_YESNOCANCEL; break;
        case Buttons::YesNo: flags |= MB_YESNO; break;
    }
    switch (request.Symbol) {
        case Icon::None: break;
        case Icon::Error: flags |= MB_ICONERROR; break;
        case Icon::Warning: flags |= MB_ICONWARNING; break;
        case Icon::Information: flags |= MB_ICONINFORMATION; break;
        case Icon::Question: flags |= MB_ICONQUESTION; break;
    }
    if (request.DefaultButton == 2) flags |= MB_DEFBUTTON2;
    if (request.DefaultButton == 3) flags |= MB_DEFBUTTON3;
    flags |= request.SystemModal ? MB_SYSTEMMODAL : MB_TASKMODAL;
    int result = MessageBoxW(nullptr, request.Text.c_str(), request.Caption.c_str(), flags);
    switch (result) {
        case IDOK: return Answer::Ok;
        case IDYES: return Answer::Yes;
        case IDNO: return Answer::No;
        case IDCANCEL: return Answer::Cancel;
        // Any other result falls back to the request's default answer.
        default: return ui::DefaultAnswer(request.Choice, request.DefaultButton);
    }
}

}  // namespace

Win32Ui::Win32Ui() : gdiPlus_(std::make_unique<GdiPlusSession>()) {}
Win32Ui::~Win32Ui() = default;

FormLook Win32Ui::Look() const {
    FormLook look;
    // Without an attached setup the defaults are kept.
    if (!setup_) return look;
    const auto& run = setup_->Run;
    if (!run.LanguageFont.empty()) look.Face = run.LanguageFont;
    if (run.LanguageCharset > 0) look.Charset = run.LanguageCharset;
    look.FontMode = run.FontMode;
    if (run.WindowsMajor != 0) look.WindowsMajor = static_cast<int>(run.WindowsMajor);
    // A language string replaces a default only when it is not empty.
    auto text = [this](int id, std::wstring& into) {
        std::wstring found = language::LanguageString(*setup_, id);
        if (!found.empty()) into = found;
    };
    text(23, look.Ok);
    text(11, look.Cancel);
    text(18, look.Yes);
    text(19, look.No);
    text(22, look.Notice);
    text(16, look.Question);
    text(41, look.NotRestart);
    return look;
}

HWND Win32Ui::Owner() const {
    // A hidden or absent wizard leaves the form without an owner.
    if (wizard_ && wizard_->Window() && IsWindowVisible(wizard_->Window())) return wizard_->Window();
    return nullptr;
}

Answer Win32Ui::ShowMessage(const MessageRequest& request) {
    // Boxes that must be the system's own or stay on top skip the engine's form and its restart
    // choice.
    if (request.SystemBox || request.SystemModal) return ShowSystemBox(request);
    NoticeRequest notice{request.Text,      request.Caption,       request.Choice,
                         request.SwapYesNo, request.DefaultButton, setup_ && setup_->Run.MessageOffersRestart};
    const NoticeResult result = ShowNotice1(Owner(), notice, Look());
    // Windows is restarted here, before the answer is returned.
    if (result.RestartNow && setup_) startup::RestartWindows(*setup_);
    return result.Answer;
}

ui::MissingChoice Win32Ui::ShowMissingRequirement(run::Setup& setup, const ui::MissingRequirementPage& page) {
    Attach(setup);
    // Any earlier form is closed before the new one is made.
    CloseMissingRequirement();
    missing_ = std::make_unique<MissingRequirementForm>();
    const FormLook look = Look();
    return missing_->Show(Owner(), look, page);
}

void Win32Ui::CloseMissingRequirement() { missing_.reset(); }

bool Win32Ui::AskToCloseProcesses(const std::wstring& programList) {
    CloseProcessTexts texts;
    if (setup_) {
        texts.Running = language::LanguageString(*setup_, 83);
        texts.Recommend = language::LanguageString(*setup_, 84);
        texts.Question = language::LanguageString(*setup_, 85);
    }
    return AskCloseProcesses(Owner(), programList, texts, Look());
}

void Win32Ui::AdvanceProgress() {
    if (wizard_) wizard_->UpdateProgBar();
}

void Win32Ui::ShowRestorePointWait(bool waiting) {
    if (wizard_) wizard_->ShowRestorePointWait(waiting);
}

void Win32Ui::PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        HWND dialog = wizard_ ? wizard_->Window() : nullptr;
        // Dialog keys such as Tab and Enter go to the wizard when it exists.
        if (!dialog || !IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Raising after each message can leave the loop with messages still queued.
        RaisePendingEnd();
    }
}

void Win32Ui::ShowNotice(const std::wstring& caption, const std::wstring& text) {
    CloseNotice();
    // Animation is off when no setup is attached.
    notice_ = std::make_unique<InstallMsgForm>(caption, text, Look(), !setup_ || setup_->Run.AnimationOff);
    PumpMessages();
}

void Win32Ui::CloseNotice() {
    if (!notice_) return;
    notice_.reset();
    PumpMessages();
}

void Win32Ui::ShowWelcome(run::Setup& setup) { ShowSplash(setup, *this); }

bool Win32Ui::ShowWizard(run::Setup& setup) {
    WizardForm wizard(setup, *this);
    wizard_ = &wizard;
    try {
        wizard.Run();
    } catch (...) {
        // wizard_ is cleared when Run throws, so no pointer to the destroyed form is left behind.
        wizard_ = nullptr;
        throw;
    }
}

bool Win32Ui::ShowPatchForm(run::Setup& setup) {
    Attach(setup);
    RunPatchForm(setup, *this);
}

void Win32Ui::Pause(unsigned milliseconds) {
    const DWORD until = GetTickCount() + milliseconds;
    // The signed difference survives the tick count wrapping: with until at 5 after a wrap and the
    // count at 0xFFFFFFF0, until minus the count is 21, still positive.
    while (static_cast<LONG>(until - GetTickCount()) > 0) {
        PumpMessages();
        Sleep(20);
    }
}

void Win32Ui::Guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const run::SetupEnded& ended) {
        pendingEnd_ = ended.ExitCode;
    } catch (const run::StepAborted& aborted) {
        try {
            // A SetupEnded thrown by EndSetup is caught below; if EndSetup returns, the aborted
            // step's code is kept.
            if (setup_) run::EndSetup(*setup_, aborted.ExitCode);
            pendingEnd_ = aborted.ExitCode;
        } catch (const run::SetupEnded& ended) {
            pendingEnd_ = ended.ExitCode;
        }
    } catch (const std::exception&) {
        // Any other standard exception ends the run as an install error.
        pendingEnd_ = exitcode::InstallError;
    }
}

void Win32Ui::RaisePendingEnd() {
    if (!pendingEnd_) return;
    const std::uint32_t code = *pendingEnd_;
    // The ending is cleared before the throw, so it is raised only once.
    pendingEnd_.reset();
    throw run::SetupEnded{code};
}

}  // namespace forms
