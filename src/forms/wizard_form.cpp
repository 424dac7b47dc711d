/*
 * Runs the installer's wizard window, a dialog-style form whose procedure sends every message
 * through Win32Ui::Guarded to Handle, while Run drives the form's own message loop. The screen in
 * State::WhichScreen runs 1 (folder and shortcuts), 2 (licence or information text), 3
 * (association choices) and 4 (install, then finish); GoNext and GoBack move between screens by
 * hiding the shared screen controls and showing the next set. Only the first screen's controls
 * exist when the form appears, and MakeRemainingControls adds the rest when the loop first goes
 * idle or when Item asks for a missing one. Next posts the install as a message, and InstallStep
 * runs it from Run's loop, moving the bar and the taskbar button through UpdateProgBar. The
 * finish, cancel and failure paths all hand the run to EndSetup.
 */
#include "forms/wizard_form.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/file_placement.h"
#include "forms/create_dir_form.h"
#include "forms/disclaimer_form.h"
#include "forms/folder_browse_form.h"
#include "forms/form_kit.h"
#include "forms/hidden_keys.h"
#include "forms/pictures.h"
#include "forms/win32_ui.h"
#include "forms/wizard_rules.h"
#include "foundation/encoding.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "launch/run_at_finish.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "pipeline/install_pipeline.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"
#include "startup/install_step.h"
#include "startup/windows_identification.h"
#include "sysconfig/file_associations.h"

namespace forms {

using run::EndSetup;
namespace id = wizardid;

namespace {

// An upgrade of a found installation (a patch keeps its own form).
bool IsUpgrade(const run::Setup& setup) {
    // Only a run whose mode is Patch while its definition names another type counts as an upgrade;
    // a definition that is itself a patch gives false.
    return setup.Run.RunMode == run::InstallType::Patch && setup.Run.DefinedType != run::InstallType::Patch;
}

// The message the wizard posts to itself to run the install step from its own loop, outside any window
// procedure: the install lets window messages run while it works and may end the run.
constexpr UINT kRunInstallStep = WM_APP + 12;

// Used both as the path label's text background and as the colour of State::PathBack, so the text
// cells and the rest of the label match in WM_CTLCOLORSTATIC.
constexpr COLORREF kPathColour = 16311512;  // light blue behind the folder
// The association boxes are CheckBoxW1 and the seven ids after it; ShowSettingsScreen fills no
// more than this count, and HideScreenControls hides all of them.
constexpr int kChoiceBoxes = 8;

// The controls of the first three screens, hidden for the install and the finish screen.
constexpr int kScreenControls[] = {id::lblMainInstructions, id::lblInstallPath, id::lblChangeSelFolder,
                                   id::lblMoreInstructions, id::chkCurrentUser, id::chkAllUsers,
                                   id::chkPrograms,         id::chkStartMenu,   id::chkDesktop,
                                   id::txtInfoText,         id::InfoAgree,      id::InfoDisagree};

// Owns one GDI solid brush for as long as the form lives; copying is deleted so the handle is
// deleted once, in the destructor.
struct Brush {
    HBRUSH Handle;
    explicit Brush(COLORREF colour) : Handle(CreateSolidBrush(colour)) {}
    ~Brush() { DeleteObject(Handle); }
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
};

// The first set's buttons show pictures, not their texts (which stay readable as the window text): Cancel a
// cross, Back and Next arrows, OK a tick.
bool IsPictureButton(int control) {
    return control == id::cmdGoEnd || control == id::cmdGoBack || control == id::cmdGoNext || control == id::cmdFinish;
}

// Owner-draws a button as a push frame (sunk while pressed), a focus rectangle 4 pixels inside it,
// and a figure centred in the button whose half-width is a quarter of the button's smaller side.
void DrawPictureButton(const DRAWITEMSTRUCT& item) {
    const bool pushed = (item.itemState & ODS_SELECTED) != 0, disabled = (item.itemState & ODS_DISABLED) != 0;
    RECT frame = item.rcItem;
    DrawFrameControl(item.hDC, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    if (item.itemState & ODS_FOCUS) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -4, -4);
        DrawFocusRect(item.hDC, &focus);
    }
    const int width = item.rcItem.right - item.rcItem.left, height = item.rcItem.bottom - item.rcItem.top;
    // Worked example: a 75 by 23 button gives size 11 and h 5, so the figure spans about 10
    // pixels, and the pen is max(2, 11/6 = 1) = 2 pixels wide.
    const int size = std::min(width, height) / 2;
    // While pressed, the figure moves one pixel right and down so that it sinks with the frame.
    const int cx = item.rcItem.left + width / 2 + (pushed ? 1 : 0),
              cy = item.rcItem.top + height / 2 + (pushed ? 1 : 0);
    // Grey when disabled, red for Cancel's cross, and green for the arrows and the tick.
    const COLORREF colour = disabled                                        ? GetSysColor(COLOR_GRAYTEXT)
                            : item.CtlID == static_cast<UINT>(id::cmdGoEnd) ? RGB(192, 0, 0)
                                                                            : RGB(0, 120, 0);
    // A new pen and brush for each paint; both are deselected before they are deleted (below),
    // since a GDI object must not be deleted while it is still selected into a device context.
    HPEN pen = CreatePen(PS_SOLID, std::max(2, size / 6), colour);
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldPen = SelectObject(item.hDC, pen), oldBrush = SelectObject(item.hDC, brush);
    const int h = size / 2;
    switch (item.CtlID) {
        case id::cmdGoBack:
        case id::cmdGoNext: {
            // d flips the x direction: for Next the tip is at cx + h, pointing right, and for Back
            // it is at cx - h.
            const int d = item.CtlID == static_cast<UINT>(id::cmdGoNext) ? 1 : -1;
            const POINT arrow[3] = {{cx - d * h, cy - h}, {cx + d * h, cy}, {cx - d * h, cy + h}};
            Polygon(item.hDC, arrow, 3);
            break;
        }
        case id::cmdGoEnd:
            // The cross is drawn as two diagonals from the corners of the square of half-side h.
            MoveToEx(item.hDC, cx - h, cy - h, nullptr);
            LineTo(item.hDC, cx + h, cy + h);
            MoveToEx(item.hDC, cx + h, cy - h, nullptr);
            LineTo(item.hDC, cx - h, cy + h);
            break;
        // Handle calls this only for picture buttons, so this case draws cmdFinish's tick.
        default: {
            const POINT tick[3] = {{cx - h, cy}, {cx - h / 3, cy + h * 2 / 3}, {cx + h, cy - h * 2 / 3}};
            Polyline(item.hDC, tick, 3);
            break;
        }
    }
    // The original objects go back into the DC before the new ones are deleted.
    SelectObject(item.hDC, oldPen);
    SelectObject(item.hDC, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

}  // namespace

// Per-form state, made in the constructor and held until the form is destroyed; its brushes and
// fonts must outlive every control, since WM_CTLCOLORSTATIC and WM_SETFONT hand their handles to
// the controls.
struct WizardForm::State {
    // Declared before Fonts, which is built with it: members are initialised in declaration order.
    int Dpi = ScreenDpi();
    FontCache Fonts{Dpi};
    Picture Left;
    Picture Small;
    Brush White{RGB(255, 255, 255)};
    Brush PathBack{kPathColour};
    // PlaceButtons shows the navigation buttons only while this is below 4.
    int WhichScreen = 1;
    // Set while the licence is not agreed to; GoNext on screen 2 returns at once while it is set,
    // even where Next stays enabled.
    bool NextLocked = false;
    // The full folder the user chose, kept apart from the possibly shortened label text;
    // InstallStep passes it to SettleProgramFolder.
    std::wstring RealCaption;
    int UILangChange = 0;
    bool HasInfoScreen = false;
    bool HasChoiceScreen = false;
    bool FolderCreateConfirmed = false;
    bool FinishClicked = false;
    bool FinishShown = false;
    // Build replaces this default: it is true only for WIZARD3, whose text buttons are used;
    // otherwise the first set's picture buttons are used.
    bool SecondSet = true;
    bool AllControlsMade = false;  // the first screen's controls are made first
    int SizeMode = 0;
    bool LargeFonts = false;
    SizeModeChoice LoadSize;  // the size mode chosen at load, whose layout the form was built with
    // Only a starting value; Build recomputes the layout once SizeMode has been resolved.
    WizardLayout Layout = WizardLayoutFor(0, true);
    int UserBox = 0;  // the all-users / only-me box offered, or 0
    int Progress = 0;
    // Signed: the classic bar flips it between +5 and -5 at the ends of its sweep.
    int ProgressStep = 5;
    bool ClassicBar = false;
    bool BarShown = false;
    // Guards against queuing the install twice; Run clears it before it calls InstallStep.
    bool InstallQueued = false;
    bool TaskbarInUse = false;  // Windows 6.1 and later, with both progress keys on
    bool TaskbarMade = false;
    // The result of Taskbar().Open(), kept only for the single log line; a negative value is
    // logged as not available.
    platform::ComResult TaskbarOpened = 0;
    bool TaskbarLogged = false;
    std::vector<size_t> ChoiceItems;         // the association item behind each shown box
    std::vector<int> HiddenForRestorePoint;  // the bar's controls hidden while a restore point is made
};

// The window is not made here; Run creates it, and Build fills it during WM_INITDIALOG.
WizardForm::WizardForm(run::Setup& setup, Win32Ui& ui) : setup_(setup), ui_(ui), state_(std::make_unique<State>()) {}

WizardForm::~WizardForm() {
    // Only a window that Run made is destroyed.
    if (window_) DestroyWindow(window_);
}

// True for 6.1 and any later version, such as 6.2 or 10.0; false for 6.0 and older.
bool WizardForm::Windows61() const {
    const auto& run = setup_.Run;
    return run.WindowsMajor > 6 || (run.WindowsMajor == 6 && run.WindowsMinor >= 1);
}

// The language's font mode; the large-font layout raises mode 0 to 1.
int WizardForm::FontMode() const {
    // A mode outside 0 to 2 counts as 0, e.g. -1 or 3 gives 0; with SizeMode 3 that 0 then becomes
    // 1.
    const int mode = setup_.Run.FontMode < 0 || setup_.Run.FontMode > 2 ? 0 : setup_.Run.FontMode;
    return mode == 0 && state_->SizeMode == 3 ? 1 : mode;
}

void WizardForm::SetText(int controlId, const std::wstring& text) {
    // Item may create the remaining controls on demand, so setting the text of a later screen's
    // control makes every control exist first; a null control is skipped.
    if (HWND control = Item(controlId)) SetCaption(control, text);
}

void WizardForm::SetFont(int controlId, double points, bool bold, bool underline) {
    const auto& run = setup_.Run;
    // Without a language font the style falls back to Arial, and without a positive charset to
    // DEFAULT_CHARSET.
    FontStyle style{run.LanguageFont.empty() ? L"Arial" : run.LanguageFont, points, bold, underline,
                    run.LanguageCharset > 0 ? run.LanguageCharset : DEFAULT_CHARSET};
    // A form not shown yet is drawn whole when it shows: no control needs drawing again before.
    const BOOL redraw = IsWindowVisible(window_);
    // The font handle comes from State's font cache, which lives as long as the form and so
    // outlives the control that holds it.
    SendMessageW(Item(controlId), WM_SETFONT, reinterpret_cast<WPARAM>(state_->Fonts.Get(style)), redraw);
}

// The loop has no exit of its own: a WM_QUIT or a failed GetMessageW hands the run to EndSetup, as
// do the handlers that finish or cancel.
void WizardForm::Run() {
    const FormFrame frame{state_->Layout.ClientWidth, state_->Layout.ClientHeight, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                          WS_EX_APPWINDOW};
    // CreateForm sends WM_INITDIALOG to Procedure, which runs Build, so the first screen is laid
    // out before ShowWindow.
    window_ = CreateForm(frame, nullptr, Procedure, this);
    // No window means the run cannot continue, and it ends with StartupError.
    if (!window_) EndSetup(setup_, exitcode::StartupError);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    // An end of the run kept by Guarded while Build ran inside WM_INITDIALOG is raised here,
    // outside the window procedure.
    ui_.RaisePendingEnd();
    MSG message;
    for (;;) {
        // The first time nothing waits (the first screen painted), the rest of the controls are made.
        if (!state_->AllControlsMade && !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) MakeRemainingControls();
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) EndSetup(setup_);
        // A hidden key is consumed before IsDialogMessageW or any control sees it.
        if (HiddenKey(message)) continue;
        // The install message is never dispatched. IsDialogMessageW handles Tab, Enter and Esc for
        // the form and dispatches the form's messages itself, and only the messages it leaves are
        // translated and dispatched here.
        if (message.message != kRunInstallStep && !IsDialogMessageW(window_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Any end of the run kept by Guarded during the dispatch is raised here, in this loop
        // rather than in the system's code.
        ui_.RaisePendingEnd();
        // The queued install runs from here: its message only wakes this loop, and one that a message box's
        // own loop took meanwhile does not lose it.
        if (state_->InstallQueued) {
            // Cleared before the step runs, so that a step that returns to the first screen lets a
            // later Next queue the install again.
            state_->InstallQueued = false;
            InstallStep();
        }
    }
}

// Runs during WM_INITDIALOG. Its order matters: the style and size mode are settled before any
// control is made, because the layout rows and OnFirstScreen depend on SecondSet and SizeMode, and
// the captions and check boxes are set only after the controls exist.
void WizardForm::Build() {
    auto& run = setup_.Run;
    const auto& settings = setup_.Settings;
    State& s = *state_;
    SetFormIcon(window_);
    // The taskbar button's progress, on Windows 6.1 and later: its object is made at the first progress step,
    // not at load, where creating it (the shell's taskbar component) delays the first screen.
    s.TaskbarInUse = Windows61() && settings.ShowTaskProgressBar && settings.ShowProgressBar;

    const bool wizardMode = run.Mode == run::DisplayMode::Wizard;
    // The licence screen appears only in wizard mode, and only when the disclaimer file name or
    // the disclaimer text is not blank.
    s.HasInfoScreen = wizardMode && (!foundation::Trim(setup_.Items.DisclaimerFile).empty() ||
                                     !foundation::Trim(setup_.Items.DisclaimerText).empty());
    s.HasChoiceScreen = wizardMode && settings.FileAssociationUserChoice;
    // The style: the first, plain picture buttons for WIZARD1 and WIZARD2, the text buttons otherwise.
    if (run.WizardStyle == L"WIZARD3" && (run.WindowsMajor == 4 && (run.WindowsMinor == 0 || run.WindowsMinor == 3)))
        run.WizardStyle = L"WIZARD1";
    s.SecondSet = run.WizardStyle == L"WIZARD3";
    // With no earlier choice the size mode is resolved afresh; it sets SizeMode and LargeFonts and
    // is kept in LoadSize for later rechecks.
    s.LoadSize = SetHiResScaleMode(nullptr);
    s.Layout = WizardLayoutFor(s.SizeMode, Windows61());
    // Only the first screen's controls are made before the form shows: every window costs its making, and
    // the rest follow once the first screen has been painted (or as soon as anything asks for one).
    for (const ControlRow& row : s.Layout.Rows)
        if (OnFirstScreen(row.Id)) CreateControl(window_, row, s.Dpi);
    // Kept for WizardButtonPlaces, which places the buttons for each screen.
    s.UILangChange = UiLangChange(run.LanguageName, s.SizeMode);
    // A kind of ALL offers the all-users box and USER the only-me box; any other kind, or the
    // option turned off, offers neither.
    if (settings.ShowLinkChangeOption && run.LinkLocationKind == L"ALL") s.UserBox = id::chkAllUsers;
    if (settings.ShowLinkChangeOption && run.LinkLocationKind == L"USER") s.UserBox = id::chkCurrentUser;

    LoadPictures();
    // An upgrade that keeps the found version's folder shows that folder.
    SetFolderLabel(IsUpgrade(setup_) && settings.UpgradeFolderMode == 3 ? run.OldInstallFolder
                                                                        : run.DefaultProgramFolder);
    SetWizardCaptions();
    ShowFirstScreen();  // with the check boxes' places and values
    // The client area is sized and centred last, once the controls have their places.
    SizeClientAndCentre(window_, s.Layout.ClientWidth, s.Layout.ClientHeight, s.Dpi);
}

// Ids from imgLeft to chkDesktop, plus the four buttons of the active set counted from its Cancel;
// with SecondSet this is cmdGoEnd2 up to cmdGoEnd2 + (cmdFinish - cmdGoEnd). The test relies on
// these ids being contiguous.
bool WizardForm::OnFirstScreen(int control) const {
    if (control >= id::imgLeft && control <= id::chkDesktop) return true;
    const int firstButton = state_->SecondSet ? id::cmdGoEnd2 : id::cmdGoEnd;
    return control >= firstButton && control <= firstButton + (id::cmdFinish - id::cmdGoEnd);
}

void WizardForm::MakeRemainingControls() {
    State& s = *state_;
    if (s.AllControlsMade) return;
    // Set before any control is made, so that Item calls made during SetRemainingCaptions do not
    // come back into this method.
    s.AllControlsMade = true;
    HWND previous = nullptr;
    // The rows are walked in table order; a control that already exists also becomes the previous
    // one, so each new control lands right after its table neighbour.
    for (const ControlRow& row : s.Layout.Rows) {
        HWND control = GetDlgItem(window_, row.Id);
        if (!control) {
            control = CreateControl(window_, row, s.Dpi);
            // In the table's place among the controls made before it: the order Tab walks.
            if (control && previous)
                SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        if (control) previous = control;
    }
    // The bar's range matches State::Progress, which runs from 0 to 100.
    SendMessageW(Item(id::NewProgressBar), PBM_SETRANGE32, 0, 100);
    // The edit's text limit is raised before any licence text is set, so that long texts are not
    // cut.
    SendMessageW(Item(id::txtInfoText), EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    SetRemainingCaptions();
}

// Looks the control up, and if it is missing while the rest have not been made yet, makes them all
// and looks again; an id that is not in the layout still gives null.
HWND WizardForm::Item(int control) {
    HWND found = GetDlgItem(window_, control);
    if (!found && !state_->AllControlsMade) {
        MakeRemainingControls();
        found = GetDlgItem(window_, control);
    }
    return found;
}

// sethiresscalemode: at load, and again on every return to the first screen (against the choice made at load,
// whose layout the form keeps).
SizeModeChoice WizardForm::SetHiResScaleMode(const SizeModeChoice* atLoad) {
    const auto& settings = setup_.Settings;
    State& s = *state_;
    // The inputs are the screen size, the Windows major version, the link option, and whether all
    // three shortcut boxes are visible.
    const SizeModeInput input{
        settings.HiResolutionScale,
        GetSystemMetrics(SM_CXSCREEN),
        GetSystemMetrics(SM_CYSCREEN),
        static_cast<int>(setup_.Run.WindowsMajor),
        settings.ShowLinkChangeOption,
        settings.ProgramsCheckVisible && settings.StartMenuCheckVisible && settings.DesktopCheckVisible};
    // With no earlier choice the size mode is resolved anew; otherwise it is resolved again
    // against the choice made at load, whose layout the form keeps.
    const SizeModeChoice size = atLoad ? ResolveSizeModeAgain(input, *atLoad) : ResolveSizeMode(input);
    s.SizeMode = size.Mode;
    s.LargeFonts = size.LargeFonts;
    // Withdrawing the Programs box writes the change into the run's settings, so it stays hidden
    // for the rest of the run.
    if (size.WithdrawProgramsBox) setup_.Settings.ProgramsCheckVisible = false;
    return size;
}

void WizardForm::LoadPictures() {
    const auto& run = setup_.Run;
    // The JPEG look is used for WIZARD2 and for looks 5 and 6; it chooses which built-in pictures
    // are used.
    const bool jpegLook = run.WizardStyle == L"WIZARD2" || run.WizardLook5 || run.WizardLook6;
    State& s = *state_;
    // A picture named by the definition wins; one that is missing or cannot be decoded gives way to the
    // built-in one.
    s.Left = LoadPictureFile(setup_.Settings.WizardLeftImage);
    if (s.Left.Empty()) s.Left = jpegLook ? LoadPictureResource(L"WIZARD2IMAGE", 14) : LoadBitmapResource(L"MODERN05");
    s.Small = LoadPictureFile(setup_.Settings.WizardSmallImage);
    if (s.Small.Empty()) s.Small = LoadBitmapResource(jpegLook ? L"MODERNSMALL16" : L"MODERNSMALL25");
}

void WizardForm::SetFolderLabel(const std::wstring& folder) {
    // RealCaption keeps the full folder; the label gets a version fitted to a length limit set by
    // the font mode and the size mode.
    state_->RealCaption = folder;
    const int limit = LocationLabelLimit(FontMode(), state_->SizeMode);
    SetText(id::lblInstallPath, MakeSureLocLabelFits(MakeSureLocLabelFits(folder, limit), limit));
}

std::wstring WizardForm::Text(int stringId) const { return language::LanguageString(setup_, stringId); }

std::wstring WizardForm::NameWithVersion() const {
    const auto& settings = setup_.Settings;
    // The version is appended as it stands, with no separator, and only when DisplayVersion is 1.
    return settings.Name + (settings.DisplayVersion == 1 ? settings.Version : L"");
}

// 10 points for font mode 0 and 12 for the other modes.
double WizardForm::SmallPoints() const { return FontMode() == 0 ? 10 : 12; }

void WizardForm::SetWizardCaptions() {
    SetFirstScreenCaptions();
    // Before the remaining controls exist, only the first screen is captioned;
    // MakeRemainingControls captions the rest itself when it makes them.
    if (state_->AllControlsMade) SetRemainingCaptions();
}

void WizardForm::SetFirstScreenCaptions() {
    const auto& run = setup_.Run;
    const auto& settings = setup_.Settings;
    const std::wstring nameWithVersion = NameWithVersion();
    const int fontMode = FontMode();

    SetCaption(window_, WithValue(Text(2), nameWithVersion));
    const std::wstring title = WithValue(Text(5), nameWithVersion);
    SetText(id::lblMainTitle, title);
    // Worked example: in font mode 0, a 60-character title gets 12 points at SizeMode 0 (limit 52)
    // and 14 points at other sizes (limit 64); in modes 1 and 2, titles shorter than 53 characters
    // get 14 points and longer ones 12.
    const double titleSize =
        fontMode == 0 ? (title.size() > (state_->SizeMode == 0 ? 52u : 64u) ? 12 : 14) : (title.size() < 53 ? 14 : 12);
    SetFont(id::lblMainTitle, titleSize, true);
    const double body = fontMode == 0 ? 10 : fontMode == 1 ? 12 : 14;
    const double small = SmallPoints();
    SetText(id::lblMainInstructions, WithValue(Text(6), nameWithVersion));
    // An upgrade replaces the instructions that were just set with text chosen by the folder mode
    // and the old display name.
    if (IsUpgrade(setup_))
        SetText(id::lblMainInstructions, UpgradeInstructions(settings.UpgradeFolderMode, run.LanguageIsEnglish,
                                                             run.OldDisplayName, {Text(48), Text(49), Text(50)}));
    SetFont(id::lblMainInstructions, body);
    SetFont(id::lblInstallPath, small);
    SetText(id::lblChangeSelFolder, Text(44));
    SetFont(id::lblChangeSelFolder, small, false, true);
    // WIZARD3 uses text 42 and every other style uses text 43.
    SetText(id::lblMoreInstructions, Text(run.WizardStyle == L"WIZARD3" ? 42 : 43));
    SetFont(id::lblMoreInstructions, body);
    SetText(id::chkCurrentUser, Text(81));
    SetText(id::chkAllUsers, Text(82));
    SetText(id::chkPrograms, Text(12));
    SetText(id::chkStartMenu, Text(13));
    SetText(id::chkDesktop, Text(14));
    for (int control : {id::chkCurrentUser, id::chkAllUsers, id::chkPrograms, id::chkStartMenu, id::chkDesktop})
        SetFont(control, small);
    // Only the active set is captioned here; SetRemainingCaptions captions the other set by
    // passing !SecondSet.
    SetButtonCaptions(state_->SecondSet);
}

void WizardForm::SetRemainingCaptions() {
    // Mode 1 forced by the large-font layout keeps the text box's size and, without the large-font flag, the
    // licence choices lose their bold face.
    const bool forcedMode1 = FontMode() == 1 && setup_.Run.FontMode <= 0;
    const double small = SmallPoints();
    SetText(id::InfoAgree, Text(45));
    SetText(id::InfoDisagree, Text(46));
    SetText(id::chkFinish, WithValue(Text(32), NameWithVersion()));
    SetText(id::chkReadme, Text(63));
    SetText(id::lblRestart, Text(47));
    SetFont(id::lblRestart, 12, true);
    SetText(id::chkReboot, Text(41));
    for (int control : {id::chkFinish, id::chkReadme, id::chkReboot}) SetFont(control, small);
    SetFont(id::txtInfoText, forcedMode1 ? 10 : small);
    for (int control : {id::InfoAgree, id::InfoDisagree})
        SetFont(control, small, !(forcedMode1 && !state_->LargeFonts));
    for (int box = 0; box < kChoiceBoxes; ++box) SetFont(id::CheckBoxW1 + box, small);
    SetFont(id::lblNewProgPercent, 8.25);
    SetButtonCaptions(!state_->SecondSet);
}

// The buttons of one set: pictures of the first set are shown as their texts.
void WizardForm::SetButtonCaptions(bool secondSet) {
    const auto& run = setup_.Run;
    const double small = SmallPoints();
    if (!secondSet) {
        SetText(id::cmdGoEnd, Text(11));
        SetText(id::cmdGoBack, L"< " + Text(62));
        SetText(id::cmdGoNext, Text(61) + L" >");
        SetText(id::cmdFinish, Text(23));
        for (int control : {id::cmdGoEnd, id::cmdGoBack, id::cmdGoNext, id::cmdFinish}) SetFont(control, small);
        return;
    }
    const bool arrows = run.WizardLook4 || run.WizardLook6;
    SetText(id::cmdGoEnd2, Text(11));
    SetText(id::cmdGoBack2, arrows ? L"< " + Text(62) : Text(62));
    SetText(id::cmdGoNext2, arrows ? Text(61) + L" >" : Text(61));
    SetText(id::cmdFinish2, Text(23));
    for (int control : {id::cmdGoEnd2, id::cmdGoBack2, id::cmdGoNext2}) SetFont(control, small);
    // The second set's Finish is 12 points, while the other buttons use the small size.
    SetFont(id::cmdFinish2, 12);
}

// Takes the box positions from forms::SetCheckBoxes, the free function of the same name, not this
// member, and applies them to the user boxes and the three shortcut boxes.
void WizardForm::SetCheckBoxes() {
    const auto& settings = setup_.Settings;
    State& s = *state_;
    CheckBoxInput input;
    input.UserBoxShown = s.UserBox != 0;
    input.Large = s.SizeMode >= 2;
    input.SizeMode2 = s.SizeMode == 2;
    input.LargeFontNonEnglish = s.SizeMode == 3 && !setup_.Run.LanguageIsEnglish;
    input.Shown[0] = settings.ProgramsCheckVisible;
    input.Shown[1] = settings.StartMenuCheckVisible;
    input.Shown[2] = settings.DesktopCheckVisible;
    const CheckBoxTops tops = forms::SetCheckBoxes(input);
    // Both user boxes are placed, but only the offered one is shown and ticked; the other stays
    // hidden.
    for (int box : {id::chkCurrentUser, id::chkAllUsers}) {
        Twips place = s.Layout.Place(box);
        place.Top = tops.UserBox;
        place.Height = box == id::chkCurrentUser ? tops.CurrentUserHeight : tops.AllUsersHeight;
        PlaceControl(Item(box), place, s.Dpi);
        Show(window_, box, box == s.UserBox);
        if (box == s.UserBox) Check(window_, box, true);
    }
    const int boxes[3] = {id::chkPrograms, id::chkStartMenu, id::chkDesktop};
    const bool values[3] = {settings.ProgramsCheckValue, settings.StartMenuCheckValue, settings.DesktopCheckValue};
    for (int i = 0; i < 3; ++i) {
        // A negative top means that box is not shown. Its value is still set, while
        // ApplyShortcutChoices reads only the boxes that are visible.
        Show(window_, boxes[i], tops.Shortcuts[i] >= 0);
        if (tops.Shortcuts[i] >= 0) MoveControlTop(Item(boxes[i]), tops.Shortcuts[i], s.Dpi);
        Check(window_, boxes[i], values[i]);
    }
}

// Hides all eight buttons, then places the active set's four. Cancel and Next are shown only on
// screens 1 to 3, and Back only from screen 2; Finish is placed but is left for ShowFinishScreen
// to show.
void WizardForm::PlaceButtons() {
    State& s = *state_;
    const int screen = s.WhichScreen;
    for (int control : {id::cmdGoEnd, id::cmdGoBack, id::cmdGoNext, id::cmdFinish, id::cmdGoEnd2, id::cmdGoBack2,
                        id::cmdGoNext2, id::cmdFinish2})
        Show(window_, control, false);
    const ButtonPlaces places = WizardButtonPlaces({s.SecondSet, screen, s.SizeMode, Windows61(), s.UILangChange});
    const int cancel = s.SecondSet ? id::cmdGoEnd2 : id::cmdGoEnd, back = s.SecondSet ? id::cmdGoBack2 : id::cmdGoBack;
    const int next = s.SecondSet ? id::cmdGoNext2 : id::cmdGoNext,
              finish = s.SecondSet ? id::cmdFinish2 : id::cmdFinish;
    PlaceControl(Item(cancel), places.Cancel, s.Dpi);
    PlaceControl(Item(back), places.Back, s.Dpi);
    PlaceControl(Item(next), places.Next, s.Dpi);
    PlaceControl(Item(finish), places.Finish, s.Dpi);
    if (screen < 4) {
        Show(window_, cancel, true);
        Show(window_, next, true);
        Show(window_, back, screen > 1);
    }
}

void WizardForm::HideScreenControls() {
    for (int control : kScreenControls) Show(window_, control, false);
    for (int box = 0; box < kChoiceBoxes; ++box) Show(window_, id::CheckBoxW1 + box, false);
}

void WizardForm::ShowFirstScreen() {
    State& s = *state_;
    s.WhichScreen = 1;
    // Until the other screens' controls are made, the form holds only the first screen's.
    if (s.AllControlsMade) HideScreenControls();
    // The instructions go back to their layout top, because the settings screen moves them 120
    // twips lower.
    MoveControlTop(Item(id::lblMainInstructions), s.Layout.Place(id::lblMainInstructions).Top, s.Dpi);
    for (int control : {id::lblMainTitle, id::lblMainInstructions, id::lblInstallPath, id::lblChangeSelFolder,
                        id::lblMoreInstructions})
        Show(window_, control, true);
    // An upgrade whose folder mode does not allow a change hides the change-folder link.
    if (IsUpgrade(setup_) && !UpgradeFolderChangeable(setup_.Settings.UpgradeFolderMode))
        Show(window_, id::lblChangeSelFolder, false);
    SetCheckBoxes();
    PlaceButtons();
    const int next = s.SecondSet ? id::cmdGoNext2 : id::cmdGoNext;
    // Next is enabled again, because the licence screen may have disabled it.
    EnableWindow(Item(next), TRUE);
    SetFocus(Item(next));
}

// Used by GoBack and when the program folder is not settled. It undoes what the later screens and
// the install changed, then rewrites the captions that screens 2 and 3 replaced before showing the
// first screen.
void WizardForm::ResetObjectsToFirstScreen() {
    auto& run = setup_.Run;
    State& s = *state_;
    run.InstallRunning = false;
    (void)SetHiResScaleMode(&s.LoadSize);
    s.NextLocked = false;
    // The agreement goes back to Disagree, so the licence must be accepted again.
    Check(window_, id::InfoAgree, false);
    Check(window_, id::InfoDisagree, true);
    for (int control :
         {id::NewProgressBar, id::lblNewProgPercent, id::chkFinish, id::chkReadme, id::lblRestart, id::chkReboot})
        Show(window_, control, false);
    s.Progress = 0;
    SendMessageW(Item(id::NewProgressBar), PBM_SETPOS, 0, 0);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    SetWizardCaptions();
    ShowFirstScreen();
}

void WizardForm::ShowInfoScreen() {
    State& s = *state_;
    const auto& items = setup_.Items;
    std::wstring text = items.DisclaimerText;
    const std::wstring file = foundation::Trim(items.DisclaimerFile);
    if (!file.empty()) {
        // The file is taken relative to the distribution folder, with one leading backslash
        // dropped: for example, "\lic.txt" becomes DistributionFolder + "\lic.txt".
        const std::wstring path =
            setup_.Run.DistributionFolder + L"\\" + (file.starts_with(L"\\") ? file.substr(1) : file);
        if (!setup_.Files.FileExists(path)) {
            const std::wstring message =
                L"Error: The license/disclaimer file specified for this language cannot be found. You cannot install "
                L"this program.\r\n\r\nNote for developers: Make sure you are running your install from the created "
                L"distribution file and are not trying to just run Setup.exe by itself away from the files it needs "
                L"to operate.";
            setup_.Run.MessageText = message;
            ui::ShowMessageBox(setup_, {.Text = message});
            // A missing licence file is reported and ends the run with LicenceFileMissing.
            EndSetup(setup_, exitcode::LicenceFileMissing);
        }
        if (!ReadLicenceText(setup_, path, text)) EndForUnreadableLicence(setup_, path);
    }
    s.WhichScreen = 2;
    HideScreenControls();
    // A non-zero text type makes the screen an information screen (text 25); type 0 makes it a
    // licence (text 24).
    const bool information = items.TextType != 0;
    SetText(id::lblMainTitle, InfoScreenTitle(language::LanguageString(setup_, information ? 25 : 24),
                                              setup_.Settings.Name, !information));
    SetText(id::txtInfoText, text);
    // Each visit starts with Disagree set, so a return from screen 3 needs agreement again.
    SetAgreement(false);
    PlaceButtons();
    for (int control : {id::InfoAgree, id::InfoDisagree, id::txtInfoText}) Show(window_, control, true);
    if (setup_.Run.WizardStyle != L"WIZARD1") SetFocus(Item(id::InfoDisagree));
}

void WizardForm::SetAgreement(bool agreed) {
    State& s = *state_;
    Check(window_, id::InfoAgree, agreed);
    Check(window_, id::InfoDisagree, !agreed);
    // WIZARD1 leaves Next enabled while this lock holds it back.
    s.NextLocked = !agreed;
    // WIZARD1 keeps Next enabled and relies on the lock alone.
    if (setup_.Run.WizardStyle != L"WIZARD1") {
        // Both sets' Next buttons are switched, whichever set is shown.
        EnableWindow(Item(id::cmdGoNext), agreed);
        EnableWindow(Item(id::cmdGoNext2), agreed);
    }
    if (agreed) SetFocus(Item(s.SecondSet ? id::cmdGoNext2 : id::cmdGoNext));
}

void WizardForm::ShowSettingsScreen() {
    State& s = *state_;
    const auto& settings = setup_.Settings;
    s.WhichScreen = 3;
    HideScreenControls();
    const std::wstring name = settings.Name;
    // A name longer than 25 characters is followed by a space and text 102; a shorter one is
    // followed by a line break, so the text goes on a second line.
    SetText(id::lblMainTitle, name + (name.size() > 25 ? L" " : L"\r\n") + language::LanguageString(setup_, 102));
    SetText(id::lblMainInstructions, language::LanguageString(setup_, 97));
    // The instructions sit 120 twips below their layout place on this screen; ShowFirstScreen
    // moves them back.
    MoveControlTop(Item(id::lblMainInstructions), s.Layout.Place(id::lblMainInstructions).Top + 120, s.Dpi);
    Show(window_, id::lblMainInstructions, true);
    // ShowAssociationChoices: one ticked box per choice, at most eight; a ninth stays chosen.
    s.ChoiceItems.clear();
    const auto& associations = setup_.Items.FileAssociations;
    for (size_t i = 0; i < associations.size() && s.ChoiceItems.size() < kChoiceBoxes; ++i) {
        if (!associations[i].UseUserChoice) continue;
        const int box = id::CheckBoxW1 + static_cast<int>(s.ChoiceItems.size());
        // Only an empty box is labelled and ticked, so on a later visit each box keeps the
        // extension and tick state from before; the same box index maps to the same item as long
        // as the association list is unchanged.
        if (ControlText(window_, box).empty()) {
            SetText(box, associations[i].Extension);
            Check(window_, box, true);
        }
        Show(window_, box, true);
        s.ChoiceItems.push_back(i);
    }
    PlaceButtons();
    EnableWindow(Item(id::cmdGoNext), TRUE);
    EnableWindow(Item(id::cmdGoNext2), TRUE);
    SetFocus(Item(s.SecondSet ? id::cmdGoNext2 : id::cmdGoNext));
}

void WizardForm::GoNext() {
    State& s = *state_;
    // The install is queued at most once; Run's loop runs it after the message wakes it.
    auto queueInstall = [&] {
        if (s.InstallQueued) return;
        s.InstallQueued = true;
        PostMessageW(window_, kRunInstallStep, 0, 0);
    };
    switch (s.WhichScreen) {
        case 1:
            if (s.HasInfoScreen)
                ShowInfoScreen();
            else if (s.HasChoiceScreen)
                ShowSettingsScreen();
            else
                queueInstall();
            break;
        case 2:
            // While the licence is not agreed to, Next does nothing.
            if (s.NextLocked) return;
            if (s.HasChoiceScreen)
                ShowSettingsScreen();
            else
                queueInstall();
            break;
        case 3: queueInstall(); break;
        // On the install screen and after it, Next does nothing.
        default: break;
    }
}

void WizardForm::GoBack() {
    State& s = *state_;
    // Back from screen 2, or from screen 3 when there is no licence screen, goes to the first
    // screen; from screen 3 with a licence it goes to the licence screen; on screens 1 and 4 it
    // does nothing.
    if (s.WhichScreen == 2 || (s.WhichScreen == 3 && !s.HasInfoScreen))
        ResetObjectsToFirstScreen();
    else if (s.WhichScreen == 3)
        ShowInfoScreen();
}

void WizardForm::ChangeFolder() {
    auto& run = setup_.Run;
    State& s = *state_;
    if (!setup_.Settings.MsgOnFolderChange.empty())
        ui::ShowMessageBox(setup_, {.Text = setup_.Settings.MsgOnFolderChange, .Failure = false});
    const FolderBrowseRequest request{run.DefaultProgramFolder,
                                      run.DefaultBaseFolder,
                                      run.ProgramFilesFolder,
                                      ui_.Look(),
                                      language::LanguageString(setup_, 9),
                                      language::LanguageString(setup_, 15),
                                      s.SizeMode};
    const std::optional<std::wstring> chosen = ShowFolderBrowse(window_, request, setup_);
    // A cancelled browse leaves the label unchanged.
    if (!chosen) return;
    std::wstring folder = foundation::Trim(*chosen);
    // A blank choice falls back to the default program folder.
    if (folder.empty()) {
        SetFolderLabel(run.DefaultProgramFolder);
        return;
    }
    // A folder that does not exist and is not the default (compared without case) needs
    // confirmation; a refusal keeps the old label, and a confirmation is remembered so that
    // SettleProgramFolder does not ask again.
    if (!setup_.Files.FolderExists(folder) && !foundation::EqualsNoCase(folder, run.DefaultProgramFolder)) {
        if (!AskCreateFolder(window_, ui_.Look(), language::LanguageString(setup_, 17))) return;
        s.FolderCreateConfirmed = true;
    }
    SetFolderLabel(folder);
}

void WizardForm::ApplyAssociationChoices() {
    State& s = *state_;
    auto& associations = setup_.Items.FileAssociations;
    for (size_t box = 0; box < s.ChoiceItems.size(); ++box) {
        const int control = id::CheckBoxW1 + static_cast<int>(box);
        if (Checked(window_, control)) continue;
        auto& association = associations[s.ChoiceItems[box]];
        // The marker is appended only while the box text still equals the extension, so an install
        // that is queued again after a return to the first screen does not append it twice.
        if (association.Extension == ControlText(window_, control)) association.Extension += sysconfig::kDisabledByUser;
    }
}

void WizardForm::ApplyShortcutChoices() {
    auto& settings = setup_.Settings;
    State& s = *state_;
    // Only the boxes that are visible overwrite their setting; a hidden box keeps its value from
    // the definition.
    if (settings.ProgramsCheckVisible) settings.ProgramsCheckValue = Checked(window_, id::chkPrograms);
    if (settings.StartMenuCheckVisible) settings.StartMenuCheckValue = Checked(window_, id::chkStartMenu);
    if (settings.DesktopCheckVisible) settings.DesktopCheckValue = Checked(window_, id::chkDesktop);
    // No user box, or a ticked one, leaves the shortcut locations as defined.
    if (s.UserBox == 0 || Checked(window_, s.UserBox)) return;
    // An unticked all-users (only-me) box moves every shortcut to the current user's (all users') places.
    const bool toUser = s.UserBox == id::chkAllUsers;
    for (auto& link : setup_.Items.Links) {
        // The search ignores case but the replacement is made in the original string. Upper is
        // recomputed after each replacement, so later positions still match. Only the first match
        // of each place is changed; for example, "DESKTOPALL" becomes "DESKTOPUSER".
        std::wstring upper = foundation::Upper(link.Location);
        for (const wchar_t* place : {L"DESKTOP", L"PROGRAMS", L"STARTMENU", L"STARTUP"}) {
            const std::wstring from = std::wstring(place) + (toUser ? L"ALL" : L"USER");
            const size_t at = upper.find(from);
            if (at == std::wstring::npos) continue;
            link.Location.replace(at, from.size(), std::wstring(place) + (toUser ? L"USER" : L"ALL"));
            upper = foundation::Upper(link.Location);
        }
    }
    // The run's link kind follows the move, so later code sees the new locations.
    setup_.Run.LinkLocationKind = toUser ? L"USER" : L"ALL";
}

void WizardForm::UpdateProgBar() {
    State& s = *state_;
    // With no window or no bar shown, messages are still pumped so the form stays responsive.
    if (!window_ || !s.BarShown) {
        ui_.PumpMessages();
        return;
    }
    if (s.ClassicBar) {
        // The classic bar sweeps back and forth for as long as the install lasts.
        s.Progress += s.ProgressStep;
        // For example, from 95 the bar goes to 100 and turns, then steps down 95, 90, and so on to
        // 0, where it turns up again.
        if (s.Progress >= 100) s.Progress = 100, s.ProgressStep = -5;
        if (s.Progress <= 0) s.Progress = 0, s.ProgressStep = 5;
    } else if (s.Progress + 5 <= 100) {
        s.Progress += 5;
    }
    SendMessageW(Item(id::NewProgressBar), PBM_SETPOS, static_cast<WPARAM>(s.Progress), 0);
    SetText(id::lblNewProgPercent, std::to_wstring(s.Progress) + L"%");
    SetTaskbarProgress();
    ui_.PumpMessages();
}

namespace {

std::wstring Hex(platform::ComResult result) {
    wchar_t text[16];
    // "0x" plus 8 hex digits and the terminator fit in the 16-character buffer.
    wsprintfW(text, L"0x%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace

// Does nothing unless taskbar progress is in use; the taskbar object is opened at the first call
// only, and the first result is logged once.
void WizardForm::SetTaskbarProgress() {
    State& s = *state_;
    if (!s.TaskbarInUse) return;
    if (!s.TaskbarMade) {
        s.TaskbarMade = true;
        s.TaskbarOpened = ui_.Taskbar().Open();
    }
    const platform::ComResult answer = ui_.Taskbar().SetProgress(window_, static_cast<std::uint64_t>(s.Progress), 100);
    // Once per run the log says whether the taskbar took the progress (Wine's may not have the object at all).
    if (s.TaskbarLogged) return;
    s.TaskbarLogged = true;
    logging::Step(setup_, s.TaskbarOpened < 0 ? L"Taskbar progress not available: " + Hex(s.TaskbarOpened)
                                              : L"Taskbar progress set: " + Hex(answer));
}

void WizardForm::ResetProgBar(bool resetatend) {
    State& s = *state_;
    // At the end of the install (resetatend true) the bar keeps its position; otherwise it goes
    // back to 0.
    if (!resetatend) {
        s.Progress = 0;
        SendMessageW(Item(id::NewProgressBar), PBM_SETPOS, 0, 0);
    }
    // The taskbar button is cleared only if its object was opened.
    if (s.TaskbarInUse && s.TaskbarMade) (void)ui_.Taskbar().ClearProgress(window_);
    ui_.PumpMessages();
}

// The hidden keys, seen before any control gets them: Alt+F12 keeps the install log and opens it at the end,
// Alt+F11 asks for a restore point.
bool WizardForm::HiddenKey(const MSG& message) {
    // Only messages for the wizard or one of its controls are checked; any other goes on as usual.
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
    return HandleHiddenKey(setup_, message);
}

void WizardForm::ShowRestorePointWait(bool waiting) {
    State& s = *state_;
    if (waiting) {
        SetText(id::lblMainTitle, Text(7) + L"\r\n" + Text(21));
        s.HiddenForRestorePoint.clear();
        // Only controls that are visible are hidden, and each one is remembered so the end of the
        // wait shows exactly those again.
        if (s.Progress == 0)  // a bar that has moved already stays
            for (int control : {id::NewProgressBar, id::lblNewProgPercent})
                if (IsWindowVisible(Item(control))) {
                    Show(window_, control, false);
                    s.HiddenForRestorePoint.push_back(control);
                }
    } else {
        SetText(id::lblMainTitle, startup::InstallingText(setup_) + L"\r\n" + Text(21));
        for (int control : s.HiddenForRestorePoint) Show(window_, control, true);
        s.HiddenForRestorePoint.clear();
    }
    // The title is painted at once instead of waiting for the loop to paint it.
    UpdateWindow(window_);
}

// Runs from Run's loop, never inside a window procedure. It settles the folder and runs the
// install, keeps the bar up for a minimum time, closes the log, then shows the finish screen or
// ends the run.
void WizardForm::InstallStep() {
    auto& run = setup_.Run;
    const auto& settings = setup_.Settings;
    State& s = *state_;
    try {
        HideScreenControls();
        s.WhichScreen = 4;
        PlaceButtons();
        // While the folder is settled, only the active set's Cancel is shown.
        Show(window_, s.SecondSet ? id::cmdGoEnd2 : id::cmdGoEnd, true);
        // Unticked association choices are marked before the folder is settled.
        if (s.HasChoiceScreen) ApplyAssociationChoices();
        startup::FolderChoice choice{s.RealCaption, s.FolderCreateConfirmed, [this](const std::wstring&) {
                                         return AskCreateFolder(window_, ui_.Look(),
                                                                language::LanguageString(setup_, 17));
                                     }};
        // An unsettled folder returns to the first screen; InstallQueued is already clear, so Next
        // can queue the install again.
        if (!startup::SettleProgramFolder(setup_, choice)) {
            ResetObjectsToFirstScreen();
            return;
        }
        // Cancel is hidden during the install, which leaves Esc and closing the window as the ways
        // to reach Cancel.
        Show(window_, id::cmdGoEnd, false);
        Show(window_, id::cmdGoEnd2, false);
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        if (settings.ShowProgressBar) {
            // The classic sweeping bar is used when forced, on Windows 5 and older, or when no
            // theme is active.
            s.ClassicBar = settings.ForceOldProgressBar || run.WindowsMajor <= 5 || run.ThemeActive == 0;
            s.BarShown = true;
            s.Progress = 0;
            s.ProgressStep = 5;
            Show(window_, id::NewProgressBar, true);
            Show(window_, id::lblNewProgPercent, true);
        }
        const DWORD started = GetTickCount();
        SetText(id::lblMainTitle, startup::InstallingText(setup_) + L"\r\n" + language::LanguageString(setup_, 21));
        ApplyShortcutChoices();
        run.InstallRunning = true;
        const bool finished = pipeline::RunInstall(setup_);
        if (!finished) EndSetup(setup_);
        // Unsigned subtraction gives the right elapsed time even when GetTickCount wraps.
        const DWORD took = GetTickCount() - started;
        auto wait = [this](DWORD milliseconds) {
            const DWORD until = GetTickCount() + milliseconds;
            // The signed difference keeps the wait correct across a wrap; messages are pumped
            // every 20 ms so the form stays responsive.
            while (static_cast<LONG>(until - GetTickCount()) > 0) {
                ui_.PumpMessages();
                Sleep(20);
            }
        };
        // For example, an 800 ms install waits 2000 ms more and a 2000 ms install waits 1000 ms;
        // an install of 3000 ms or longer does not wait.
        if (took < 3000) wait(took < 1500 ? 2000 : 1000);
        if (settings.ShowProgressBar) {
            // One more step of the bar, held for a second, before the bar is hidden.
            UpdateProgBar();
            wait(1000);
        }
        ResetProgBar(true);
        s.BarShown = false;
        Show(window_, id::NewProgressBar, false);
        Show(window_, id::lblNewProgPercent, false);
        logging::FinishInstallLog(setup_);
        run.InstallRunning = false;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        // The switch or the setting skips the finish screen; the run ends with success, or with
        // success needing a restart when one is due.
        if (setup_.HasSwitch(L"/NOINSTSUCCESSMSG") || !settings.ShowSuccessful) {
            // No finish screen: a restart that is due and not made is still reported to the caller.
            EndSetup(setup_, startup::RestartDue(setup_) ? exitcode::SuccessRestartNeeded : exitcode::Success);
        }
        ShowFinishScreen();
    } catch (const run::StepAborted& aborted) {
        EndSetup(setup_, aborted.ExitCode);
    } catch (const std::exception&) {
        startup::FailUnexpectedly(setup_);
    }
}

void WizardForm::ShowFinishScreen() {
    const auto& settings = setup_.Settings;
    State& s = *state_;
    s.FinishShown = true;
    Show(window_, id::cmdGoEnd, false);
    Show(window_, id::cmdGoEnd2, false);
    Show(window_, s.SecondSet ? id::cmdFinish2 : id::cmdFinish, true);
    if (!settings.OpenProgram.empty()) {
        Show(window_, id::chkFinish, true);
        Check(window_, id::chkFinish, settings.OpenProgramChecked);
    }
    if (!settings.OpenReadme.empty()) {
        Show(window_, id::chkReadme, true);
        Check(window_, id::chkReadme, settings.OpenReadmeChecked);
    }
    // Reboot 1 swaps the open-program and readme boxes for the restart label and box, which is
    // left unticked; Finish restarts Windows when that box is visible and unticked.
    if (settings.Reboot == 1) {
        Show(window_, id::chkFinish, false);
        Show(window_, id::chkReadme, false);
        Show(window_, id::lblRestart, true);
        Show(window_, id::chkReboot, true);
        Check(window_, id::chkReboot, false);
    }
    const std::wstring nameWithVersion = settings.Name + (settings.DisplayVersion == 1 ? settings.Version : L"");
    SetText(id::lblMainTitle, WithValue(language::LanguageString(setup_, 31), nameWithVersion));
    SetFocus(Item(s.SecondSet ? id::cmdFinish2 : id::cmdFinish));
}

void WizardForm::OpenInstallUrl() {
    const std::wstring url = foundation::Trim(setup_.Settings.OpenUrlInstall);
    if (url.empty()) return;
    // Only a web address is opened, never a command that happens to stand in its place.
    const std::wstring upper = foundation::Upper(url);
    if (!(upper.starts_with(L"HTTP://") || upper.starts_with(L"HTTPS://")) ||
        url.find_first_of(L" \"") != std::wstring::npos)
        return;
    launch::RunAtFinish(setup_, url);
}

void WizardForm::Finish() {
    const auto& settings = setup_.Settings;
    State& s = *state_;
    // A second Finish, such as a double click or Enter while the first is still running, is
    // ignored.
    if (s.FinishClicked) return;
    s.FinishClicked = true;
    if (!foundation::Trim(settings.MsgOnSuccessEnd).empty())
        ui::ShowMessageBox(setup_, {.Text = settings.MsgOnSuccessEnd, .Failure = false});
    if (IsWindowVisible(Item(id::chkReboot)) && !Checked(window_, id::chkReboot)) {
        // The form is hidden before the restart.
        ShowWindow(window_, SW_HIDE);
        startup::RestartWindows(setup_);
    }
    if (IsWindowVisible(Item(id::chkFinish)) && Checked(window_, id::chkFinish))
        launch::RunAtFinish(setup_, settings.OpenProgram);
    if (IsWindowVisible(Item(id::chkReadme)) && Checked(window_, id::chkReadme)) {
        // OpenReadme: a text file opens in Notepad.
        std::wstring command = settings.OpenReadme;
        // Any command containing .TXT, in any case, is opened with Notepad: for example,
        // "readme.txt" becomes WindowsFolder + "\notepad.exe readme.txt".
        if (foundation::Upper(command).find(L".TXT") != std::wstring::npos)
            command = setup_.Run.WindowsFolder + L"\\notepad.exe " + command;
        launch::RunAtFinish(setup_, command);
    }
    OpenInstallUrl();
    // The Finish buttons are disabled unless the restart box is visible.
    if (!IsWindowVisible(Item(id::chkReboot))) {
        EnableWindow(Item(id::cmdFinish), FALSE);
        EnableWindow(Item(id::cmdFinish2), FALSE);
    }
    EndSetup(setup_);
}

void WizardForm::Cancel() {
    auto& run = setup_.Run;
    State& s = *state_;
    // During the install, Cancel does nothing unless cancelling is allowed; otherwise the install
    // is logged as failed, undone, the log is closed, the message is shown and the run ends as
    // cancelled.
    if (run.InstallRunning) {
        if (!run.CancelAllowed) return;
        Show(window_, id::cmdGoEnd, false);
        Show(window_, id::cmdGoEnd2, false);
        run.ExitCode = exitcode::Cancelled;
        run.MessageText = language::LanguageString(setup_, 72);
        logging::Step(setup_, L"**USER CANCELLED INSTALLATION!**");
        logging::Blank(setup_);
        logging::Step(setup_, L"**INSTALL FAILED!**");
        (void)engine::UndoInstall(setup_);
        logging::CloseInstallLog(setup_);
        ui::ShowMessageBox(setup_, {.Text = run.MessageText, .Failure = false});
        EndSetup(setup_, exitcode::Cancelled);
    }
    // Closing after the finish screen has appeared counts as success, and the install URL is
    // opened first.
    if (s.FinishShown) {
        OpenInstallUrl();
        EndSetup(setup_, exitcode::Success);
    }
    EndSetup(setup_, exitcode::Cancelled);
}

INT_PTR CALLBACK WizardForm::Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that come before the form is linked to its object get the default FALSE.
    WizardForm* self = FormOf<WizardForm>(form, message, lParam);
    if (!self) return FALSE;
    // window_ is set at WM_INITDIALOG so that Build can use it before CreateForm returns.
    if (message == WM_INITDIALOG) self->window_ = form;
    INT_PTR result = FALSE;
    // Guarded keeps any end of the run raised by the handler, and Run's loop raises it again.
    self->ui_.Guarded([&] { result = self->Handle(message, wParam, lParam); });
    return result;
}

INT_PTR WizardForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = *state_;
    switch (message) {
        case WM_INITDIALOG: Build(); return FALSE;
        // Only the layout's white area is filled with white; the rest of the client area keeps the
        // dialog's background.
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window_, &paint);
            const Twips& area = s.Layout.WhiteArea;
            RECT white{ToPixels(area.Left, s.Dpi), 0, ToPixels(area.Left + area.Width, s.Dpi),
                       ToPixels(area.Height, s.Dpi)};
            FillRect(dc, &white, s.White.Handle);
            EndPaint(window_, &paint);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            HWND control = reinterpret_cast<HWND>(lParam);
            const int controlId = GetDlgCtrlID(control);
            // The path label gets the path colour behind its text and the matching brush; the
            // change-folder link gets blue text; every other static control gets white.
            if (controlId == id::lblInstallPath) {
                SetBkColor(dc, kPathColour);
                return reinterpret_cast<INT_PTR>(s.PathBack.Handle);
            }
            if (controlId == id::lblChangeSelFolder) SetTextColor(dc, RGB(0, 0, 255));
            SetBkColor(dc, RGB(255, 255, 255));
            if (controlId == id::txtInfoText) return reinterpret_cast<INT_PTR>(s.White.Handle);
            return reinterpret_cast<INT_PTR>(s.White.Handle);
        }
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            // The two picture controls are drawn over white; the first set's buttons get their
            // pictures; any other owner-drawn item is left to the system.
            if (item->CtlID == static_cast<UINT>(id::imgLeft)) {
                FillRect(item->hDC, &item->rcItem, s.White.Handle);
                s.Left.Draw(item->hDC, item->rcItem, true);
                return TRUE;
            }
            if (item->CtlID == static_cast<UINT>(id::imgSmall)) {
                FillRect(item->hDC, &item->rcItem, s.White.Handle);
                s.Small.Draw(item->hDC, item->rcItem, true);
                return TRUE;
            }
            if (IsPictureButton(static_cast<int>(item->CtlID))) {
                DrawPictureButton(*item);
                return TRUE;
            }
            return FALSE;
        }
        case WM_SETCURSOR:
            if (reinterpret_cast<HWND>(wParam) == Item(id::lblChangeSelFolder)) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                // A dialog procedure must put the message's result in DWLP_MSGRESULT; returning
                // TRUE alone would not tell the system that the cursor is set.
                SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            // While the install runs, the wait cursor is kept over the whole form.
            if (setup_.Run.InstallRunning) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        case WM_KEYDOWN: return FALSE;
        case WM_COMMAND: {
            const int control = LOWORD(wParam);
            const int code = HIWORD(wParam);
            switch (control) {
                case id::cmdGoNext:
                case id::cmdGoNext2: GoNext(); return TRUE;
                case id::cmdGoBack:
                case id::cmdGoBack2: GoBack(); return TRUE;
                case IDCANCEL:
                case id::cmdGoEnd:
                case id::cmdGoEnd2: Cancel(); return TRUE;
                case id::cmdFinish:
                case id::cmdFinish2: Finish(); return TRUE;
                case id::InfoAgree: SetAgreement(true); return TRUE;
                case id::InfoDisagree: SetAgreement(false); return TRUE;
                case id::lblChangeSelFolder:
                    // Only a click on the link opens the folder browser; its other notifications
                    // are taken and ignored.
                    if (code == STN_CLICKED) ChangeFolder();
                    return TRUE;
                case IDOK:
                    // Enter: the default button of the screen.
                    if (s.WhichScreen < 4)
                        GoNext();
                    else if (s.FinishShown)
                        Finish();
                    return TRUE;
            }
            return FALSE;
        }
        case WM_SYSKEYDOWN: return FALSE;
        // Closing the window goes through the same rules as the Cancel button.
        case WM_CLOSE: Cancel(); return TRUE;
    }
    return FALSE;
}

}  // namespace forms
