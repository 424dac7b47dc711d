// Patches with the real Setup.exe and the real uninstaller: a product installed by the engine, then a patch
// for it (TYPE:PATCH, PATCHTHIS:) run over it. The patch goes into the product's folder, records itself in
// "kwbpatch.dat", joins the product's uninstall definition and gets its own Add/Remove Programs entry; the
// product's uninstall then takes everything away, the patch first.
#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "forms/disclaimer_form.h"
#include "forms/notice_form.h"
#include "forms/patch_form.h"
#include "harness.h"

using namespace e2e;
namespace id = forms::patchid;

namespace {

const std::wstring kUninstallKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";
const std::wstring kProductKey = L"Qx Patched 1.0";
const std::wstring kPatchKey = L"Qx Patched Fix 1";

bool KeyExists(const std::wstring& name) {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kUninstallKey + name).c_str(), 0, KEY_READ | view, &handle) ==
            ERROR_SUCCESS) {
            RegCloseKey(handle);
            return true;
        }
    }
    return false;
}

std::wstring ReadText(const std::wstring& name, const wchar_t* value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kUninstallKey + name).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &handle) !=
        ERROR_SUCCESS)
        return L"";
    wchar_t text[2048] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    const LONG read = RegQueryValueExW(handle, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(handle);
    return read == ERROR_SUCCESS ? std::wstring(text) : L"";
}

bool UninstallMutexExists() {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"KWBUNINSTALL");
    if (!mutex) return false;
    CloseHandle(mutex);
    return true;
}

// Left hidden and read-only (the system may add its archive mark).
bool HiddenAndReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    constexpr DWORD both = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & both) == both;
}

bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasLineStarting(const std::vector<std::wstring>& lines, const std::wstring& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& l) { return l.rfind(start, 0) == 0; });
}

// One machine: the product's distribution and the patch's, both in scratch folders; the product goes into
// the product distribution's program folder.
// Clicks Next on the patch form once it shows it; false while it does not.
bool ClickPatchNext(unsigned long pid) {
    void* form = FindFormWithControl(pid, id::lblPatchTitle);
    if (!form || !ControlVisible(form, id::cmdPatchNext)) return false;
    ClickControl(form, id::cmdPatchNext);
    return true;
}

struct PatchMachine {
    Distribution Product;
    Distribution Patch;
    std::string Sections;  // more sections of the patch's definition, before its files

    PatchMachine() {
        Forget();
        Product.WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        CreateDirectoryW(Product.Path(L"files").c_str(), nullptr);
        Product.WriteBytes(L"files\\app.txt", "app, version 1.0\r\n");
        Product.WriteBytes(L"files\\readme.txt", "Read me first.\r\n");
        Product.WriteBytes(L"KWBset.dat",
                           "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Qx Patched\r\nVERSION:1.0\r\n"
                           "</PROGRAMINFO>\r\n<INSTALL>\r\nfiles\\app.txt<TO><PROGRAMFOLDER>\\app.txt\r\n"
                           "files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt\r\n</INSTALL>\r\n");
        Patch.WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        CreateDirectoryW(Patch.Path(L"files").c_str(), nullptr);
        Patch.WriteBytes(L"files\\app.txt", "app, fixed\r\n");
        Patch.WriteBytes(L"files\\fix.txt", "the fix's own file\r\n");
        PatchDefinition({});
    }
    ~PatchMachine() { Forget(); }
    static void Forget() {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
                HKEY list = nullptr;
                if (RegOpenKeyExW(root, kUninstallKey.substr(0, kUninstallKey.size() - 1).c_str(), 0,
                                  KEY_ALL_ACCESS | view, &list) != ERROR_SUCCESS)
                    continue;
                RegDeleteTreeW(list, kProductKey.c_str());
                RegDeleteTreeW(list, kPatchKey.c_str());
                RegDeleteTreeW(list, L"Qx Patched Odd");  // a patch name with a backslash
                RegCloseKey(list);
            }
    }
    // The patch: NAME names the product, VERSION the patch (the 5.x name format).
    void PatchDefinition(const std::vector<std::string>& programInfo, const std::string& name = "Qx Patched Fix 1") {
        std::string text = "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Qx Patched\r\nVERSION:" + name +
                           "\r\nTYPE:PATCH\r\nPATCHTHIS:Qx Patched 1.0\r\nKEEPLOGFILE:1\r\n";
        for (const auto& line : programInfo) text += line + "\r\n";
        text += "</PROGRAMINFO>\r\n" + Sections +
                "<INSTALL>\r\nfiles\\app.txt<TO><PROGRAMFOLDER>\\app.txt\r\n"
                "files\\fix.txt<TO><PROGRAMFOLDER>\\fix.txt\r\n</INSTALL>\r\n";
        Patch.WriteBytes(L"KWBset.dat", text);
    }
    // The patch shows a licence (from a file) before it installs.
    void WithLicence(const std::string& bytes = "\xEF\xBB\xBFThe fix's licence.\r\n") {
        Patch.WriteBytes(L"licence.txt", bytes);
        Sections = "<DISCLAIMER>\r\nDEFAULT<USE>licence.txt\r\n</DISCLAIMER>\r\n";
        PatchDefinition({});
    }
    std::wstring Folder() const { return Product.ProgramFolder(); }
    std::wstring InFolder(const std::wstring& name) const { return Product.ProgramPath(name); }
    void InstallProduct() {
        RunResult run = Product.Run(L"/VERYSILENT");
        ASSERT_FALSE(run.TimedOut);
        ASSERT_EQ(run.ExitCode, 0u);
        ASSERT_TRUE(KeyExists(kProductKey));
    }
    RunResult RunPatch(const std::wstring& switches = L"/VERYSILENT") const {
        // The patch finds its own folder: it is the product's, not one given on the command line.
        RunResult run = Patch.Run(switches);
        EXPECT_FALSE(run.TimedOut);
        return run;
    }
    std::vector<std::wstring> PatchLog() const { return ReadLogLines(InFolder(L"KWBLastInstallLog-Patch.txt")); }
    std::vector<std::wstring> ReturnError() const { return ReadUtf16Lines(Patch.TempPath(L"kwbreturnerror.dat")); }
    // An uninstall as the system's program list starts it, unattended.
    RunResult UninstallProduct() const { return Uninstall(kProductKey); }
    RunResult Uninstall(const std::wstring& key) const {
        const std::wstring command = ReadText(key, L"UninstallString") + L" /AUTO";
        const size_t exe = command.find(L".exe");
        const std::wstring program = command.substr(0, exe == std::wstring::npos ? 0 : exe + 4);
        const std::wstring environment = EnvironmentWithTemp(Product.TempFolder());
        RunResult run = RunProgram(program, command, {}, 90000, environment.c_str(), Product.Folder().c_str(), true);
        for (int waited = 0; UninstallMutexExists() && waited < 300; ++waited) Sleep(100);
        return run;
    }
};

}  // namespace

TEST(PatchE2E, APatchJoinsItsProductAndTheProductsUninstallTakesBothAway) {
    PatchMachine machine;
    machine.InstallProduct();
    const std::wstring folder = machine.Folder();
    const std::wstring uninstaller = machine.InFolder(L"Uninstall-QxPatched.exe");

    RunResult run = machine.RunPatch();
    ASSERT_EQ(run.ExitCode, 0u) << machine.ReturnError().size();
    EXPECT_EQ(ReadBytes(machine.InFolder(L"app.txt")), "app, fixed\r\n");
    EXPECT_EQ(ReadBytes(machine.InFolder(L"fix.txt")), "the fix's own file\r\n");

    // The record, hidden and read-only, in the product's definition's encoding (the engine writes UTF-16).
    const std::wstring record = machine.InFolder(L"kwbpatch.dat");
    EXPECT_TRUE(HiddenAndReadOnly(record));
    EXPECT_EQ(ReadTextLines(record), std::vector<std::wstring>{L"Qx Patched Fix 1/*\\"});

    // The product's definition runs the patch's uninstall first; the patch's own definition remembers that.
    const std::wstring runLine = uninstaller + L" " + folder + L"\\KWBun1.dat /AUTO";
    const auto product = ReadTextLines(machine.InFolder(L"KWBun.dat"));
    const auto section = std::find(product.begin(), product.end(), L"<RUNPROGRAMS>");
    ASSERT_NE(section, product.end());
    ASSERT_NE(section + 1, product.end());
    EXPECT_EQ(*(section + 1), runLine);
    EXPECT_TRUE(HiddenAndReadOnly(machine.InFolder(L"KWBun.dat")));
    EXPECT_FALSE(Exists(machine.InFolder(L"untemp.dat")));
    const auto own = ReadTextLines(machine.InFolder(L"KWBun1.dat"));
    EXPECT_TRUE(Holds(own, L"TYPE:Patch"));
    EXPECT_TRUE(Holds(own, L"ADDEDAUTORUNUNINSTALLTO:" + folder + L"\\KWBun.dat"));
    EXPECT_FALSE(Holds(own, uninstaller)) << "the product's uninstaller is not the patch's to remove";

    // Its own entry, named after the product it updates.
    ASSERT_TRUE(KeyExists(kPatchKey));
    EXPECT_EQ(ReadText(kPatchKey, L"DisplayName"), L"Qx Patched 1.0 - Update: Qx Patched Fix 1");
    EXPECT_EQ(ReadText(kPatchKey, L"UninstallString"), uninstaller + L" " + folder + L"\\KWBun1.dat");

    const auto log = machine.PatchLog();
    EXPECT_TRUE(HasLineStarting(log, L"Patch Version FOUND: 1.0"));
    EXPECT_TRUE(HasLineStarting(log, L"Patch Version location: " + folder));
    for (const wchar_t* line :
         {L" - BEGIN Special Patch Processing",
          L" - BEGIN Modifying uninstall settings file for program we are patching",
          L" - END Modifying uninstall settings file for program we are patching", L" - END Special Patch Processing"})
        EXPECT_TRUE(Holds(log, line)) << line;

    // The same patch again: already installed.
    run = machine.RunPatch();
    EXPECT_EQ(run.ExitCode, 24u);
    const auto reason = machine.ReturnError();
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason[0], L"This update patch appears to already be installed.");
    EXPECT_EQ(ReadTextLines(record).size(), 1u);

    // The product's uninstall runs the patch's first (inside its own), then removes itself: nothing is left.
    run = machine.UninstallProduct();
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_FALSE(KeyExists(kPatchKey));
    EXPECT_FALSE(KeyExists(kProductKey));
    EXPECT_FALSE(Exists(folder)) << FindFirst(folder, L"*");
    const auto nested = ReadTextLines(machine.Product.TempPath(L"KWBUninstallLog-Nested.txt"));
    EXPECT_TRUE(
        std::any_of(nested.begin(), nested.end(), [](const std::wstring& l) { return l.ends_with(L"Exit code: 0"); }));
}

TEST(PatchE2E, APatchWithoutItsProductEndsWithNothingToPatch) {
    for (const wchar_t* switches : {L"/VERYSILENT", L"/PASSIVE"}) {
        PatchMachine machine;
        RunResult run = machine.RunPatch(switches);
        EXPECT_EQ(run.ExitCode, 25u) << switches;
        EXPECT_TRUE(run.Boxes.empty()) << switches;
        EXPECT_FALSE(KeyExists(kPatchKey)) << switches;
    }
}

// A product a standard user installed for themselves (its entry in the current user's list) cannot take a patch
// made without that allowance: the refusal is shown, or written for a very silent run.
TEST(PatchE2E, APerUserProductRefusesAPatchThatDoesNotAllowItAndSaysWhy) {
    const std::wstring refusal =
        L"Error: This update patch detected a version that was installed without administrator credentials (a "
        L"nonadmin installing as themselves) but yet this update patch was created to not allow for the same. This "
        L"version cannot be patched by this update.";
    for (const wchar_t* switches : {L"/PASSIVE", L"/VERYSILENT"}) {
        SCOPED_TRACE(std::string(switches, switches + wcslen(switches)));
        PatchMachine machine;
        machine.InstallProduct();
        // The entry moves to the current user's list.
        HKEY entry = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kUninstallKey + kProductKey).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &entry, nullptr),
                  ERROR_SUCCESS);
        for (const wchar_t* value : {L"DisplayName", L"UninstallString", L"InstallLocation", L"DisplayVersion"}) {
            const std::wstring text = ReadText(kProductKey, value);
            RegSetValueExW(entry, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(entry);
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kUninstallKey + kProductKey).c_str(), view, 0);

        RunResult run = machine.RunPatch(switches);
        EXPECT_EQ(run.ExitCode, 37u);
        if (std::wstring(switches) == L"/PASSIVE") {
            ASSERT_EQ(run.Boxes.size(), 1u);
            EXPECT_EQ(run.Boxes[0].Text, refusal);
        } else {
            EXPECT_TRUE(run.Boxes.empty());
            const auto reason = machine.ReturnError();
            ASSERT_GE(reason.size(), 4u);
            EXPECT_EQ(reason[0], refusal);
            EXPECT_EQ(reason[3], L"");
        }
        EXPECT_FALSE(KeyExists(kPatchKey));
    }
}

// The product's shortcuts went into its Programs group, named after the product: the patch's uninstall shortcut
// goes below it, into "Installed Updates", and the patch's uninstall removes it.
TEST(PatchE2E, ThePatchsUninstallShortcutGoesIntoTheProductsProgramsGroup) {
    wchar_t programs[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs)));
    const std::filesystem::path group = std::filesystem::path(programs) / L"Qx Patched";
    std::error_code ignored;
    std::filesystem::remove_all(group, ignored);
    PatchMachine machine;
    machine.Product.WriteBytes(L"KWBset.dat",
                               "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Qx Patched\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n"
                               "<INSTALL>\r\nfiles\\app.txt<TO><PROGRAMFOLDER>\\app.txt\r\n"
                               "files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt\r\n</INSTALL>\r\n<LINKS>\r\n"
                               "<PROGRAMFOLDER>\\app.txt<LOCATION>PROGRAMSUSER<NAME>Qx App\r\n"
                               "<PROGRAMFOLDER>\\readme.txt<LOCATION>PROGRAMSUSER<NAME>Qx Readme\r\n</LINKS>\r\n");
    machine.InstallProduct();
    ASSERT_TRUE(std::filesystem::exists(group / L"Qx App.lnk"));

    RunResult run = machine.RunPatch();
    EXPECT_EQ(run.ExitCode, 0u);
    std::vector<std::wstring> shortcuts;
    for (const auto& entry : std::filesystem::directory_iterator(group / L"Installed Updates", ignored))
        shortcuts.push_back(entry.path().filename().wstring());
    ASSERT_EQ(shortcuts.size(), 1u);
    EXPECT_EQ(shortcuts[0].rfind(L"Uninstall Update - Qx Patched", 0), 0u);
    std::filesystem::remove_all(group, ignored);
}

// The patch form on screen: its texts, then Next installs the patch and the success message ends the run.
TEST(PatchE2E, TheFormNamesThePatchAndItsProductAndNextInstallsIt) {
    PatchMachine machine;
    machine.PatchDefinition({"PATCHINFO:Fixes the printing."});
    machine.InstallProduct();
    struct Seen {
        std::wstring Caption, Title, DescriptionTitle, Info, Instructions, Next, Cancel;
        bool Clicked = false;
    } seen;
    RunResult run = machine.Patch.Run(L"", {}, 90000, [&](unsigned long pid) {
        void* form = FindFormWithControl(pid, id::lblPatchTitle);
        if (!form || seen.Clicked || !ControlVisible(form, id::cmdPatchNext)) return;
        seen = {FormCaption(form),
                ControlText(form, id::lblPatchTitle),
                ControlText(form, id::lblPatchDescriptionTitle),
                ControlText(form, id::lblPatchInfo),
                ControlText(form, id::lblPatchInstructions),
                ControlText(form, id::cmdPatchNext),
                ControlText(form, id::cmdPatchCancel),
                true};
        ClickControl(form, id::cmdPatchNext);
    });
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    ASSERT_TRUE(seen.Clicked);
    EXPECT_EQ(seen.Caption, L"Qx Patched Fix 1");
    EXPECT_EQ(seen.Title, L"Qx Patched Fix 1");
    EXPECT_EQ(seen.DescriptionTitle, L"Description");
    EXPECT_EQ(seen.Info, L"Fixes the printing.");
    EXPECT_EQ(
        seen.Instructions,
        L"This update can be removed later if you so choose. Click 'Next' to apply this patch to Qx Patched 1.0.");
    EXPECT_EQ(seen.Next, L"Next >");
    EXPECT_EQ(seen.Cancel, L"Cancel");
    ASSERT_FALSE(run.Boxes.empty());
    EXPECT_EQ(run.Boxes.back().Text, L"The update patch was installed successfully.");
    EXPECT_EQ(ReadBytes(machine.InFolder(L"app.txt")), "app, fixed\r\n");
    EXPECT_EQ(ReadTextLines(machine.InFolder(L"kwbpatch.dat")), std::vector<std::wstring>{L"Qx Patched Fix 1/*\\"});
    EXPECT_TRUE(KeyExists(kPatchKey));
}

// Without a product to patch, or with the patch already there, the form says so and offers only Cancel, at
// Next's place; Cancel ends the run with 22 and changes nothing.
TEST(PatchE2E, TheFormWithNothingToDoOffersOnlyCancel) {
    struct Case {
        bool Installed;
        std::wstring Reason;
    } cases[] = {{false, L"Nothing found to update/patch."},
                 {true, L"This update patch appears to already be installed."}};
    for (const Case& c : cases) {
        PatchMachine machine;
        if (c.Installed) {
            machine.InstallProduct();
            ASSERT_EQ(machine.RunPatch().ExitCode, 0u);
        }
        struct Seen {
            std::wstring DescriptionTitle;
            bool NextVisible = true, InfoVisible = true, CancelVisible = false;
            bool Clicked = false;
        } seen;
        RunResult run = machine.Patch.Run(L"", {}, 60000, [&](unsigned long pid) {
            void* form = FindFormWithControl(pid, id::lblPatchTitle);
            if (!form || seen.Clicked) return;
            seen = {ControlText(form, id::lblPatchDescriptionTitle), ControlVisible(form, id::cmdPatchNext),
                    ControlVisible(form, id::lblPatchInfo), ControlVisible(form, id::cmdPatchCancel), true};
            ClickControl(form, id::cmdPatchCancel);
        });
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 22u);
        ASSERT_TRUE(seen.Clicked);
        EXPECT_EQ(seen.DescriptionTitle, c.Reason);
        EXPECT_FALSE(seen.NextVisible);
        EXPECT_FALSE(seen.InfoVisible);
        EXPECT_TRUE(seen.CancelVisible);
        EXPECT_TRUE(run.Boxes.empty());
        if (c.Installed) {
            EXPECT_EQ(ReadTextLines(machine.InFolder(L"kwbpatch.dat")).size(), 1u);
        }
    }
}

// The product's uninstall definition cannot be replaced (another program holds it without letting it be
// replaced): the patch is undone, the definition stays byte for byte, and the run ends with exit code 11.
TEST(PatchE2E, AProductDefinitionThatCannotBeChangedUndoesThePatch) {
    PatchMachine machine;
    machine.InstallProduct();
    const std::wstring definition = machine.InFolder(L"KWBun.dat");
    const std::string before = ReadBytes(definition);
    HANDLE held = CreateFileW(definition.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    RunResult run = machine.RunPatch();
    CloseHandle(held);
    EXPECT_EQ(run.ExitCode, 11u);
    EXPECT_EQ(ReadBytes(definition), before);
    EXPECT_EQ(ReadBytes(machine.InFolder(L"app.txt")), "app, version 1.0\r\n");
    EXPECT_FALSE(Exists(machine.InFolder(L"fix.txt")));
    EXPECT_FALSE(Exists(machine.InFolder(L"untemp.dat")));
    EXPECT_FALSE(Exists(machine.InFolder(L"kwbpatch.dat")));
    EXPECT_FALSE(KeyExists(kPatchKey));
    const auto reason = machine.ReturnError();
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason[0], L"Could not modify the uninstall settings file for the program to patch.");
    // Nothing of the patch is left to confuse the next try.
    EXPECT_EQ(machine.RunPatch().ExitCode, 0u);
}

// Patch names that cannot be file or key names as they stand. A backslash makes a deeper key, found again by
// the already-installed test; a name too long for the install log's file name (and for a registry key) stops
// the patch before anything changes, with the exit code of a log that cannot be made.
TEST(PatchE2E, AwkwardPatchNames) {
    struct Case {
        std::string Name;
        std::uint32_t Exit;
    } cases[] = {{"Qx Patched Odd\\Fix 2", 0}, {std::string(300, 'q'), 6}};
    for (const Case& c : cases) {
        PatchMachine machine;
        machine.PatchDefinition({}, c.Name);
        machine.InstallProduct();
        const std::string definition = ReadBytes(machine.InFolder(L"KWBun.dat"));
        RunResult run = machine.RunPatch();
        EXPECT_EQ(run.ExitCode, c.Exit) << c.Name.size();
        const auto record = ReadTextLines(machine.InFolder(L"kwbpatch.dat"));
        if (c.Exit == 0) {
            EXPECT_EQ(record, std::vector<std::wstring>{std::wstring(c.Name.begin(), c.Name.end()) + L"/*\\"});
            EXPECT_EQ(machine.RunPatch().ExitCode, 24u);
        } else {
            EXPECT_TRUE(record.empty());
            EXPECT_EQ(ReadBytes(machine.InFolder(L"KWBun.dat")), definition);
            EXPECT_EQ(ReadBytes(machine.InFolder(L"app.txt")), "app, version 1.0\r\n");
        }
        run = machine.UninstallProduct();
        EXPECT_EQ(run.ExitCode, 0u) << c.Name.size();
        EXPECT_FALSE(Exists(machine.Folder())) << FindFirst(machine.Folder(), L"*");
        EXPECT_FALSE(KeyExists(kProductKey));
        EXPECT_FALSE(KeyExists(L"Qx Patched Odd\\Fix 2"));
    }
}

// The patch removed on its own, from its own entry: the product is as before the patch, its definition no longer
// runs the patch's uninstall, the record has no line left; the product's uninstall then still leaves nothing.
TEST(PatchE2E, APatchUninstalledOnItsOwnLeavesItsProductAsItWas) {
    PatchMachine machine;
    machine.InstallProduct();
    const std::wstring definition = machine.InFolder(L"KWBun.dat");
    const auto before = ReadTextLines(definition);
    ASSERT_EQ(machine.RunPatch().ExitCode, 0u);
    ASSERT_NE(ReadTextLines(definition), before);

    RunResult run = machine.Uninstall(kPatchKey);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_FALSE(KeyExists(kPatchKey));
    EXPECT_TRUE(KeyExists(kProductKey));
    EXPECT_EQ(ReadBytes(machine.InFolder(L"app.txt")), "app, version 1.0\r\n");
    EXPECT_FALSE(Exists(machine.InFolder(L"fix.txt")));
    EXPECT_FALSE(Exists(machine.InFolder(L"KWBun1.dat")));
    EXPECT_FALSE(Exists(machine.InFolder(L"kwbpatch.dat")));
    EXPECT_TRUE(Exists(machine.InFolder(L"Uninstall-QxPatched.exe")));
    // The section the patch added stays, empty, before the end line.
    std::vector<std::wstring> expected = before;
    expected.insert(expected.end() - 1, {L"<RUNPROGRAMS>", L"</RUNPROGRAMS>", L""});
    EXPECT_EQ(ReadTextLines(definition), expected);
    EXPECT_TRUE(HiddenAndReadOnly(definition));

    // The patch can go in again, and the product's uninstall takes everything.
    EXPECT_EQ(machine.RunPatch().ExitCode, 0u);
    EXPECT_EQ(machine.UninstallProduct().ExitCode, 0u);
    EXPECT_FALSE(KeyExists(kPatchKey));
    EXPECT_FALSE(Exists(machine.Folder())) << FindFirst(machine.Folder(), L"*");
}

// A patch with a licence: Next shows it, Start Install stays off until the user agrees, then the patch goes in.
TEST(PatchE2E, TheFormShowsThePatchsLicenceBeforeItInstalls) {
    PatchMachine machine;
    machine.WithLicence();
    machine.InstallProduct();
    int step = 0;
    std::wstring licence;
    bool lockedBeforeAgreeing = false;
    RunResult run = machine.Patch.Run(L"", {}, 90000, [&](unsigned long pid) {
        namespace dis = forms::disclaimerid;
        if (step == 0) {
            if (ClickPatchNext(pid)) step = 1;
            return;
        }
        void* disclaimer = FindFormWithControl(pid, dis::InfoAgree);
        if (!disclaimer) return;
        if (step == 1) {
            licence = ControlText(disclaimer, dis::txtDisclaimer);
            lockedBeforeAgreeing = !ControlEnabled(disclaimer, dis::cmdInstall);
            ClickControl(disclaimer, dis::InfoAgree);
            step = 2;
        } else if (step == 2 && ControlEnabled(disclaimer, dis::cmdInstall)) {
            ClickControl(disclaimer, dis::cmdInstall);
            step = 3;
        }
    });
    ASSERT_FALSE(run.TimedOut) << "stopped at step " << step;
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(step, 3);
    EXPECT_EQ(licence, L"The fix's licence.\r\n");
    EXPECT_TRUE(lockedBeforeAgreeing);
    EXPECT_EQ(ReadBytes(machine.InFolder(L"app.txt")), "app, fixed\r\n");
}

// The patch's licence is read as the wizard's is: lines each ended by CR LF whatever the file's own line ends; a
// file that is there but cannot be decoded ends the run with 26 and its message, the product as it was.
TEST(PatchE2E, ThePatchsLicenceIsReadAsTheWizardsIs) {
    {
        PatchMachine machine;
        machine.WithLicence("first line\nsecond line");
        machine.InstallProduct();
        std::wstring licence;
        int step = 0;
        RunResult run = machine.Patch.Run(L"", {}, 90000, [&](unsigned long pid) {
            namespace dis = forms::disclaimerid;
            if (step == 0) {
                if (ClickPatchNext(pid)) step = 1;
            } else if (void* disclaimer = FindFormWithControl(pid, dis::InfoAgree); step == 1 && disclaimer) {
                licence = ControlText(disclaimer, dis::txtDisclaimer);
                ClickControl(disclaimer, dis::cmdCancel);
                step = 2;
            }
        });
        ASSERT_FALSE(run.TimedOut) << step;
        EXPECT_EQ(licence, L"first line\r\nsecond line\r\n");
    }
    {
        PatchMachine machine;
        machine.WithLicence("\xEF\xBB\xBF\xFF\xFE\x41");  // a UTF-8 mark before bytes that are no UTF-8
        machine.InstallProduct();
        bool clicked = false;
        RunResult run = machine.Patch.Run(L"", {}, 90000, [&](unsigned long pid) {
            if (!clicked) clicked = ClickPatchNext(pid);
        });
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 26u);
        ASSERT_EQ(run.Boxes.size(), 1u);
        EXPECT_EQ(run.Boxes[0].Text.rfind(L"The file: ", 0), 0u);
        EXPECT_EQ(ReadBytes(machine.InFolder(L"app.txt")), "app, version 1.0\r\n");
    }
}

// Turning the patch's licence down ends the run as Cancel does: exit 22, the product as it was.
TEST(PatchE2E, CancelOnThePatchsLicenceEndsTheRunWithTwentyTwo) {
    PatchMachine machine;
    machine.WithLicence();
    machine.InstallProduct();
    int step = 0;
    RunResult run = machine.Patch.Run(L"", {}, 90000, [&](unsigned long pid) {
        namespace dis = forms::disclaimerid;
        if (step == 0) {
            if (ClickPatchNext(pid)) step = 1;
            return;
        }
        void* disclaimer = FindFormWithControl(pid, dis::InfoAgree);
        if (step == 1 && disclaimer) {
            ClickControl(disclaimer, dis::cmdCancel);
            step = 2;
        }
    });
    ASSERT_FALSE(run.TimedOut) << "stopped at step " << step;
    EXPECT_EQ(step, 2);
    EXPECT_EQ(run.ExitCode, 22u);
    EXPECT_EQ(ReadBytes(machine.InFolder(L"app.txt")), "app, version 1.0\r\n");
    EXPECT_TRUE(ReadTextLines(machine.InFolder(L"kwbpatch.dat")).empty());
}

// The patch form takes the wizard's hidden keys: Alt+F12 keeps the patch's log and says where, Alt+F11 asks for
// a restore point; both answer in the engine's own box, and Next still installs the patch.
TEST(PatchE2E, TheFormTakesTheHiddenKeys) {
    PatchMachine machine;
    machine.InstallProduct();
    int step = 0;
    EngineBoxesQuiet quiet(forms::noticeid::Label1);
    RunResult run = machine.Patch.Run(L"", {}, 90000, [&](unsigned long pid) {
        void* form = FindFormWithControl(pid, id::lblPatchTitle);
        if (!form || !ControlVisible(form, id::cmdPatchNext)) return;
        if (step == 0) {
            PressAltKey(form, id::cmdPatchNext, VK_F12);
            step = 1;
        } else if (step == 1 && quiet(pid)) {
            PressAltKey(form, id::cmdPatchNext, VK_F11);
            quiet.Restart();
            step = 2;
        } else if (step == 2 && quiet(pid)) {
            ClickControl(form, id::cmdPatchNext);
            step = 3;
        }
    });
    ASSERT_FALSE(run.TimedOut) << "stopped at step " << step;
    EXPECT_EQ(run.ExitCode, 0u);
    ASSERT_GE(run.Boxes.size(), 3u);
    EXPECT_TRUE(run.Boxes[0].EngineBox);
    EXPECT_EQ(run.Boxes[0].Caption, L"Information");
    EXPECT_EQ(run.Boxes[0].Text,
              L"The installation log file will be preserved and will be opened when the installer closes. Upon a "
              L"seemingly successful install, it will be located in the folder you choose to install to as filename "
              L"KWBLastInstallLog-Patch.txt. If install fails, you will find the log in either the temp folder, the "
              L"folder where Setup.exe is located, or the program folder, named as Install Log-Qx Patched Fix 1.txt.");
    EXPECT_EQ(run.Boxes[1].Caption, L"Information");
    EXPECT_EQ(run.Boxes[1].Text.rfind(L"An attempt will be made to create a System Restore point prior to install", 0),
              0u);
    EXPECT_EQ(run.Boxes.back().Text, L"The update patch was installed successfully.");
    EXPECT_EQ(ReadBytes(machine.InFolder(L"app.txt")), "app, fixed\r\n");
    const auto log = machine.PatchLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::wstring& line) {
        return line.find(L" - Create Restore Point: ") != std::wstring::npos;
    }));
}
