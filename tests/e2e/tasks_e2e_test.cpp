// Scheduled tasks made by a very silent install against Wine's own Task Scheduler: the logged task text with
// its password masked, the result Wine allows, the task in its folder, and the uninstall-time entry.
#include <windows.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

// Prefix of the entry key that installs write; the test appends the product name and " 1.0" to
// remove the entry this install leaves in the 32-bit view, so a later run does not find the
// product already installed.
const wchar_t* kUninstallKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

// Asks the scheduler itself, as another program would.
class Scheduler {
public:
    // COM is set up on this thread as a single-threaded apartment before the task service is
    // created; if creation or connection fails, service_ stays null and every query then answers
    // as if no task or folder exists.
    Scheduler() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                    reinterpret_cast<void**>(&service_))))
            return;
        // Empty VARIANTs for server, user, domain and password connect to the local scheduler as
        // the current user.
        VARIANT none;
        VariantInit(&none);
        if (FAILED(service_->Connect(none, none, none, none))) {
            service_->Release();
            service_ = nullptr;
        }
    }
    // The service is released before CoUninitialize, so no COM object outlives the apartment that
    // created it.
    ~Scheduler() {
        if (service_) service_->Release();
        CoUninitialize();
    }
    // A copy would release the same service and uninitialize COM a second time, so copying is
    // forbidden.
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // True only when the folder opens and GetTask succeeds; the task itself is released at once,
    // since only its presence is asked.
    bool HasTask(const std::wstring& folder, const std::wstring& name) {
        ITaskFolder* found = Folder(folder);
        if (!found) return false;
        IRegisteredTask* task = nullptr;
        BSTR text = SysAllocString(name.c_str());
        HRESULT hr = found->GetTask(text, &task);
        SysFreeString(text);
        if (task) task->Release();
        found->Release();
        return SUCCEEDED(hr);
    }
    // Deletes the task, then its folder from the root, ignoring every failure, so the same call
    // clears leftovers before a run and tidies up after it; the task goes first so the folder is
    // empty when DeleteFolder is asked.
    void Remove(const std::wstring& folder, const std::wstring& name) {
        if (ITaskFolder* found = Folder(folder)) {
            BSTR text = SysAllocString(name.c_str());
            found->DeleteTask(text, 0);
            SysFreeString(text);
            found->Release();
        }
        if (ITaskFolder* root = Folder(L"\\")) {
            BSTR text = SysAllocString(folder.c_str());
            root->DeleteFolder(text, 0);
            SysFreeString(text);
            root->Release();
        }
    }

private:
    // Returns a folder the caller must release, or null when there is no service or the path does
    // not open.
    ITaskFolder* Folder(const std::wstring& path) {
        if (!service_) return nullptr;
        ITaskFolder* folder = nullptr;
        BSTR text = SysAllocString(path.c_str());
        service_->GetFolder(text, &folder);
        SysFreeString(text);
        return folder;
    }
    ITaskService* service_ = nullptr;
};

// Whole-line equality, not a substring search, so expected log lines must include their leading "
// - ".
bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(ScheduledTasks, ACreateBlockMakesTheTaskAndItsUninstallEntryWithoutThePassword) {
    const std::wstring folder = L"\\E2E Task Product";
    Scheduler scheduler;
    // Removing the task before the install means a task left by an earlier run cannot make HasTask
    // pass.
    scheduler.Remove(folder, L"E2E Nightly");
    Distribution dist;
    // UTF-8 definition with a byte-order mark: a CREATE block carrying a password, then a RUN
    // block for the same task and folder.
    std::string text =
        "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:E2E Task Product\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n"
        "<INSTALL>\r\nfiles\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt\r\n</INSTALL>\r\n<MISCELLANEOUS>\r\n"
        "TASKSCHEDULERITEM:CREATE\r\nTaskName:E2E Nightly\r\nTaskFolder:\\E2E Task Product\r\n"
        "TaskDesc:Tidies up, "
        "nightly\r\nActionEXE:C:\\windows\\notepad.exe\r\nActionEXEArgs:<PROGRAMFOLDER>\\readme.txt\r\n"
        "TriggerType:TASK_TRIGGER_DAILY\r\nTriggerStartTime:NOW+1T03:00:00\r\nUserId:current user\r\n"
        "LogonType:TASK_LOGON_PASSWORD\r\nPW:hunter2\r\n/TASKSCHEDULERITEM\r\n"
        "TASKSCHEDULERITEM:RUN\r\nTaskName:E2E Nightly\r\nTaskFolder:\\E2E Task Product\r\n/TASKSCHEDULERITEM\r\n"
        "</MISCELLANEOUS>\r\n";
    dist.WriteBytes(L"KWBset.dat", text);
    // The flag file's text names KWBset.dat as the definition to use.
    dist.WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
    CreateDirectoryW(dist.Path(L"files").c_str(), nullptr);
    dist.WriteBytes(L"files\\readme.txt", "Read me first.\r\n");

    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(scheduler.HasTask(folder, L"E2E Nightly"));

    const auto log = ReadLogLines(dist.ProgramPath(L"KWBLastInstallLog.txt"));
    EXPECT_TRUE(Holds(log, L" - Total number of tasks to process: 1"));
    EXPECT_TRUE(Holds(log, L" - BEGIN TASK INFO"));
    EXPECT_TRUE(Holds(log, L"PW:********"));
    EXPECT_TRUE(Holds(log, L" - Creating Task (Name: E2E Nightly)"));
    // Wine keeps the task but refuses some principal settings: then the task is reported as partly created.
    const bool created = Holds(log, L" - Success Creating Task (Name: E2E Nightly)");
    // rfind at position 0 is a prefix test: the partial-creation line carries more text after its
    // first sentence.
    const bool partly = std::any_of(log.begin(), log.end(), [](const std::wstring& line) {
        return line.rfind(L" - ERROR: (Partial) Creating Task (Name: E2E Nightly).", 0) == 0;
    });
    // Exactly one outcome must be logged: neither and both are rejected alike.
    EXPECT_TRUE(created != partly);
    // Echoes the scheduler lines to the test output so a run shows what Wine answered; it does not
    // affect the result.
    for (const auto& line : log)
        if (line.find(L"Task Scheduler did not") != std::wstring::npos ||
            line.find(L"Creating Task") != std::wstring::npos || line.find(L"Running Task") != std::wstring::npos)
            std::wcout << L"Wine's answer:" << line << std::endl;
    // Wine cannot run tasks: the RUN phase says so and the install still succeeds.
    EXPECT_TRUE(Holds(log, L" - Running Task (Name: E2E Nightly)"));

    const auto definition = ReadTextLines(dist.ProgramPath(L"KWBun.dat"));
    // The uninstall definition must hold a block that deletes the task at uninstall time; its five
    // lines are compared together, in order.
    auto block = std::find(definition.begin(), definition.end(), L"TASKSCHEDULERITEM:UNINSTALLDELETE");
    ASSERT_NE(block, definition.end());
    // Guards block + 5 so the slice below stays inside the vector.
    ASSERT_GE(definition.end() - block, 5);
    EXPECT_EQ(
        std::vector<std::wstring>(block, block + 5),
        (std::vector<std::wstring>{L"TASKSCHEDULERITEM:UNINSTALLDELETE", L"NADoWhere:ADMIN", L"TaskName:E2E Nightly",
                                   L"TaskFolder:\\E2E Task Product", L"/TASKSCHEDULERITEM"}));
    // The password must appear nowhere in the log or the definition, not merely be masked on the
    // PW line.
    for (const auto& line : log) EXPECT_EQ(line.find(L"hunter2"), std::wstring::npos) << line;
    for (const auto& line : definition) EXPECT_EQ(line.find(L"hunter2"), std::wstring::npos) << line;

    // Cleanup: the task, its folder, and the program entry in the 32-bit view.
    scheduler.Remove(folder, L"E2E Nightly");
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallKey) + L"E2E Task Product 1.0").c_str(),
                    KEY_WOW64_32KEY, 0);
}
