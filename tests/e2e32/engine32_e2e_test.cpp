// The shipped i686 engine and its embedded uninstaller, run by an i686 test program in a 32-bit Windows
// (Wine's win32 prefix under user-mode emulation). A handful of whole runs: each start is slow there.
#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "help_text.h"

using namespace e2e;

namespace {

// Emulated starts take seconds, more on a busy machine; a run that is truly stuck still ends.
constexpr unsigned kRunTimeoutMs = 240000;

// Uninstall entries live under this HKLM path. The trailing backslash lets a product's entry name
// be appended directly, and the upper case matches the DELETEKEY line expected in the uninstall
// definition below.
const wchar_t* const kUninstallKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

// Used only for gtest failure messages: each wide character is cast to one char, which keeps ASCII
// names readable.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The machine field of a PE image's file header; 0 when the bytes are no PE image.
WORD Machine(const std::string& image) {
    // The first 0x40 bytes hold the DOS header, whose field at 0x3C gives the offset of the PE
    // signature; anything shorter, or not starting with MZ, gives 0.
    if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0) return 0;
    DWORD header = *reinterpret_cast<const DWORD*>(image.data() + 0x3C);
    // The signature takes 4 bytes and the machine field the next 2, so header + 6 bytes must exist
    // before the read.
    if (image.size() < header + 6 || image.compare(header, 4, std::string("PE\0\0", 4)) != 0) return 0;
    return *reinterpret_cast<const WORD*>(image.data() + header + 4);
}

bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each wanted line appears, in this order; the first one that does not is named.
std::wstring MissingInOrder(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& wanted) {
    // The search for each wanted line starts just past the previous match, so order is enforced
    // and a line wanted twice needs two log lines. An empty result means every wanted line was
    // found.
    auto at = lines.begin();
    for (const auto& want : wanted) {
        at = std::find(at, lines.end(), want);
        if (at == lines.end()) return want;
        ++at;
    }
    return {};
}

// Log lines without their time stamps: "<date> <time> - text" becomes " - text".
std::vector<std::wstring> WithoutTimes(std::vector<std::wstring> lines) {
    for (auto& line : lines) {
        // Only a separator within the first 30 characters counts as the end of a stamp, so a line
        // whose own text has " - " further on keeps it. The erase keeps the separator itself,
        // which is why the wanted lines start with " - ".
        size_t dash = line.find(L" - ");
        if (dash != std::wstring::npos && dash < 30) line.erase(0, dash);
    }
    return lines;
}

// The buffer holds 2048 characters and its size is given in bytes. A missing value, a value of
// another type or one too long for the buffer all fail and give nullopt.
std::optional<std::wstring> ReadText(HKEY root, const std::wstring& key, const wchar_t* name) {
    wchar_t data[2048];
    DWORD size = sizeof data;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

// RRF_RT_REG_DWORD limits the read to DWORD values, so a string stored under the name reads as
// absent.
std::optional<DWORD> ReadNumber(HKEY root, const std::wstring& key, const wchar_t* name) {
    DWORD data = 0, size = sizeof data;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return data;
}

// An installed product's registry traces go with the test, and any an earlier, broken run left go first.
struct RegistryTraces {
    // Key paths relative to HKEY_LOCAL_MACHINE; each is deleted with its whole subtree.
    std::vector<std::wstring> Keys;
    explicit RegistryTraces(std::vector<std::wstring> keys) : Keys(std::move(keys)) { Remove(); }
    ~RegistryTraces() { Remove(); }
    void Remove() const {
        // The result of RegDeleteTreeW is ignored, so a key that is already gone is no error.
        for (const auto& key : Keys) RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    }
};

struct Account {
    std::wstring Name;
    Account() {
        wchar_t computer[256], user[256];
        DWORD n = 256, m = 256;
        GetComputerNameW(computer, &n);
        GetUserNameW(user, &m);
        Name = std::wstring(computer) + L"\\" + user;
    }
};

}  // namespace

TEST(Engine32, IsTheI686BuildInA32BitWindows) {
    // What every case below stands on: the engine under test is the shipped i686 program, and so is this one.
    EXPECT_EQ(Machine(ReadBytes(EngineUnderTest())), IMAGE_FILE_MACHINE_I386);
    // GetNativeSystemInfo reports the machine's own processor even to a 32-bit program on 64-bit
    // Windows, so Intel here means the Windows itself is 32-bit. The pointer size then confirms
    // that this test program is 32-bit too.
    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(sizeof(void*), 4u);
}

TEST(Engine32, HelpBoxShowsEveryLineAndEndsWithZero) {
    Distribution dist(L"minimal");
    RunResult run = dist.Run(L"/?", {}, kRunTimeoutMs);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    // Exactly one box, which the Boxes[0] reads below rely on.
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Caption, L"Installer Command-Line Help");
    // SplitLines turns the box text into lines, so a mismatch shows against kHelpLines line by
    // line.
    EXPECT_EQ(SplitLines(run.Boxes[0].Text), kHelpLines);
}

TEST(Engine32, DefinitionFaultShowsItsBoxAndEndsWithTwo) {
    Distribution dist;
    // A UTF-8 definition with a mark but without an <INSTALL> section.
    dist.WriteBytes(L"KWBset.dat", "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Example\r\n</PROGRAMINFO>\r\n");
    // The flag file's presence makes the engine take KWBset.dat from its folder (see
    // ChooseDefinitionSource in the unit tests).
    dist.WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
    RunResult run = dist.Run(L"", {}, kRunTimeoutMs);
    ASSERT_FALSE(run.TimedOut);
    // The box text must match word for word, the double space included.
    EXPECT_EQ(run.ExitCode, 2u);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Text,
              L"Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  Setup "
              L"aborted.");
}

TEST(Engine32, DiagnosticLogSaysThisWindowsIsNot64Bit) {
    Distribution dist(L"minimal");
    RunResult run = dist.Run(L"/DIAG", {}, kRunTimeoutMs);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    // The log name has a variable part, so the first file matching the pattern is taken.
    const std::wstring name = FindFirst(dist.Folder(), L"Install Log-*.txt");
    ASSERT_FALSE(name.empty());
    const auto lines = ReadTextLines(dist.Path(name));
    // More than three lines make both lines[2] and lines.back() valid.
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[2], L"***DIAGNOSTIC MODE***");
    // The No line must be present and the Yes line absent, so a log that lists both cannot pass.
    EXPECT_TRUE(Holds(lines, L"Running Under 64-Bit Windows: No"));
    EXPECT_FALSE(Holds(lines, L"Running Under 64-Bit Windows: Yes"));
    EXPECT_EQ(lines.back(), L"END DIAGNOSTIC MODE LOG FILE");
}

// The sample's shortcut and the Programs group made for it, removed before and after the run.
struct SampleShortcut {
    std::wstring Group;
    std::wstring Link;
    // CSIDL_PROGRAMS is the current user's Start menu Programs folder, where the product's group
    // is expected.
    SampleShortcut() {
        wchar_t programs[MAX_PATH] = L"";
        SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs);
        Group = std::wstring(programs) + L"\\Sample Notes";
        Link = Group + L"\\Read Me.lnk";
        Remove();
    }
    ~SampleShortcut() { Remove(); }
    // The link goes first because RemoveDirectoryW removes only an empty folder. Failures are
    // ignored, so a missing link or group is fine.
    void Remove() const {
        DeleteFileW(Link.c_str());
        RemoveDirectoryW(Group.c_str());
    }
};

TEST(Engine32, VerySilentInstallOfTheSampleProduct) {
    // Both the Add/Remove Programs entry and the product's own key are cleared before and after
    // the run.
    RegistryTraces traces({std::wstring(kUninstallKey) + L"Sample Notes 1.0", L"SOFTWARE\\Sample Notes"});
    SampleShortcut shortcut;
    Distribution dist;
    // The sample's definition and files go into the folder beside Setup.exe, where the engine
    // reads them.
    CopyTree(SAMPLE_DIR, dist.Folder());
    RunResult run = dist.Run(L"/VERYSILENT", {}, kRunTimeoutMs);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());
    // A very silent run that fails leaves its reason in kwbreturnerror.dat in the temp folder, so
    // the file's absence is a second sign of success.
    EXPECT_FALSE(Exists(dist.TempPath(L"kwbreturnerror.dat")));

    const std::wstring p = dist.ProgramFolder();
    for (const wchar_t* file : {L"readme.txt", L"notes.txt"})
        EXPECT_EQ(ReadBytes(dist.ProgramPath(file)), ReadBytes(std::wstring(SAMPLE_DIR) + L"\\files\\" + file))
            << Narrow(file);
    EXPECT_TRUE(Exists(dist.ProgramPath(L"Uninstall-SampleNotes.exe")));
    // kwbexec.dat is a copy of the engine that ran.
    EXPECT_EQ(ReadBytes(dist.ProgramPath(L"kwbexec.dat")), ReadBytes(dist.Path(L"Setup.exe")));

    // Stamps are removed first so the wanted lines compare exactly; other log lines may sit
    // between them.
    const std::wstring missing = MissingInOrder(
        WithoutTimes(ReadTextLines(dist.ProgramPath(L"KWBLastInstallLog.txt"))),
        {L" - BEGIN Program Installation", L" - BEGIN Copying Files",
         L" - Processing file (ERROR MODE 1): " + dist.Path(L"files\\readme.txt") + L"<TO>" + p + L"\\readme.txt",
         L" - File copied successfully", L" - END Copying Files", L" - BEGIN Processing Registry",
         L" - Processing Registry as 32-Bit",
         L" - CREATEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\Sample Notes [32-bit registry]", L" - END Processing Registry",
         L" - BEGIN Putting Uninstall info in Add/Remove Programs",
         L" - END Putting Uninstall info in Add/Remove Programs", L" - BEGIN Writing Uninstall Info File",
         L" - END Writing Uninstall Info File", L" - END Program Installation", L"**PROGRAM INSTALLATION COMPLETE!**"});
    EXPECT_TRUE(missing.empty()) << "missing or out of order: " << Narrow(missing);

    // The uninstall definition, line for line as the 64-bit twin writes it for this product.
    const std::wstring account = Account().Name;
    // The shortcut paths come from SampleShortcut, so they match this user's Programs folder.
    // REMOVEPROGRAMFOLDERS names the install folder's parent, cut at its last backslash.
    const std::vector<std::wstring> expected = {
        L"****************************************************************",
        L"*UNINSTALL DEFINITION FILE                                     *",
        L"*For Sample Notes 1.0                                          *",
        L"*(Created with KWB Setup 1.0 - www.example.com)               *",
        L"****************************************************************",
        L"",
        L"CORRESPONDING_UNINSTALLER_FILENAME:Uninstall-SampleNotes.exe",
        L"CORRESPONDING_UNINSTALLER_FULLPATH:" + p + L"\\Uninstall-SampleNotes.exe",
        L"",
        L"<PROGRAMINFO>",
        L"NAME:Sample Notes",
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
        p + L"\\Uninstall-SampleNotes.exe",
        shortcut.Link,
        p + L"\\KWBLastInstallLog.txt",
        L"--SETUPCREATEDFOLDERSFLAG--",
        shortcut.Group,
        L"</UNINSTALLFILES>",
        L"<REGISTRY>",
        L"DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\SOFTWARE\\Sample Notes",
        L"DELETEVALUE:[32BIT]HKEY_LOCAL_MACHINE\\SOFTWARE\\Sample Notes<VALUE>InstallPath",
        L"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Sample Notes 1.0",
        L"</REGISTRY>",
        L"<REMOVEPROGRAMFOLDERS>",
        p.substr(0, p.rfind(L'\\')),
        L"</REMOVEPROGRAMFOLDERS>",
        L"*****END OF UNINSTALL DEFINITION FILE FOR Sample Notes 1.0*****",
    };
    // The whole file is compared, so any added, missing or reordered line fails.
    EXPECT_EQ(ReadTextLines(dist.ProgramPath(L"KWBun.dat")), expected);
    EXPECT_TRUE(Exists(shortcut.Link));
    // The ASSERT stops before the attribute bits are tested on INVALID_FILE_ATTRIBUTES, whose bits
    // are all set.
    const DWORD attributes = GetFileAttributesW(dist.ProgramPath(L"KWBun.dat").c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);

    const std::wstring entry = std::wstring(kUninstallKey) + L"Sample Notes 1.0";
    // UninstallString is the uninstaller followed by the definition path, unquoted, and
    // InstallLocation ends with a backslash.
    const struct {
        const wchar_t* Name;
        std::wstring Expected;
    } texts[] = {
        {L"DisplayName", L"Sample Notes 1.0"},
        {L"DisplayVersion", L"1.0"},
        {L"UninstallString", p + L"\\Uninstall-SampleNotes.exe " + p + L"\\KWBun.dat"},
        {L"InstallLocation", p + L"\\"},
        {L"Publisher", L"Example Software"},
        {L"KWBSetupInstallUser", account},
    };
    // A missing value compares as <absent>, so the failure shows what was missing instead of
    // stopping on an empty optional.
    for (const auto& text : texts)
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, entry, text.Name).value_or(L"<absent>"), text.Expected)
            << Narrow(text.Name);
    const struct {
        const wchar_t* Name;
        DWORD Expected;
    } numbers[] = {{L"NoModify", 1}, {L"NoRepair", 1}, {L"KWBSetupInstallMode", 100}};
    // The values are compared as optionals, so a missing value fails instead of reading as 0.
    for (const auto& number : numbers)
        EXPECT_EQ(ReadNumber(HKEY_LOCAL_MACHINE, entry, number.Name), std::optional<DWORD>(number.Expected))
            << Narrow(number.Name);
    // EstimatedSize depends on file sizes, so only a positive value is required.
    EXPECT_GT(ReadNumber(HKEY_LOCAL_MACHINE, entry, L"EstimatedSize").value_or(0), 0u);
    // The product's own key holds the install folder without the trailing backslash that
    // InstallLocation has.
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Sample Notes", L"InstallPath").value_or(L"<absent>"), p);
}

TEST(Engine32, EmbeddedUninstallerIsAnI686ProgramAndRunsUnattended) {
    // Only the minimal product's Add/Remove Programs entry is cleared, before and after.
    RegistryTraces traces({std::wstring(kUninstallKey) + L"Minimal Product 1.0"});
    Distribution dist(L"minimal");
    RunResult install = dist.Run(L"/VERYSILENT", {}, kRunTimeoutMs);
    ASSERT_FALSE(install.TimedOut);
    // ASSERT rather than EXPECT, because without a finished install there is no uninstaller to
    // run.
    ASSERT_EQ(install.ExitCode, 0u);
    const std::wstring uninstaller = dist.ProgramPath(L"Uninstall-MinimalProduct.exe");
    // The uninstaller written into the program folder must be an i686 image too.
    EXPECT_EQ(Machine(ReadBytes(uninstaller)), IMAGE_FILE_MACHINE_I386);

    // Started as the system's list of installed programs starts it, with the switch for no questions.
    const auto command =
        ReadText(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKey) + L"Minimal Product 1.0", L"UninstallString");
    ASSERT_TRUE(command.has_value());
    // The stored UninstallString already names the uninstaller and the definition file. /AUTO is
    // appended, and the whole string is passed as the command line.
    RunResult run = RunProgram(uninstaller, *command + L" /AUTO", {}, kRunTimeoutMs);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());
}
