// The wizard's computed layout and text rules, apart from its windows so that tests can check them.
#pragma once

#include <string>
#include <vector>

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
};
CheckBoxTops SetCheckBoxes(const CheckBoxInput& input);

// The licence screen's title: "%1" replaced by the name, with a line break beside it for short names.
std::wstring InfoScreenTitle(const std::wstring& text, const std::wstring& name, bool licence);

// The welcome splash's label font size for the text before and after its line break.
int WelcomeFontSize(const std::wstring& before, const std::wstring& after);

// "%1" replaced by a value.
std::wstring WithValue(std::wstring text, const std::wstring& value);

}  // namespace forms
