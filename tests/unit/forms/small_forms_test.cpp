// The engine's own message box and small dialogs, shown for real and driven through window messages from the
// test's thread while the form runs modally on another.
#include <windows.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "forms/close_process_form.h"
#include "forms/create_dir_form.h"
#include "forms/disclaimer_form.h"
#include "forms/form_kit.h"
#include "forms/notice_form.h"

namespace {

using ui::Answer;
using ui::Buttons;

// Thread and Control are the search's input; Form is set by FindIn on the first match.
struct FoundForm {
    DWORD Thread;
    int Control;
    HWND Form = nullptr;
};

// The callback skips hidden windows and those without a child of the wanted id. Returning FALSE
// stops EnumThreadWindows at the first match.
BOOL CALLBACK FindIn(HWND window, LPARAM param) {
    auto* found = reinterpret_cast<FoundForm*>(param);
    if (!IsWindowVisible(window) || !GetDlgItem(window, found->Control)) return TRUE;
    found->Form = window;
    return FALSE;
}

// Waits for a visible form of the thread that holds the control.
HWND WaitForForm(DWORD thread, int control) {
    // The search polls 200 times, 25 ms apart, which is about five seconds. It then returns
    // nullptr, and the tests assert against that.
    for (int i = 0; i < 200; ++i) {
        FoundForm found{thread, control};
        EnumThreadWindows(thread, FindIn, reinterpret_cast<LPARAM>(&found));
        if (found.Form) return found.Form;
        Sleep(25);
    }
    return nullptr;
}

std::wstring Text(HWND form, int control) { return forms::ReadCaption(GetDlgItem(form, control)); }

// GetWindowRect gives screen coordinates, which are mapped into the form's client coordinates. A
// RECT is passed as two POINTs because its fields are laid out as left, top, right, bottom.
RECT PlaceOf(HWND form, int control) {
    RECT r{};
    GetWindowRect(GetDlgItem(form, control), &r);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Runs a modal form on its own thread; the test drives it and collects the result.
template <typename Result>
struct Shown {
    // The constructor blocks until the new thread has published its id, so WaitForForm always has
    // a thread to enumerate. The thread touches this object only for that id; the result arrives
    // through Outcome.
    std::promise<DWORD> ThreadId;
    std::future<Result> Outcome;
    DWORD Thread = 0;
    template <typename Show>
    explicit Shown(Show show) {
        std::promise<Result> result;
        Outcome = result.get_future();
        // The promise is moved into the lambda, which must be mutable to call set_value on it.
        // Outcome.get() in each test waits for show to return.
        std::thread([this, show, result = std::move(result)]() mutable {
            ThreadId.set_value(GetCurrentThreadId());
            result.set_value(show());
        }).detach();
        Thread = ThreadId.get_future().get();
    }
};

// RightToLeft lists the expected button ids from the rightmost button leftwards. For example, an
// unswapped YesNo shows No at the right and Yes to its left, and Swap reverses them.
TEST(Notice1, ShowsCaptionTextAndButtonsInOrder) {
    struct Case {
        Buttons Choice;
        bool Swap;
        std::vector<int> RightToLeft;
    } cases[] = {{Buttons::Ok, false, {IDOK}},
                 {Buttons::OkCancel, false, {IDOK, IDCANCEL}},
                 {Buttons::YesNo, false, {IDNO, IDYES}},
                 {Buttons::YesNo, true, {IDYES, IDNO}},
                 {Buttons::YesNoCancel, false, {IDNO, IDYES, IDCANCEL}}};
    for (const Case& c : cases) {
        forms::FormLook look;
        Shown<forms::NoticeResult> shown([&] {
            return forms::ShowNotice1(nullptr, {L"Fish & Chips", L"Title & more", c.Choice, c.Swap}, look);
        });
        HWND box = WaitForForm(shown.Thread, forms::noticeid::Label1);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(forms::ReadCaption(box), L"Title & more");
        EXPECT_EQ(Text(box, forms::noticeid::Label1), L"Fish & Chips");
        // The start value is above any coordinate, so the first button always passes. Each later
        // one must lie left of the one before.
        int previousLeft = 1 << 30;
        for (int button : c.RightToLeft) {
            ASSERT_NE(GetDlgItem(box, button), nullptr) << button;
            const RECT at = PlaceOf(box, button);
            EXPECT_LT(at.left, previousLeft) << button;
            previousLeft = at.left;
        }
        EXPECT_TRUE(GetDlgItem(box, forms::noticeid::Picture1) != nullptr);
        // The answer follows the text on the button, not its place.
        PostMessageW(GetDlgItem(box, c.RightToLeft.back()), BM_CLICK, 0, 0);
        EXPECT_EQ(static_cast<int>(shown.Outcome.get().Answer), c.RightToLeft.back());
    }
}

TEST(Notice1, ClosingFromTheTitleBarAnswersCancelOrOkAndNeverYesOrNo) {
    struct Case {
        Buttons Choice;
        bool Closes;
        Answer Closed;
    } cases[] = {{Buttons::Ok, true, Answer::Ok},
                 {Buttons::OkCancel, true, Answer::Cancel},
                 {Buttons::YesNoCancel, true, Answer::Cancel},
                 {Buttons::YesNo, false, Answer::No}};
    for (const Case& c : cases) {
        forms::FormLook look;
        Shown<forms::NoticeResult> shown([&] {
            return forms::ShowNotice1(nullptr, {L"Question?", L"", c.Choice}, look);
        });
        HWND box = WaitForForm(shown.Thread, forms::noticeid::Label1);
        ASSERT_NE(box, nullptr);
        // An empty title gives the caption "Notice".
        EXPECT_EQ(forms::ReadCaption(box), L"Notice");  // an empty title
        PostMessageW(box, WM_CLOSE, 0, 0);
        if (!c.Closes) {
            // The wait gives the form time to handle WM_CLOSE before the test checks that it is
            // still there. Clicking No then ends the modal loop.
            Sleep(300);
            EXPECT_TRUE(IsWindow(box)) << "a Yes/No box stays open";
            PostMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
        }
        EXPECT_EQ(shown.Outcome.get().Answer, c.Closed);
    }
}

TEST(Notice1, ButtonsStayUnderTheTextAsItGrows) {
    forms::FormLook look;
    int tops[2] = {0, 0};
    const std::wstring texts[2] = {L"Word", std::wstring(40, L'x') + L" " + std::wstring(1200, L'y')};
    for (int i = 0; i < 2; ++i) {
        std::wstring message;
        // The long case repeats a 22-character phrase 60 times, 1,320 characters, so the label
        // wraps over many lines.
        for (int w = 0; w < (i == 0 ? 1 : 60); ++w) message += L"several words of text ";
        Shown<forms::NoticeResult> shown([&] { return forms::ShowNotice1(nullptr, {message}, look); });
        HWND box = WaitForForm(shown.Thread, forms::noticeid::Label1);
        ASSERT_NE(box, nullptr);
        const RECT label = PlaceOf(box, forms::noticeid::Label1);
        const RECT ok = PlaceOf(box, IDOK);
        // The OK button must start below the label and end inside the client area.
        EXPECT_GT(ok.top, label.bottom);
        tops[i] = ok.top;
        RECT client{};
        GetClientRect(box, &client);
        EXPECT_GT(client.bottom, ok.bottom);
        PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        EXPECT_EQ(shown.Outcome.get().Answer, Answer::Ok);
    }
    // A one-line message keeps the least band height (1452 twips, buttons 120 under it).
    EXPECT_EQ(tops[0], forms::ToPixels(1452 + 120, forms::ScreenDpi()));
    EXPECT_GT(tops[1], tops[0]);
}

TEST(Notice1, RestartBoxUntickedRestartsTickedDoesNot) {
    for (const bool tick : {false, true}) {
        forms::FormLook look;
        forms::NoticeRequest request{L"Done.", L"", Buttons::Ok, false, 1, true};
        Shown<forms::NoticeResult> shown([&] { return forms::ShowNotice1(nullptr, request, look); });
        HWND box = WaitForForm(shown.Thread, forms::noticeid::Label1);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(box, forms::noticeid::NotReboot)));
        EXPECT_EQ(Text(box, forms::noticeid::NotReboot), L"Do not restart now - I will restart later");
        // SendMessage returns only after the box is ticked, so the tick is in place before the
        // posted click reaches OK.
        if (tick) SendMessageW(GetDlgItem(box, forms::noticeid::NotReboot), BM_SETCHECK, BST_CHECKED, 0);
        PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        const forms::NoticeResult result = shown.Outcome.get();
        EXPECT_EQ(result.Answer, Answer::Ok);
        // RestartNow is the inverse of the tick.
        EXPECT_EQ(result.RestartNow, !tick);
    }
}

TEST(CreateDir, YesCreatesAndTheTitleBarCloseAnswersNoEvenAfterAnEarlierYes) {
    forms::FormLook look;
    const std::wstring question = L"The folder you selected does not exist.";
    {
        Shown<bool> shown([&] { return forms::AskCreateFolder(nullptr, look, question); });
        HWND form = WaitForForm(shown.Thread, forms::createdirid::Label1);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(forms::ReadCaption(form), L"Question");
        EXPECT_EQ(Text(form, forms::createdirid::Label1), question);
        // Command1 is the button whose click makes AskCreateFolder return true.
        PostMessageW(GetDlgItem(form, forms::createdirid::Command1), BM_CLICK, 0, 0);
        EXPECT_TRUE(shown.Outcome.get());
    }
    {
        Shown<bool> shown([&] { return forms::AskCreateFolder(nullptr, look, question); });
        HWND form = WaitForForm(shown.Thread, forms::createdirid::Label1);
        ASSERT_NE(form, nullptr);
        // A second, fresh form is closed from the title bar and must return false.
        PostMessageW(form, WM_CLOSE, 0, 0);
        EXPECT_FALSE(shown.Outcome.get());
    }
}

TEST(CloseProcess, ListsTheProgramsAndAnswersYesOrNo) {
    forms::FormLook look;
    const forms::CloseProcessTexts texts{L"The following programs are currently running.", L"Recommendation.",
                                         L"Do you allow this installer to close these programs?"};
    const std::wstring list = L"C:\\App\\app.exe\r\nC:\\App\\helper.exe";
    struct Case {
        int Press;  // 0: the title bar's close
        bool Allowed;
    } cases[] = {{IDYES, true}, {IDNO, false}, {0, false}};
    for (const Case& c : cases) {
        Shown<bool> shown([&] { return forms::AskCloseProcesses(nullptr, list, texts, look); });
        HWND form = WaitForForm(shown.Thread, forms::closeprocessid::txtProcessList);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(Text(form, forms::closeprocessid::txtProcessList), list);
        EXPECT_EQ(Text(form, forms::closeprocessid::lblCloseProcess3), texts.Question);
        // A zero Press stands for the title bar's close, which must give false, the same as No.
        if (c.Press)
            PostMessageW(GetDlgItem(form, c.Press), BM_CLICK, 0, 0);
        else
            PostMessageW(form, WM_CLOSE, 0, 0);
        EXPECT_EQ(shown.Outcome.get(), c.Allowed);
    }
    // With 0 as the second argument the question moves down from 276 characters on. With 1 it
    // already moves at 224.
    EXPECT_FALSE(forms::QuestionMovesDown(std::wstring(275, L'x'), 0));
    EXPECT_TRUE(forms::QuestionMovesDown(std::wstring(276, L'x'), 0));
    EXPECT_TRUE(forms::QuestionMovesDown(std::wstring(224, L'x'), 1));
}

TEST(Disclaimer, StartInstallWaitsForAgreement) {
    forms::FormLook look;
    const forms::DisclaimerTexts texts{L"Notes License Agreement", L"I agree", L"I do not agree", L"Start Install"};
    Shown<forms::DisclaimerAnswer> shown(
        [&] { return forms::ShowDisclaimer(nullptr, L"Short terms.\r\n", false, -1, texts, look); });
    HWND form = WaitForForm(shown.Thread, forms::disclaimerid::InfoAgree);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Text(form, forms::disclaimerid::lblDisclaimerTitle), L"Notes License Agreement");
    EXPECT_EQ(Text(form, forms::disclaimerid::lblDisclaimer), L"Short terms.\r\n");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(form, forms::disclaimerid::cmdInstall)));
    SendMessageW(GetDlgItem(form, forms::disclaimerid::InfoAgree), BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(form, forms::disclaimerid::cmdInstall)));
    SendMessageW(GetDlgItem(form, forms::disclaimerid::InfoDisagree), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(form, forms::disclaimerid::cmdInstall)));
    SendMessageW(GetDlgItem(form, forms::disclaimerid::InfoAgree), BM_CLICK, 0, 0);
    // The final click is posted, so the form can close on its own thread while the test waits on
    // Outcome.
    PostMessageW(GetDlgItem(form, forms::disclaimerid::cmdInstall), BM_CLICK, 0, 0);
    EXPECT_EQ(shown.Outcome.get(), forms::DisclaimerAnswer::StartInstall);
}

TEST(Disclaimer, TextBoxForFilesAndLongTexts) {
    // Only two of the shown combinations depend on length, with 526 as the first length that uses
    // the text box. The other three cases give the same answer for short or long texts.
    EXPECT_TRUE(forms::DisclaimerInTextBox(true, -1, 10));
    EXPECT_FALSE(forms::DisclaimerInTextBox(true, 0, 525));
    EXPECT_TRUE(forms::DisclaimerInTextBox(true, 0, 526));
    EXPECT_FALSE(forms::DisclaimerInTextBox(false, -1, 525));
    EXPECT_TRUE(forms::DisclaimerInTextBox(false, -1, 526));
    EXPECT_FALSE(forms::DisclaimerInTextBox(false, 0, 600));
    EXPECT_TRUE(forms::DisclaimerInTextBox(false, 1, 10));
}

namespace {

struct Outside {
    HWND Form;
    RECT Client;
    std::vector<int> Ids;
};

// EnumChildWindows visits every descendant, so the GetParent check keeps only the form's direct
// children. Returning TRUE continues the enumeration.
BOOL CALLBACK CheckChild(HWND child, LPARAM param) {
    auto* outside = reinterpret_cast<Outside*>(param);
    if (GetParent(child) != outside->Form || !IsWindowVisible(child)) return TRUE;
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, outside->Form, reinterpret_cast<POINT*>(&r), 2);
    // A control counts as outside if any edge crosses the client rectangle, which starts at 0,0
    // and ends at Client.right and Client.bottom.
    if (r.left < 0 || r.top < 0 || r.right > outside->Client.right || r.bottom > outside->Client.bottom)
        outside->Ids.push_back(GetDlgCtrlID(child));
    return TRUE;
}

// The ids of the form's visible controls that reach beyond its client area (cut off on screen).
std::vector<int> ControlsOutside(HWND form) {
    Outside outside{form, {}, {}};
    GetClientRect(form, &outside.Client);
    EnumChildWindows(form, CheckChild, reinterpret_cast<LPARAM>(&outside));
    return outside.Ids;
}

}  // namespace

// The forms were designed by their inner size: the title bar comes on top of it, so that the buttons at the
// bottom of each layout stay on the form at the display's DPI.
TEST(FormKit, EveryFormKeepsItsControlsInsideItsClientArea) {
    forms::FormLook look;
    const int dpi = forms::ScreenDpi();
    const std::wstring list = L"C:\\App\\app.exe";
    const forms::CloseProcessTexts closeTexts{L"Running.", L"Recommendation.", L"Close them?"};
    const forms::DisclaimerTexts disclaimerTexts{L"Notes License Agreement", L"I agree", L"I do not agree",
                                                 L"Start Install"};
    struct Case {
        const char* Name;
        int Control;        // a control that shows the form is up
        int DesignedWidth;  // the inner size in twips; 0: laid out from its text
        int DesignedHeight;
        std::function<void()> Show;
        int Close;  // the button that closes it
    } cases[] = {
        {"Notice1", forms::noticeid::Label1, 0, 0,
         [&] {
             // Notice1 is laid out from its text, so its size is 0 in the table and is not checked
             // against a design.
             forms::ShowNotice1(nullptr, {L"A message of two\r\nlines.", L"", Buttons::YesNoCancel}, look);
         },
         IDCANCEL},
        {"CreateDir", forms::createdirid::Label1, 4485, 2085,
         [&] { forms::AskCreateFolder(nullptr, look, L"Create it?"); }, forms::createdirid::Command2},
        {"frmCloseProcess", forms::closeprocessid::txtProcessList, 7950, 4860,
         [&] { forms::AskCloseProcesses(nullptr, list, closeTexts, look); }, forms::closeprocessid::Command2},
        {"Disclaimer", forms::disclaimerid::InfoAgree, 8670, 5265,
         [&] { forms::ShowDisclaimer(nullptr, L"Terms.\r\n", false, -1, disclaimerTexts, look); },
         forms::disclaimerid::cmdInstall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Wrapping each void Show in a lambda that returns true lets one Shown<bool> serve every
        // form.
        Shown<bool> shown([&] {
            c.Show();
            return true;
        });
        HWND form = WaitForForm(shown.Thread, c.Control);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(ControlsOutside(form), std::vector<int>{});
        // The designed inner size is given in twips, 1,440 to the inch. For example, 4,485 twips
        // is 299 pixels at 96 DPI.
        if (c.DesignedWidth) {
            RECT client{};
            GetClientRect(form, &client);
            EXPECT_EQ(client.right, forms::ToPixels(c.DesignedWidth, dpi));
            EXPECT_EQ(client.bottom, forms::ToPixels(c.DesignedHeight, dpi));
        }
        if (c.Close == forms::disclaimerid::cmdInstall)
            SendMessageW(GetDlgItem(form, forms::disclaimerid::InfoAgree), BM_CLICK, 0, 0);
        PostMessageW(GetDlgItem(form, c.Close), BM_CLICK, 0, 0);
        EXPECT_TRUE(shown.Outcome.get());
    }
}

TEST(CaptionRule, ALoneAmpersandShowsItselfOnAButton) {
    // A lone ampersand is doubled so it shows on a button; a pair that is already doubled is left
    // as it is.
    EXPECT_EQ(forms::EscapeAmpersands(L"Fish & Chips"), L"Fish && Chips");
    EXPECT_EQ(forms::EscapeAmpersands(L"A && B"), L"A && B");
    EXPECT_EQ(forms::EscapeAmpersands(L"&"), L"&&");
}

}  // namespace
