// frmWizard1: the wizard a person clicks through. Screen 1 (welcome and folder), 2 (licence or information
// text), 3 (association choices), 4 (installing, then the finish screen). Every control has a stable id
// (wizardid) and its text readable through window messages.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace run {
struct Setup;
}

namespace forms {

class Win32Ui;
struct SizeModeChoice;

namespace wizardid {
inline constexpr int imgLeft = 2001;
inline constexpr int imgSmall = 2002;
inline constexpr int lblMainTitle = 2003;
inline constexpr int lblMainInstructions = 2004;
inline constexpr int lblInstallPath = 2005;
inline constexpr int lblChangeSelFolder = 2006;
inline constexpr int lblMoreInstructions = 2007;
inline constexpr int chkCurrentUser = 2008;
inline constexpr int chkAllUsers = 2009;
inline constexpr int chkPrograms = 2010;
inline constexpr int chkStartMenu = 2011;
inline constexpr int chkDesktop = 2012;
inline constexpr int CheckBoxW1 = 2021;  // to CheckBoxW8 = 2028
inline constexpr int txtInfoText = 2030;
inline constexpr int InfoAgree = 2031;
inline constexpr int InfoDisagree = 2032;
inline constexpr int NewProgressBar = 2033;
inline constexpr int lblNewProgPercent = 2034;
inline constexpr int chkFinish = 2035;
inline constexpr int chkReadme = 2036;
inline constexpr int lblRestart = 2037;
inline constexpr int chkReboot = 2038;
inline constexpr int cmdGoEnd = 2041;
inline constexpr int cmdGoBack = 2042;
inline constexpr int cmdGoNext = 2043;
inline constexpr int cmdFinish = 2044;
inline constexpr int cmdGoEnd2 = 2051;
inline constexpr int cmdGoBack2 = 2052;
inline constexpr int cmdGoNext2 = 2053;
inline constexpr int cmdFinish2 = 2054;
}  // namespace wizardid

class WizardForm {
public:
    WizardForm(run::Setup& setup, Win32Ui& ui);
    ~WizardForm();
    WizardForm(const WizardForm&) = delete;
    WizardForm& operator=(const WizardForm&) = delete;

    // Shows the wizard and runs it until the run ends (EndSetup's SetupEnded leaves through here).
    [[noreturn]] void Run();
    HWND Window() const { return window_; }
    // One step of the progress bar, with the window messages that waited meanwhile.
    void UpdateProgBar();
    void ShowRestorePointWait(bool waiting);

private:
    struct State;
    static INT_PTR CALLBACK Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void Build();
    SizeModeChoice SetHiResScaleMode(const SizeModeChoice* atLoad);
    void LoadPictures();
    bool OnFirstScreen(int control) const;
    void MakeRemainingControls();
    void SetWizardCaptions();
    void SetFirstScreenCaptions();
    void SetRemainingCaptions();
    void SetButtonCaptions(bool secondSet);
    std::wstring Text(int stringId) const;
    std::wstring NameWithVersion() const;
    double SmallPoints() const;
    void SetCheckBoxes();
    void SetFolderLabel(const std::wstring& folder);
    void PlaceButtons();
    void ShowFirstScreen();
    void ResetObjectsToFirstScreen();
    void ShowInfoScreen();
    void ShowSettingsScreen();
    void HideScreenControls();
    void GoNext();
    void GoBack();
    void Cancel();
    void Finish();
    void ChangeFolder();
    void SetAgreement(bool agreed);
    void InstallStep();
    void ShowFinishScreen();
    void ApplyAssociationChoices();
    void ApplyShortcutChoices();
    void OpenInstallUrl();
    bool HiddenKey(const MSG& message);
    void ResetProgBar(bool resetatend);
    void SetTaskbarProgress();

    bool Windows61() const;
    int FontMode() const;
    // A control by its id; one not made yet is made with the rest of the form's controls.
    HWND Item(int id);
    void SetText(int id, const std::wstring& text);
    void SetFont(int id, double points, bool bold = false, bool underline = false);

    run::Setup& setup_;
    Win32Ui& ui_;
    std::unique_ptr<State> state_;
    HWND window_ = nullptr;
};

}  // namespace forms
