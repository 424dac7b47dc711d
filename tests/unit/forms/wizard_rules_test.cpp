// The wizard's computed rules: the folder label's shortening, the text buttons' extra width, the check-box
// places, the splash's font size and fade.
#include "forms/wizard_rules.h"

#include <gtest/gtest.h>

#include "forms/splash_form.h"
#include "forms/wizard_form.h"

namespace {

using forms::MakeSureLocLabelFits;

// Each case passes a folder and a character limit and expects the text either unchanged or with
// long parts cut and "..." appended. The second case's path is 17 + 40 + 1 + 25 + 2 = 85
// characters. The third's is 3 + 40 + 5 = 48, so against 30 E is 18 and the 40-character part
// keeps 40 - 18 = 22.
TEST(FolderLabel, ShortensTheFirstLongPartsInOrder) {
    // Parts of three lengths, each made of its own letter, so a cut in the wrong part shows in the
    // expected text.
    const std::wstring forty(40, L'A');
    const std::wstring twentyFive(25, L'B');
    const std::wstring fifteen(15, L'C');
    // One folder path, the limit it must meet and the text the label should show.
    struct Case {
        std::wstring Folder;
        int Limit;
        std::wstring Shown;
    } cases[] = {
        // Fits: unchanged.
        {L"C:\\Program Files\\Product", 52, L"C:\\Program Files\\Product"},
        // 85 characters, one part of 40: E = 33 >= 27, so A keeps 14, then the next long part keeps 25 - 7.
        {L"C:\\Program Files\\" + forty + L"\\" + twentyFive + L"\\x", 52,
         L"C:\\Program Files\\" + forty.substr(0, 14) + L"...\\" + twentyFive.substr(0, 18) + L"...\\x"},
        // E below 27: only A is cut, by E.
        {L"C:\\" + forty + L"\\Data", 30, L"C:\\" + forty.substr(0, 22) + L"...\\Data"},
        // No part longer than 30: B takes the cut, then C.
        {L"D:\\" + twentyFive + L"\\" + fifteen + L"\\" + fifteen, 30,
         L"D:\\" + twentyFive.substr(0, 9) + L"...\\" + fifteen.substr(0, 9) + L"...\\" + fifteen},
        // Nothing long enough to cut: the text stays.
        {L"C:\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\k\\l\\m\\n\\o\\p\\q\\r", 30,
         L"C:\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\k\\l\\m\\n\\o\\p\\q\\r"},
    };
    // A failure prints the input's length, which tells the cases apart.
    for (const Case& c : cases) EXPECT_EQ(MakeSureLocLabelFits(c.Folder, c.Limit), c.Shown) << c.Folder.size();
}

// With both arguments 0 the limit is 52, the one the shortening cases above use. The second
// argument at 2 raises it by 4, and the first at 1 lowers it by 8.
TEST(FolderLabel, LimitFollowsFontAndSizeModes) {
    EXPECT_EQ(forms::LocationLabelLimit(0, 0), 52);
    EXPECT_EQ(forms::LocationLabelLimit(0, 2), 56);
    EXPECT_EQ(forms::LocationLabelLimit(1, 0), 44);
    EXPECT_EQ(forms::LocationLabelLimit(2, 3), 48);
}

// In each language pair here, size mode 2 or 3 adds 200 over mode 0, for example ENGLISH 0 to 200
// and JAPANESE 600 to 800. An unknown name such as KLINGON gets 400 at mode 0, so the lowercase
// "german" at 200 is still matched as a known language.
TEST(TextButtons, ExtraWidthByLanguage) {
    struct Case {
        const wchar_t* Language;
        int SizeMode;
        int Width;
    } cases[] = {{L"ENGLISH", 0, 0},    {L"ENGLISH", 2, 200},
                 {L"german", 0, 200},   {L"GERMAN", 3, 400},
                 {L"JAPANESE", 0, 600}, {L"JAPANESE", 3, 800},
                 {L"RUSSIAN", 3, 400},  {L"KLINGON", 0, 400},
                 {L"KLINGON", 3, 600},  {L"CHINESE (SIMPLIFIED)", 0, 400}};
    // The language is printed on failure.
    for (const Case& c : cases) EXPECT_EQ(forms::UiLangChange(c.Language, c.SizeMode), c.Width) << c.Language;
}

// With request 1, called automatic in the next test, the screen width picks the mode: 800 gives 0,
// 1024 gives 2, and 2560 gives 3 with large fonts. Request 4 gives mode 3 on a 1280 screen.
TEST(SizeMode, ScreenWidthAndRequest) {
    using forms::ResolveSizeMode;
    EXPECT_EQ(ResolveSizeMode({1, 800, 600, 6}).Mode, 0);
    EXPECT_EQ(ResolveSizeMode({1, 1024, 768, 6}).Mode, 2);
    EXPECT_EQ(ResolveSizeMode({1, 2560, 1440, 6}).Mode, 3);
    EXPECT_TRUE(ResolveSizeMode({1, 2560, 1440, 6}).LargeFonts);
    EXPECT_EQ(ResolveSizeMode({4, 1280, 1024, 6}).Mode, 3);
    // The standard layout with all four shortcut boxes: large on 800 pixels, the Programs box withdrawn on 700.
    EXPECT_EQ(ResolveSizeMode({0, 800, 600, 6, true, true}).Mode, 2);
    // On a 700-wide screen the same input leaves no room for the Programs box, so the choice
    // withdraws it; the next test shows the mode staying 0.
    EXPECT_TRUE(ResolveSizeMode({0, 700, 600, 6, true, true}).WithdrawProgramsBox);
}

// Chosen again on a return to the first screen: the same choice as at load for the same screen (a request 4
// keeps its large-font flag cleared), and never a layout of the other kind than the form was built with.
TEST(SizeMode, ChosenAgainOnReturnToTheFirstScreen) {
    using forms::ResolveSizeMode;
    using forms::ResolveSizeModeAgain;
    // Each case resolves AtLoad as the form did when it was built, then resolves OnReturn against
    // that first choice, and expects the mode and both flags.
    struct Case {
        const char* Name;
        forms::SizeModeInput AtLoad;
        forms::SizeModeInput OnReturn;
        int Mode;
        bool LargeFonts;
        bool Withdraw;
    } cases[] = {
        {"request 4, same screen", {4, 1280, 1024, 6}, {4, 1280, 1024, 6}, 3, false, false},
        {"request 3, same screen", {3, 1280, 1024, 6}, {3, 1280, 1024, 6}, 3, true, false},
        {"automatic, same screen", {1, 1024, 768, 6}, {1, 1024, 768, 6}, 2, false, false},
        {"large form, screen now narrow", {1, 1024, 768, 6}, {1, 800, 600, 6}, 2, false, false},
        {"standard form, screen now wide", {0, 800, 600, 6}, {1, 1280, 1024, 6}, 0, false, false},
        {"large form, screen now larger", {1, 1280, 1024, 6}, {1, 2560, 1440, 6}, 3, true, false},
        {"narrow, all boxes: Programs withdrawn again",
         {0, 700, 600, 6, true, true},
         {0, 700, 600, 6, true, true},
         0,
         false,
         true},
    };
    for (const Case& c : cases) {
        // The first choice is passed in so the second keeps the form's kind. A form loaded at 1024
        // (mode 2) stays at 2 when the screen shrinks to 800, which at load would give 0. A form
        // loaded standard at 800 stays 0 on a 1280 screen.
        const forms::SizeModeChoice again = ResolveSizeModeAgain(c.OnReturn, ResolveSizeMode(c.AtLoad));
        EXPECT_EQ(again.Mode, c.Mode) << c.Name;
        EXPECT_EQ(again.LargeFonts, c.LargeFonts) << c.Name;
        EXPECT_EQ(again.WithdrawProgramsBox, c.Withdraw) << c.Name;
    }
}

// The input holds flags and the three shortcut boxes shown (Programs, Start menu, Desktop, in the
// order of Shortcuts[0] to [2]). The result is the tops of the user box and of each shown
// shortcut, with -1 marking a hidden one.
TEST(CheckBoxes, TopsFollowTheShownBoxes) {
    struct Case {
        forms::CheckBoxInput In;
        int UserBox;
        int Programs, StartMenu, Desktop;
    } cases[] = {
        {{false, false, false, false, {false, false, true}}, 3080, -1, -1, 3320},
        {{false, false, false, false, {true, true, true}}, 2740, 2980, 3460, 3940},
        {{false, false, false, true, {false, true, true}}, 3080, -1, 3560, 4040},
        {{true, true, false, true, {true, true, true}}, 3580, 4060, 4540, 5020},
        {{false, false, false, false, {false, false, false}}, 3240, -1, -1, -1},
        // The large-font layout of another language: the user boxes lower and taller, the offset 580.
        {{true, false, true, true, {true, true, true}}, 3480, 4100, 4580, 5060},
        {{true, false, true, false, {false, false, true}}, 3680, -1, -1, 3720},
    };
    // With no flags set and all three boxes shown, the user box is at 2740 and the boxes at 2980,
    // 3460 and 3940, 480 apart. With only Desktop shown the user box drops to 3080, and with none
    // it drops to 3240.
    for (const Case& c : cases) {
        const forms::CheckBoxTops tops = forms::SetCheckBoxes(c.In);
        EXPECT_EQ(tops.UserBox, c.UserBox);
        // Only the large-font layout of other languages makes the user boxes taller.
        EXPECT_EQ(tops.CurrentUserHeight, c.In.LargeFontNonEnglish ? 560 : 495);
        EXPECT_EQ(tops.AllUsersHeight, c.In.LargeFontNonEnglish ? 590 : 495);
        EXPECT_EQ(tops.Shortcuts[0], c.Programs);
        EXPECT_EQ(tops.Shortcuts[1], c.StartMenu);
        EXPECT_EQ(tops.Shortcuts[2], c.Desktop);
    }
}

// %1 takes the name. With the flag set and a short name, a line break goes in at the placeholder's
// side. When %1 leads, the break goes after the name, where the following space was; when %1 ends
// the template, it goes before the name and keeps the space. A 26-character name gets no break,
// and the flag off gives a plain substitution.
TEST(InfoTitle, LineBreakBesideShortNames) {
    EXPECT_EQ(forms::InfoScreenTitle(L"%1 License Agreement", L"Notes", true), L"Notes\r\nLicense Agreement");
    EXPECT_EQ(forms::InfoScreenTitle(L"Lizenz für %1", L"Notes", true), L"Lizenz für \r\nNotes");
    EXPECT_EQ(forms::InfoScreenTitle(L"%1 Information", L"Notes", false), L"Notes Information");
    const std::wstring longName(26, L'N');
    EXPECT_EQ(forms::InfoScreenTitle(L"%1 License Agreement", longName, true), longName + L" License Agreement");
}

// The size falls as the name grows behind the same greeting: 5 characters give 24, 26 give 20, 30
// give 18 and 32 give 16.
TEST(Welcome, FontSizeByTextLength) {
    EXPECT_EQ(forms::WelcomeFontSize(L"Welcome to", L"Notes"), 24);
    EXPECT_EQ(forms::WelcomeFontSize(L"Welcome to", std::wstring(30, L'N')), 18);
    EXPECT_EQ(forms::WelcomeFontSize(L"Welcome to", std::wstring(32, L'N')), 16);
    EXPECT_EQ(forms::WelcomeFontSize(L"Welcome to", std::wstring(26, L'N')), 20);
}

// Starting from RGB(231, 228, 215), eleven calls of NextFadeColour reach a colour FadeFinished
// accepts. The 100-tick cap ends the loop if the fade never finishes, so the test fails instead of
// hanging.
TEST(Welcome, FadeEndsAfterElevenTicks) {
    COLORREF colour = RGB(231, 228, 215);
    int ticks = 0;
    while (!forms::FadeFinished(colour) && ticks < 100) {
        colour = forms::NextFadeColour(colour);
        ++ticks;
    }
    EXPECT_EQ(ticks, 11);
}

}  // namespace

namespace {

// True when the rectangle starts at or right of and below the origin, and its right and bottom
// edges do not pass width and height; an edge lying exactly on the border counts as inside.
bool Inside(const forms::Twips& place, int width, int height) {
    return place.Left >= 0 && place.Top >= 0 && place.Left + place.Width <= width && place.Top + place.Height <= height;
}

// The comparisons are strict, so two rectangles that only share an edge, such as one ending at
// 1000 and one starting at 1000, do not overlap.
bool Overlap(const forms::Twips& a, const forms::Twips& b) {
    return a.Left < b.Left + b.Width && b.Left < a.Left + a.Width && a.Top < b.Top + b.Height &&
           b.Top < a.Top + a.Height;
}

}  // namespace

// Each row names a size mode, the Windows61 flag and a control id, and expects that control's
// left, top, width and height. The flag alone moves cmdGoNext at mode 2 from top 5700 to 5685.
TEST(WizardLayout, LargeLayoutsMoveTheControlsAsDesigned) {
    namespace id = forms::wizardid;
    struct Case {
        int SizeMode;
        bool Windows61;
        int Control;
        forms::Twips Place;
    } cases[] = {
        {0, true, id::lblInstallPath, {2640, 1800, 5520, 255}},
        {1, true, id::cmdGoNext, {7080, 4740, 1092, 555}},
        {2, true, id::lblInstallPath, {3240, 2020, 5920, 255}},
        {3, true, id::lblInstallPath, {3240, 1900, 5920, 335}},
        {2, true, id::lblChangeSelFolder, {7750, 2275, 1395, 390}},
        {3, true, id::lblMoreInstructions, {3240, 2790, 5535, 595}},
        {2, true, id::txtInfoText, {3240, 1080, 5920, 3175}},
        {3, true, id::txtInfoText, {3240, 1080, 5920, 3075}},
        {2, true, id::InfoDisagree, {3240, 4880, 5915, 495}},
        {3, true, id::InfoAgree, {3240, 4280, 6315, 495}},
        {2, true, id::CheckBoxW1 + 5, {6000, 2400, 1495, 495}},
        {3, true, id::chkReadme, {3240, 2230, 5935, 735}},
        {2, true, id::imgLeft, {0, 0, 2999, 5592}},
        {2, true, id::cmdGoNext, {8480, 5685, 1092, 555}},
        {2, false, id::cmdGoNext, {8480, 5700, 1092, 555}},
        {2, false, id::cmdGoNext2, {6960, 5725, 1215, 495}},
        {3, true, id::lblNewProgPercent, {8520, 1530, 900, 255}},
    };
    for (const Case& c : cases) {
        const forms::Twips got = forms::WizardLayoutFor(c.SizeMode, c.Windows61).Place(c.Control);
        EXPECT_EQ(got.Left, c.Place.Left) << c.Control << " mode " << c.SizeMode;
        EXPECT_EQ(got.Top, c.Place.Top) << c.Control << " mode " << c.SizeMode;
        EXPECT_EQ(got.Width, c.Place.Width) << c.Control << " mode " << c.SizeMode;
        EXPECT_EQ(got.Height, c.Place.Height) << c.Control << " mode " << c.SizeMode;
    }
    // The client area grows in the large layouts: 8250 by 5340 at mode 0, height 6315 at mode 2,
    // and 6330 at mode 3 without the flag.
    EXPECT_EQ(forms::WizardLayoutFor(0, true).ClientWidth, 8250);
    EXPECT_EQ(forms::WizardLayoutFor(0, true).ClientHeight, 5340);
    EXPECT_EQ(forms::WizardLayoutFor(2, true).ClientHeight, 6315);
    EXPECT_EQ(forms::WizardLayoutFor(3, false).ClientHeight, 6330);
}

// Every screen's buttons, in both button sets, every size mode and the widest languages: inside the form and
// never on top of each other.
TEST(WizardLayout, ButtonsStayInsideTheFormAndApart) {
    for (int sizeMode : {0, 2, 3})
        for (bool secondSet : {false, true})
            for (const wchar_t* language : {L"ENGLISH", L"GERMAN", L"JAPANESE", L"KLINGON"})
                for (int screen = 1; screen <= 4; ++screen) {
                    const forms::WizardLayout layout = forms::WizardLayoutFor(sizeMode, true);
                    // The extra width comes from UiLangChange for the same size mode, so the
                    // widest languages' widened buttons are the ones placed and checked.
                    const forms::ButtonPlaces places = forms::WizardButtonPlaces(
                        {secondSet, screen, sizeMode, true, forms::UiLangChange(language, sizeMode)});
                    std::vector<forms::Twips> shown;
                    // Screens 1 to 3 show Cancel and Next, screens 2 and 3 add Back, and screen 4
                    // shows only Finish.
                    if (screen < 4) shown = {places.Cancel, places.Next};
                    if (screen == 2 || screen == 3) shown.push_back(places.Back);
                    if (screen == 4) shown = {places.Finish};
                    for (size_t i = 0; i < shown.size(); ++i) {
                        SCOPED_TRACE(testing::Message() << "mode " << sizeMode << " second set " << secondSet << " "
                                                        << language << " screen " << screen << " button " << i);
                        EXPECT_TRUE(Inside(shown[i], layout.ClientWidth, layout.ClientHeight));
                        // Each pair is checked once, with j running past i.
                        for (size_t j = i + 1; j < shown.size(); ++j) EXPECT_FALSE(Overlap(shown[i], shown[j]));
                    }
                }
}

// Every row of the layout for modes 0, 2 and 3, with the flag on and off, must lie inside the
// client area, and Inside lets a row meet the border exactly.
TEST(WizardLayout, EveryControlFitsTheForm) {
    for (int sizeMode : {0, 2, 3})
        for (bool windows61 : {false, true}) {
            const forms::WizardLayout layout = forms::WizardLayoutFor(sizeMode, windows61);
            for (const forms::ControlRow& row : layout.Rows)
                EXPECT_TRUE(Inside(row.Place, layout.ClientWidth, layout.ClientHeight))
                    << row.Id << " mode " << sizeMode;
        }
}
