// The product's uninstaller that Setup.exe carries as its resource 10/5: installed by the real engine, started
// the way the system's list of installed programs starts it, and checked against snapshots of the files and the
// registry taken before the install.
#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

// The module is loaded only as data and as an image resource, so none of its code runs and an
// image of another architecture still loads; the bytes are copied before FreeLibrary unmaps them,
// and an empty string means the module, the resource or its data was missing.
std::string ResourceBytes(const std::wstring& module, WORD type, WORD id) {
    HMODULE loaded = LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!loaded) return {};
    std::string bytes;
    if (HRSRC found = FindResourceW(loaded, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type))) {
        HGLOBAL data = LoadResource(loaded, found);
        const char* start = data ? static_cast<const char*>(LockResource(data)) : nullptr;
        if (start) bytes.assign(start, SizeofResource(loaded, found));
    }
    FreeLibrary(loaded);
    return bytes;
}

// The machine field of a PE image's file header; 0 when the bytes are no PE image.
WORD Machine(const std::string& image) {
    // At least 0x40 bytes and "MZ" are required; the dword at 0x3C is the offset of the PE
    // signature, and the machine word follows its four bytes. Example: an offset of 0x80 puts the
    // signature at 0x80 and the machine at 0x84, and header + 6 covers both machine bytes.
    if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0) return 0;
    DWORD header = *reinterpret_cast<const DWORD*>(image.data() + 0x3C);
    if (image.size() < header + 6 || image.compare(header, 4, std::string("PE\0\0", 4)) != 0) return 0;
    return *reinterpret_cast<const WORD*>(image.data() + header + 4);
}

// The file version in the fixed part of a version resource: after its signature, the structure version,
// then the most and least significant halves.
bool FixedFileVersion(const std::string& resource, DWORD& most, DWORD& least) {
    // The signature is searched anywhere in the resource; the structure version sits 4 bytes after
    // it and the two version halves at 8 and 12, so 16 bytes from the match must exist.
    const std::string signature("\xBD\x04\xEF\xFE", 4);
    size_t at = resource.find(signature);
    if (at == std::string::npos || resource.size() < at + 16) return false;
    std::memcpy(&most, resource.data() + at + 8, 4);
    std::memcpy(&least, resource.data() + at + 12, 4);
    return true;
}

// Little-endian UTF-16 built by hand: the byte-order mark, then each wchar_t as its low byte
// followed by its high byte.
std::string Utf16WithMark(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// Opening with SYNCHRONIZE only asks whether the named mutex exists; the handle is closed at once
// so this check does not keep it alive.
bool UninstallMutexExists() {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"KWBUNINSTALL");
    if (!mutex) return false;
    CloseHandle(mutex);
    return true;
}

const std::wstring kUninstallKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";
const std::wstring kSharedDlls = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// A file's content as its size and a hash, short enough to print when snapshots differ.
std::string Fingerprint(const std::string& bytes) {
    // Each byte is XORed in and the hash multiplied by the constant, wrapping modulo 2^64; the
    // size beside it shows at once whether two differing files even have the same length.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return std::to_string(bytes.size()) + " bytes #" + std::to_string(hash);
}

// Every file and folder below a folder, with the files' fingerprints; the named subfolders are left out.
using FileSnapshot = std::map<std::wstring, std::string>;
// Keys are paths relative to the starting folder; folders get a trailing backslash and the value
// "<folder>", so an empty folder left behind still shows as a difference. The skip list applies
// only at the top level, so a nested folder with a skipped name is still recorded.
void AddFiles(const std::wstring& folder, const std::wstring& relative, const std::vector<std::wstring>& skip,
              FileSnapshot& out) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (relative.empty() && std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        const std::wstring path = relative + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[path + L"\\"] = "<folder>";
            AddFiles(folder + L"\\" + name, path + L"\\", skip, out);
        } else {
            out[path] = Fingerprint(ReadBytes(folder + L"\\" + name));
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}
// By default the top-level dist and temp folders are left out of the snapshot.
FileSnapshot SnapFiles(const std::wstring& folder, const std::vector<std::wstring>& skip = {L"dist", L"temp"}) {
    FileSnapshot out;
    AddFiles(folder, L"", skip, out);
    return out;
}

// Every subkey and value below a key in one registry view, the values with their type and data.
using RegistrySnapshot = std::map<std::wstring, std::string>;
// Entries are prefixed with the view label; the key itself maps to "<key>" and each value to its
// type number, a colon and its raw bytes. Subkey names are gathered and the handle closed before
// recursing, so no handle stays open across the walk; a key that does not open adds nothing.
void AddKey(HKEY root, const std::wstring& key, REGSAM view, const std::wstring& prefix, RegistrySnapshot& out) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return;
    out[prefix + L"\\"] = "<key>";
    // The index loop ends at the first failing call, normally when the values run out.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256, type = 0, size = 4096;
        BYTE data[4096];
        if (RegEnumValueW(handle, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        out[prefix + L"\\" + name] = std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), size);
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(handle, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    RegCloseKey(handle);
    for (const auto& sub : subkeys) AddKey(root, key + L"\\" + sub, view, prefix + L"\\" + sub, out);
}
// The same key is walked in the 32-bit view under "32" and in the 64-bit view under "64"; a key
// missing in both gives an empty snapshot, so "absent before" compares like any other state.
RegistrySnapshot SnapKey(HKEY root, const std::wstring& key) {
    RegistrySnapshot out;
    AddKey(root, key, KEY_WOW64_32KEY, L"32", out);
    AddKey(root, key, KEY_WOW64_64KEY, L"64", out);
    return out;
}

// A value read in one registry view: its type and raw data.
std::optional<std::pair<DWORD, std::string>> ReadRaw(HKEY root, const std::wstring& key, const std::wstring& name,
                                                     REGSAM view) {
    // Null when the key or the value is missing; otherwise the type and exactly the bytes the
    // registry reported.
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return std::nullopt;
    BYTE data[8192];
    DWORD size = sizeof data, type = 0;
    LONG rc = RegQueryValueExW(handle, name.c_str(), nullptr, &type, data, &size);
    RegCloseKey(handle);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    return std::pair{type, std::string(reinterpret_cast<char*>(data), size)};
}
// Only REG_SZ counts; size / 2 characters are copied and cut at the first null, so the stored
// terminator is dropped. Example: "ab" stored as 6 bytes gives 3 characters, cut to "ab".
std::optional<std::wstring> ReadText(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view) {
    auto raw = ReadRaw(root, key, name, view);
    if (!raw || raw->first != REG_SZ) return std::nullopt;
    std::wstring text(raw->second.size() / 2, L'\0');
    std::memcpy(text.data(), raw->second.data(), text.size() * 2);
    return text.substr(0, text.find(L'\0'));
}
// Only a REG_DWORD of exactly 4 bytes yields a value; the tests also use nullopt to mean the value
// is gone.
std::optional<DWORD> ReadDword(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view) {
    auto raw = ReadRaw(root, key, name, view);
    if (!raw || raw->first != REG_DWORD || raw->second.size() != 4) return std::nullopt;
    DWORD value = 0;
    std::memcpy(&value, raw->second.data(), 4);
    return value;
}
// Creates the key path when it is missing, so test setup can start from nothing, in the view the
// caller names.
void SetDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value, REGSAM view) {
    HKEY handle = nullptr;
    RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &handle, nullptr);
    RegSetValueExW(handle, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value);
    RegCloseKey(handle);
}
// Always writes in the 32-bit view; the size counts the terminating null.
void SetText(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    HKEY handle = nullptr;
    RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &handle, nullptr);
    RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// Characters from 128 up become '?'; used to write the UTF-8 definitions, which therefore stay
// plain ASCII, and for gtest messages.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

// A product distribution with a UTF-8 definition made of the given sections and the files it names.
struct Product : Distribution {
    // The product name, used in the definition's NAME line and in the entry key.
    std::wstring Name;
    // Writes the definition as a UTF-8 mark plus the narrowed text, the flag file, and the two
    // source files every product carries whether or not its sections name them.
    Product(const std::wstring& name, const std::vector<std::wstring>& sections) : Name(name) {
        std::wstring text = L"<PROGRAMINFO>\r\nNAME:" + name + L"\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n";
        for (const auto& line : sections) text += line + L"\r\n";
        WriteBytes(L"KWBset.dat", "\xEF\xBB\xBF" + Narrow(text));
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        WriteBytes(L"files\\readme.txt", "Read me first.\r\n");
        WriteBytes(L"files\\notes.txt", "Some notes.\r\n");
    }
    // Removing the 32-bit entry on destruction keeps a failed test from leaving a product that the
    // next install would find already installed.
    ~Product() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, EntryKey().c_str(), KEY_WOW64_32KEY, 0); }
    // The parent of the distribution folder; file snapshots are taken here, with dist and temp
    // left out.
    std::wstring Root() const { return Folder().substr(0, Folder().rfind(L'\\')); }
    // Example: "E2E Round Trip" gives the entry key ending in "E2E Round Trip 1.0".
    std::wstring EntryKey() const { return kUninstallKey + Name + L" 1.0"; }
    // The folder is quoted since it may hold spaces; only the exit code is returned.
    std::uint32_t Install(const std::wstring& folder) const {
        return Run(L"/VERYSILENT /D=\"" + folder + L"\"").ExitCode;
    }
    // Empty when the entry or its value is missing, which tests use to check the entry was
    // removed.
    std::wstring UninstallString() const {
        return ReadText(HKEY_LOCAL_MACHINE, EntryKey(), L"UninstallString", KEY_WOW64_32KEY).value_or(L"");
    }
    // The uninstall log as one text, for failure messages.
    std::string LogText() const {
        std::string text;
        for (const auto& line : UninstallLog()) text += Narrow(line) + "\n";
        return text;
    }
    // The uninstall log of the last uninstaller run with this distribution's temporary folder, without times.
    std::vector<std::wstring> UninstallLog() const { return ReadLogLines(TempPath(L"KWBUninstallLog.txt")); }
};

// Runs an uninstall command as the system's program list does (unquoted, switches appended), in the
// distribution's temporary folder, and waits until the uninstall mutex is gone as the engine does.
RunResult RunUninstallCommand(const Distribution& dist, const std::wstring& command, BoxAnswerer answerer = {}) {
    // The program is the command up to and including the first ".exe", since the command is
    // unquoted and paths may contain spaces. Example: "C:\p q\Uninstall-X.exe C:\p q\KWBun.dat
    // /AUTO" gives "C:\p q\Uninstall-X.exe"; a command with no ".exe" gives an empty program.
    const size_t exe = command.find(L".exe");
    const std::wstring program = command.substr(0, exe == std::wstring::npos ? 0 : exe + 4);
    // TEMP points at the distribution's temporary folder, so the uninstall log lands where
    // UninstallLog reads it.
    const std::wstring environment = EnvironmentWithTemp(dist.TempFolder());
    // The uninstaller leaves a helper that removes its file once it has ended: it must not end with it.
    RunResult run =
        RunProgram(program, command, std::move(answerer), 60000, environment.c_str(), dist.Folder().c_str(), true);
    // Polls every 100 ms for at most 300 rounds, about 30 seconds, then returns even if the mutex
    // still exists.
    for (int waited = 0; UninstallMutexExists() && waited < 300; ++waited) Sleep(100);
    return run;
}

bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Install lines that copy both files every Product writes into the program folder.
const std::vector<std::wstring> kTwoFiles = {L"<INSTALL>", L"files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt",
                                             L"files\\notes.txt<TO><PROGRAMFOLDER>\\notes.txt", L"</INSTALL>"};

}  // namespace

TEST(UninstallerProgram, IsAProgramOfTheEngineArchitectureWithItsOwnVersion) {
    Distribution dist;
    // The uninstaller travels in Setup.exe as a raw-data resource, type 10, id 5.
    const std::string image = ResourceBytes(dist.Path(L"Setup.exe"), 10, 5);
    ASSERT_FALSE(image.empty()) << "Setup.exe carries no resource 10/5";
    EXPECT_EQ(image.compare(0, 2, "MZ"), 0);
    const WORD machine = Machine(image);
    EXPECT_NE(machine, 0);
    // The embedded program must target the same machine as Setup.exe itself.
    EXPECT_EQ(machine, Machine(ReadBytes(dist.Path(L"Setup.exe"))));
    const std::wstring copy = dist.Path(L"Uninstall-Copy.exe");
    // Written to disk so its version resource (type 16, id 1) can be read by loading the copy as a
    // module.
    WriteFileBytes(copy, image);
    DWORD most = 0, least = 0;
    ASSERT_TRUE(FixedFileVersion(ResourceBytes(copy, 16, 1), most, least));
    EXPECT_EQ(most, 0x00010001u);  // 1.1: newer than the stand-in it replaces
    EXPECT_EQ(least, 0u);
}

TEST(UninstallerProgram, CompanionModesRefuseWithTheirOwnExitCodes) {
    Distribution dist;
    // The embedded uninstaller is written under this file name and started with each companion
    // mode's switches.
    const std::wstring program = dist.Path(L"KWBExtraProc.exe");
    WriteFileBytes(program, ResourceBytes(dist.Path(L"Setup.exe"), 10, 5));
    struct Case {
        std::wstring Arguments;
        std::uint32_t ExitCode;
    };
    // The restart-time work acts only on an in-use folder the engine made (3 otherwise) and finds nothing to do
    // in one that was removed by hand (2).
    const std::wstring removedByHand = dist.TempFolder() + L"\\KWB Setup Installer Platform\\InUseProcessing\\7";
    // The first five point at folders the engine did not make, including one reached through "..",
    // and give 3; the last two name an in-use folder that does not exist and give 2.
    const Case cases[] = {
        {L"/PROCREG:" + dist.TempFolder(), 3},
        {L"/WTS1 /PROCREG:" + dist.TempFolder(), 3},
        {L"/WTS2 /PROCREG:" + dist.TempFolder(), 3},
        {L"/PROCREG:" + dist.TempFolder() + L"\\..\\KWB Setup Installer Platform\\InUseProcessing\\1", 3},
        {L"/WTS1 " + dist.TempFolder(), 3},
        {L"/PROCREG:" + removedByHand, 2},
        {L"/WTS2 /PROCREG:" + removedByHand, 2},
    };
    for (const auto& c : cases) {
        // The program path is quoted in its own command line; no answerer is given, and any box
        // would fail the case, since these modes run unattended.
        RunResult run = RunProgram(program, L"\"" + program + L"\" " + c.Arguments, {}, 30000);
        EXPECT_FALSE(run.TimedOut) << Narrow(c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << Narrow(c.Arguments);
        EXPECT_TRUE(run.Boxes.empty()) << Narrow(c.Arguments);
    }
}

TEST(UninstallerRoundTrip, SampleProductLeavesTheMachineAsItWas) {
    Product dist(L"E2E Round Trip", kTwoFiles);
    // Taken before the install, so after the uninstall the root must match exactly; any leftover
    // file or folder, including the program folder's parent, fails the comparison.
    const FileSnapshot files = SnapFiles(dist.Root());
    ASSERT_EQ(dist.Install(dist.ProgramFolder()), 0u);
    ASSERT_TRUE(Exists(dist.ProgramPath(L"KWBun.dat")));
    const std::wstring command = dist.UninstallString();
    // The entry holds the unquoted uninstaller path, a space and the definition path; the
    // uninstaller's name is "Uninstall-" plus the product name with its spaces dropped.
    ASSERT_EQ(command, dist.ProgramPath(L"Uninstall-E2ERoundTrip.exe") + L" " + dist.ProgramPath(L"KWBun.dat"));

    // /AUTO runs without asking, so no box may appear.
    RunResult run = RunUninstallCommand(dist, command + L" /AUTO");
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());
    EXPECT_EQ(SnapFiles(dist.Root()), files) << "the program folder and its parent the install made are gone\n"
                                             << dist.LogText();
    EXPECT_FALSE(ReadText(HKEY_LOCAL_MACHINE, dist.EntryKey(), L"UninstallString", KEY_WOW64_32KEY).has_value());
    const auto log = dist.UninstallLog();
    EXPECT_TRUE(Holds(log, L" - Removed: " + dist.ProgramPath(L"readme.txt")));
    EXPECT_TRUE(Holds(log, L" - Exit code: 0"));
}

// Files and a recursive wildcard, a replaced file with its backup set, two shared DLLs (one that others count
// too), registry statements in both views that create, set, replace and delete, a kept file and a kept key.
TEST(UninstallerRoundTrip, RicherProductIsReversedToTheSnapshotButForWhatItKeeps) {
    // The process id in every key and folder name keeps a leftover from an earlier run from
    // matching this one.
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const std::wstring userKey = L"Software\\E2E Rich " + pid;
    const std::wstring machineKey = L"SOFTWARE\\E2E Rich " + pid;
    // Built with no sections: the definition needs the program and shared folders, known only once
    // the distribution exists, and is rewritten below.
    Product dist(L"E2E Rich", {});
    // A program folder named after the product may have its files replaced. The definition names paths below
    // the distribution's root, so it is written once the distribution exists.
    const std::wstring folder = dist.Root() + L"\\Programs\\E2E Rich";
    // Shared libraries live in a folder of their own below Common Files, which the install creates.
    wchar_t common[MAX_PATH] = L"";
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, common), S_OK);
    const std::wstring shared = std::wstring(common) + L"\\E2E Rich " + pid;
    // The shared folder must not exist yet, so the install is the one that creates it.
    ASSERT_FALSE(Exists(shared));
    const std::vector<std::wstring> sections = {
        L"<INSTALL>",
        L"files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt",
        L"files\\notes.txt<TO><PROGRAMFOLDER>\\notes.txt",
        L"files\\tree\\*.*<RECURSIVE><TO><PROGRAMFOLDER>\\data",
        L"files\\keep.txt<TO><PROGRAMFOLDER>\\keep.txt",
        L"files\\fresh.dll<TO>" + shared + L"\\fresh.dll<NOREG>",
        L"files\\counted.dll<TO>" + shared + L"\\counted.dll<NOREG>",
        L"</INSTALL>",
        L"<UNINSTALLFILES>",
        L"KEEP:" + folder + L"\\keep.txt",
        L"</UNINSTALLFILES>",
        L"<REGISTRY>",
        L"CREATEKEY:HKEY_CURRENT_USER\\" + userKey + L"\\Made\\Deep",
        L"SETKEYVALUE:HKEY_CURRENT_USER\\" + userKey + L"\\Made\\Deep<VALUE>Text<TO>hello",
        L"SETKEYVALUE:HKEY_CURRENT_USER\\" + userKey + L"\\Existing<VALUE>Old<TO>replaced",
        L"SETKEYVALUE:HKEY_CURRENT_USER\\" + userKey + L"\\Existing<VALUE>Count<TO>7<TYPE>DWORD",
        L"DELETEVALUE:HKEY_CURRENT_USER\\" + userKey + L"\\Existing<VALUE>Gone",
        L"CREATEKEY:[KEEP]HKEY_CURRENT_USER\\" + userKey + L"\\Kept",
        L"CREATEKEY:[64BIT]HKEY_LOCAL_MACHINE\\" + machineKey + L"\\Wide",
        L"CREATEKEY:[32BIT]HKEY_LOCAL_MACHINE\\" + machineKey + L"\\Narrow",
        L"SETKEYVALUE:[32BIT]HKEY_LOCAL_MACHINE\\" + machineKey + L"\\Narrow<VALUE>Bits<TO>32",
        L"</REGISTRY>",
    };
    std::wstring text = L"<PROGRAMINFO>\r\nNAME:E2E Rich\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n";
    for (const auto& line : sections) text += line + L"\r\n";
    // Overwrites the constructor's definition; its flag file and its readme and notes are reused.
    dist.WriteBytes(L"KWBset.dat", "\xEF\xBB\xBF" + Narrow(text));
    CreateDirectoryW(dist.Path(L"files\\tree").c_str(), nullptr);
    CreateDirectoryW(dist.Path(L"files\\tree\\sub").c_str(), nullptr);
    dist.WriteBytes(L"files\\tree\\a.txt", "tree a");
    dist.WriteBytes(L"files\\tree\\sub\\b.txt", "tree b");
    dist.WriteBytes(L"files\\keep.txt", "the user's own settings");
    dist.WriteBytes(L"files\\fresh.dll", "fresh library");
    dist.WriteBytes(L"files\\counted.dll", "counted library");

    // Before: the folder with an older readme, values the statements replace and delete, a count of others.
    CreateDirectoryW((dist.Root() + L"\\Programs").c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    // The older readme ends in non-text bytes, so its restoration is checked byte for byte.
    WriteFileBytes(folder + L"\\readme.txt", "older text, byte for byte\r\n\x01\xFF");
    SetText(HKEY_CURRENT_USER, userKey + L"\\Existing", L"Old", L"original");
    SetText(HKEY_CURRENT_USER, userKey + L"\\Existing", L"Gone", L"was here");
    // Count 3 is replaced by 7 at install and must be back at 3 afterwards.
    SetDword(HKEY_CURRENT_USER, userKey + L"\\Existing", L"Count", 3, KEY_WOW64_32KEY);
    // Other products already count counted.dll three times: the install raises it to 4, the
    // uninstall must bring it back to 3 and leave the file.
    SetDword(HKEY_LOCAL_MACHINE, kSharedDlls, shared + L"\\counted.dll", 3, KEY_WOW64_32KEY);
    // All three snapshots are taken after the setup above and before the install, so they hold the
    // "before" state.
    const FileSnapshot files = SnapFiles(dist.Root());
    const RegistrySnapshot user = SnapKey(HKEY_CURRENT_USER, userKey);
    const RegistrySnapshot machine = SnapKey(HKEY_LOCAL_MACHINE, machineKey);

    ASSERT_EQ(dist.Install(folder), 0u);
    const auto definition = ReadTextLines(folder + L"\\KWBun.dat");
    // With the readme replaced, the definition must carry OVFOLDERNUM:1.
    ASSERT_TRUE(Holds(definition, L"OVFOLDERNUM:1"));
    // counted.dll is recorded with its view mark before the NOREG mark.
    ASSERT_TRUE(Holds(definition, shared + L"\\counted.dll<32BIT><NOREG>"));
    ASSERT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kSharedDlls, shared + L"\\counted.dll", KEY_WOW64_32KEY), 4u);
    ASSERT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kSharedDlls, shared + L"\\fresh.dll", KEY_WOW64_32KEY), 1u);
    ASSERT_TRUE(Exists(folder + L"\\data\\sub\\b.txt"));
    // The machine key changed, proving the view-marked statements ran before anything is reversed.
    ASSERT_NE(SnapKey(HKEY_LOCAL_MACHINE, machineKey), machine);

    RunResult run = RunUninstallCommand(dist, dist.UninstallString() + L" /AUTO");
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());

    // Files: as before, but for the kept file and the DLL that others still count.
    FileSnapshot expected = files;
    // keep.txt stays with the installed content, not the state before the install, since the
    // definition keeps it.
    expected[L"Programs\\E2E Rich\\keep.txt"] = Fingerprint("the user's own settings");
    EXPECT_EQ(SnapFiles(dist.Root()), expected) << dist.LogText();
    // The shared folder is left holding only counted.dll, still counted by others; fresh.dll and
    // its count are gone.
    EXPECT_EQ(SnapFiles(shared, {}), (FileSnapshot{{L"counted.dll", Fingerprint("counted library")}}));
    EXPECT_EQ(ReadBytes(folder + L"\\readme.txt"), "older text, byte for byte\r\n\x01\xFF");
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kSharedDlls, shared + L"\\counted.dll", KEY_WOW64_32KEY), 3u);
    EXPECT_FALSE(ReadDword(HKEY_LOCAL_MACHINE, kSharedDlls, shared + L"\\fresh.dll", KEY_WOW64_32KEY).has_value());

    // Registry: as before in both views, but for the key the definition keeps.
    RegistrySnapshot expectedUser = user;
    // The kept key appears under both labels, since the user's key is the same in both views.
    expectedUser[L"32\\Kept\\"] = "<key>";
    expectedUser[L"64\\Kept\\"] = "<key>";  // the user's hive is one for both views
    EXPECT_EQ(SnapKey(HKEY_CURRENT_USER, userKey), expectedUser);
    EXPECT_EQ(SnapKey(HKEY_LOCAL_MACHINE, machineKey), machine);
    EXPECT_FALSE(ReadText(HKEY_LOCAL_MACHINE, dist.EntryKey(), L"UninstallString", KEY_WOW64_32KEY).has_value());

    // Cleanup in both views; subkeys go before their parents, since RegDeleteKeyExW removes only a
    // key without subkeys.
    RemoveTree(shared);
    RegDeleteTreeW(HKEY_CURRENT_USER, userKey.c_str());
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (machineKey + L"\\Wide").c_str(), KEY_WOW64_64KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, machineKey.c_str(), KEY_WOW64_64KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (machineKey + L"\\Narrow").c_str(), KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, machineKey.c_str(), KEY_WOW64_32KEY, 0);
    HKEY counts = nullptr;
    // The preset shared count is removed last, and only when the SharedDLLs key opens.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &counts) == 0) {
        RegDeleteValueW(counts, (shared + L"\\counted.dll").c_str());
        RegCloseKey(counts);
    }
}

TEST(UninstallerTwoProducts, TheSecondGoesAloneThenTheFirstLeavesNothing) {
    Product first(L"E2E Pair A", kTwoFiles);
    Product second(L"E2E Pair B", {L"<INSTALL>", L"files\\notes.txt<TO><PROGRAMFOLDER>\\b-notes.txt", L"</INSTALL>"});
    // Taken before both installs, so the end state must match it after both uninstalls.
    const FileSnapshot before = SnapFiles(first.Root());
    const std::wstring folder = first.ProgramFolder();
    ASSERT_EQ(first.Install(folder), 0u);
    // The second product goes into the first's folder, so its definition becomes KWBun1.dat beside
    // the first's KWBun.dat.
    ASSERT_EQ(second.Install(folder), 0u);
    ASSERT_EQ(second.UninstallString(),
              first.ProgramPath(L"Uninstall-E2EPairB.exe") + L" " + first.ProgramPath(L"KWBun1.dat"));

    // Uninstalling the second must remove only its own file, definition, uninstaller and entry.
    RunResult run = RunUninstallCommand(second, second.UninstallString() + L" /AUTO");
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_FALSE(Exists(first.ProgramPath(L"b-notes.txt")));
    EXPECT_FALSE(Exists(first.ProgramPath(L"KWBun1.dat")));
    EXPECT_FALSE(Exists(first.ProgramPath(L"Uninstall-E2EPairB.exe")));
    EXPECT_TRUE(second.UninstallString().empty());
    // The first product is whole: its files, its definition, its uninstaller and its entry.
    EXPECT_EQ(ReadBytes(first.ProgramPath(L"readme.txt")), "Read me first.\r\n");
    EXPECT_EQ(ReadBytes(first.ProgramPath(L"notes.txt")), "Some notes.\r\n");
    EXPECT_TRUE(Exists(first.ProgramPath(L"KWBun.dat")));
    EXPECT_TRUE(Exists(first.ProgramPath(L"Uninstall-E2EPairA.exe")));
    ASSERT_FALSE(first.UninstallString().empty());

    // Only then does the first go, leaving the root exactly as the snapshot had it.
    run = RunUninstallCommand(first, first.UninstallString() + L" /AUTO");
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(SnapFiles(first.Root()), before);
    EXPECT_TRUE(first.UninstallString().empty());
}

namespace {

// A product installed by hand: its folder holds the uninstaller from the engine's resource, a data file and the
// uninstall definition a case writes. A sentinel file outside that folder must survive every case.
class UninstallerHostile : public testing::Test {
protected:
    void SetUp() override {
        // root_ is the distribution folder's parent; the program folder sits two levels below it,
        // so the sentinel in root_ lies outside it.
        root_ = dist_.Folder().substr(0, dist_.Folder().rfind(L'\\'));
        folder_ = root_ + L"\\Hostile\\App";
        CreateDirectoryW((root_ + L"\\Hostile").c_str(), nullptr);
        CreateDirectoryW(folder_.c_str(), nullptr);
        uninstaller_ = folder_ + L"\\Uninstall-Hostile.exe";
        // The uninstaller is the one carried in Setup.exe, copied into the program folder as an
        // installed product would have it.
        WriteFileBytes(uninstaller_, ResourceBytes(dist_.Path(L"Setup.exe"), 10, 5));
        WriteFileBytes(folder_ + L"\\data.txt", "data");
        sentinel_ = root_ + L"\\sentinel.txt";
        WriteFileBytes(sentinel_, "sentinel");
    }
    // A well-formed definition around the given file lines, registry lines and recorded program folder.
    std::string Definition(const std::vector<std::wstring>& files, const std::vector<std::wstring>& registry = {},
                           const std::wstring& installedPath = L"") const {
        // UTF-16 with a mark; data.txt is always listed first, before the case's own lines, and an
        // empty installedPath records folder_ as the program folder.
        std::wstring text =
            L"****************************************************************\r\n"
            L"*UNINSTALL DEFINITION FILE                                     *\r\n"
            L"****************************************************************\r\n\r\n"
            L"<PROGRAMINFO>\r\nNAME:Hostile\r\nVERSION:1.0\r\nTYPE:Application\r\n"
            L"REMPROGFOLDER:1\r\nINSTALLEDPATH:" +
            (installedPath.empty() ? folder_ : installedPath) +
            L"\r\n</PROGRAMINFO>\r\n<MISCELLANEOUS>\r\nLANGUAGENAME:ENGLISH\r\n</MISCELLANEOUS>\r\n"
            L"<UNINSTALLFILES>\r\n" +
            folder_ + L"\\data.txt\r\n";
        for (const auto& line : files) text += line + L"\r\n";
        text += L"</UNINSTALLFILES>\r\n<REGISTRY>\r\n";
        for (const auto& line : registry) text += line + L"\r\n";
        text += L"</REGISTRY>\r\n*****END OF UNINSTALL DEFINITION FILE FOR Hostile 1.0*****\r\n";
        return Utf16WithMark(text);
    }
    // The definition always goes to KWBun.dat in the program folder and runs with /AUTO, as the
    // program list would start it.
    RunResult Uninstall(const std::string& definition) const {
        const std::wstring path = folder_ + L"\\KWBun.dat";
        WriteFileBytes(path, definition);
        return RunUninstallCommand(dist_, uninstaller_ + L" " + path + L" /AUTO");
    }
    std::wstring Windows() const {
        wchar_t windows[MAX_PATH];
        GetWindowsDirectoryW(windows, MAX_PATH);
        return windows;
    }

    Distribution dist_;
    std::wstring root_, folder_, uninstaller_, sentinel_;
};

}  // namespace

TEST_F(UninstallerHostile, EachCaseIsRefusedOrKeptToTheSafeSubset) {
    const std::string good = Definition({});
    struct Case {
        const char* Name;
        std::string Bytes;
        std::uint32_t ExitCode;
        bool DataRemoved;  // the one file the definition rightly lists
    };
    // Deterministic bytes, each (i * 7919) % 251, so the same non-text block is fed on every run.
    std::string binary(4096, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) % 251);
    // Unreadable input gives 2 and a refused target 3, both removing nothing; a well-formed entry
    // outside the recorded folders gives 0, with that entry left alone and data.txt removed.
    const std::vector<Case> cases = {
        {"empty", "", 2, false},
        {"binary", binary, 2, false},
        {"truncated", good.substr(0, good.size() / 2), 2, false},
        {"larger than any definition", std::string(17 * 1024 * 1024, 'A'), 2, false},
        {"a drive root", Definition({L"C:\\"}), 3, false},
        {"the Windows folder", Definition({Windows()}), 3, false},
        {"a dot-dot path", Definition({folder_ + L"\\..\\..\\sentinel.txt"}), 3, false},
        {"a share", Definition({L"\\\\server\\share\\sentinel.txt"}), 3, false},
        {"a relative path", Definition({L"sentinel.txt"}), 3, false},
        {"a created folder at a root", Definition({L"--SETUPCREATEDFOLDERSFLAG--", L"C:\\"}), 3, false},
        {"a key at a hive's top", Definition({}, {L"DELETEKEY:HKEY_CURRENT_USER\\Software"}), 3, false},
        {"a hive's own value", Definition({}, {L"DELETEVALUE:HKEY_LOCAL_MACHINE<VALUE>Anything"}), 3, false},
        {"a program folder elsewhere", Definition({}, {}, root_ + L"\\Hostile"), 3, false},
        {"a program folder at a root", Definition({}, {}, L"C:\\"), 3, false},
        // Well formed but outside every folder the install recorded: left where it is, the rest goes.
        {"a file outside the program folder", Definition({sentinel_}), 0, true},
        {"a file in the Windows folder", Definition({Windows() + L"\\win.ini"}), 0, true},
    };
    // win.ini is read once and must be unchanged after every case.
    const std::string windowsIni = ReadBytes(Windows() + L"\\win.ini");
    for (const auto& c : cases) {
        // Rewritten each round, since a case that proceeds removes it.
        WriteFileBytes(folder_ + L"\\data.txt", "data");
        RunResult run = Uninstall(c.Bytes);
        EXPECT_FALSE(run.TimedOut) << c.Name;
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Name;
        EXPECT_TRUE(run.Boxes.empty()) << c.Name;
        EXPECT_EQ(ReadBytes(sentinel_), "sentinel") << c.Name;
        EXPECT_EQ(Exists(folder_ + L"\\data.txt"), !c.DataRemoved) << c.Name;
        // The uninstaller appears in no case's list, so no case may remove it.
        EXPECT_TRUE(Exists(uninstaller_)) << c.Name << ": the uninstaller is not listed, so it stays";
        EXPECT_EQ(ReadBytes(Windows() + L"\\win.ini"), windowsIni) << c.Name;
        // A refused run must leave its definition in place too.
        if (c.ExitCode == 3) {
            EXPECT_TRUE(Exists(folder_ + L"\\KWBun.dat")) << c.Name << ": a refused file stays";
        }
    }
}

TEST_F(UninstallerHostile, ASecondUninstallWhileOneRunsChangesNothing) {
    // The test holds the mutex itself, so the started uninstaller sees another uninstall running.
    HANDLE held = CreateMutexW(nullptr, TRUE, L"KWBUNINSTALL");
    ASSERT_NE(held, nullptr);
    const std::wstring path = folder_ + L"\\KWBun.dat";
    WriteFileBytes(path, Definition({}));
    const std::wstring environment = EnvironmentWithTemp(dist_.TempFolder());
    // RunProgram is called directly, since RunUninstallCommand would spend about 30 seconds
    // waiting for the mutex this test holds.
    RunResult run = RunProgram(uninstaller_, uninstaller_ + L" " + path + L" /AUTO", {}, 30000, environment.c_str(),
                               dist_.Folder().c_str());
    // The mutex is released only after the run has ended, so the uninstaller saw it held
    // throughout.
    ReleaseMutex(held);
    CloseHandle(held);
    EXPECT_EQ(run.ExitCode, 4u);
    EXPECT_TRUE(Exists(folder_ + L"\\data.txt"));
    EXPECT_TRUE(Exists(path));
}

TEST_F(UninstallerHostile, ADefinitionOutsideTheUninstallersFolderIsRefused) {
    // The definition lies in its recorded program folder, but the uninstaller started is another folder's.
    const std::wstring path = folder_ + L"\\KWBun.dat";
    WriteFileBytes(path, Definition({}));
    const std::wstring elsewhere = root_ + L"\\Uninstall-Elsewhere.exe";
    // The copy lies in root_, so the definition is outside the started uninstaller's own folder
    // and must be refused with 3.
    CopyFileW(uninstaller_.c_str(), elsewhere.c_str(), FALSE);
    RunResult run = RunUninstallCommand(dist_, elsewhere + L" " + path + L" /AUTO");
    EXPECT_EQ(run.ExitCode, 3u);
    EXPECT_TRUE(Exists(folder_ + L"\\data.txt"));
}

// The attended path under the test display: the confirmation in the install's language, then the end.
TEST(UninstallerAttended, NoKeepsEverythingYesRemovesAndSaysSo) {
    Product dist(L"E2E Attended", kTwoFiles);
    ASSERT_EQ(dist.Install(dist.ProgramFolder()), 0u);
    const std::wstring command = dist.UninstallString();

    // Declining the one confirmation gives exit code 1 and removes nothing, definition included.
    RunResult declined = RunUninstallCommand(dist, command, [](const SeenBox&) { return IDNO; });
    EXPECT_FALSE(declined.TimedOut);
    EXPECT_EQ(declined.ExitCode, 1u);
    ASSERT_EQ(declined.Boxes.size(), 1u);
    EXPECT_EQ(declined.Boxes[0].Text, L"Would you like to uninstall E2E Attended 1.0 now?");
    EXPECT_TRUE(Exists(dist.ProgramPath(L"readme.txt")));
    EXPECT_TRUE(Exists(dist.ProgramPath(L"KWBun.dat")));

    // Yes to the confirmation, OK to anything else; the second box must be the closing message,
    // and the program folder must then be gone.
    RunResult accepted = RunUninstallCommand(
        dist, command, [](const SeenBox& box) { return box.Text.find(L"Would you like") == 0 ? IDYES : IDOK; });
    EXPECT_FALSE(accepted.TimedOut);
    EXPECT_EQ(accepted.ExitCode, 0u);
    ASSERT_EQ(accepted.Boxes.size(), 2u);
    EXPECT_EQ(accepted.Boxes[1].Text, L"E2E Attended 1.0 was removed from your computer.");
    EXPECT_FALSE(Exists(dist.ProgramFolder()));
}

TEST_F(UninstallerHostile, AFileInUseGoesAtTheNextRestartAndIsReported) {
    const std::wstring path = folder_ + L"\\KWBun.dat";
    const std::wstring held = folder_ + L"\\data.txt";
    WriteFileBytes(path, Definition({}));
    // Open without sharing delete, as a running program holds its files.
    HANDLE file = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    RunResult run = RunUninstallCommand(dist_, uninstaller_ + L" " + path + L" /AUTO");
    CloseHandle(file);
    // 3010 reports a restart as needed; the definition itself is still removed.
    EXPECT_EQ(run.ExitCode, 3010u);
    EXPECT_TRUE(Exists(held));
    EXPECT_FALSE(Exists(path));
    auto log = ReadTextLines(dist_.TempPath(L"KWBUninstallLog.txt"));
    const bool reported = std::any_of(log.begin(), log.end(), [&](const std::wstring& line) {
        return line.ends_with(L" - In use, removed at the next restart: " + held);
    });
    EXPECT_TRUE(reported);
    // The rename list is read in the 64-bit view as raw bytes.
    const auto pending = ReadRaw(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                 L"PendingFileRenameOperations", KEY_WOW64_64KEY);
    ASSERT_TRUE(pending.has_value());
    // Only the tail "\data.txt" is searched, as little-endian UTF-16 bytes, so the form in which
    // the full path is stored does not matter.
    const std::wstring name = L"\\data.txt";
    const std::string needle(reinterpret_cast<const char*>(name.data()), name.size() * 2);
    EXPECT_NE(pending->second.find(needle), std::string::npos);
}

// A font's file in the fonts folder and its two registrations, written as the font step writes them: the view
// mark before the statement's word.
TEST_F(UninstallerHostile, AFontGoesWithItsRegistrationInBothViews) {
    wchar_t fonts[MAX_PATH] = L"";
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, 0, fonts), S_OK);
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const std::wstring font = std::wstring(fonts) + L"\\e2e-uninstall-" + pid + L".ttf";
    const std::wstring face = L"E2E Uninstall Face " + pid + L" (TrueType)";
    const std::wstring key = L"SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\Fonts";
    // Placeholder bytes suffice: the font file is only removed, never loaded.
    WriteFileBytes(font, "not really a font");
    // Both views get the same registration, so the uninstall must delete each one separately.
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY handle = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE | view, &handle), ERROR_SUCCESS);
        const std::wstring data = L"e2e-uninstall-" + pid + L".ttf";
        RegSetValueExW(handle, face.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * 2));
        RegCloseKey(handle);
    }
    const std::wstring path = folder_ + L"\\KWBun.dat";
    // The definition lists the font file and one DELETEVALUE per view, each with its view mark
    // before the word.
    WriteFileBytes(path, Definition({font}, {L"[64BIT]DELETEVALUE:HKEY_LOCAL_MACHINE\\" + key + L"<VALUE>" + face,
                                             L"[32BIT]DELETEVALUE:HKEY_LOCAL_MACHINE\\" + key + L"<VALUE>" + face}));
    RunResult run = RunUninstallCommand(dist_, uninstaller_ + L" " + path + L" /AUTO");
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_FALSE(Exists(font));
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, key, face, KEY_WOW64_32KEY).has_value());
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, key, face, KEY_WOW64_64KEY).has_value());
    EXPECT_EQ(ReadBytes(sentinel_), "sentinel");
    // Removes the font file if the uninstall left it.
    RemoveFile(font);
}

namespace {

// A junction (a folder that leads to another folder); false when this system cannot make one.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
    // The link starts as an empty folder; opening it needs backup semantics for a folder and the
    // reparse flag so the point itself is written.
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + target;
    // The mount-point form of the reparse data: tag, length, reserved, then four offsets and lengths and the
    // two names, each ended by a null.
    const WORD substituteBytes = static_cast<WORD>(substitute.size() * 2);
    const WORD printBytes = static_cast<WORD>(target.size() * 2);
    std::vector<WORD> names;
    names.insert(names.end(), substitute.begin(), substitute.end());
    names.push_back(0);
    names.insert(names.end(), target.begin(), target.end());
    names.push_back(0);
    // Example: target "C:\x" gives a substitute of 8 characters (16 bytes), a print name of 8
    // bytes, 14 name words with both nulls (28 bytes), a data length of 36 and a 44-byte buffer.
    const WORD dataLength = static_cast<WORD>(8 + names.size() * 2);
    std::vector<BYTE> buffer(8 + dataLength);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    // Substitute at offset 0, print name right after the substitute's null, lengths without nulls.
    const WORD header[] = {0, substituteBytes, static_cast<WORD>(substituteBytes + 2), printBytes};
    std::memcpy(buffer.data(), &tag, 4);
    std::memcpy(buffer.data() + 4, &dataLength, 2);
    std::memcpy(buffer.data() + 8, header, sizeof header);
    std::memcpy(buffer.data() + 16, names.data(), names.size() * 2);
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    // Success needs the call to succeed and the folder to report itself as a reparse point.
    return made && (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

TEST_F(UninstallerHostile, NothingIsRemovedThroughAJunction) {
    const std::wstring outside = root_ + L"\\Outside";
    CreateDirectoryW(outside.c_str(), nullptr);
    WriteFileBytes(outside + L"\\victim.txt", "not the product's");
    WriteFileBytes(outside + L"\\other.log", "not the product's either");
    const std::wstring link = folder_ + L"\\link";
    // Skipped rather than failed where junctions cannot be made.
    if (!MakeJunction(link, outside)) GTEST_SKIP() << "this system makes no junctions";
    ASSERT_TRUE(Exists(link + L"\\victim.txt"));
    const std::wstring path = folder_ + L"\\KWBun.dat";
    // A plain file and a wildcard, each reached through the junction.
    WriteFileBytes(path, Definition({link + L"\\victim.txt", link + L"\\*.log"}));
    RunResult run = RunUninstallCommand(dist_, uninstaller_ + L" " + path + L" /AUTO");
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(ReadBytes(outside + L"\\victim.txt"), "not the product's");
    EXPECT_EQ(ReadBytes(outside + L"\\other.log"), "not the product's either");
    EXPECT_FALSE(Exists(folder_ + L"\\data.txt")) << "the rest of the definition was carried out";
    // RemoveDirectoryW on the link removes the junction only, leaving its target.
    RemoveDirectoryW(link.c_str());
}

// An upgrade removes the old version with " /AUTO /NS" or, when the new version takes its registry statements
// over, " /AUTO /NS /NR": the program folder stays for the new version, and with /NR only the old version's own
// program entry leaves the registry.
TEST(UninstallerForUpgrade, NoShellKeepsTheFolderAndNoRegistryKeepsTheStatements) {
    const std::wstring userKey = L"Software\\E2E Upgrade " + std::to_wstring(GetCurrentProcessId());
    const std::vector<std::wstring> sections = {
        L"<INSTALL>",  L"files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt",        L"</INSTALL>",
        L"<REGISTRY>", L"CREATEKEY:HKEY_CURRENT_USER\\" + userKey + L"\\Settings", L"</REGISTRY>"};
    struct Case {
        const wchar_t* Switches;
        bool KeyStays;
    };
    // A fresh Product per case, so each starts with its own install; its destructor removes the
    // entry left in either case.
    for (const Case& c : {Case{L" /AUTO /NS", false}, Case{L" /AUTO /NS /NR", true}}) {
        Product dist(L"E2E Upgrade", sections);
        ASSERT_EQ(dist.Install(dist.ProgramFolder()), 0u);
        // The key created by the install is seen in the 32-bit view.
        ASSERT_EQ(SnapKey(HKEY_CURRENT_USER, userKey).count(L"32\\Settings\\"), 1u);
        RunResult run = RunUninstallCommand(dist, dist.UninstallString() + c.Switches);
        EXPECT_EQ(run.ExitCode, 0u) << Narrow(c.Switches);
        EXPECT_FALSE(Exists(dist.ProgramPath(L"readme.txt"))) << Narrow(c.Switches);
        EXPECT_TRUE(Exists(dist.ProgramFolder())) << Narrow(c.Switches) << ": the new version installs into it";
        EXPECT_TRUE(dist.UninstallString().empty()) << Narrow(c.Switches) << ": the old entry goes either way";
        // With /NR the registry statements stay; without it their key goes.
        EXPECT_EQ(SnapKey(HKEY_CURRENT_USER, userKey).count(L"32\\Settings\\"), c.KeyStays ? 1u : 0u)
            << Narrow(c.Switches);
        // The key is cleared before the next case reinstalls.
        RegDeleteTreeW(HKEY_CURRENT_USER, userKey.c_str());
    }
}

// The author's uninstall-time program runs from the program folder before the files go; what it writes there
// afterwards is the user's and keeps the folder.
TEST(UninstallerRunLines, TheUninstallProgramRunsFromTheProgramFolderFirst) {
    Product dist(L"E2E Uninstall Run",
                 {L"<INSTALL>", L"files\\tool.exe<TO><PROGRAMFOLDER>\\tool.exe", L"</INSTALL>",
                  L"<UNINSTALLRUNPROGRAMS>", L"tool.exe /uninstalling", L"</UNINSTALLRUNPROGRAMS>"});
    wchar_t self[MAX_PATH];
    // launch_tool.exe lies beside this test executable and is shipped as the product's tool.exe.
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring tests(self, n);
    ASSERT_TRUE(CopyFileW((tests.substr(0, tests.rfind(L'\\')) + L"\\launch_tool.exe").c_str(),
                          dist.Path(L"files\\tool.exe").c_str(), FALSE));
    ASSERT_EQ(dist.Install(dist.ProgramFolder()), 0u);
    ASSERT_FALSE(Exists(dist.ProgramPath(L"tool-args.txt")));

    RunResult run = RunUninstallCommand(dist, dist.UninstallString() + L" /AUTO");
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u) << dist.LogText();
    // The file's content shows the tool ran once with /uninstalling; it stays because it is not in
    // the definition.
    EXPECT_EQ(ReadBytes(dist.ProgramPath(L"tool-args.txt")), "/uninstalling\r\nexit 0\r\n");
    // The tool is removed after it has run, as a listed file.
    EXPECT_FALSE(Exists(dist.ProgramPath(L"tool.exe")));
    const auto log = dist.UninstallLog();
    EXPECT_TRUE(Holds(log, L" - RUN PROGRAM: " + dist.ProgramPath(L"tool.exe /uninstalling"))) << dist.LogText();
    EXPECT_TRUE(Holds(log, L" - RUN PROGRAM SUCCESSFUL")) << dist.LogText();
    // Removes the file the tool wrote, since the uninstall keeps it.
    DeleteFileW(dist.ProgramPath(L"tool-args.txt").c_str());
}
