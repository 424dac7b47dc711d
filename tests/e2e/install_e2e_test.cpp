/*
 * End-to-end tests that build a small installer distribution on disk, run the engine on it with
 * silent or passive switches, and check what it left behind: exit codes, installed files, the
 * install log, the uninstall definition file KWBun.dat, error reason files and registry entries.
 * ProductDistribution writes the definition and two payload files when it is constructed, and
 * deletes the product's Add/Remove Programs key in the 32-bit view of both HKLM and HKCU when it
 * goes out of scope. InOrder and Holds search log and definition lines. ReadValue reads registry
 * values directly rather than through the engine, so the tests see what the engine actually
 * stored.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "harness.h"

using namespace e2e;

namespace {

// Registry path under which products register for Add/Remove Programs. The destructor and several
// tests append "<name> 1.0" to it, which matches the VERSION:1.0 line the constructor writes.
const wchar_t* kUninstallKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

// A distribution with files\readme.txt and files\notes.txt and a definition made of the given sections.
struct ProductDistribution : Distribution {
    // The product name. The destructor rebuilds the registry key from it, so it must be the same
    // text as the NAME: line written into KWBset.dat.
    std::string Name;
    ProductDistribution(const std::string& name, const std::vector<std::string>& sections,
                        const std::vector<std::string>& programInfo = {})
        : Name(name) {
        // The definition starts with the same three-byte mark that a later test expects at the
        // head of KWBun.dat. Then comes a PROGRAMINFO block whose NAME and VERSION give the key
        // "<name> 1.0". Every line ends in CRLF.
        std::string text = "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:" + name + "\r\nVERSION:1.0\r\n";
        // Extra programInfo lines, such as PROGRAMFOLDEROVERWRITE:0, go inside the PROGRAMINFO
        // block, before its closing tag.
        for (const auto& line : programInfo) text += line + "\r\n";
        text += "</PROGRAMINFO>\r\n";
        // Sections follow the PROGRAMINFO block in the order given. Tests build them by joining
        // lists with With.
        for (const auto& line : sections) text += line + "\r\n";
        WriteBytes(L"KWBset.dat", text);
        // The flag file names KWBset.dat as the definition to use.
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        // The files folder must exist before the payload is written. The result is ignored, so a
        // folder that already exists does no harm.
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        WriteBytes(L"files\\readme.txt", "Read me first.\r\n");
        WriteBytes(L"files\\notes.txt", "Some notes.\r\n");
    }
    // The wide key is built by copying Name one char at a time, which gives the right text only
    // for ASCII names; every test uses one. Both deletions ignore failure, so a product that
    // registered in one hive only, or in none, is fine. RegDeleteKeyExW does not remove a key that
    // has subkeys.
    ~ProductDistribution() {
        const std::wstring key = kUninstallKey + std::wstring(Name.begin(), Name.end()) + L" 1.0";
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
        RegDeleteKeyExW(HKEY_CURRENT_USER, key.c_str(), KEY_WOW64_32KEY, 0);
    }
    // Reads the log that a finished run keeps in the program folder. Tests of a failed run look
    // for "Install Log-*.txt" in the distribution folder instead.
    std::vector<std::wstring> Log() const { return ReadLogLines(ProgramPath(L"KWBLastInstallLog.txt")); }
};

// The install section most tests share: it copies both payload files into the program folder.
// readme.txt comes first, and the phase-order test depends on that when it expects readme's
// processing line.
const std::vector<std::string> kInstallTwoFiles = {"<INSTALL>", "files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt",
                                                   "files\\notes.txt<TO><PROGRAMFOLDER>\\notes.txt", "</INSTALL>"};

// Takes a by value, so the caller's vector is not changed, and returns a followed by b. For
// example, kInstallTwoFiles plus a four-line PUBLISHERINFO block gives eight lines.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Matches whole lines exactly, with no trimming or substring search, so callers must include the
// leading " - " that log lines carry.
bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each wanted line appears, in this order.
bool InOrder(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& wanted, std::wstring* missing) {
    // Each search starts one past the previous match. Wanted lines may therefore have other lines
    // between them, but they must come in order, and a line wanted twice needs two occurrences.
    // For example, lines {A,X,B} with wanted {A,B} succeeds, while wanted {B,A} fails and reports
    // A.
    auto at = lines.begin();
    for (const auto& want : wanted) {
        at = std::find(at, lines.end(), want);
        // missing receives the first wanted line that was not found after the previous match. The
        // pointer must not be null.
        if (at == lines.end()) {
            *missing = want;
            return false;
        }
        ++at;
    }
    return true;
}

// A registry value as read back. Type is the raw registry type. Text is filled only for REG_SZ and
// REG_EXPAND_SZ, and Number only for REG_DWORD, so other types leave both at their defaults.
struct Value {
    DWORD Type = 0;
    std::wstring Text;
    DWORD Number = 0;
};

// Returns nullopt when the key cannot be opened or the value cannot be read. That includes data
// larger than the 4096-byte buffer, for which RegQueryValueExW reports ERROR_MORE_DATA. view
// selects the registry view, for example KEY_WOW64_32KEY.
std::optional<Value> ReadValue(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return std::nullopt;
    BYTE data[4096];
    DWORD size = sizeof data, type = 0;
    LONG rc = RegQueryValueExW(handle, name.c_str(), nullptr, &type, data, &size);
    RegCloseKey(handle);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    Value value;
    value.Type = type;
    // For REG_DWORD, the first four bytes of the buffer hold the number.
    if (type == REG_DWORD) value.Number = *reinterpret_cast<DWORD*>(data);
    // The text is copied up to its first null character.
    if (type == REG_SZ || type == REG_EXPAND_SZ) value.Text = reinterpret_cast<wchar_t*>(data);
    return value;
}

std::wstring Account() {
    wchar_t computer[256], user[256];
    DWORD n = 256, m = 256;
    GetComputerNameW(computer, &n);
    GetUserNameW(user, &m);
    return std::wstring(computer) + L"\\" + user;
}

}  // namespace

// A /VERYSILENT run must exit 0 with no message boxes. It must copy both files and leave the
// uninstaller and kwbexec.dat in the program folder. It must also remove the temporary S-Uninstall
// copy and write no error reason file.
TEST(UnattendedInstall, InstallsTheProductWithItsPhasesInOrder) {
    ProductDistribution dist("E2E Phases", kInstallTwoFiles);
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());
    EXPECT_EQ(ReadBytes(dist.ProgramPath(L"readme.txt")), "Read me first.\r\n");
    EXPECT_EQ(ReadBytes(dist.ProgramPath(L"notes.txt")), "Some notes.\r\n");
    EXPECT_TRUE(Exists(dist.ProgramPath(L"Uninstall-E2EPhases.exe")));
    EXPECT_TRUE(Exists(dist.ProgramPath(L"kwbexec.dat")));
    // The log below shows the uninstaller being extracted to the temp folder first. None of those
    // copies may remain after a successful run.
    EXPECT_TRUE(FindFirst(dist.TempFolder(), L"S-Uninstall-*.exe").empty());
    EXPECT_FALSE(Exists(dist.TempPath(L"kwbreturnerror.dat")));

    // The kept log is left read-only.
    const DWORD kept = GetFileAttributesW(dist.ProgramPath(L"KWBLastInstallLog.txt").c_str());
    ASSERT_NE(kept, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(kept & FILE_ATTRIBUTE_READONLY);

    // InOrder allows other lines between these, so only the relative order of the phases is fixed.
    // Only readme's processing line is listed; the lines for notes.txt may fall anywhere.
    const auto lines = dist.Log();
    std::wstring missing;
    EXPECT_TRUE(InOrder(lines,
                        {L" - BEGIN Program Installation",
                         L" - File installation mode: Copy",
                         L" - BEGIN inserting the user chosen program path into the KWBset.dat file",
                         L" - END inserting the user chosen program path into the KWBset.dat file",
                         L" - Get the running processes",
                         L" - Create Restore Point: Installed E2E Phases 1.0",
                         L" - Restore Point creation failed (okay for non-Admins)",
                         L" - Extract the uninstall program and temporarily place in user's temp folder",
                         L" - BEGIN Copying Files",
                         L" - Start looping through files to install",
                         L" - Processing file (ERROR MODE 1): " + dist.Path(L"files\\readme.txt") + L"<TO>" +
                             dist.ProgramPath(L"readme.txt"),
                         L" - File is not a system file",
                         L" - Copying file",
                         L" - File copied successfully",
                         L" - END Copying Files",
                         L" - BEGIN Getting the Uninstall File Path",
                         L" - END Getting the Uninstall File Path",
                         L" - BEGIN Processing Task Scheduler CREATE/DELETE Tasks",
                         L" - BEGIN Processing Links",
                         L" - BEGIN Processing Registry",
                         L" - Processing Registry as 32-Bit",
                         L" - BEGIN Processing Registry DeleteValue Statements",
                         L" - END Processing Registry SetKeyValue Statements",
                         L" - END Processing Registry",
                         L" - BEGIN Putting Uninstall info in Add/Remove Programs",
                         L" - END Putting Uninstall info in Add/Remove Programs",
                         L" - BEGIN OpenProgram requestedExecutionLevel Processing",
                         L" - END OpenProgram requestedExecutionLevel Processing",
                         L" - BEGIN Writing Uninstall Info File",
                         L" - END Writing Uninstall Info File",
                         L" - BEGIN Processing Task Scheduler RUN Tasks",
                         L" - BEGIN Processing Run Program items",
                         L" - Finalize Restore Point: E2E Phases 1.0 Install",
                         L" - END Program Installation",
                         L"**PROGRAM INSTALLATION COMPLETE!**"},
                        &missing))
        << "missing or out of order: " << std::string(missing.begin(), missing.end());
}

// Compares KWBun.dat with a fixed list, line for line. Then it reads the Add/Remove Programs
// values straight from the 32-bit HKLM view.
TEST(UnattendedInstall, WritesTheUninstallDefinitionLineForLine) {
    ProductDistribution dist("E2E Definition",
                             With(kInstallTwoFiles, {"<PUBLISHERINFO>", "PUBLISHER:Example Software",
                                                     "PUBLISHERURL:https://www.example.com", "</PUBLISHERINFO>"}));
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_EQ(run.ExitCode, 0u);
    // p is the program folder without a trailing backslash. Every expected path joins it with a
    // single backslash.
    const std::wstring p = dist.ProgramFolder();
    const std::wstring account = Account();
    const auto lines = ReadTextLines(dist.ProgramPath(L"KWBun.dat"));
    // Derived by hand from the file's layout for this definition, installed by an administrator for itself.
    const std::vector<std::wstring> expected = {
        L"****************************************************************",
        L"*UNINSTALL DEFINITION FILE                                     *",
        L"*For E2E Definition 1.0                                        *",
        L"*(Created with KWB Setup 1.0 - www.example.com)               *",
        L"****************************************************************",
        L"",
        L"CORRESPONDING_UNINSTALLER_FILENAME:Uninstall-E2EDefinition.exe",
        L"CORRESPONDING_UNINSTALLER_FULLPATH:" + p + L"\\Uninstall-E2EDefinition.exe",
        L"",
        L"<PROGRAMINFO>",
        L"NAME:E2E Definition",
        L"VERSION:1.0",
        L"TYPE:Application",
        L"MANUALUNINSTALLSUPPORT:YES",
        L"REMPROGFOLDER:1",
        L"ADMINREQ:1",
        L"USEDINSTALLMODE:100",
        L"INSTALLED_UNDER_USER:" + account,
        L"LOGGEDON_USER_ACCOUNT:" + account,
        L"64BITMODE:0",
        L"INSTALLEDPATH:" + p,
        L"</PROGRAMINFO>",
        L"<MISCELLANEOUS>",
        L"LANGUAGE:1000",
        L"LANGUAGENAME:ENGLISH",
        L"PROCESSCLOSEMODE:1",
        L"DISPLAYVERSION:1",
        L"REQUIRESELEVATEDADMIN:0",
        L"UNINSTALLSHELLREFRESH:0",
        L"</MISCELLANEOUS>",
        L"<UNINSTALLFILES>",
        p + L"\\kwbexec.dat",
        p + L"\\notes.txt",
        p + L"\\readme.txt",
        p + L"\\Uninstall-E2EDefinition.exe",
        p + L"\\KWBLastInstallLog.txt",
        L"</UNINSTALLFILES>",
        L"<REGISTRY>",
        L"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\E2E Definition 1.0",
        L"</REGISTRY>",
        // The install made the program folder's missing parent too; the uninstaller removes it when empty.
        L"<REMOVEPROGRAMFOLDERS>",
        p.substr(0, p.rfind(L'\\')),
        L"</REMOVEPROGRAMFOLDERS>",
        L"*****END OF UNINSTALL DEFINITION FILE FOR E2E Definition 1.0*****",
    };
    // The definition was UTF-8, so the file is too, with its mark.
    EXPECT_EQ(ReadBytes(dist.ProgramPath(L"KWBun.dat")).substr(0, 3), "\xEF\xBB\xBF");
    // A whole-vector comparison: any extra, missing or reordered line fails, including the order
    // of entries inside UNINSTALLFILES.
    EXPECT_EQ(lines, expected);
    // The definition file is both hidden and read-only.
    const DWORD attributes = GetFileAttributesW(dist.ProgramPath(L"KWBun.dat").c_str());
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);

    // The Add/Remove Programs entry, read back past the engine.
    const std::wstring key = std::wstring(kUninstallKey) + L"E2E Definition 1.0";
    // Returns "<absent>" for a missing value, so a failure prints that instead of an empty string.
    auto text = [&](const wchar_t* name) {
        auto value = ReadValue(HKEY_LOCAL_MACHINE, key, name, KEY_WOW64_32KEY);
        return value ? value->Text : L"<absent>";
    };
    // Returns -1 for a missing value or a value that is not a DWORD. None of the expected numbers
    // is -1, so either case fails.
    auto number = [&](const wchar_t* name) {
        auto value = ReadValue(HKEY_LOCAL_MACHINE, key, name, KEY_WOW64_32KEY);
        return value && value->Type == REG_DWORD ? static_cast<long long>(value->Number) : -1LL;
    };
    EXPECT_EQ(text(L"DisplayName"), L"E2E Definition 1.0");
    EXPECT_EQ(text(L"DisplayVersion"), L"1.0");
    // The uninstaller's full path, one space, then the definition's full path, neither quoted.
    // InstallLocation, unlike INSTALLEDPATH, ends with a backslash.
    EXPECT_EQ(text(L"UninstallString"), p + L"\\Uninstall-E2EDefinition.exe " + p + L"\\KWBun.dat");
    EXPECT_EQ(text(L"InstallLocation"), p + L"\\");
    EXPECT_EQ(text(L"Publisher"), L"Example Software");
    EXPECT_EQ(text(L"URLInfoAbout"), L"https://www.example.com");
    EXPECT_EQ(text(L"HelpLink"), L"https://www.example.com");
    EXPECT_EQ(text(L"KWBSetupInstallUser"), account);
    EXPECT_EQ(number(L"NoModify"), 1);
    EXPECT_EQ(number(L"NoRepair"), 1);
    EXPECT_EQ(number(L"KWBSetupInstallMode"), 100);
    // Only the sign of EstimatedSize is checked, since the exact size is not fixed here.
    EXPECT_GT(number(L"EstimatedSize"), 0);
}

TEST(UnattendedInstall, RegistryStatementsAndTheirUndo) {
    // A key of the test's own below HKEY_CURRENT_USER, with one level that exists already.
    const std::wstring base = L"Software\\E2E Registry " + std::to_wstring(GetCurrentProcessId());
    // The base key is created beforehand, so only One, Two and Three are new to the install. The
    // process id in its name keeps separate runs apart.
    HKEY existing = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                              &existing, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(existing);
    // The definition text is narrow. Copying char by char keeps the key name intact because base
    // is ASCII.
    const std::string b(base.begin(), base.end());
    // The statements cover: a three-level CREATEKEY; a value containing %...% references; a value
    // with a single percent sign; a value under a key that was never made; and a value guarded by
    // <IF><EXIST>.
    ProductDistribution dist(
        "E2E Registry",
        With(kInstallTwoFiles,
             {"<REGISTRY>", "CREATEKEY:HKEY_CURRENT_USER\\" + b + "\\One\\Two\\Three",
              "SETKEYVALUE:HKEY_CURRENT_USER\\" + b + "\\One\\Two\\Three<VALUE>Path<TO>%SystemRoot%\\%TEMP%",
              "SETKEYVALUE:HKEY_CURRENT_USER\\" + b + "\\One\\Two\\Three<VALUE>Plain<TO>100% sure",
              "SETKEYVALUE:HKEY_CURRENT_USER\\" + b + "\\Missing<VALUE>Lost<TO>x",
              "SETKEYVALUE:HKEY_CURRENT_USER\\" + b + "\\One<VALUE>Guarded<TO>y<IF><EXIST>", "</REGISTRY>"}));
    // With /SRN, the log reports that no restore point was made.
    RunResult run = dist.Run(L"/VERYSILENT /SRN");
    EXPECT_EQ(run.ExitCode, 0u);

    const auto log = dist.Log();
    EXPECT_TRUE(Holds(log, L" - Restore Point not created for this install."));
    // Finds a statement as the log echoes it, with " [32-bit registry]" appended.
    const auto at = [&](const std::wstring& statement) {
        return std::find(log.begin(), log.end(), L" - " + statement + L" [32-bit registry]");
    };
    // The line right after an echoed statement gives its outcome. The test expects #2 for the
    // value under the missing key and #-1 for the guarded one.
    auto missing = at(L"SETKEYVALUE:HKEY_CURRENT_USER\\" + base + L"\\Missing<VALUE>Lost<TO>x");
    ASSERT_NE(missing, log.end());
    ASSERT_NE(missing + 1, log.end());
    EXPECT_EQ(*(missing + 1), L" - Failed (Error #2)");
    auto guarded = at(L"SETKEYVALUE:HKEY_CURRENT_USER\\" + base + L"\\One<VALUE>Guarded<TO>y<IF><EXIST>");
    ASSERT_NE(guarded, log.end());
    ASSERT_NE(guarded + 1, log.end());
    EXPECT_EQ(*(guarded + 1), L" - Failed (Error #-1)");

    const std::wstring three = base + L"\\One\\Two\\Three";
    // The value with %...% references comes back as REG_EXPAND_SZ and unexpanded. The value with a
    // single percent sign is stored as REG_SZ.
    auto expandable = ReadValue(HKEY_CURRENT_USER, three, L"Path", KEY_WOW64_32KEY);
    ASSERT_TRUE(expandable.has_value());
    EXPECT_EQ(expandable->Type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(expandable->Text, L"%SystemRoot%\\%TEMP%");
    auto plain = ReadValue(HKEY_CURRENT_USER, three, L"Plain", KEY_WOW64_32KEY);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->Type, static_cast<DWORD>(REG_SZ));

    // Three new levels: three DELETEKEY statements for the uninstaller, the highest new level first.
    const auto definition = ReadTextLines(dist.ProgramPath(L"KWBun.dat"));
    // Uninstall statements for the 32-bit view carry the [32BIT] marker before the hive name.
    const std::wstring prefix = L"DELETEKEY:[32BIT]HKEY_CURRENT_USER\\" + base;
    std::wstring out;
    // The DELETEVALUE line for Path must come after the three DELETEKEY lines.
    EXPECT_TRUE(InOrder(definition,
                        {prefix + L"\\One", prefix + L"\\One\\Two", prefix + L"\\One\\Two\\Three",
                         L"DELETEVALUE:[32BIT]HKEY_CURRENT_USER\\" + three + L"<VALUE>Path"},
                        &out))
        << std::string(out.begin(), out.end());

    // The engine's keys are all below base, so deleting the tree removes them as well. The
    // definition's delete statements are for the uninstaller and are not run by this test.
    RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
}

// A second product installed with /D= into the first product's folder gets KWBun1.dat, and the
// first product's KWBun.dat stays.
TEST(UnattendedInstall, SecondProductInTheSameFolderGetsTheNextDefinitionName) {
    ProductDistribution first("E2E Shared A", kInstallTwoFiles);
    ASSERT_EQ(first.Run(L"/VERYSILENT").ExitCode, 0u);
    ProductDistribution second("E2E Shared B",
                               {"<INSTALL>", "files\\notes.txt<TO><PROGRAMFOLDER>\\b-notes.txt", "</INSTALL>"});
    // The engine's own copy in the folder is left as the first product placed it.
    const std::string engineCopy = ReadBytes(first.ProgramPath(L"kwbexec.dat"));
    // The folder is passed without quotes here. A later test shows the quoted form.
    ASSERT_EQ(second.Run(L"/VERYSILENT /D=" + first.ProgramFolder()).ExitCode, 0u);
    EXPECT_TRUE(Exists(first.ProgramPath(L"KWBun.dat")));
    EXPECT_TRUE(Exists(first.ProgramPath(L"KWBun1.dat")));
    EXPECT_EQ(ReadBytes(first.ProgramPath(L"kwbexec.dat")), engineCopy);
    auto value = ReadValue(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKey) + L"E2E Shared B 1.0", L"UninstallString",
                           KEY_WOW64_32KEY);
    ASSERT_TRUE(value.has_value());
    // The second product's UninstallString pairs its own uninstaller with KWBun1.dat, not with the
    // first product's definition.
    EXPECT_EQ(value->Text, first.ProgramPath(L"Uninstall-E2ESharedB.exe") + L" " + first.ProgramPath(L"KWBun1.dat"));
}

// With KEEPLOGFILE:0, no KWBLastInstallLog.txt is kept. No "Install Log-*.txt" may appear in the
// distribution, temp or program folder either; that is the name a failed run's log gets.
TEST(UnattendedInstall, NoLogIsKeptWhenTheDefinitionSaysSo) {
    ProductDistribution dist("E2E No Log",
                             With(kInstallTwoFiles, {"<MISCELLANEOUS>", "KEEPLOGFILE:0", "</MISCELLANEOUS>"}));
    ASSERT_EQ(dist.Run(L"/VERYSILENT").ExitCode, 0u);
    EXPECT_FALSE(Exists(dist.ProgramPath(L"KWBLastInstallLog.txt")));
    for (const std::wstring& folder : {dist.Folder(), dist.TempFolder(), dist.ProgramFolder()})
        EXPECT_TRUE(FindFirst(folder, L"Install Log-*.txt").empty()) << std::string(folder.begin(), folder.end());
}

// With REBOOT:1, /NORESTART makes the run exit 3010 instead of restarting, and the files are still
// in place.
TEST(UnattendedInstall, PendingRestartEndsWith3010WithoutRestarting) {
    ProductDistribution dist("E2E Restart",
                             With(kInstallTwoFiles, {"<MISCELLANEOUS>", "REBOOT:1", "</MISCELLANEOUS>"}));
    RunResult run = dist.Run(L"/VERYSILENT /NORESTART");
    EXPECT_EQ(run.ExitCode, 3010u);
    EXPECT_TRUE(Exists(dist.ProgramPath(L"readme.txt")));
}

// With PROGRAMFOLDEROVERWRITE:0 and a readme.txt already in the program folder, the run must stop
// with 35.
TEST(UnattendedInstall, ExistingFileThatMayNotBeReplacedEndsWith35) {
    ProductDistribution dist("E2E Overwrite", kInstallTwoFiles, {"PROGRAMFOLDEROVERWRITE:0"});
    // CreateDirectoryW makes one level at a time, so the parent is created before the program
    // folder.
    CreateDirectoryW(dist.ProgramFolder().substr(0, dist.ProgramFolder().rfind(L'\\')).c_str(), nullptr);
    CreateDirectoryW(dist.ProgramFolder().c_str(), nullptr);
    WriteFileBytes(dist.ProgramPath(L"readme.txt"), "older text");
    RunResult run = dist.Run(L"/VERYSILENT");
    // The old readme.txt is untouched and notes.txt is not installed either. No box is shown, and
    // the temporary uninstaller copy is gone.
    EXPECT_EQ(run.ExitCode, 35u);
    EXPECT_TRUE(run.Boxes.empty());
    EXPECT_EQ(ReadBytes(dist.ProgramPath(L"readme.txt")), "older text");
    EXPECT_FALSE(Exists(dist.ProgramPath(L"notes.txt")));
    // The reason file is read as UTF-16 lines, and its first line holds the message.
    auto reason = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason[0], L"One or more of the files that need to be installed already exist in the target folder.");
    EXPECT_TRUE(FindFirst(dist.TempFolder(), L"S-Uninstall-*.exe").empty());
}

// Placement reports the failure deep inside its per-file steps; the install step still ends the run with its code
// and the end-of-run clean-up.
TEST(UnattendedInstall, AFileThatCannotBePlacedEndsWith3) {
    // A special folder this computer does not have: the target's folder cannot be located.
    ProductDistribution dist("E2E Placement Error", {"<INSTALL>", "files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt",
                                                     "files\\notes.txt<TO><&HFFFF>\\notes.txt", "</INSTALL>"});
    // The file that cannot be placed comes second, after readme.txt. The run still ends with 3,
    // shows no box and leaves the reason message.
    RunResult run = dist.Run(L"/VERYSILENT");
    EXPECT_EQ(run.ExitCode, 3u);
    EXPECT_TRUE(run.Boxes.empty());
    auto reason = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason[0], L"An error occurred while trying to install.");
    EXPECT_TRUE(FindFirst(dist.TempFolder(), L"S-Uninstall-*.exe").empty());
}

// A run that ends with an error in the middle of placement keeps every line it wrote before the error in its log,
// and nothing of the tree the copy workers may have copied ahead of the failing item stays behind.
TEST(UnattendedInstall, ARunEndingWithAnErrorKeepsEveryLineOfItsLog) {
    // A recursive tree copy into data comes first. It is followed by an item that fails, the same
    // failing target as the previous test.
    ProductDistribution dist("E2E Failing Tree", {"<INSTALL>", "tree\\*.*<RECURSIVE><TO><PROGRAMFOLDER>\\data",
                                                  "files\\notes.txt<TO><&HFFFF>\\notes.txt", "</INSTALL>"});
    std::vector<std::wstring> copied;
    // This builds 120 files: 40 each in tree, tree\one and tree\two. Their sizes are 100 + 997*i
    // bytes, for example 100 bytes for i=0 up to 38983 for i=39.
    for (const wchar_t* folder : {L"", L"\\one", L"\\two"}) {
        CreateDirectoryW(dist.Path(std::wstring(L"tree") + folder).c_str(), nullptr);
        for (int i = 0; i < 40; ++i) {
            const std::wstring name = std::wstring(L"tree") + folder + L"\\part" + std::to_wstring(i) + L".dat";
            dist.WriteBytes(name, std::string(static_cast<size_t>(100 + 997 * i), 'p'));
            // The expected copy line maps each source below tree to the same relative path below
            // data. substr(4) drops "tree", so tree\one\part3.dat goes to <program
            // folder>\data\one\part3.dat.
            copied.push_back(L" - Copy file: " + dist.Path(name) + L"<TO>" + dist.ProgramFolder() + L"\\data" +
                             name.substr(4));
        }
    }
    RunResult run = dist.Run(L"/VERYSILENT");
    EXPECT_EQ(run.ExitCode, 3u);
    // A failed run leaves no KWBLastInstallLog.txt. Its log is found by pattern in the
    // distribution folder.
    const std::wstring log = FindFirst(dist.Folder(), L"Install Log-*.txt");
    ASSERT_FALSE(log.empty());
    const auto lines = ReadLogLines(dist.Path(log));
    // Each of the 120 copy lines must be present, so lines written before the failure survive in
    // the log.
    for (const auto& line : copied) EXPECT_TRUE(Holds(lines, line)) << std::string(line.begin(), line.end());
    std::wstring missing;
    // The error lines must come in this order: the placement error, the critical-error banner, the
    // error number, then the failure line.
    EXPECT_TRUE(InOrder(lines,
                        {L" - ERROR: The folder could not be located - NOT copied.", L"**CRITICAL ERROR ENCOUNTERED!**",
                         L"ERROR NUMBER: 76", L"**INSTALL FAILED!**"},
                        &missing))
        << std::string(missing.begin(), missing.end());
    // The placed tree is undone whole.
    EXPECT_FALSE(Exists(dist.ProgramPath(L"data")));
}

// Replacing an existing file in a program folder named after the product saves the old copy in
// backup set 1.
TEST(UnattendedInstall, AReplacedFileIsSavedInABackupSet) {
    ProductDistribution dist("E2E Backup", kInstallTwoFiles);
    // A program folder named after the product may have its files replaced.
    const std::wstring folder = dist.ProgramFolder().substr(0, dist.ProgramFolder().rfind(L'\\')) + L"\\E2E Backup";
    // The parent is created first, because CreateDirectoryW does not create intermediate levels.
    CreateDirectoryW(folder.substr(0, folder.rfind(L'\\')).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteFileBytes(folder + L"\\readme.txt", "older text");
    // The folder is quoted in /D=, because folder paths under the test may contain spaces.
    ASSERT_EQ(dist.Run(L"/VERYSILENT /D=\"" + folder + L"\"").ExitCode, 0u);
    EXPECT_EQ(ReadBytes(folder + L"\\readme.txt"), "Read me first.\r\n");
    // Set 1 holds the old readme.txt. Its ovindex.dat maps the saved file name to its original
    // full path with <TO>, and KWBun.dat records OVFOLDERNUM:1 so the set can be found.
    const std::wstring set = folder + L"\\OverwriteFileBackups\\1";
    EXPECT_EQ(ReadBytes(set + L"\\readme.txt"), "older text");
    EXPECT_EQ(ReadTextLines(set + L"\\ovindex.dat"),
              std::vector<std::wstring>{L"readme.txt<TO>" + folder + L"\\readme.txt"});
    // The index is read-only, and the OverwriteFileBackups folder is hidden.
    EXPECT_TRUE(GetFileAttributesW((set + L"\\ovindex.dat").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(GetFileAttributesW((folder + L"\\OverwriteFileBackups").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(Holds(ReadTextLines(folder + L"\\KWBun.dat"), L"OVFOLDERNUM:1"));
}

// /PASSIVE must finish unattended, with the same exit code and results as a silent run.
TEST(UnattendedInstall, PassiveInstallShowsOnlyItsNotice) {
    ProductDistribution dist("E2E Passive", kInstallTwoFiles);
    RunResult run = dist.Run(L"/PASSIVE");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());  // the notice asks nothing
    EXPECT_EQ(ReadBytes(dist.ProgramPath(L"notes.txt")), "Some notes.\r\n");
    EXPECT_TRUE(Exists(dist.ProgramPath(L"KWBun.dat")));
}

// The program folder is checked once before anything is made: a relative folder would later be read against
// another current folder, and a drive root or a folder of Windows would get the engine's own files.
TEST(ProgramFolderSwitch, FoldersThatAreNotFullPathsOrBelongToWindowsAreRefused) {
    // Every refusal message starts with this text. The cases append the folder value as the engine
    // read it.
    const std::wstring kFullPath =
        L"The folder to install to must be a full path (a drive letter, a colon and a backslash, or a network path): ";
    // MustNotExist names a file or folder the refused run must not have created.
    struct Case {
        std::wstring Switch;
        std::wstring Reason;
        std::wstring MustNotExist;  // relative to the distribution folder, the engine's current folder
    };
    // One case per refusal rule. The C:/Apps/Product case shows that the value stops at the next
    // "/", so only "C:" is judged.
    const Case cases[] = {
        {L"/D=..\\..\\relative", kFullPath + L"..\\..\\relative", L"..\\..\\relative"},
        {L"/D=relonly", kFullPath + L"relonly", L"relonly"},
        {L"/D=C:relative2", kFullPath + L"C:relative2", L"C:relative2"},
        {L"/D=C:/Apps/Product", kFullPath + L"C:", L"C:\\KWBun.dat"},  // the value ends at the next "/"
        {L"/D=C:\\", L"The folder to install to cannot be the root of a drive: C:\\", L"C:\\kwbexec.dat"},
        {L"/D=C:\\windows", L"The folder to install to cannot be a folder of Windows itself: C:\\windows",
         L"C:\\windows\\KWBun.dat"},
    };
    // Each case gets a fresh distribution, so a failure in one case cannot leave files that affect
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Switch));
        ProductDistribution dist("E2E Refused Folder", kInstallTwoFiles);
        RunResult run = dist.Run(L"/VERYSILENT " + c.Switch);
        // Every refusal ends with exit code 28 and no message box.
        EXPECT_EQ(run.ExitCode, 28u);
        EXPECT_TRUE(run.Boxes.empty());
        auto reason = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
        ASSERT_FALSE(reason.empty());
        EXPECT_EQ(reason[0], c.Reason);
        // Paths with a colon at index 1 are checked as written; others are resolved against the
        // distribution folder. For example, "C:relative2" is checked as is, while "relonly"
        // becomes dist.Path("relonly").
        const std::wstring absent =
            c.MustNotExist.size() > 1 && c.MustNotExist[1] == L':' ? c.MustNotExist : dist.Path(c.MustNotExist);
        EXPECT_FALSE(Exists(absent)) << testing::PrintToString(absent);
        // No payload may land in the distribution folder, which is the engine's current folder.
        EXPECT_FALSE(Exists(dist.Path(L"readme.txt")));
        // A refused folder also leaves no temporary uninstaller behind.
        EXPECT_TRUE(FindFirst(dist.TempFolder(), L"S-Uninstall-*.exe").empty());
    }
}

// A quoted path containing "Old\..\." is normalised. The files land in Apps\My Product, and that
// normalised path is recorded in KWBun.dat and in InstallLocation.
TEST(ProgramFolderSwitch, AQuotedFullPathIsUsedAndRecordedInFull) {
    ProductDistribution dist("E2E Quoted Folder", kInstallTwoFiles);
    const std::wstring folder = dist.Path(L"Apps\\My Product");
    // /NORESTART follows the quoted value, so the value must end at its closing quote even though
    // "My Product" contains a space.
    RunResult run = dist.Run(L"/VERYSILENT /D=\"" + dist.Path(L"Apps\\Old\\..\\.\\My Product") + L"\" /NORESTART");
    EXPECT_EQ(run.ExitCode, 0u);
    // Apps did not exist before the run, so the engine created both levels of the folder.
    EXPECT_TRUE(Exists(folder + L"\\readme.txt"));
    const auto definition = ReadTextLines(folder + L"\\KWBun.dat");
    EXPECT_TRUE(Holds(definition, L"INSTALLEDPATH:" + folder));
    auto location = ReadValue(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKey) + L"E2E Quoted Folder 1.0",
                              L"InstallLocation", KEY_WOW64_32KEY);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->Text, folder + L"\\");
}

namespace {

// Tells Wine to take a library file of the given names before its own for the engine's runs (its per-program
// library settings), for one scope.
struct LibraryFilesFirst {
    // Wine's per-application settings key for Setup.exe. Its DllOverrides subkey holds the load
    // order for each library.
    static constexpr const wchar_t* kKey = L"Software\\Wine\\AppDefaults\\Setup.exe";
    // If the key cannot be created, nothing is set, and the run keeps Wine's default order.
    explicit LibraryFilesFirst(const std::vector<std::wstring>& names) {
        HKEY key = nullptr;
        const std::wstring path = std::wstring(kKey) + L"\\DllOverrides";
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        // sizeof order counts the terminating null, which REG_SZ data carries.
        const wchar_t order[] = L"native,builtin";
        for (const auto& name : names)
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
        RegCloseKey(key);
    }
    // Deletes the whole Setup.exe settings key, including any settings it held before this scope.
    ~LibraryFilesFirst() { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
};

}  // namespace

// An installer runs from wherever it was downloaded to. Libraries named like the system libraries the engine
// and its companions use, lying beside Setup.exe, are never loaded: the install goes on with the system's own.
TEST(LibrarySearch, LibrariesBesideTheEngineNamedLikeSystemLibrariesAreNeverLoaded) {
    ProductDistribution dist("E2E Planted", kInstallTwoFiles);
    // Eight system library names. Each gets a planted copy beside Setup.exe.
    const std::vector<std::wstring> names = {L"uxtheme", L"comctl32", L"gdiplus", L"netapi32",
                                             L"secur32", L"userenv",  L"wininet", L"sensapi"};
    // Every name receives the same planted_library.dll, copied from the test program's folder.
    for (const auto& name : names)
        ASSERT_TRUE(CopyFileW((TestProgramFolder() + L"\\planted_library.dll").c_str(),
                              dist.Path(name + L".dll").c_str(), FALSE));
    // Wine takes its own libraries before any file of the same name; told to take a file first, it searches for
    // one as Windows does for libraries that are not part of its known set. (Wine's own user32 imports the
    // version library, which Windows' does not, so that one cannot be tried here.)
    LibraryFilesFirst filesFirst(names);
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(Exists(dist.ProgramPath(L"readme.txt")));
    // A "<name>.dll.loaded" file beside the distribution counts as proof that the planted copy was
    // loaded. None may exist, while the install itself must still succeed.
    for (const auto& name : names) EXPECT_FALSE(Exists(dist.Path(name + L".dll.loaded"))) << name;
}

// The engine keeps its own library search to the system folder, but a product's server that imports a library
// of its own folder still registers.
TEST(LibrarySearch, AServerThatImportsALibraryBesideItRegisters) {
    // server.dll carries the register32 flag. sibling_part.dll is listed first, so it is already
    // in the program folder when the server is registered.
    ProductDistribution dist("E2E Server",
                             {"<INSTALL>", "files\\sibling_part.dll<TO><PROGRAMFOLDER>\\sibling_part.dll",
                              "files\\server.dll<TO><PROGRAMFOLDER>\\server.dll<FLAGS>register32", "</INSTALL>"});
    // Both libraries come from the test program's folder and are placed as payload under files.
    ASSERT_TRUE(CopyFileW((TestProgramFolder() + L"\\sibling_part.dll").c_str(),
                          dist.Path(L"files\\sibling_part.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((TestProgramFolder() + L"\\regserver_sibling.dll").c_str(),
                          dist.Path(L"files\\server.dll").c_str(), FALSE));
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    // Registration is confirmed two ways: by the server.dll.registered marker in the program
    // folder, and by the success line in the log.
    EXPECT_TRUE(Exists(dist.ProgramPath(L"server.dll.registered")));
    EXPECT_TRUE(Holds(dist.Log(), L" - File registration succeeded"));
}
