// Files in use during a very silent install: the real Setup.exe meets a target that this test holds open
// without delete sharing. The new file is staged, its move is registered for the next restart (the restart is
// never made here), the run ends with 3010; then the restart-time program, run by hand once the file is free,
// puts the new file in place, registers it and removes its folder.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

const wchar_t* kSessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t* kUninstallKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The engine registers restart-time work with the short form of the staged path.
std::wstring ShortForm(const std::wstring& path) {
    wchar_t buffer[1024] = {};
    const DWORD n = GetShortPathNameW(path.c_str(), buffer, 1024);
    return n == 0 || n >= 1024 ? path : std::wstring(buffer, n);
}

std::wstring Upper(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
}

bool Contains(const std::wstring& text, const std::wstring& part) {
    return Upper(text).find(Upper(part)) != std::wstring::npos;
}

// The system's list of renames waiting for the restart, as stored.
std::vector<std::wstring> PendingRenames() {
    std::vector<std::wstring> strings;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ | KEY_WOW64_64KEY, &key) != 0) return strings;
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == 0 && size > 0) {
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
        if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                             &size) == 0) {
            std::wstring current;
            for (size_t at = 0; at < size / sizeof(wchar_t); ++at) {
                if (data[at] == L'\0') {
                    strings.push_back(current);
                    current.clear();
                } else {
                    current += data[at];
                }
            }
        }
    }
    RegCloseKey(key);
    return strings;
}

// Takes the pairs a test caused off the system's list, so no later restart of this prefix acts on them.
template <typename Match>
void DropPendingRenames(Match matches) {
    const std::vector<std::wstring> strings = PendingRenames();
    std::wstring kept;
    bool changed = false;
    for (size_t at = 0; at + 1 < strings.size(); at += 2) {
        if (strings[at].empty()) break;
        if (matches(strings[at], strings[at + 1])) {
            changed = true;
            continue;
        }
        kept += strings[at] + L'\0' + strings[at + 1] + L'\0';
    }
    if (!changed) return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != 0) return;
    if (kept.empty()) {
        RegDeleteValueW(key, L"PendingFileRenameOperations");
    } else {
        kept += L'\0';
        RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                       static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && Upper(text.substr(text.size() - end.size())) == Upper(end);
}

// A pending move from the staged file onto the target ("\??\" + short staged path, "!\??\" + target), or with
// an empty target, a pending delete.
bool RenameIsPending(const std::wstring& shortSource, const std::wstring& target) {
    const std::vector<std::wstring> strings = PendingRenames();
    for (size_t at = 0; at + 1 < strings.size(); at += 2) {
        if (strings[at].empty()) break;
        if (!EndsWith(strings[at], L"\\??\\" + shortSource)) continue;
        if (target.empty() ? strings[at + 1].empty() : strings[at + 1] == L"!\\??\\" + target) return true;
    }
    return false;
}

// A product whose program folder already holds the files the install replaces.
struct InUseProduct : Distribution {
    std::wstring Name;
    std::wstring Folder;
    std::vector<std::wstring> InUseFolders;
    InUseProduct(const std::wstring& name, const std::string& items) : Name(name), Folder(Path(name)) {
        std::string narrow(name.begin(), name.end());
        WriteBytes(L"KWBset.dat", "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:" + narrow +
                                      "\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n"
                                      "<INSTALL>\r\n" +
                                      items + "</INSTALL>\r\n");
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        CreateDirectoryW(Folder.c_str(), nullptr);
    }
    ~InUseProduct() {
        // Moves onto this product's files, the helpers in its temporary folder, the staged files and folders of
        // its runs (named in their short form), and the deletes of the platform folders its runs made.
        std::vector<std::wstring> below = {Folder, TempFolder()};
        std::vector<std::wstring> exact;
        for (const auto& folder : InUseFolders) {
            below.push_back(ShortForm(folder));
            const std::wstring parent = folder.substr(0, folder.rfind(L'\\'));
            exact.push_back(ShortForm(parent));
            exact.push_back(ShortForm(parent.substr(0, parent.rfind(L'\\'))));
        }
        DropPendingRenames([&](const std::wstring& source, const std::wstring& target) {
            for (const auto& folder : below)
                if (Contains(source, folder) || Contains(target, folder)) return true;
            for (const auto& folder : exact)
                if (target.empty() && EndsWith(source, L"\\??\\" + folder)) return true;
            return false;
        });
        for (const auto& folder : InUseFolders) RemoveTree(folder);
        const std::wstring key = kUninstallKey + Name + L" 1.0";
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
        HKEY runOnce = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNONCE", 0, KEY_SET_VALUE,
                          &runOnce) == 0) {
            RegDeleteValueW(runOnce, (L"KWBRegMod" + Name).c_str());
            RegCloseKey(runOnce);
        }
    }
    std::wstring Target(const std::wstring& name) const { return Folder + L"\\" + name; }
    RunResult Install() const { return Run(L"/VERYSILENT /NORESTART /D=" + Folder); }
    std::vector<std::wstring> Log() const { return ReadLogLines(Target(L"KWBLastInstallLog.txt")); }
    // The in-use folder the run logged it made.
    std::wstring InUseFolderOf(const std::vector<std::wstring>& log) {
        const std::wstring made = L" - Created folder: ";
        for (const auto& line : log)
            if (line.rfind(made, 0) == 0 && Contains(line, L"\\InUseProcessing\\")) {
                InUseFolders.push_back(line.substr(made.size()));
                return InUseFolders.back();
            }
        return L"";
    }
};

bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Opens a file as a running program would hold it: others may read it, nobody may delete or replace it.
struct HeldFile {
    HANDLE Handle;
    explicit HeldFile(const std::wstring& path)
        : Handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldFile() { Release(); }
    void Release() {
        if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
        Handle = INVALID_HANDLE_VALUE;
    }
};

bool WaitUntilGone(const std::wstring& path, int seconds) {
    for (int tick = 0; tick < seconds * 10; ++tick) {
        if (!Exists(path)) return true;
        Sleep(100);
    }
    return false;
}

}  // namespace

TEST(InUseFiles, AHeldFileIsStagedForTheRestartAndASecondInstallUsesItsOwnFolder) {
    InUseProduct dist(L"InUsePlain", "files\\held.txt<TO><PROGRAMFOLDER>\\held.txt\r\n");
    dist.WriteBytes(L"files\\held.txt", "the new file\r\n");
    const std::wstring target = dist.Target(L"held.txt");
    WriteFileBytes(target, "the old file\r\n");
    HeldFile held(target);
    ASSERT_NE(held.Handle, INVALID_HANDLE_VALUE);

    RunResult run = dist.Install();
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 3010u);
    EXPECT_TRUE(run.Boxes.empty());
    const auto log = dist.Log();
    EXPECT_TRUE(Holds(log, L" - File is IN USE!  Will set to overwrite on reboot.")) << Narrow(dist.Folder);
    const std::wstring folder = dist.InUseFolderOf(log);
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(Contains(folder, L"\\KWB Setup Installer Platform\\InUseProcessing\\"));
    const std::wstring staged = folder + L"\\kwbprocren1.dat";
    EXPECT_TRUE(Holds(log, L" - Writing file for reboot replace as: " + staged));
    EXPECT_EQ(ReadBytes(staged), "the new file\r\n");
    EXPECT_EQ(ReadBytes(target), "the old file\r\n") << "the file in use is left as it is until the restart";
    EXPECT_TRUE(RenameIsPending(ShortForm(staged), target)) << Narrow(ShortForm(staged));
    EXPECT_FALSE(Exists(folder + L"\\KWBregisf.dat"));
    // Nothing to register: the folder goes at the restart too, after the staged file has moved out.
    EXPECT_TRUE(Holds(log, L" - Done processing this file"));
    EXPECT_TRUE(RenameIsPending(ShortForm(folder), L""));

    // Before any restart another install meets a held file too: it stages into a folder of its own and the first
    // run's staged file stays for its restart.
    InUseProduct other(L"InUsePlainToo", "files\\held.txt<TO><PROGRAMFOLDER>\\held.txt\r\n");
    other.WriteBytes(L"files\\held.txt", "another new file\r\n");
    WriteFileBytes(other.Target(L"held.txt"), "another old file\r\n");
    HeldFile alsoHeld(other.Target(L"held.txt"));
    RunResult again = other.Install();
    EXPECT_EQ(again.ExitCode, 3010u);
    const std::wstring second = other.InUseFolderOf(other.Log());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(Upper(second), Upper(folder));
    EXPECT_EQ(ReadBytes(second + L"\\kwbprocren1.dat"), "another new file\r\n");
    EXPECT_EQ(ReadBytes(staged), "the new file\r\n");
}

TEST(InUseFiles, AHeldLibraryIsPlacedAndRegisteredByTheRestartTimeProgram) {
    InUseProduct dist(L"InUseLibrary", "files\\record.dll<TO><PROGRAMFOLDER>\\record.dll<REG32>\r\n");
    const std::string newer = ReadBytes(TestProgramFolder() + L"\\regserver_record_new.dll");
    const std::string older = ReadBytes(TestProgramFolder() + L"\\regserver_record_old.dll");
    ASSERT_FALSE(newer.empty());
    ASSERT_NE(newer, older);
    dist.WriteBytes(L"files\\record.dll", newer);
    const std::wstring target = dist.Target(L"record.dll");
    const std::wstring marker = target + L".registered";
    WriteFileBytes(target, older);
    std::string unrelated = "a file beside the library that the list does not name";
    WriteFileBytes(dist.Target(L"other.dll"), unrelated);

    {
        HeldFile held(target);
        ASSERT_NE(held.Handle, INVALID_HANDLE_VALUE);
        RunResult run = dist.Install();
        EXPECT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 3010u);
    }
    const auto log = dist.Log();
    const std::wstring folder = dist.InUseFolderOf(log);
    ASSERT_FALSE(folder.empty()) << Narrow(dist.Folder);
    EXPECT_TRUE(Holds(log, L" - Call InUseProcess (32-bit)"));
    EXPECT_TRUE(Holds(log, L" - Write to KWBregisf.dat as 32-bit"));
    const auto list = ReadTextLines(folder + L"\\KWBregisf.dat");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(Contains(folder, list[0] + L"\\KWB Setup Installer Platform\\InUseProcessing\\"));
    EXPECT_EQ(list[1], L"InUseLibrary");
    EXPECT_EQ(Upper(list[2]), Upper(target + L"<YESREG>"));
    const std::wstring program = folder + L"\\KWBExtraProc.exe";
    ASSERT_TRUE(Exists(program));
    EXPECT_EQ(ReadBytes(target), older);
    EXPECT_FALSE(Exists(marker)) << "nothing is registered before the restart";
    const std::wstring stagedShort = ShortForm(folder + L"\\kwbprocren1.dat");
    EXPECT_TRUE(RenameIsPending(stagedShort, target));
    const bool tasksMade = Holds(log,
                                 L" - Task scheduler logon task created for Admin context: KWB Setup Installer "
                                 L"Helper for InUseLibrary-1");

    // The restart never comes here: the restart-time program, run by hand with the file free again, makes the
    // move itself, registers the file of its list and removes its folder.
    const std::wstring environment = EnvironmentWithTemp(dist.TempFolder());
    RunResult work = RunProgram(program, L"\"" + program + L"\" /PROCREG:" + folder, {}, 60000, environment.c_str(),
                                dist.TempFolder().c_str(), true);
    EXPECT_FALSE(work.TimedOut);
    EXPECT_EQ(work.ExitCode, 0u);
    const auto workLog = ReadLogLines(dist.TempPath(L"KWBExtraProcLog.txt"));
    EXPECT_EQ(ReadBytes(target), newer);
    EXPECT_EQ(ReadBytes(marker), "registered\r\n");
    EXPECT_FALSE(Exists(dist.Target(L"other.dll.registered")));
    EXPECT_EQ(ReadBytes(dist.Target(L"other.dll")), unrelated);
    EXPECT_TRUE(Holds(workLog, L" - Registered (32-bit): " + list[2].substr(0, list[2].find(L'<'))));
    EXPECT_FALSE(RenameIsPending(stagedShort, target)) << "the move was made, and taken off the list";
    if (tasksMade) {
        EXPECT_TRUE(Holds(workLog, L" - Removed logon task: KWB Setup Installer Helper for InUseLibrary-1"));
    }
    EXPECT_TRUE(WaitUntilGone(folder, 20)) << "the helper removes the program and its emptied folder";

    // Started again for a folder that is gone (by hand, or by the other logon task): it says so and changes
    // nothing.
    const std::wstring uninstaller = FindFirst(dist.Folder, L"Uninstall-*.exe");
    ASSERT_FALSE(uninstaller.empty());
    const std::wstring copy = dist.TempPath(L"KWBExtraProc.exe");
    ASSERT_TRUE(CopyFileW((dist.Folder + L"\\" + uninstaller).c_str(), copy.c_str(), FALSE));
    RunResult late = RunProgram(copy, L"\"" + copy + L"\" /WTS2 /PROCREG:" + folder, {}, 60000, environment.c_str(),
                                dist.TempFolder().c_str());
    EXPECT_EQ(late.ExitCode, 2u);
    EXPECT_EQ(ReadBytes(target), newer);
    EXPECT_TRUE(Holds(ReadLogLines(dist.TempPath(L"KWBExtraProcLog.txt")),
                      L" - The in-use folder no longer exists, so there is nothing to move or register: " + folder));
}

TEST(InUseFiles, TheRestartTimeProgramRegistersOnlyWhatItsListNames) {
    InUseProduct dist(L"InUseList", "");
    const std::wstring folder = dist.TempPath(L"KWB Setup Installer Platform\\InUseProcessing\\1");
    CreateDirectoryW(dist.TempPath(L"KWB Setup Installer Platform").c_str(), nullptr);
    CreateDirectoryW(dist.TempPath(L"KWB Setup Installer Platform\\InUseProcessing").c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::string library = ReadBytes(TestProgramFolder() + L"\\regserver_record_new.dll");
    const std::wstring listed = dist.Target(L"listed.dll");
    const std::wstring unlisted = dist.Target(L"unlisted.dll");
    const std::wstring missing = dist.Target(L"missing.dll");
    const std::wstring notToRegister = dist.Target(L"noreg.dll");
    WriteFileBytes(listed, library);
    WriteFileBytes(unlisted, library);
    WriteFileBytes(notToRegister, library);
    const std::wstring list = dist.TempFolder() + L"\r\nInUseList\r\n" + missing + L"<YESREG>\r\n" + listed +
                              L"<YESREG>\r\n" + notToRegister + L"<NOREG>\r\n";
    WriteFileBytes(folder + L"\\KWBregisf.dat", std::string(list.begin(), list.end()));

    const std::wstring program = dist.TempPath(L"KWBExtraProc.exe");
    ASSERT_TRUE(CopyFileW((TestProgramFolder() + L"\\KWBUninstaller.exe").c_str(), program.c_str(), FALSE));
    const std::wstring environment = EnvironmentWithTemp(dist.TempFolder());
    RunResult run = RunProgram(program, L"\"" + program + L"\" /WTS1 /PROCREG:" + folder, {}, 60000,
                               environment.c_str(), dist.TempFolder().c_str());
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    const auto log = ReadLogLines(dist.TempPath(L"KWBExtraProcLog.txt"));
    EXPECT_TRUE(Holds(log, L" - ERROR: File to register was not found: " + missing));
    EXPECT_TRUE(Holds(log, L" - Registered (32-bit): " + listed));
    EXPECT_TRUE(Holds(log, L" - Registration not enabled for: " + notToRegister));
    EXPECT_EQ(ReadBytes(listed + L".registered"), "registered\r\n");
    EXPECT_FALSE(Exists(unlisted + L".registered"));
    EXPECT_FALSE(Exists(notToRegister + L".registered"));
    EXPECT_FALSE(Exists(missing));
    EXPECT_FALSE(Exists(folder)) << "the list and its emptied folders go";
    EXPECT_FALSE(Exists(dist.TempPath(L"KWB Setup Installer Platform")));
}
