/*
 * Tests how startup ends on a faulty definition, through EndForDefinitionFault and ReportPass.
 * ExitCodeOf runs each call and returns the code it ended with, so the exit code can be compared.
 * The test UI records every box shown, so captions, icons and order can be checked afterwards. A
 * fresh TestSetup per case keeps boxes and the temp folder from one case out of the next.
 */
#include "startup/definition_faults.h"

#include <gtest/gtest.h>

#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "test_support.h"

using definition::DefinitionFault;
using definition::ErrorBox;
using definition::ReturnFile;
using testing_support::ExitCodeOf;
using testing_support::PathExists;

// The engine box and the system box titled by the application both use the application title and
// no icon. Only SystemError is captioned Error with the error icon. In very silent mode no box is
// shown, and the message goes to the return file in the temp folder unless the fault asks for
// ReturnFile::None.
TEST(DefinitionFaults, EachFaultIsShownInItsBoxOrReturnedInTheFileAndEndsWithCode2) {
    struct Case {
        const char* name;
        DefinitionFault fault;
        bool verySilent;
        const wchar_t* caption;  // nullptr: no box
        ui::Icon icon;
        bool returnFile;
    } cases[] = {
        {"engine box", {L"fault A"}, false, L"Example Setup", ui::Icon::None, false},
        {"system box captioned Error", {L"fault B", ErrorBox::SystemError}, false, L"Error", ui::Icon::Error, false},
        {"system box with the title",
         {L"fault C", ErrorBox::SystemAppTitle},
         false,
         L"Example Setup",
         ui::Icon::None,
         false},
        {"very silent", {L"fault D", ErrorBox::SystemError}, true, nullptr, ui::Icon::None, true},
        {"very silent without file",
         {L"fault E", ErrorBox::Engine, ReturnFile::None},
         true,
         nullptr,
         ui::Icon::None,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TestSetup t;
        t.Setup.Run.ApplicationTitle = L"Example Setup";
        if (c.verySilent) t.Setup.Run.Mode = run::DisplayMode::VerySilent;
        EXPECT_EQ(ExitCodeOf([&] { startup::EndForDefinitionFault(t.Setup, c.fault); }), exitcode::DefinitionInvalid);
        if (c.caption) {
            ASSERT_EQ(t.Ui.Shown.size(), 1u);
            EXPECT_EQ(t.Ui.Shown[0].Text, c.fault.Message);
            EXPECT_EQ(t.Ui.Shown[0].Caption, c.caption);
            EXPECT_EQ(t.Ui.Shown[0].Symbol, c.icon);
        } else {
            EXPECT_TRUE(t.Ui.Shown.empty());
        }
        EXPECT_EQ(PathExists(t.Setup.Run.TempFolder + L"\\" + run::kReturnErrorFile), c.returnFile);
    }
}

// A report without a fault shows its two notices and returns normally. Once Stopped holds a fault,
// the notices come first again and the fault is the third box, before the run ends with
// DefinitionInvalid.
TEST(DefinitionFaults, APassReportShowsItsNoticesInOrderThenItsFault) {
    testing_support::TestSetup t;
    t.Setup.Run.ApplicationTitle = L"Example Setup";
    definition::PassReport report{{L"first notice", L"second notice"}, std::nullopt};
    startup::ReportPass(t.Setup, report);
    ASSERT_EQ(t.Ui.Shown.size(), 2u);

    report.Stopped = DefinitionFault{L"the fault"};
    // Clearing here makes the count of three cover only the second pass.
    t.Ui.Shown.clear();
    EXPECT_EQ(ExitCodeOf([&] { startup::ReportPass(t.Setup, report); }), exitcode::DefinitionInvalid);
    ASSERT_EQ(t.Ui.Shown.size(), 3u);
    EXPECT_EQ(t.Ui.Shown[0].Text, L"first notice");
    EXPECT_EQ(t.Ui.Shown[1].Text, L"second notice");
    EXPECT_EQ(t.Ui.Shown[2].Text, L"the fault");
}
