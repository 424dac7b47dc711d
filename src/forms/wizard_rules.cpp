/*
 * Layout and text rules for the wizard form, with no window needed to run them. ResolveSizeMode
 * turns the requested mode, screen size and Windows version into a size mode, and
 * ResolveSizeModeAgain recomputes it against the choice made at load. WizardLayoutFor,
 * SetCheckBoxes and WizardButtonPlaces turn a size mode into control places in twips. The
 * remaining functions fit text: shortening a folder path for its label, giving the language width
 * allowance for buttons, filling "%1" into captions and picking the welcome title's font size.
 */
#include "forms/wizard_rules.h"

#include <cwctype>

#include "forms/wizard_form.h"

namespace forms {

// Character limit for the install-path label: font mode 0 allows 52, or 56 in size mode 2; any
// other font mode allows 44, or 48 in size modes 2 and 3.
int LocationLabelLimit(int fontMode, int sizeMode) {
    if (fontMode == 0) return sizeMode == 2 ? 56 : 52;
    return sizeMode == 2 || sizeMode == 3 ? 48 : 44;
}

namespace {

// Splits at every backslash and keeps empty parts, so "C:\A\" gives "C:", "A" and ""; empty text
// gives one empty part.
std::vector<std::wstring> SplitAtBackslash(const std::wstring& text) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = text.find(L'\\', start);
        parts.push_back(text.substr(start, slash == std::wstring::npos ? std::wstring::npos : slash - start));
        if (slash == std::wstring::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Cuts one part: keeps its first characters and "...", then the rest from the backslash after it.
void CutPart(std::wstring& text, const std::wstring& part, int& excess, int threshold, int cut) {
    // Searches for the part with a backslash before it, so a part at the start of the path, such
    // as a drive, is never found here and the text stays as it is.
    const size_t at = text.find(L"\\" + part);
    if (at == std::wstring::npos) return;
    const size_t start = at + 1;
    const int length = static_cast<int>(part.size());
    // Below the threshold the part absorbs all the excess; otherwise it drops a fixed cut and the
    // rest of the excess passes on. Example: a 35-character part with excess 10 keeps 25
    // characters and excess becomes 0; with excess 40 it keeps 9 and excess becomes 14.
    const int keep = excess < threshold ? length - excess : length - cut;
    // Leaves the text unchanged when the part has fewer characters than it would drop.
    if (keep < 0) return;
    text = text.substr(0, start + static_cast<size_t>(keep)) + L"..." + text.substr(start + part.size());
    excess = excess < threshold ? 0 : excess - cut;
}

}  // namespace

// A folder no longer than the limit comes back unchanged; otherwise up to three distinct parts are
// chosen and shortened in turn until no excess is left.
std::wstring MakeSureLocLabelFits(const std::wstring& folder, int limit) {
    const int length = static_cast<int>(folder.size());
    if (length <= limit) return folder;
    int excess = length - limit;
    const std::vector<std::wstring> parts = SplitAtBackslash(folder);
    // a is the first part over 30 characters, b the first other part over 20, c the first
    // remaining part over 10; -1 means none was found.
    int a = -1, b = -1, c = -1;
    for (size_t i = 0; i < parts.size(); ++i)
        if (a < 0 && parts[i].size() > 30) a = static_cast<int>(i);
    for (size_t i = 0; i < parts.size(); ++i)
        if (b < 0 && static_cast<int>(i) != a && parts[i].size() > 20) b = static_cast<int>(i);
    for (size_t i = 0; i < parts.size(); ++i)
        if (c < 0 && static_cast<int>(i) != a && static_cast<int>(i) != b && parts[i].size() > 10)
            c = static_cast<int>(i);
    std::wstring text = folder;
    // Example: limit 44 and a 60-character folder give excess 16; a 35-character part a keeps 19
    // characters plus "...", excess becomes 0, and b and c are skipped. Excess counts only removed
    // characters, not the added dots.
    if (a >= 0) CutPart(text, parts[static_cast<size_t>(a)], excess, 27, 26);
    if (excess != 0 && b >= 0) CutPart(text, parts[static_cast<size_t>(b)], excess, 17, 16);
    if (excess != 0 && c >= 0) CutPart(text, parts[static_cast<size_t>(c)], excess, 7, 6);
    return text;
}

// Extra width in twips for the second-set buttons, matched by language name without regard to
// case. Example: "german" with size mode 3 gives 400. A name not in the table gives 400, or 600
// with large fonts.
int UiLangChange(const std::wstring& languageName, int sizeMode) {
    std::wstring name;
    for (wchar_t ch : languageName) name.push_back(static_cast<wchar_t>(std::towupper(ch)));
    const bool largeFonts = sizeMode == 3;
    struct Row {
        const wchar_t* Name;
        int Standard, LargeFont;
    };
    static const Row kRows[] = {
        {L"ENGLISH", 0, 0},
        {L"FRENCH", 300, 500},
        {L"SPANISH", 300, 500},
        {L"GERMAN", 200, 400},
        {L"ITALIAN", 400, 500},
        {L"DUTCH", 300, 500},
        {L"PORTUGESE", 300, 500},
        {L"PORTUGUESE", 300, 500},
        {L"JAPANESE", 600, 800},
        {L"KOREAN", 300, 500},
        {L"CHINESE (TRADITIONAL)", 400, 500},
        {L"CHINESE (SIMPLIFIED)", 400, 500},
        {L"RUSSIAN", 400, 400},
    };
    for (const Row& row : kRows)
        if (name == row.Name) {
            // The large layouts give English a little room too.
            if (name == L"ENGLISH") return sizeMode >= 2 ? 200 : 0;
            return largeFonts ? row.LargeFont : row.Standard;
        }
    return largeFonts ? 600 : 400;
}

// Any width under 1024 pixels forces mode 0 before other rules apply. A request of 3 sets large
// fonts; a request of 4 becomes mode 3 without them, because the check for 3 runs first.
SizeModeChoice ResolveSizeMode(const SizeModeInput& input) {
    SizeModeChoice choice;
    int mode = input.Requested;
    if (input.ScreenWidth < 1024) mode = 0;
    if (mode == 3) choice.LargeFonts = true;
    if (mode == 4) mode = 3;
    // Mode 1 is automatic and is reached only at widths of at least 1024, so it yields 2, or 3
    // with large fonts: before Windows 6 when wider than 1400, from Windows 6 on when wider than
    // 1920 or taller than 1080.
    if (mode == 1) {
        mode = 0;
        if (input.WindowsMajor < 6) {
            if (input.ScreenWidth >= 1024) mode = 2;
            if (input.ScreenWidth > 1400) mode = 3, choice.LargeFonts = true;
        } else {
            if (input.ScreenWidth >= 1024) mode = 2;
            if (input.ScreenWidth > 1920 || input.ScreenHeight > 1080) mode = 3, choice.LargeFonts = true;
        }
    }
    // The standard layout cannot show the all-users box with all three shortcut boxes: wider than
    // 775 pixels (for example 800) it moves to mode 2 despite being under 1024; narrower, it
    // withdraws the Programs box.
    if (mode == 0 && input.AllUsersBoxOffered && input.AllShortcutBoxesShown) {
        if (input.ScreenWidth > 775)
            mode = 2;
        else
            choice.WithdrawProgramsBox = true;
    }
    choice.Mode = mode;
    return choice;
}

// A new result that switches between the standard layout and a large one (2 or 3) is not taken:
// the load choice is kept, without withdrawing the Programs box. A switch between 2 and 3 is
// taken.
SizeModeChoice ResolveSizeModeAgain(const SizeModeInput& input, const SizeModeChoice& atLoad) {
    SizeModeChoice again = ResolveSizeMode(input);
    const bool large = again.Mode == 2 || again.Mode == 3, builtLarge = atLoad.Mode == 2 || atLoad.Mode == 3;
    if (large != builtLarge) {
        SizeModeChoice kept = atLoad;
        kept.WithdrawProgramsBox = false;
        return kept;
    }
    return again;
}

CheckBoxTops SetCheckBoxes(const CheckBoxInput& input) {
    CheckBoxTops tops;
    // Large-font non-English text needs the user box lower and both user boxes taller.
    tops.UserBox = input.LargeFontNonEnglish ? 3480 : input.Large ? 3280 : 2880;
    if (input.LargeFontNonEnglish) tops.CurrentUserHeight = 560, tops.AllUsersHeight = 590;
    // A shown user box pushes the shortcut boxes down by 240 twips, or 580 with large-font
    // non-English text.
    const int offset = input.UserBoxShown ? (input.LargeFontNonEnglish ? 580 : 240) : 0;
    const int slots[3] = {input.Large ? 3520 : 3120, input.Large ? 4000 : 3600, input.Large ? 4480 : 4080};
    int shown = 0;
    // Shown shortcut boxes take consecutive slots 480 twips apart, so a hidden box leaves no gap;
    // hidden boxes keep their default top.
    for (int box = 0; box < 3; ++box)
        if (input.Shown[box]) tops.Shortcuts[box] = offset + slots[shown++];
    int shift = 0;
    // Fewer boxes shift the group further down. Example, standard layout with the user box shown
    // and Programs and Desktop shown: tops 3360 and 3840, shift 200, giving 3560 and 4040 and a
    // user box at 3080.
    switch (shown) {
        case 0: shift = 360; break;
        case 1: shift = 200; break;
        case 2: shift = input.Large ? 0 : 200; break;
        default: shift = input.Large ? 0 : -140; break;
    }
    if (input.SizeMode2) shift += 300;
    tops.UserBox += shift;
    for (int& top : tops.Shortcuts)
        if (top >= 0) top += shift;
    return tops;
}

namespace {

namespace id = wizardid;

// frmWizard1's standard layout, in twips, as designed.
const ControlRow kStandardLayout[] = {
    {id::imgLeft, ControlKind::Picture, {0, 0, 2400, 4692}},
    {id::imgSmall, ControlKind::Picture, {7320, 120, 825, 825}},
    {id::lblMainTitle, ControlKind::Label, {2640, 120, 4575, 1335}},
    {id::lblMainInstructions, ControlKind::Label, {2640, 1080, 4650, 735}},
    {id::lblInstallPath, ControlKind::Label, {2640, 1800, 5520, 255}, SS_LEFTNOWORDWRAP},
    {id::lblChangeSelFolder, ControlKind::Label, {6750, 2055, 1395, 390}, SS_RIGHT | SS_NOTIFY},
    {id::lblMoreInstructions, ControlKind::Label, {2640, 2490, 5535, 495}},
    {id::chkCurrentUser, ControlKind::CheckBox, {2640, 2880, 5415, 495}, 0, false},
    {id::chkAllUsers, ControlKind::CheckBox, {2640, 2880, 5415, 495}, 0, false},
    {id::chkPrograms, ControlKind::CheckBox, {2640, 3120, 5415, 495}, 0, false},
    {id::chkStartMenu, ControlKind::CheckBox, {2640, 3600, 5415, 495}, 0, false},
    {id::chkDesktop, ControlKind::CheckBox, {2640, 4080, 5415, 495}, 0, false},
    {id::CheckBoxW1 + 0, ControlKind::CheckBox, {2640, 1920, 1495, 495}, 0, false},
    {id::CheckBoxW1 + 1, ControlKind::CheckBox, {2640, 2400, 1495, 495}, 0, false},
    {id::CheckBoxW1 + 2, ControlKind::CheckBox, {2640, 2880, 1495, 495}, 0, false},
    {id::CheckBoxW1 + 3, ControlKind::CheckBox, {2640, 3360, 1495, 495}, 0, false},
    {id::CheckBoxW1 + 4, ControlKind::CheckBox, {4320, 1920, 1495, 495}, 0, false},
    {id::CheckBoxW1 + 5, ControlKind::CheckBox, {4320, 2400, 1495, 495}, 0, false},
    {id::CheckBoxW1 + 6, ControlKind::CheckBox, {4320, 2880, 1495, 495}, 0, false},
    {id::CheckBoxW1 + 7, ControlKind::CheckBox, {4320, 3360, 1495, 495}, 0, false},
    {id::txtInfoText, ControlKind::ReadOnlyText, {2640, 1080, 5415, 2175}, 0, false},
    {id::InfoAgree, ControlKind::Radio, {2640, 3480, 5415, 495}, 0, false},
    {id::InfoDisagree, ControlKind::Radio, {2640, 4080, 5415, 495}, 0, false},
    {id::NewProgressBar, ControlKind::Progress, {2640, 1440, 2895, 375}, 0, false},
    {id::lblNewProgPercent, ControlKind::Label, {5640, 1530, 900, 255}, 0, false},
    {id::chkFinish, ControlKind::CheckBox, {2640, 1560, 5535, 735}, 0, false},
    {id::chkReadme, ControlKind::CheckBox, {2640, 2160, 5535, 735}, 0, false},
    {id::lblRestart, ControlKind::Label, {2640, 2040, 5415, 1815}, 0, false},
    {id::chkReboot, ControlKind::CheckBox, {2640, 3840, 5175, 615}, 0, false},
    // The first set: picture buttons, drawn by the form.
    {id::cmdGoEnd, ControlKind::Button, {5880, 4740, 1092, 555}, BS_OWNERDRAW, false},
    {id::cmdGoBack, ControlKind::Button, {5880, 4740, 1092, 555}, BS_OWNERDRAW, false},
    {id::cmdGoNext, ControlKind::Button, {7080, 4740, 1092, 555}, BS_OWNERDRAW, false},
    {id::cmdFinish, ControlKind::Button, {7080, 4740, 1092, 555}, BS_OWNERDRAW, false},
    {id::cmdGoEnd2, ControlKind::Button, {5640, 4775, 1215, 495}, 0, false},
    {id::cmdGoBack2, ControlKind::Button, {5640, 4775, 1215, 495}, 0, false},
    {id::cmdGoNext2, ControlKind::DefaultButton, {6960, 4775, 1215, 495}, 0, false},
    {id::cmdFinish2, ControlKind::Button, {6960, 4775, 1215, 495}, 0, false},
};

// The large layouts' changes to the standard places.
void ApplyLargeLayout(WizardLayout& layout, int sizeMode, bool windows61) {
    // Modes 2 and 3 share these places; mode 2 moves the upper labels down step by step, while
    // mode 3 gives several of them fixed tops and heights.
    const bool mode2 = sizeMode == 2, mode3 = sizeMode == 3;
    layout.ClientWidth = 9795;  // the white area reaches the right edge, as in the standard layout
    layout.ClientHeight = windows61 ? 6315 : 6330;
    layout.WhiteArea = {3000, 0, 6795, windows61 ? 5580 : 5595};
    // Both button sets sit 15 twips higher on Windows 6.1, following its 15-twip shorter client
    // area.
    const int firstSetTop = windows61 ? 5685 : 5700;
    const int secondSetTop = windows61 ? 5710 : 5725;
    for (ControlRow& row : layout.Rows) {
        Twips& p = row.Place;
        switch (row.Id) {
            case id::imgLeft: p.Width = 2999, p.Height = 5592; break;
            case id::imgSmall: p.Left = 8420; break;
            case id::lblMainTitle:
                p.Left = 3240;
                if (mode2) p.Top += 85;
                break;
            case id::lblMainInstructions:
                p.Left = 3240, p.Width = 5650;
                if (mode2) p.Top += 220;
                break;
            case id::lblInstallPath:
                p.Left = 3240, p.Width = 5920;
                if (mode2) p.Top += 220, p.Height = 255;
                if (mode3) p.Top = 1900, p.Height = 335;
                break;
            case id::lblChangeSelFolder:
                p.Left = 7750;
                if (mode2) p.Top += 220;
                if (mode3) p.Top = 2250;
                break;
            case id::lblMoreInstructions:
                p.Left = 3240;
                if (mode2) p.Top += 520;
                if (mode3) p.Top = 2790, p.Height = 595;
                break;
            case id::lblRestart:
            case id::chkCurrentUser:
            case id::chkAllUsers:
            case id::chkPrograms:
            case id::chkStartMenu:
            case id::chkDesktop: p.Left = 3240; break;
            case id::chkFinish:
            case id::chkReboot: p.Left = 3240, p.Width = 5935; break;
            case id::chkReadme:
                p.Left = 3240, p.Width = 5935;
                if (mode3) p.Top += 70;
                break;
            case id::txtInfoText:
                p.Left = 3240, p.Width = 5920;
                p.Height = mode3 ? 3075 : 3175;
                break;
            case id::InfoAgree:
            case id::InfoDisagree:
                p.Left = 3240, p.Top = row.Id == id::InfoAgree ? 4280 : 4880;
                p.Width = mode3 ? 6315 : 5915;
                break;
            case id::NewProgressBar: p.Left = 3240, p.Width = 5175; break;
            // The percent label starts 105 twips right of the widened bar's right edge, at 8520.
            case id::lblNewProgPercent: p.Left = 3240 + 5175 + 105; break;
            case id::cmdGoEnd: p.Left = 7180, p.Top = firstSetTop; break;
            case id::cmdGoBack: p.Left = 7180, p.Top = firstSetTop; break;
            case id::cmdGoNext:
            case id::cmdFinish: p.Left = 8480, p.Top = firstSetTop; break;
            case id::cmdGoEnd2:
            case id::cmdGoBack2:
            case id::cmdGoNext2:
            // Second-set buttons only change their top here; WizardButtonPlaces computes their
            // left edges.
            case id::cmdFinish2: p.Top = secondSetTop; break;
            default:
                // The eight W boxes form two columns of four, at left 3240 and 6000.
                if (row.Id >= id::CheckBoxW1 && row.Id < id::CheckBoxW1 + 4) p.Left = 3240;
                if (row.Id >= id::CheckBoxW1 + 4 && row.Id < id::CheckBoxW1 + 8) p.Left = 6000;
                break;
        }
    }
}

}  // namespace

// Linear search by id. An id not in the table gets the first row's place (the left picture), and
// Rows must not be empty.
const Twips& WizardLayout::Place(int controlId) const {
    for (const ControlRow& row : Rows)
        if (row.Id == controlId) return row.Place;
    return Rows.front().Place;
}

// Starts from a copy of the standard table with an 8250 by 5340 client, so the large changes never
// touch the table; size modes other than 2 and 3 keep the standard places.
WizardLayout WizardLayoutFor(int sizeMode, bool windows61) {
    WizardLayout layout;
    layout.ClientWidth = 8250;
    layout.ClientHeight = 5340;
    layout.WhiteArea = {2400, 0, 5895, 4695};
    layout.Rows.assign(std::begin(kStandardLayout), std::end(kStandardLayout));
    if (sizeMode == 2 || sizeMode == 3) ApplyLargeLayout(layout, sizeMode, windows61);
    return layout;
}

// Each button's place depends on the screen number (1 to 4), the size mode and which set is shown;
// Next and Finish always share one place.
ButtonPlaces WizardButtonPlaces(const ButtonInput& in) {
    const bool large = in.SizeMode == 2 || in.SizeMode == 3;
    const int screen = in.Screen;
    ButtonPlaces places;
    if (in.SecondSet) {
        const int u = in.UILangChange;
        const int top = large ? (in.Windows61 ? 5710 : 5725) : 4775;
        const int width = 1215 + u;
        // Next shrinks leftward by u and Back by 2u, so Next's right edge stays fixed and the gap
        // between Back and Next stays 105 (185 in the large layouts). Example, standard with u
        // 300: width 1515, Next at 6660, Back at 5040, Cancel beside Back at 3420.
        const int nextLeft = (large ? 8400 : 6960) - u, backLeft = (large ? 7000 : 5640) - 2 * u;
        // Screens 2 and 3 show Back where Cancel stood: Cancel moves left of it.
        const int besideBack = large ? 5600 - 3 * u : backLeft - width - 105;
        // Screen 1 has no Back, so Cancel takes its place; screen 4 puts Cancel where Next stands.
        const int cancelLeft = screen == 1 ? backLeft : screen == 4 ? nextLeft : besideBack;
        places.Next = places.Finish = {nextLeft, top, width, 495};
        places.Back = {backLeft, top, width, 495};
        places.Cancel = {cancelLeft, top, width, 495};
        return places;
    }
    // The picture buttons have a fixed 1092 by 555 size with no language allowance; on screens 2
    // and 3 Cancel sits 1200 twips left of Back.
    const int top = large ? (in.Windows61 ? 5685 : 5700) : 4740;
    const int nextLeft = large ? 8480 : 7080, backLeft = large ? 7180 : 5880;
    const int cancelLeft = screen == 1 ? backLeft : screen == 4 ? nextLeft : (large ? 5880 : 4680);
    places.Next = places.Finish = {nextLeft, top, 1092, 555};
    places.Back = {backLeft, top, 1092, 555};
    places.Cancel = {cancelLeft, top, 1092, 555};
    return places;
}

// Replaces only the first "%1"; text without one comes back unchanged.
std::wstring WithValue(std::wstring text, const std::wstring& value) {
    const size_t at = text.find(L"%1");
    if (at != std::wstring::npos) text.replace(at, 2, value);
    return text;
}

// Folder modes other than 3 use the Found text followed by LocatedIn; mode 3 uses a fixed English
// sentence or, in other languages, Found followed by WillBeUpgraded.
std::wstring UpgradeInstructions(int folderMode, bool english, const std::wstring& found, const UpgradeTexts& texts) {
    if (folderMode != 3) return WithValue(texts.Found, found) + L" " + texts.LocatedIn;
    if (english)
        return L"This installer found " + found + L" on your computer in the following folder. " + texts.WillBeUpgraded;
    return WithValue(texts.Found, found) + L" " + texts.WillBeUpgraded;
}

std::wstring InfoScreenTitle(const std::wstring& text, const std::wstring& name, bool licence) {
    // For a licence and a name of at most 25 characters, the name goes on its own line instead of
    // being substituted inline. "%1 " is tested before "%1" so no space is left at the start of
    // the second line. Example: "%1 Licence Agreement" with "App" gives "App", a line break and
    // "Licence Agreement".
    if (licence && name.size() <= 25) {
        if (text.starts_with(L"%1 ")) return name + L"\r\n" + text.substr(3);
        if (text.starts_with(L"%1")) return name + L"\r\n" + text.substr(2);
        if (text.ends_with(L"%1")) return text.substr(0, text.size() - 2) + L"\r\n" + name;
    }
    return WithValue(text, name);
}

// Lengths are doubled before comparing, so two texts of at most 23 characters get 24 points,
// either text of 32 or more gets 16, either of 28 or more gets 18, and anything else 20. Example:
// 25 and 10 characters give 50 and 20, so 20 points.
int WelcomeFontSize(const std::wstring& before, const std::wstring& after) {
    const size_t first = before.size() * 2, second = after.size() * 2;
    if (first < 47 && second < 47) return 24;
    if (first > 63 || second > 63) return 16;
    if (first > 55 || second > 55) return 18;
    return 20;
}

}  // namespace forms
