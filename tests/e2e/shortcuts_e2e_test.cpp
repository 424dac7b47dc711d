// Shortcuts made by a very silent install: shell links read back through the shell's link object, Internet
// shortcuts byte for byte, the numbered name beside a foreign link, and what the uninstall definition lists.
#include <windows.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

// The prefix ends with a backslash, so product name plus " 1.0" appends straight onto it to form
// the product's key.
const wchar_t* kUninstallKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

// Converts to UTF-8, unlike the byte-cutting Narrow in the prerequisite tests. The size from the
// first call counts the terminating null, so the string is sized one shorter.
std::string Narrow(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

// The buffer starts empty, so a failed lookup gives an empty path. The current location is asked
// for, not the default one.
std::wstring SpecialFolder(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// A product whose definition holds two placed files and the given link lines; its registry entry and every
// path it names for removal go at the end.
struct LinkProduct : Distribution {
    std::wstring Name;
    // Each path is removed first as a file and then as a folder. A folder must come after the
    // files inside it, because RemoveDirectoryW fails on a folder that is not empty.
    std::vector<std::wstring> Cleanup;
    // Writes a definition with two payload files and a LINKS section made from the given lines, so
    // link targets and icons can point at real installed files.
    LinkProduct(const std::wstring& name, const std::vector<std::wstring>& links) : Name(name) {
        std::string text =
            "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:" + Narrow(name) + "\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n";
        text +=
            "<INSTALL>\r\nfiles\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt\r\n"
            "files\\notes.txt<TO><PROGRAMFOLDER>\\notes.txt\r\n</INSTALL>\r\n<LINKS>\r\n";
        for (const auto& line : links) text += Narrow(line) + "\r\n";
        text += "</LINKS>\r\n";
        WriteBytes(L"KWBset.dat", text);
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        WriteBytes(L"files\\readme.txt", "Read me first.\r\n");
        WriteBytes(L"files\\notes.txt", "Some notes.\r\n");
    }
    ~LinkProduct() {
        for (const auto& path : Cleanup) {
            RemoveFile(path);
            RemoveDirectoryW(path.c_str());
        }
        // Both hives are cleared in the 32-bit registry view under the product's name and version.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kUninstallKey + Name + L" 1.0").c_str(), KEY_WOW64_32KEY, 0);
        RegDeleteKeyExW(HKEY_CURRENT_USER, (kUninstallKey + Name + L" 1.0").c_str(), KEY_WOW64_32KEY, 0);
    }
    std::vector<std::wstring> Log() const { return ReadLogLines(ProgramPath(L"KWBLastInstallLog.txt")); }
    // The <UNINSTALLFILES> section of the uninstall definition.
    std::vector<std::wstring> RemovedByUninstaller() const {
        // Returns the lines strictly between the markers, or no lines if either marker is missing.
        auto lines = ReadTextLines(ProgramPath(L"KWBun.dat"));
        auto begin = std::find(lines.begin(), lines.end(), L"<UNINSTALLFILES>");
        auto end = std::find(lines.begin(), lines.end(), L"</UNINSTALLFILES>");
        if (begin == lines.end() || end == lines.end()) return {};
        return {begin + 1, end};
    }
};

bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Loaded stays false when the shell could not load the file, and IconIndex stays -1 unless the
// icon location was read.
struct LinkRead {
    bool Loaded = false;
    std::wstring Target, WorkingFolder, Arguments, IconFile, Description;
    int IconIndex = -1;
};

// Loads the file through the shell link object and reads back its fields. COM is set up and torn
// down around each call.
LinkRead ReadLink(const std::wstring& path) {
    LinkRead read;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
                read.Loaded = true;
                wchar_t text[1024] = L"";
                // SLGP_RAWPATH returns the stored target without expanding environment variables.
                link->GetPath(text, 1024, nullptr, SLGP_RAWPATH);
                read.Target = text;
                // The buffer is cleared before each getter, so a getter that writes nothing leaves
                // an empty field instead of the previous field's text.
                text[0] = 0;
                link->GetWorkingDirectory(text, 1024);
                read.WorkingFolder = text;
                text[0] = 0;
                link->GetArguments(text, 1024);
                read.Arguments = text;
                text[0] = 0;
                link->GetIconLocation(text, 1024, &read.IconIndex);
                read.IconFile = text;
                text[0] = 0;
                link->GetDescription(text, 1024);
                read.Description = text;
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return read;
}

// The show command as the link file's header holds it (the shell's reader does not give it back under Wine).
unsigned ShowCommandInFile(const std::wstring& path) {
    const std::string bytes = ReadBytes(path);
    // A file too short to hold the header gives 0, which matches none of the values the tests
    // expect.
    if (bytes.size() < 0x40) return 0;
    // Reads the low byte of the header's show-command field at offset 0x3C. That is enough for the
    // ShowWindow values compared here: 3 is SW_SHOWMAXIMIZED, and 5 is SW_SHOW.
    return static_cast<unsigned char>(bytes[0x3C]);
}

}  // namespace

TEST(Shortcuts, TwoProgramsLinksGoIntoTheProductsGroupAndReadBackWhole) {
    const std::wstring programs = SpecialFolder(CSIDL_PROGRAMS);
    // Two links for the same location go into a group folder named after the product. The first
    // link sets arguments, an icon with index 3 and a maximised window. The second sets none of
    // these, to show the defaults.
    LinkProduct dist(L"E2E Link Group",
                     {L"<PROGRAMFOLDER>\\readme.txt<LOCATION>PROGRAMSUSER<NAME>Read Me<ARGUMENTS>/show \"first page\""
                      L"<ICON><PROGRAMFOLDER>\\notes.txt,3<WINDOWSTATE>MAX",
                      L"<PROGRAMFOLDER>\\notes.txt<LOCATION>PROGRAMSUSER<NAME>Notes"});
    const std::wstring group = programs + L"\\E2E Link Group";
    // Cleanup is set before the run, so the destructor removes these paths even if an assertion
    // ends the test early. The group folder is listed last so that it is empty when removed.
    dist.Cleanup = {group + L"\\Read Me.lnk", group + L"\\Notes.lnk", group};
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());

    const LinkRead readMe = ReadLink(group + L"\\Read Me.lnk");
    ASSERT_TRUE(readMe.Loaded);
    EXPECT_EQ(readMe.Target, dist.ProgramPath(L"readme.txt"));
    EXPECT_EQ(readMe.WorkingFolder, dist.ProgramFolder());
    EXPECT_EQ(readMe.Arguments, L"/show \"first page\"");
    EXPECT_EQ(readMe.IconFile, dist.ProgramPath(L"notes.txt"));
    EXPECT_EQ(readMe.IconIndex, 3);
    // The description is taken from the link's NAME.
    EXPECT_EQ(readMe.Description, L"Read Me");
    EXPECT_EQ(ShowCommandInFile(group + L"\\Read Me.lnk"), 3u);

    const LinkRead notes = ReadLink(group + L"\\Notes.lnk");
    ASSERT_TRUE(notes.Loaded);
    EXPECT_EQ(notes.Target, dist.ProgramPath(L"notes.txt"));
    EXPECT_EQ(notes.Arguments, L"");
    // With no ICON given, the icon is the target file itself, at index 0.
    EXPECT_EQ(notes.IconFile, dist.ProgramPath(L"notes.txt"));
    EXPECT_EQ(notes.IconIndex, 0);
    EXPECT_EQ(ShowCommandInFile(group + L"\\Notes.lnk"), 5u);

    const auto removed = dist.RemovedByUninstaller();
    EXPECT_TRUE(Holds(removed, group + L"\\Read Me.lnk"));
    EXPECT_TRUE(Holds(removed, group + L"\\Notes.lnk"));
    // The group folder is listed for removal because the install created it.
    EXPECT_TRUE(Holds(removed, group)) << "the group folder was made by the install";
    const auto log = dist.Log();
    EXPECT_TRUE(Holds(log, L" - Link is for ProgramsUser"));
    EXPECT_TRUE(Holds(log, L" - Folder does not exist so creating it: " + group));
    EXPECT_TRUE(Holds(log, L" - Link arguments: /show \"first page\""));
    EXPECT_TRUE(Holds(log, L" - Link created successfully"));
}

TEST(Shortcuts, ASingleProgramsLinkGoesStraightIntoPrograms) {
    const std::wstring programs = SpecialFolder(CSIDL_PROGRAMS);
    LinkProduct dist(L"E2E Link Single",
                     {L"<PROGRAMFOLDER>\\readme.txt<LOCATION>PROGRAMSUSER<NAME>E2E Single Read Me"});
    const std::wstring link = programs + L"\\E2E Single Read Me.lnk";
    dist.Cleanup = {link};
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(ReadLink(link).Loaded);
    EXPECT_FALSE(Exists(programs + L"\\E2E Link Single"));
    EXPECT_TRUE(Holds(dist.RemovedByUninstaller(), link));
}

// The URL is written as given. IconIndex and IconFile are added, in that order, only when ICON is
// present.
TEST(Shortcuts, InternetShortcutsHoldExactlyTheirLines) {
    const std::wstring desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    LinkProduct dist(
        L"E2E Link Web",
        {L"https://example.com/start?page=1<LOCATION>DESKTOPUSER<NAME>E2E Web Plain",
         L"www.example.com/help<LOCATION>DESKTOPUSER<NAME>E2E Web Icon<ICON><PROGRAMFOLDER>\\notes.txt,2"});
    dist.Cleanup = {desktop + L"\\E2E Web Plain.url", desktop + L"\\E2E Web Icon.url"};
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(ReadBytes(desktop + L"\\E2E Web Plain.url"),
              "[InternetShortcut]\r\nURL=https://example.com/start?page=1\r\n");
    EXPECT_EQ(ReadBytes(desktop + L"\\E2E Web Icon.url"),
              "[InternetShortcut]\r\nURL=www.example.com/help\r\nIconIndex=2\r\nIconFile=" +
                  Narrow(dist.ProgramPath(L"notes.txt")) + "\r\n");
    const auto removed = dist.RemovedByUninstaller();
    EXPECT_TRUE(Holds(removed, desktop + L"\\E2E Web Plain.url"));
    EXPECT_TRUE(Holds(removed, desktop + L"\\E2E Web Icon.url"));
    EXPECT_TRUE(Holds(dist.Log(), L" - Link is for DesktopUser"));
}

TEST(Shortcuts, AForeignLinkIsLeftAloneAndTheNewOneIsNumbered) {
    const std::wstring desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    const std::wstring foreign = desktop + L"\\E2E Foreign Tool.lnk";
    const std::string foreignBytes = "not ours\r\n";
    // The planted file has the link's name but is not a shell link, so the install must treat it
    // as foreign.
    LinkProduct dist(L"E2E Link Foreign", {L"<PROGRAMFOLDER>\\readme.txt<LOCATION>DESKTOPUSER<NAME>E2E Foreign Tool"});
    dist.Cleanup = {foreign, desktop + L"\\E2E Foreign Tool (2).lnk"};
    WriteFileBytes(foreign, foreignBytes);
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    // The foreign file keeps its exact bytes, and the new link takes the numbered name " (2)".
    EXPECT_EQ(ReadBytes(foreign), foreignBytes);
    const LinkRead made = ReadLink(desktop + L"\\E2E Foreign Tool (2).lnk");
    ASSERT_TRUE(made.Loaded);
    EXPECT_EQ(made.Target, dist.ProgramPath(L"readme.txt"));
    EXPECT_TRUE(Holds(dist.Log(), L" - Link already exists so this one has been renamed to: E2E Foreign Tool (2)"));
    const auto removed = dist.RemovedByUninstaller();
    EXPECT_TRUE(Holds(removed, desktop + L"\\E2E Foreign Tool (2).lnk"));
    // Only the link the install made is listed for removal, and the foreign one is not.
    EXPECT_FALSE(Holds(removed, foreign));
}

TEST(Shortcuts, LinksThatCannotBeMadeAreReportedAndNothingIsRecorded) {
    const std::wstring desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    // The three links fail in three ways: a target that does not exist, a name that climbs out of
    // its folder, and a location token that names no known folder.
    LinkProduct dist(L"E2E Link Bad", {L"<PROGRAMFOLDER>\\missing.exe<LOCATION>DESKTOPUSER<NAME>E2E Bad Missing",
                                       L"<PROGRAMFOLDER>\\readme.txt<LOCATION>DESKTOPUSER<NAME>E2E Bad ..\\..\\Escaped",
                                       L"<PROGRAMFOLDER>\\readme.txt<LOCATION><&H7777><NAME>E2E Bad Folder"});
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    // Failed links are logged and reported, but the install still succeeds.
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_FALSE(Exists(desktop + L"\\E2E Bad Missing.lnk"));
    const auto log = dist.Log();
    EXPECT_TRUE(Holds(log, L" - ERROR: Link path is not valid - link not created"));
    EXPECT_TRUE(
        Holds(log, L" - ERROR: Link name is not a valid file name - link not created: E2E Bad ..\\..\\Escaped"));
    EXPECT_TRUE(Holds(log,
                      L" - An error occurred trying to set one or more links so show message to user and then "
                      L"continue"));
    // No path containing "E2E Bad" may appear in the removal list, so nothing half-made is
    // recorded.
    for (const auto& line : dist.RemovedByUninstaller()) EXPECT_EQ(line.find(L"E2E Bad"), std::wstring::npos) << line;
}
