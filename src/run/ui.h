// The seam to the person in front of the screen. The real one shows the engine's windows; tests answer
// from a script. Very silent runs never reach it.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace ui {

enum class Buttons { Ok, OkCancel, YesNoCancel, YesNo };
enum class Answer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
enum class Icon { None, Error, Warning, Information, Question };

struct MessageRequest {
    std::wstring Text;
    std::wstring Caption;
    Buttons Choice = Buttons::Ok;
    Icon Symbol = Icon::None;
    int DefaultButton = 1;  // 1 = first button
    bool SystemModal = false;
    bool SwapYesNo = false;  // No left of Yes
    // The system's own box: for the few messages shown before the engine's texts are loaded or that must stay
    // on top of everything (the help, a Windows too old to run on, a broken language table).
    bool SystemBox = false;
};

// The missing-requirement dialog: its texts and which of its buttons show.
struct MissingRequirementPage {
    std::wstring Title;
    std::wstring Heading;
    std::wstring Line1;
    std::wstring Line2;
    std::wstring Line3;           // empty: the line is hidden and the dialog is shorter
    std::wstring WebpageCaption;  // empty: the button is hidden
    std::wstring InstallCaption;  // empty: the button is hidden
    std::wstring CancelCaption;
    bool Shield = false;    // the install button starts something elevated
    std::wstring WaitText;  // the second line while the installers run
};
enum class MissingChoice { Cancel, Webpage, Install };

class Ui {
public:
    virtual ~Ui() = default;
    virtual Answer ShowMessage(const MessageRequest& request) = 0;
    // One step of the install's progress bar; nothing to do without a wizard on screen.
    virtual void AdvanceProgress() {}
    // While a restore point is made: the wizard's title says so and its bar, when it has not moved yet, is
    // hidden; afterwards the installing title and the bar come back.
    virtual void ShowRestorePointWait(bool waiting) { (void)waiting; }
    // Lets pending window messages run so the window repaints and its buttons answer.
    virtual void PumpMessages() {}
    // The small notice of a passive install, shown while it runs; closing it twice does nothing.
    virtual void ShowNotice(const std::wstring& caption, const std::wstring& text) { (void)caption, (void)text; }
    virtual void CloseNotice() {}
    // Asks whether the installer may close the running programs that conflict with the install (the list
    // holds one program per line, each ended by CR LF); true allows it. Where nobody can be asked, the
    // installer closes them.
    virtual bool AskToCloseProcesses(const std::wstring& programList) {
        (void)programList;
        return true;
    }
    // Shows the missing-requirement dialog until a button is pressed. After Install the dialog stays on screen,
    // its buttons hidden and its second line the wait text, until CloseMissingRequirement. Where nobody can
    // be asked, the requirement stays missing.
    virtual MissingChoice ShowMissingRequirement(run::Setup& setup, const MissingRequirementPage& page) {
        (void)setup, (void)page;
        return MissingChoice::Cancel;
    }
    virtual void CloseMissingRequirement() {}
    // The fading welcome of a wizard run; returns when it has faded and paused.
    virtual void ShowWelcome(run::Setup& setup) { (void)setup; }
    // Shows the patch form and runs it to the end of the run (which it ends through EndSetup). False when
    // there is no form to show.
    virtual bool ShowPatchForm(run::Setup& setup) {
        (void)setup;
        return false;
    }
    // Waits this long while the windows on screen keep answering.
    virtual void Pause(unsigned milliseconds) { (void)milliseconds; }
    // Shows the wizard and runs it to the end of the run (which it ends through EndSetup). False when there is
    // no wizard to show.
    virtual bool ShowWizard(run::Setup& setup) {
        (void)setup;
        return false;
    }
};

// The answer a box gives when nobody is there to press a button: its default button.
Answer DefaultAnswer(Buttons choice, int defaultButton);

}  // namespace ui
