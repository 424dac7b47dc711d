#include "forms/wizard_rules.h"

#include <cwctype>

namespace forms {

int LocationLabelLimit(int fontMode, int sizeMode) {
    if (fontMode == 0) return sizeMode == 2 ? 56 : 52;
    return sizeMode == 2 || sizeMode == 3 ? 48 : 44;
}

namespace {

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
    const size_t at = text.find(L"\\" + part);
    if (at == std::wstring::npos) return;
    const size_t start = at + 1;
    const int length = static_cast<int>(part.size());
    const int keep = excess < threshold ? length - excess : length - cut;
    if (keep < 0) return;
    text = text.substr(0, start + static_cast<size_t>(keep)) + L"..." + text.substr(start + part.size());
    excess = excess < threshold ? 0 : excess - cut;
}

}  // namespace

std::wstring MakeSureLocLabelFits(const std::wstring& folder, int limit) {
    const int length = static_cast<int>(folder.size());
    if (length <= limit) return folder;
    int excess = length - limit;
    const std::vector<std::wstring> parts = SplitAtBackslash(folder);
    int a = -1, b = -1, c = -1;
    for (size_t i = 0; i < parts.size(); ++i)
        if (a < 0 && parts[i].size() > 30) a = static_cast<int>(i);
    for (size_t i = 0; i < parts.size(); ++i)
        if (b < 0 && static_cast<int>(i) != a && parts[i].size() > 20) b = static_cast<int>(i);
    for (size_t i = 0; i < parts.size(); ++i)
        if (c < 0 && static_cast<int>(i) != a && static_cast<int>(i) != b && parts[i].size() > 10)
            c = static_cast<int>(i);
    std::wstring text = folder;
    if (a >= 0) CutPart(text, parts[static_cast<size_t>(a)], excess, 27, 26);
    if (excess != 0 && b >= 0) CutPart(text, parts[static_cast<size_t>(b)], excess, 17, 16);
    if (excess != 0 && c >= 0) CutPart(text, parts[static_cast<size_t>(c)], excess, 7, 6);
    return text;
}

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

SizeModeChoice ResolveSizeMode(const SizeModeInput& input) {
    SizeModeChoice choice;
    int mode = input.Requested;
    if (input.ScreenWidth < 1024) mode = 0;
    if (mode == 3) choice.LargeFonts = true;
    if (mode == 4) mode = 3;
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
    if (mode == 0 && input.AllUsersBoxOffered && input.AllShortcutBoxesShown) {
        if (input.ScreenWidth > 775)
            mode = 2;
        else
            choice.WithdrawProgramsBox = true;
    }
    choice.Mode = mode;
    return choice;
}

CheckBoxTops SetCheckBoxes(const CheckBoxInput& input) {
    CheckBoxTops tops;
    tops.UserBox = input.LargeFontNonEnglish ? 3480 : input.Large ? 3280 : 2880;
    const int offset = input.UserBoxShown ? (input.LargeFontNonEnglish ? 580 : 240) : 0;
    const int slots[3] = {input.Large ? 3520 : 3120, input.Large ? 4000 : 3600, input.Large ? 4480 : 4080};
    int shown = 0;
    for (int box = 0; box < 3; ++box)
        if (input.Shown[box]) tops.Shortcuts[box] = offset + slots[shown++];
    int shift = 0;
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

std::wstring WithValue(std::wstring text, const std::wstring& value) {
    const size_t at = text.find(L"%1");
    if (at != std::wstring::npos) text.replace(at, 2, value);
    return text;
}

std::wstring InfoScreenTitle(const std::wstring& text, const std::wstring& name, bool licence) {
    if (licence && name.size() <= 25) {
        if (text.starts_with(L"%1 ")) return name + L"\r\n" + text.substr(3);
        if (text.starts_with(L"%1")) return name + L"\r\n" + text.substr(2);
        if (text.ends_with(L"%1")) return text.substr(0, text.size() - 2) + L"\r\n" + name;
    }
    return WithValue(text, name);
}

int WelcomeFontSize(const std::wstring& before, const std::wstring& after) {
    const size_t first = before.size() * 2, second = after.size() * 2;
    if (first < 47 && second < 47) return 24;
    if (first > 63 || second > 63) return 16;
    if (first > 55 || second > 55) return 18;
    return 20;
}

}  // namespace forms
