// Elevation-free shortcuts against a scheduler kept in memory: the task blocks made for <NOUAC> links, shared
// and numbered tasks, the methods and the command-interpreter guard, no task for a target a standard user can
// change, and the links pointed at the intermediary only when their task was created.
#include "shortcuts/no_uac.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "privilege_fakes.h"
#include "task_fakes.h"
#include "tasks/task_phases.h"
#include "test_support.h"

namespace {

using shortcuts::MakeNoUacTasks;
using shortcuts::RedirectNoUacLinks;

// The folder write test answered by the test.
struct ChosenWriteAccess : platform::Security {
    // By default no target folder counts as writable. An empty answer (nullopt) is handled like
    // writable, as the test for writable targets shows.
    std::optional<bool> Writable = false;
    std::optional<bool> UserCanWriteFolder(platform::TokenHandle, const std::wstring&) override { return Writable; }
};

// The engine's own resources, with a chosen intermediary.
struct ChosenResources : platform::Resources {
    // The read is answered only for type INTERMEDIARY with id 12. Resetting this member makes
    // extraction of the intermediary fail.
    std::optional<std::vector<std::uint8_t>> Intermediary = std::vector<std::uint8_t>{'M', 'Z', 1, 2};
    std::optional<std::vector<std::uint8_t>> ReadOwnNamed(const std::wstring& type, std::uint16_t id) override {
        return type == L"INTERMEDIARY" && id == 12 ? Intermediary : std::nullopt;
    }
};

// Swaps in the in-memory scheduler, the chosen write answer and the chosen resources. The log is
// opened in SetUp so that warnings can be checked through Logged.
struct NoUacLinks : ::testing::Test {
    testing_support::TestSetup t;
    run::Setup& setup = t.Setup;
    testing_support::FakeTaskScheduler scheduler;
    ChosenWriteAccess security;
    ChosenResources resources;
    platform::PlatformSwap<platform::TaskScheduler> swapTasks{setup.Platform.tasks, scheduler};
    platform::PlatformSwap<platform::Security> swapSecurity{setup.Platform.security, security};
    platform::PlatformSwap<platform::Resources> swapResources{setup.Platform.resources, resources};

    // An administrator on Windows 10 with an existing program folder, into which the intermediary
    // is written. The system folder gives the cmd.exe path used by method 2, and
    // UninstallDefinitionNumber gives the /Z: value.
    void SetUp() override {
        testing_support::OpenTestLog(setup, t.Scratch / L"install.log");
        auto& run = setup.Run;
        run.WindowsMajor = 10;
        run.IsAdmin = true;
        run.ProgramFolder = t.Scratch / L"prog";
        testing_support::MakeFolder(run.ProgramFolder);
        run.SystemFolder = L"C:\\windows\\system32";
        run.InstalledUninstallerPath = run.ProgramFolder + L"\\Uninstall-Tool.exe";
        run.UninstallDefinitionPath = run.ProgramFolder + L"\\KWBun.dat";
        run.UninstallDefinitionNumber = L"0";
        run.RunningAccount = L"HOST\\admin";
        setup.Settings.Name = L"Tool Suite";
    }
    // Adds a desktop link that is a <NOUAC> link unless noUac is false.
    void Link(const std::wstring& target, const std::wstring& name, const std::wstring& arguments = L"",
              bool noUac = true) {
        definition::LinkItem link;
        link.Target = target;
        link.Location = L"DESKTOPUSER";
        link.Name = name;
        link.Arguments = arguments;
        link.NoUac = noUac;
        setup.Items.Links.push_back(link);
    }
    // Reads the text of the task block at that index; at throws if the block does not exist.
    std::wstring Text(size_t block) const { return setup.Items.Tasks.at(block).TaskText; }
    bool Logged(const std::wstring& line) {
        const auto lines = testing_support::LoggedLines(setup);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// Two identical links share one task, whose LinkRefs are {0, 1}. The same name with another target
// gets " - 2", and the plain link gets no task. The task starts the intermediary with
// /FTS:"target" plus the link's arguments, in the target's folder, with no time limit, hidden and
// elevated.
TEST_F(NoUacLinks, EachDistinctLinkGetsAHiddenOnDemandTask) {
    Link(L"C:\\Apps\\admin.exe", L"Admin Tool", L"/all");
    Link(L"C:\\Apps\\admin.exe", L"Admin Tool", L"/all");  // identical: shares the first task
    Link(L"C:\\Apps\\other.exe", L"Admin Tool");           // same name, other target: numbered
    Link(L"C:\\Apps\\plain.exe", L"Plain", L"", false);
    const auto added = MakeNoUacTasks(setup);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].TaskName, L"Admin Tool");
    EXPECT_EQ(added[0].LinkRefs, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(added[1].TaskName, L"Admin Tool - 2");
    const std::wstring intermediary = setup.Run.ProgramFolder + L"\\KWBIntermediary.exe";
    EXPECT_EQ(Text(0),
              L"TaskName:Admin Tool\r\n"
              L"TaskDesc:Helper task used to start Admin Tool.  It is only run on demand and is required for "
              L"proper operation - do not delete.\r\n"
              L"TaskFolder:\\Tool Suite\r\n"
              L"TaskAuthor:Tool Suite Setup\r\n"
              L"ActionEXE:" +
                  intermediary +
                  L"\r\n"
                  L"ActionEXEArgs:/FTS:\"C:\\Apps\\admin.exe\" /all\r\n"
                  L"ActionEXEWorkingDirectory:C:\\Apps\r\n"
                  L"ExecutionTimeLimit:PT0S\r\n"
                  L"MultipleInstances:0\r\n"
                  L"LogonType:TASK_LOGON_INTERACTIVE_TOKEN\r\n"
                  L"Hidden:True\r\n"
                  L"RunElevated:True\r\n"
                  L"NoBatteryStart:False\r\n");
}

TEST_F(NoUacLinks, MethodsAndTheCommandInterpreterGuard) {
    // Method 2 starts the target through cmd.exe "start" from the system folder, and method 1 runs
    // the target directly with an empty working directory. Parentheses or "&" would be acted on by
    // cmd.exe, so those links go through the intermediary instead, as with LINKUACMETHOD:0.
    setup.Settings.LinkUacMethod = 2;
    Link(L"C:\\Apps\\admin.exe", L"Started", L"/x");
    Link(L"C:\\Apps (x86)\\admin.exe", L"Parenthesised");
    Link(L"C:\\Apps\\admin.exe", L"Ampersand", L"a&calc");
    const auto added = MakeNoUacTasks(setup);
    ASSERT_EQ(added.size(), 3u);
    EXPECT_NE(Text(0).find(L"ActionEXE:C:\\windows\\system32\\cmd.exe\r\nActionEXEArgs:/c start \"\" /I /B "
                           L"\"C:\\Apps\\admin.exe\" /x\r\n"),
              std::wstring::npos);
    // Never through the command interpreter when it would act on the text: the intermediary starts it.
    EXPECT_NE(Text(1).find(L"ActionEXEArgs:/FTS:\"C:\\Apps (x86)\\admin.exe\"\r\n"), std::wstring::npos);
    EXPECT_NE(Text(2).find(L"ActionEXEArgs:/FTS:\"C:\\Apps\\admin.exe\" a&calc\r\n"), std::wstring::npos);
    EXPECT_TRUE(
        Logged(L" - Warning: The <NOUAC> link Parenthesised holds characters the command interpreter would "
               L"act on, so its task starts it through KWBIntermediary.exe instead (LINKUACMETHOD:0)."));

    // Clearing the blocks makes the new run's first block index 0 again.
    setup.Items.Tasks.clear();
    setup.Settings.LinkUacMethod = 1;
    ASSERT_EQ(MakeNoUacTasks(setup).size(), 3u);
    EXPECT_NE(Text(0).find(L"ActionEXE:C:\\Apps\\admin.exe\r\nActionEXEArgs:/x\r\nActionEXEWorkingDirectory:\r\n"),
              std::wstring::npos);
}

// A true answer and an empty one both leave the link without a task. The warning names the
// target's folder.
TEST_F(NoUacLinks, NoTaskForAProgramAStandardUserCanReplace) {
    Link(L"C:\\Users\\Public\\tool.exe", L"Writable");
    for (std::optional<bool> answer : {std::optional<bool>(true), std::optional<bool>()}) {
        security.Writable = answer;
        EXPECT_TRUE(MakeNoUacTasks(setup).empty());
        EXPECT_TRUE(setup.Items.Tasks.empty());
    }
    EXPECT_TRUE(
        Logged(L" - Warning: The <NOUAC> link Writable stays an ordinary link: its program's folder "
               L"C:\\Users\\Public can be changed by the logged-on user, so no task running with the highest "
               L"privileges is made for it."));
}

// The uninstall-program link gets /U: with /Z:0 from UninstallDefinitionNumber. The arguments "
// $(arg0) " do not appear in the redirected /A: part. The intermediary is written once and listed
// once among the files to remove at uninstall.
TEST_F(NoUacLinks, CreatedTasksRedirectTheirLinksAndFailedOnesLeaveThemAlone) {
    Link(L"C:\\Apps\\admin.exe", L"Admin Tool", L"/all");
    Link(L"C:\\Apps\\args.exe", L"No Args", L" $(arg0) ");
    Link(L"<UNINSTALLPROGRAM>", L"Remove Tool Suite");
    Link(L"C:\\Apps\\broken.exe", L"Broken");
    const auto added = MakeNoUacTasks(setup);
    ASSERT_EQ(added.size(), 4u);
    // The refusal is set after the blocks are made and before ProcessCreateDeleteTasks creates the
    // tasks, so only Broken's creation fails and its link keeps its own target.
    scheduler.State.RefusedNames = {L"Broken"};
    tasks::ProcessCreateDeleteTasks(setup);
    RedirectNoUacLinks(setup, added);

    const std::wstring intermediary = setup.Run.ProgramFolder + L"\\KWBIntermediary.exe";
    const auto& links = setup.Items.Links;
    EXPECT_EQ(links[0].Target, intermediary);
    EXPECT_EQ(links[0].Arguments, L"/R:Admin Tool,\\Tool Suite /A:C:\\Apps\\admin.exe /all");
    EXPECT_EQ(links[1].Arguments, L"/R:No Args,\\Tool Suite /A:C:\\Apps\\args.exe");
    EXPECT_EQ(links[2].Target, intermediary);
    EXPECT_EQ(links[2].Arguments, L"/U:Remove Tool Suite,\\Tool Suite /Z:0");
    EXPECT_EQ(links[3].Target, L"C:\\Apps\\broken.exe");
    EXPECT_EQ(testing_support::ReadFileBytes(intermediary), std::string("MZ\x01\x02", 4));
    const auto& removed = setup.Items.UninstallRemoveLines;
    EXPECT_EQ(std::count(removed.begin(), removed.end(), intermediary), 1);
    EXPECT_TRUE(
        Logged(L" - Warning: Because a successful task scheduler task could not be created for Broken, the "
               L"link/shortcut created will be the original one specified (i.e. the <NOUAC> tag has no "
               L"effect)."));
}

// With no intermediary resource, extraction fails, so even a created task leaves the link
// unchanged and an error is logged.
TEST_F(NoUacLinks, WithoutTheIntermediaryTheLinksStayAsTheyAre) {
    resources.Intermediary.reset();
    Link(L"C:\\Apps\\admin.exe", L"Admin Tool");
    const auto added = MakeNoUacTasks(setup);
    tasks::ProcessCreateDeleteTasks(setup);
    RedirectNoUacLinks(setup, added);
    EXPECT_EQ(setup.Items.Links[0].Target, L"C:\\Apps\\admin.exe");
    EXPECT_TRUE(
        Logged(L" - ERROR: Extracting KWBIntermediary program to program folder. Any <NOUAC> Links/Shortcuts "
               L"will NOT point to task scheduler items."));
}

}  // namespace
