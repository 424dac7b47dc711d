// Elevation-free shortcuts on Wine: the intermediary written into the program folder and recorded for the
// uninstaller, the link left ordinary when no task may be made for it, and the intermediary itself falling
// back to starting the program when Wine's scheduler cannot run the task.
#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

const wchar_t* kUninstallKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::wstring Desktop() {
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Runs a program and waits for it, leaving what it started running (the harness ends a program's children).
DWORD RunLeavingChildren(std::wstring commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const NullStdHandles standard;
    standard.GiveTo(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFFu;
    CloseHandle(pi.hThread);
    DWORD code = 0xFFFFFFFFu;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return code;
}

}  // namespace

TEST(NoUacShortcuts, TheIntermediaryIsPlacedAndStartsTheProgramWhenTheTaskCannotRun) {
    Distribution dist;
    const std::string text =
        "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:E2E NoUac\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n"
        "<INSTALL>\r\nfiles\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt\r\n</INSTALL>\r\n"
        "<LINKS>\r\n<PROGRAMFOLDER>\\readme.txt<LOCATION>DESKTOPUSER<NAME>E2E NoUac Readme<NOUAC>\r\n</LINKS>\r\n"
        "<MISCELLANEOUS>\r\nINSTALLINTERMEDIARY:1\r\n</MISCELLANEOUS>\r\n";
    dist.WriteBytes(L"KWBset.dat", text);
    dist.WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
    CreateDirectoryW(dist.Path(L"files").c_str(), nullptr);
    dist.WriteBytes(L"files\\readme.txt", "Read me first.\r\n");
    const std::wstring link = Desktop() + L"\\E2E NoUac Readme.lnk";

    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    const std::wstring intermediary = dist.ProgramPath(L"KWBIntermediary.exe");
    EXPECT_TRUE(Exists(intermediary));
    const auto definition = ReadTextLines(dist.ProgramPath(L"KWBun.dat"));
    EXPECT_TRUE(Holds(definition, intermediary));
    const auto log = ReadLogLines(dist.ProgramPath(L"KWBLastInstallLog.txt"));
    EXPECT_TRUE(Holds(log, L" - Extract the KWBIntermediary program to the program folder"));
    EXPECT_TRUE(Holds(log, L" - Success extracting KWBIntermediary program to program folder"));
    // Wine cannot give a task that runs with the highest privileges what it needs: either the program folder
    // counts as writable by the user, or the task is not fully created. Either way the link stays ordinary and
    // the log says why.
    const auto warning = std::find_if(log.begin(), log.end(), [](const std::wstring& line) {
        return line.rfind(
                   L" - Warning: The <NOUAC> link E2E NoUac Readme stays an ordinary link: its program's folder ", 0) ==
                   0 ||
               line.rfind(
                   L" - Warning: Because a successful task scheduler task could not be created for E2E NoUac "
                   L"Readme, the link/shortcut created will be the original one specified",
                   0) == 0;
    });
    ASSERT_NE(warning, log.end());
    std::wcout << L"Wine's answer: " << *warning << std::endl;
    EXPECT_TRUE(Exists(link));

    // The intermediary as a redirected shortcut starts it: no such task can run here, so it starts the program.
    const std::wstring marker = dist.TempPath(L"started.txt");
    std::wstring recorder = EngineUnderTest();
    recorder = recorder.substr(0, recorder.find_last_of(L'\\')) + L"\\record_command_line.exe";
    EXPECT_EQ(RunLeavingChildren(L"\"" + intermediary + L"\" /R:E2E NoUac Readme,\\E2E NoUac /A:" + recorder + L" " +
                                 marker + L" /with args"),
              0u);
    for (int i = 0; i < 200 && ReadBytes(marker).empty(); ++i) Sleep(100);
    const std::string recorded = ReadBytes(marker);
    const std::wstring line(reinterpret_cast<const wchar_t*>(recorded.data()), recorded.size() / 2);
    EXPECT_NE(line.find(marker + L" /with args"), std::wstring::npos) << line;
    // Outside the contract it starts nothing.
    EXPECT_EQ(RunProgram(intermediary, L"\"" + intermediary + L"\" /Q:nothing").ExitCode, 2u);

    RemoveFile(link);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallKey) + L"E2E NoUac 1.0").c_str(), KEY_WOW64_32KEY, 0);
}
