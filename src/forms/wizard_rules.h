// The wizard's computed layout and text rules, apart from its windows so that tests can check them.
#pragma once

#include <string>
#include <vector>

#include "forms/form_kit.h"

namespace forms {

// The folder label's limit in characters for a font mode and size mode.
int LocationLabelLimit(int fontMode, int sizeMode);
// Shortens a folder text that is longer than the limit by cutting the first long parts with "..."; the full
// folder stays the one installed into.
std::wstring MakeSureLocLabelFits(const std::wstring& folder, int limit);

// Extra width in twips of the text buttons for the interface language.
int UiLangChange(const std::wstring& languageName, int sizeMode);

// The size mode for a requested mode, the screen in pixels and the Windows major version.
struct SizeModeInput {
    int Requested = 1;
    int ScreenWidth = 1024;
    int ScreenHeight = 768;
    int WindowsMajor = 6;
    bool AllUsersBoxOffered = false;
    bool AllShortcutBoxesShown = false;
};
struct SizeModeChoice {
    int Mode = 0;
    bool LargeFonts = false;
    bool WithdrawProgramsBox = false;
};
SizeModeChoice ResolveSizeMode(const SizeModeInput& input);
// The size mode chosen again on a return to the first screen, from the definition's request and the screen as it
// is now (a mode 3 of a request 4 keeps its large-font flag cleared). The form keeps the layout it was built with:
// a choice of the other kind (standard for a large form, or large for a standard one) leaves the one made at load.
SizeModeChoice ResolveSizeModeAgain(const SizeModeInput& input, const SizeModeChoice& atLoad);

// Tops in twips of the user boxes and the shortcut boxes (Programs, Start Menu, Desktop; -1 when not shown).
struct CheckBoxInput {
    bool Large = false;                // size modes 2 and 3
    bool SizeMode2 = false;            // the further shift of size mode 2
    bool LargeFontNonEnglish = false;  // size mode 3 with a language other than English
    bool UserBoxShown = false;
    bool Shown[3] = {false, false, false};
};
struct CheckBoxTops {
    int UserBox = 0;
    int Shortcuts[3] = {-1, -1, -1};
    // The only-me and all-users boxes grow for the large fonts of other languages.
    int CurrentUserHeight = 495;
    int AllUsersHeight = 495;
};
CheckBoxTops SetCheckBoxes(const CheckBoxInput& input);

// The wizard's layout table for a size mode: the standard layout (modes 0 and 1) or the large one (2 and 3),
// whose places differ a little on Windows 6.1 and later. Sizes are the form's inner (client) size in twips.
struct WizardLayout {
    int ClientWidth = 0;
    int ClientHeight = 0;
    Twips WhiteArea;  // Shape1: the white background of the content area
    std::vector<ControlRow> Rows;
    const Twips& Place(int controlId) const;
};
WizardLayout WizardLayoutFor(int sizeMode, bool windows61);

// Where the buttons of a screen go (1 to 4; the finish screen is 4).
struct ButtonPlaces {
    Twips Cancel, Back, Next, Finish;
};
struct ButtonInput {
    bool SecondSet = true;  // the text buttons of WIZARD3, else the first set
    int Screen = 1;
    int SizeMode = 0;
    bool Windows61 = true;
    int UILangChange = 0;
};
ButtonPlaces WizardButtonPlaces(const ButtonInput& input);

// The licence screen's title: "%1" replaced by the name, with a line break beside it for short names.
std::wstring InfoScreenTitle(const std::wstring& text, const std::wstring& name, bool licence);

// The welcome splash's label font size for the text before and after its line break.
int WelcomeFontSize(const std::wstring& before, const std::wstring& after);

// "%1" replaced by a value.
std::wstring WithValue(std::wstring text, const std::wstring& value);

// The first screen's instructions in an upgrade, by UPGRADEFOLDERMODE: found is the found product's name, the
// texts are language strings 48 ("This installer found %1 on your computer."), 49 and 50.
struct UpgradeTexts {
    std::wstring Found;
    std::wstring LocatedIn;
    std::wstring WillBeUpgraded;
};
std::wstring UpgradeInstructions(int folderMode, bool english, const std::wstring& found, const UpgradeTexts& texts);
// Modes 2 and 3 keep the found version's folder: no Change link.
inline bool UpgradeFolderChangeable(int folderMode) { return folderMode != 2 && folderMode != 3; }

}  // namespace forms
