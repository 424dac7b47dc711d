// Programs the engine starts and programs it closes, with the real Setup.exe under Wine: run-program items,
// the program handed back to a bootstrapper, and a program that runs from the product's folder while the
// install replaces it.
#include <windows.h>
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

// The launch tool sits in the test program folder; both the distribution copy and the running
// copies are made from it.
std::wstring LaunchTool() { return TestProgramFolder() + L"\\launch_tool.exe"; }

// Each wchar_t becomes one char, so only plain ASCII text survives unchanged. That covers the
// paths compared here.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A product whose one file is the launch tool (with extra bytes, so a replaced copy can be told apart).
struct ToolProduct : Distribution {
    // Goes into NAME in the definition and into the destructor's uninstall key, so one name must
    // not be shared by tests running at the same time.
    std::string Name;
    // The tool's bytes plus "distribution copy". Comparing against these shows that the installed
    // file came from the distribution and not from a copy placed beforehand.
    std::string ToolBytes;
    // The given sections are appended after the INSTALL block, each line ending in CRLF.
    ToolProduct(const std::string& name, const std::vector<std::string>& sections) : Name(name) {
        std::string text = "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:" + name + "\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n";
        text += "<INSTALL>\r\nfiles\\tool.exe<TO><PROGRAMFOLDER>\\tool.exe\r\n</INSTALL>\r\n";
        for (const auto& line : sections) text += line + "\r\n";
        WriteBytes(L"KWBset.dat", text);
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        ToolBytes = ReadBytes(LaunchTool()) + "distribution copy";
        WriteBytes(L"files\\tool.exe", ToolBytes);
    }
    // Deletes "<Name> 1.0" from the 32-bit view of the machine's uninstall list. A failed
    // deletion, for example when no install finished, is ignored.
    ~ToolProduct() {
        const std::wstring key = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\" +
                                 std::wstring(Name.begin(), Name.end()) + L" 1.0";
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
    }
    std::vector<std::wstring> Log() const { return ReadLogLines(ProgramPath(L"KWBLastInstallLog.txt")); }
    // Narrowed so that it can be compared with the raw bytes of the bootstrapper's return file.
    std::string ProgramTool() const { return Narrow(ProgramPath(L"tool.exe")); }
};

bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The tool's record of its runs, once it has written the given number of lines (a tool that was not waited
// for may still be starting).
std::vector<std::wstring> ToolRecord(const std::wstring& file, size_t lines, int waitMs = 15000) {
    // Polls every 200 ms and returns once the file holds at least the given number of lines, or
    // when waitMs runs out with whatever is there. Example: with the default 15000, the file is
    // checked 76 times at most. A file that never appears gives an empty record.
    for (int waited = 0;; waited += 200) {
        if (Exists(file)) {
            auto record = ReadAnsiLines(file);
            if (record.size() >= lines || waited >= waitMs) return record;
        } else if (waited >= waitMs) {
            return {};
        }
        Sleep(200);
    }
}

// Ends every process started from this image path: the test's own clean-up.
void EndProcessesOf(const std::wstring& image) {
    // One snapshot of all processes is taken. Each process is opened for terminate and query;
    // those that cannot be opened are skipped. The full image path is compared case-insensitively,
    // so another tool.exe in a different folder is left alone.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        wchar_t path[MAX_PATH];
        // The size is counted in characters. A path longer than MAX_PATH makes the query fail, and
        // that process is skipped.
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameW(process, 0, path, &size) && lstrcmpiW(path, image.c_str()) == 0)
            TerminateProcess(process, 0);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
}

// A copy of the tool started at a path, waiting the given seconds; ended at the end of the test.
struct RunningTool {
    std::wstring Image;
    PROCESS_INFORMATION Info{};
    // Only the image's folder and its parent are created, one level each, since CreateDirectoryW
    // makes a single level. The tool is copied over any existing file and started with /sleep for
    // the given seconds. The constructor then waits for the two-line record the tool writes as
    // tool-args.txt in the same folder.
    RunningTool(const std::wstring& image, int seconds) : Image(image) {
        const std::wstring folder = image.substr(0, image.rfind(L'\\'));
        CreateDirectoryW(folder.substr(0, folder.rfind(L'\\')).c_str(), nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        CopyFileW(LaunchTool().c_str(), image.c_str(), FALSE);
        std::wstring line = L"\"" + image + L"\" /sleep:" + std::to_wstring(seconds);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        const NullStdHandles standard;
        standard.GiveTo(si);
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &Info));
        // Running, with its record written.
        (void)ToolRecord(image.substr(0, image.rfind(L'\\')) + L"\\tool-args.txt", 2);
    }
    // If CreateProcessW failed, hProcess stays null and nothing is terminated or closed. Otherwise
    // the process is ended and waited for up to 5 seconds before its handles close.
    ~RunningTool() {
        if (Info.hProcess) {
            TerminateProcess(Info.hProcess, 0);
            WaitForSingleObject(Info.hProcess, 5000);
            CloseHandle(Info.hProcess);
            CloseHandle(Info.hThread);
        }
    }
    // A zero timeout returns at once: WAIT_TIMEOUT means the process has not ended yet.
    bool StillRunning() const { return WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT; }
    // Waits up to ms for the process to end. WAIT_OBJECT_0 means it ended in time; a timeout or a
    // failed wait counts as not ended.
    bool EndsWithin(DWORD ms) const { return WaitForSingleObject(Info.hProcess, ms) == WAIT_OBJECT_0; }
};

TEST(RunProgramItems, RunInOrderWaitingOrNotAndReportEach) {
    // The four items cover a normal exit, a nonzero exit, a program that does not exist, and an
    // item the install does not wait for. The log expected below reports the nonzero exit as
    // SUCCESSFUL and only the missing program as FAILED, while the install still ends with 0.
    ToolProduct product("RunItemsProduct", {"<RUNPROGRAMS>", "<PROGRAMFOLDER>\\tool.exe /x",
                                            "<PROGRAMFOLDER>\\tool.exe /exit:259", "<PROGRAMFOLDER>\\missing.exe /y",
                                            "<PROGRAMFOLDER>\\tool.exe /sleep:90<NOWAIT>", "</RUNPROGRAMS>"});
    // The started tools must outlive the run so their record can be read; EndProcessesOf ends them
    // afterwards.
    product.KeepStartedPrograms = true;
    const auto start = std::chrono::steady_clock::now();
    // The 120 s limit is longer than the 90 s sleep. If the install waited for that item, the 60 s
    // check below would fail before the run timed out.
    const RunResult result = product.Run(L"/VERYSILENT", {}, 120000);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    const std::wstring tool = product.ProgramPath(L"tool.exe");
    // Six lines: each started tool writes its arguments and an exit line. missing.exe never
    // starts, so it adds nothing.
    const auto record = ToolRecord(product.ProgramPath(L"tool-args.txt"), 6);
    EndProcessesOf(tool);
    ASSERT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 0u);
    // The item that was not waited for sleeps 90 seconds; the install did not wait for it.
    EXPECT_LT(seconds.count(), 60);

    EXPECT_EQ(record,
              (std::vector<std::wstring>{L"/x", L"exit 0", L"/exit:259", L"exit 259", L"/sleep:90", L"exit 0"}));

    const auto log = product.Log();
    const std::vector<std::wstring> wanted = {
        L" - BEGIN Processing Run Program items",
        L" - RUN PROGRAM: " + tool + L" /x",
        L" - RUN PROGRAM SUCCESSFUL",
        L" - RUN PROGRAM: " + tool + L" /exit:259",
        L" - RUN PROGRAM SUCCESSFUL",
        L" - RUN PROGRAM: " + product.ProgramPath(L"missing.exe") + L" /y",
        L" - RUN PROGRAM FAILED!",
        L" - RUN PROGRAM (NO WAIT): " + tool + L" /sleep:90",
        L" - RUN PROGRAM SUCCESSFUL",
        L" - END Processing Run Program items",
    };
    // The block is found by its first line. The slice is clipped at the log's end, so a short log
    // yields a mismatch instead of reading past the end.
    auto at = std::find(log.begin(), log.end(), wanted[0]);
    ASSERT_NE(at, log.end());
    EXPECT_EQ(std::vector<std::wstring>(at, std::min(at + static_cast<std::ptrdiff_t>(wanted.size()), log.end())),
              wanted);
}

TEST(OpenProgram, HandedBackToTheBootstrapperAndNotStarted) {
    // Each bootstrapper switch has its own return file in the temp folder.
    struct Case {
        const wchar_t* switches;
        const wchar_t* returnFile;
    } cases[] = {{L"/VERYSILENT /BS", L"KWBBSreturn.dat"}, {L"/VERYSILENT /IBS", L"KWBIUBSreturn.dat"}};
    for (const auto& c : cases) {
        // Built inside the loop under the same name, so the destructor removes the first case's
        // uninstall entry before the second case installs.
        ToolProduct product("HandBackProduct",
                            {"<MISCELLANEOUS>", "OPENPROGRAM:<PROGRAMFOLDER>\\tool.exe /open", "</MISCELLANEOUS>"});
        const RunResult result = product.Run(c.switches);
        ASSERT_FALSE(result.TimedOut);
        EXPECT_EQ(result.ExitCode, 0u);
        // The return file holds the full program path and its arguments, followed by CRLF.
        EXPECT_EQ(ReadBytes(product.TempPath(c.returnFile)), product.ProgramTool() + " /open\r\n");
        // Gives a tool that was started by mistake time to write its record before its absence is
        // checked.
        Sleep(1000);
        EXPECT_FALSE(Exists(product.ProgramPath(L"tool-args.txt")));
    }
}

TEST(OpenProgram, StartedAtTheEndOfAnUnattendedInstall) {
    ToolProduct product("OpenProgramProduct",
                        {"<MISCELLANEOUS>", "OPENPROGRAM:<PROGRAMFOLDER>\\tool.exe /opened", "</MISCELLANEOUS>"});
    product.KeepStartedPrograms = true;
    // No bootstrapper switch is given, so the open program should start itself and no
    // KWBBSreturn.dat should be written.
    const RunResult result = product.Run(L"/VERYSILENT");
    ASSERT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 0u);
    EXPECT_EQ(ToolRecord(product.ProgramPath(L"tool-args.txt"), 2), (std::vector<std::wstring>{L"/opened", L"exit 0"}));
    EXPECT_FALSE(Exists(product.TempPath(L"KWBBSreturn.dat")));
}

TEST(ConflictingPrograms, AProgramRunningFromTheProductsFolderIsEndedAndReplaced) {
    // Named as its folder: an install may replace files in a folder that carries the product's name.
    ToolProduct product("Product", {});
    // The 120 s sleep keeps this copy running through the whole install.
    RunningTool inFolder(product.ProgramPath(L"tool.exe"), 120);
    // A program of the same name in a folder whose name only starts with the product folder's.
    RunningTool elsewhere(product.ProgramFolder() + L"2\\tool.exe", 120);
    ASSERT_TRUE(inFolder.StillRunning());

    const RunResult result = product.Run(L"/VERYSILENT", {}, 120000);
    ASSERT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 0u);
    EXPECT_TRUE(inFolder.EndsWithin(5000));
    EXPECT_TRUE(elsewhere.StillRunning());
    // Equal to ToolBytes only if the distribution copy replaced the plain copy that was running.
    EXPECT_EQ(ReadBytes(product.ProgramPath(L"tool.exe")), product.ToolBytes);
    const auto log = product.Log();
    // The listing line carries the running copy's process ID. The log text, including the spelling
    // "Interferring", must match the engine's output exactly.
    for (const std::wstring& line : std::vector<std::wstring>{
             L" - Get the running processes", L" - ProcessCloseMode is 1", L" - **BEGIN LISTING RUNNING PROCESSES**",
             L" - " + product.ProgramPath(L"tool.exe") + L"    ProcID:" + std::to_wstring(inFolder.Info.dwProcessId),
             L" - Interferring Process: " + product.ProgramPath(L"tool.exe"),
             L" - User wants them to end or this is a silent install, so we'll kill the processes",
             L" - Now attempting non-RM-process stop.", L" - Processes killed successfully - now continuing"})
        EXPECT_TRUE(Holds(log, line)) << Narrow(line);
}

TEST(ConflictingPrograms, ModeZeroListsThemAndLeavesThemRunning) {
    // With mode 0 the exit code is not checked; the test only requires the running copy to survive
    // and the warning to be logged.
    ToolProduct product("ConflictListProduct", {"<MISCELLANEOUS>", "PROCESSCLOSEMODE:0", "</MISCELLANEOUS>"});
    RunningTool inFolder(product.ProgramPath(L"tool.exe"), 120);
    const RunResult result = product.Run(L"/VERYSILENT", {}, 120000);
    ASSERT_FALSE(result.TimedOut);
    EXPECT_TRUE(inFolder.StillRunning());
    // The log stays in the distribution folder when the install did not finish.
    auto log = product.Log();
    // When the program folder has no last-install log, the log is looked for in the distribution
    // folder; FindFirst returns a name that Path then joins to that folder.
    if (log.empty()) {
        const std::wstring kept = FindFirst(product.Folder(), L"Install Log-*.txt");
        ASSERT_FALSE(kept.empty());
        log = ReadLogLines(product.Path(kept));
    }
    EXPECT_TRUE(Holds(log, L" - ProcessCloseMode is 0"));
    EXPECT_TRUE(Holds(log, L" - Interferring Process: " + product.ProgramPath(L"tool.exe")));
    EXPECT_TRUE(Holds(log,
                      L" - WARNING: Due to developer choice, any conflicting processes as listed above will NOT "
                      L"be closed. This may greatly increase the chance of a reboot being required and/or errors "
                      L"occuring during install."));
}

}  // namespace
