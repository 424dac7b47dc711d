// Folder creation with its record, against real folders in a scratch folder; font installation with a
// stand-in font table and the real registry, its machine-wide key moved into a scratch key.
#include "engine/folders_fonts.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "privilege_fakes.h"
#include "test_support.h"

namespace {

using engine::CreateFolderPath;
using engine::FolderOptions;
using testing_support::PathExists;
using testing_support::TestSetup;
using Paths = std::vector<std::wstring>;

// Returns INVALID_FILE_ATTRIBUTES for a path that cannot be queried, so a bit test on it is only
// meaningful for folders that exist.
DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// Each case makes some folders first, then asks for a deeper path and checks which folders were
// newly created and recorded. Recording goes from the highest missing folder down to the full
// path. Folders that already exist are never recorded, and the DoNotRecord option records nothing
// at all.
TEST(CreateFolderPath, CreatesMissingFoldersHighestFirstAndRecordsThem) {
    // Paths in a case are relative to the scratch folder and are joined to it with the / operator.
    struct Case {
        const char* what;
        std::vector<std::wstring> existing;  // below the scratch folder, made first
        std::wstring path;                   // below the scratch folder
        FolderOptions options;
        Paths recorded;  // below the scratch folder
    } cases[] = {
        {"three levels below an existing folder",
         {L"base"},
         L"base\\a\\b\\c",
         {},
         {L"base\\a", L"base\\a\\b", L"base\\a\\b\\c"}},
        {"every prefix exists", {L"x", L"x\\y"}, L"x\\y", {}, {}},
        {"trailing backslash", {}, L"one\\two\\", {}, {L"one", L"one\\two"}},
        {"do not record", {}, L"quiet\\inner", {.DoNotRecord = true}, {}},
        {"with attributes", {}, L"hid\\den", {.Attributes = FILE_ATTRIBUTE_HIDDEN}, {L"hid", L"hid\\den"}},
    };
    // A new TestSetup for every case gives each one its own empty scratch folder and run state.
    for (const auto& c : cases) {
        TestSetup t;
        for (const auto& folder : c.existing) testing_support::MakeFolder(t.Scratch / folder);
        // The list starts with one entry that is not a scratch path, so the test checks that new
        // folders are appended after it, not written over it.
        t.Setup.Run.CreatedFolderList = {L"C:\\earlier"};
        const auto made = CreateFolderPath(t.Setup, t.Scratch / c.path, c.options);
        EXPECT_TRUE(made) << c.what << ": " << testing::PrintToString(made.Description);
        Paths expected = {L"C:\\earlier"};
        for (const auto& folder : c.recorded) expected.push_back(t.Scratch / folder);
        EXPECT_EQ(t.Setup.Run.CreatedFolderList, expected) << c.what;
        const std::wstring full = t.Scratch / c.path;
        // The full path must exist even when nothing was recorded, for example when every prefix
        // already existed.
        EXPECT_TRUE(t.Setup.Files.FolderExists(full)) << c.what;
        // With attributes requested, every folder created by the call, not just the deepest, must
        // carry the hidden bit.
        if (c.options.Attributes) {
            for (const auto& folder : c.recorded)
                EXPECT_TRUE(AttributesOf(t.Scratch / folder) & FILE_ATTRIBUTE_HIDDEN) << c.what;
        }
    }
}

// The real file system, refusing to create one chosen folder.
class RefusingFiles : public platform::Files {
public:
    // Suffix matched against each requested folder path; only a path ending in this text is
    // refused.
    std::wstring Refused;
    platform::Status CreateFolder(const std::wstring& path) override {
        // The size check comes before compare so that a path shorter than the suffix cannot give a
        // negative start offset.
        if (path.size() >= Refused.size() && path.compare(path.size() - Refused.size(), Refused.size(), Refused) == 0)
            return platform::error::AccessDenied;
        // Every folder not refused is created by the real file system.
        return Files::CreateFolder(path);
    }
};

// Only the case with IgnoreErrors false and ItemErrorMode 1 must return the error. Skipping by
// either setting lets the call go on, and it still succeeds overall even though the folders below
// the refused one cannot be made.
TEST(CreateFolderPath, AnUnskippedErrorStopsAtOnceAndComesBack) {
    struct Case {
        bool ignoreErrors;
        std::int16_t errorMode;
        bool fails;
    } cases[] = {{false, 1, true}, {true, 1, false}, {false, 0, false}};
    for (const auto& c : cases) {
        TestSetup t;
        RefusingFiles files;
        // Refuses "a\b" below the scratch folder, so "a" is created and recorded, while "b" and
        // "c" never exist.
        files.Refused = L"\\a\\b";
        t.Setup.Files.UseFiles(files);
        const auto made = CreateFolderPath(t.Setup, t.Scratch / L"a\\b\\c",
                                           {.IgnoreErrors = c.ignoreErrors, .ItemErrorMode = c.errorMode});
        // Puts the real file system back before the checks, so the rest of the case and later
        // cases do not run through the refusing object.
        t.Setup.Files.UseFiles(platform::RealFiles());
        EXPECT_EQ(!made, c.fails);
        if (c.fails) {
            EXPECT_EQ(made.SystemError, platform::error::AccessDenied);
            EXPECT_EQ(made.Kind, foundation::ErrorKind::AccessDenied);
            // The description must carry the system error number of the access denial, 5.
            EXPECT_NE(made.Description.find(L"5"), std::wstring::npos) << testing::PrintToString(made.Description);
        }
        // A skipped error lets the next folder be tried, which cannot be made without its parent.
        EXPECT_EQ(t.Setup.Run.CreatedFolderList, Paths{t.Scratch / L"a"});
        EXPECT_TRUE(PathExists(t.Scratch / L"a"));
        EXPECT_FALSE(PathExists(t.Scratch / L"a\\b"));
    }
}

// The list is filled to one short of kMaxFolders. Creating "last" fills it exactly; "over" is the
// next folder, created but not recorded, and it fails the call only when ItemErrorMode is 1. A
// failure stops before "deeper" is made.
TEST(CreateFolderPath, TheThirtyThousandFirstFolderIsAnErrorUnlessSkipped) {
    struct Case {
        std::int16_t errorMode;
        bool fails;
        bool deepestExists;
    } cases[] = {{1, true, false}, {0, false, true}};
    for (const auto& c : cases) {
        TestSetup t;
        auto& list = t.Setup.Run.CreatedFolderList;
        // kMaxFolders - 1 placeholder entries, so the first folder made by the call is the last
        // one the list may hold.
        list.assign(engine::kMaxFolders - 1, L"C:\\earlier");
        const auto made = CreateFolderPath(t.Setup, t.Scratch / L"last\\over\\deeper", {.ItemErrorMode = c.errorMode});
        EXPECT_EQ(!made, c.fails);
        if (c.fails) {
            EXPECT_EQ(made.Kind, foundation::ErrorKind::LimitReached);
            EXPECT_EQ(made.Description,
                      L"Error: Too many folders encountered. KWB Setup can only handle creating up to 30,000 folders.");
            EXPECT_EQ(made.Source, L"CreateFolder function");
        }
        // The list never grows past kMaxFolders, whether the limit error is returned or skipped.
        ASSERT_EQ(list.size(), engine::kMaxFolders);
        EXPECT_EQ(list.back(), t.Scratch / L"last");
        // The folder over the limit is made, only not recorded; an error stops before the next one.
        EXPECT_TRUE(PathExists(t.Scratch / L"last\\over"));
        EXPECT_EQ(PathExists(t.Scratch / L"last\\over\\deeper"), c.deepestExists);
    }
}

// A font table of the test's choosing; the calls it gets are recorded.
class FakeFonts : public platform::Fonts {
public:
    // Path to description, as the system would report it; a path not listed has no description.
    std::map<std::wstring, std::wstring> Known;          // path -> description, before the addition
    // When set, AddFontFile makes the added path known with this description, so a lookup made
    // after adding sees it.
    std::optional<std::wstring> DescriptionAfterAdding;  // what the system describes the added font as
    // The count AddFontFile returns. A positive count means the font was added; 0 means it was
    // not, as the real table test below shows.
    int Added = 1;
    std::vector<std::wstring> Calls;

    // Returns an empty string for any path not in Known, like a file the system cannot describe.
    std::wstring FontFileDescription(const std::wstring& path) override {
        auto found = Known.find(path);
        return found == Known.end() ? std::wstring() : found->second;
    }
    // Records every addition, even when the fake describes nothing afterwards.
    int AddFontFile(const std::wstring& path) override {
        Calls.push_back(L"Add " + path);
        if (DescriptionAfterAdding) Known[path] = *DescriptionAfterAdding;
        return Added;
    }
};

// The moved machine hive, refusing to open keys in one view (the scratch key is the same in both views).
class ViewRefusingRegistry : public testing_support::MachineHiveInScratch {
public:
    using MachineHiveInScratch::MachineHiveInScratch;
    // The view to refuse; when unset, every open is passed on to the moved hive.
    std::optional<platform::View> Refused;
    platform::Status OpenKeyHandle(const platform::KeyRoot& root, const std::wstring& path, platform::View view,
                                   std::uint32_t access, platform::OwnedKey& key) override {
        // Only opens in the refused view fail, with access denied. Opens in the other view reach
        // the scratch key normally.
        if (Refused && view == *Refused) return platform::error::AccessDenied;
        return MachineHiveInScratch::OpenKeyHandle(root, path, view, access, key);
    }
};

// Undo statement prefix that deletes a font value. The value name follows, and the tests put a
// [64BIT] or [32BIT] prefix in front on 64-bit Windows.
const std::wstring kUndo =
    L"DELETEVALUE:HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\Fonts<VALUE>";
// Undo statement prefix that restores a font value that existed before. "<TO>" and the former data
// follow the value name.
const std::wstring kRestore =
    L"SETKEYVALUE:HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\Fonts<VALUE>";
// The one log line expected when the font cannot be entered in the Fonts key.
const std::wstring kWarning =
    L" - WARNING: Font could not be added to the HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS "
    L"NT\\CURRENTVERSION\\Fonts registry key. If you are not an Admin user, make sure you have the necessary rights "
    L"to modify this key. Because of this failure, this font may not be available after a reboot.";

// Each case chooses the system's description before and after adding, the Windows bitness, whether
// the Fonts key exists, one view to refuse, and a value of the same name set beforehand. It checks
// the outcome, the recorded undo statements, the font table calls, the stored entry and the
// warning.
TEST(InstallFont, AddsTheFontEntersItAndRecordsItsUndo) {
    // Font folder joined to each case's file name to form the full path given to InstallFont and
    // the fake table.
    const std::wstring fonts = L"C:\\windows\\Fonts\\";
    struct Case {
        const char* what;
        std::wstring file;
        std::optional<std::wstring> before;  // the system's description before the addition
        std::optional<std::wstring> after;
        bool is64;
        bool keyExists;
        std::optional<platform::View> refused;
        engine::FontOutcome result;
        // Expected value name: the description, with " (TrueType)" added for .ttf files unless it
        // already ends that way in any letter case, or the file name up to its first dot when
        // there is no description.
        std::wstring name;  // the entry's name; empty when no entry is written
        std::vector<std::wstring> statements;
        bool warned;
        // Data of a value named "Demo Sans (TrueType)" written in both views before the call;
        // unset means no such value.
        std::optional<std::wstring> existing = {};  // a value of the same name registered before, in both views
    } cases[] = {
        {"TrueType font on 64-bit Windows",
         L"demo.ttf",
         {},
         L"Demo Sans",
         true,
         true,
         {},
         engine::FontOutcome::Added,
         L"Demo Sans (TrueType)",
         {L"[64BIT]" + kUndo + L"Demo Sans (TrueType)", L"[32BIT]" + kUndo + L"Demo Sans (TrueType)"},
         false},
        {"description says TrueType already",
         L"Mono.TTF",
         {},
         L"Demo Mono (truetype)",
         false,
         true,
         {},
         engine::FontOutcome::Added,
         L"Demo Mono (truetype)",
         {kUndo + L"Demo Mono (truetype)"},
         false},
        {"no description: the file name up to its dot",
         L"plain.v2.ttf",
         {},
         {},
         false,
         true,
         {},
         engine::FontOutcome::Added,
         L"plain (TrueType)",
         {kUndo + L"plain (TrueType)"},
         false},
        {"not a TrueType font",
         L"serif.fon",
         {},
         L"Demo Serif 8,10",
         false,
         true,
         {},
         engine::FontOutcome::Added,
         L"Demo Serif 8,10",
         {kUndo + L"Demo Serif 8,10"},
         false},
        {"already present",
         L"demo.ttf",
         L"Demo Sans",
         L"Demo Sans",
         true,
         true,
         {},
         engine::FontOutcome::AlreadyPresent,
         L"",
         {},
         false},
        {"fonts key cannot be written",
         L"demo.ttf",
         {},
         L"Demo Sans",
         false,
         false,
         {},
         engine::FontOutcome::NotAdded,
         L"",
         {},
         true},
        {"64-bit view refused",
         L"demo.ttf",
         {},
         L"Demo Sans",
         true,
         true,
         platform::View::Bits64,
         engine::FontOutcome::Added,
         L"Demo Sans (TrueType)",
         {L"[32BIT]" + kUndo + L"Demo Sans (TrueType)"},
         false},
        {"another font of the same name registered before: its file name is put back",
         L"demo.ttf",
         {},
         L"Demo Sans",
         true,
         true,
         {},
         engine::FontOutcome::Added,
         L"Demo Sans (TrueType)",
         {L"[64BIT]" + kRestore + L"Demo Sans (TrueType)<TO>vendor-sans.ttf",
          L"[32BIT]" + kRestore + L"Demo Sans (TrueType)<TO>vendor-sans.ttf"},
         false,
         L"vendor-sans.ttf"},
        {"a former value the definition cannot hold is left in place",
         L"demo.ttf",
         {},
         L"Demo Sans",
         false,
         true,
         {},
         engine::FontOutcome::Added,
         L"Demo Sans (TrueType)",
         {},
         false,
         L"odd<name>.ttf"},
        {"32-bit view refused",
         L"demo.ttf",
         {},
         L"Demo Sans",
         true,
         true,
         platform::View::Bits32,
         engine::FontOutcome::NotAdded,
         L"Demo Sans (TrueType)",
         {L"[64BIT]" + kUndo + L"Demo Sans (TrueType)"},
         true},
    };
    // Each case gets a new scratch registry key, fake font table and TestSetup, so no entry or
    // statement carries over between cases.
    for (const auto& c : cases) {
        testing_support::ScratchRegistryKey scratch;
        ViewRefusingRegistry registry(scratch.Path());
        registry.Refused = c.refused;
        FakeFonts table;
        // Any positive count stands for a successful addition.
        table.Added = 3;
        const std::wstring path = fonts + c.file;
        // Only the "already present" case gives the path a description before adding, which makes
        // InstallFont skip the addition entirely.
        if (c.before) table.Known[path] = *c.before;
        table.DescriptionAfterAdding = c.after;
        TestSetup t;
        // Puts the refusing registry and the fake font table into the platform used by the setup
        // for the rest of the case, in place of the real ones.
        platform::PlatformSwap swapRegistry(t.Setup.Platform.registry, static_cast<platform::Registry&>(registry));
        platform::PlatformSwap swapFonts(t.Setup.Platform.fonts, static_cast<platform::Fonts&>(table));
        testing_support::OpenTestLog(t.Setup, t.Scratch / L"log.txt");
        t.Setup.Run.Is64BitWindows = c.is64;
        // The view starts as 64-bit so the check further down can see InstallFont leave it at
        // 32-bit.
        t.Setup.Run.RegistryView = run::kRegistryView64;
        // The Fonts key's path inside the scratch key under HKEY_CURRENT_USER, where the test
        // itself reads and writes.
        const std::wstring moved = registry.Moved(engine::kFontsKey);
        if (c.keyExists) {
            // Creates the moved key through both registry views so the key exists whichever view
            // InstallFont opens.
            for (REGSAM flag : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
                HKEY key = nullptr;
                ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, moved.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | flag,
                                          nullptr, &key, nullptr),
                          ERROR_SUCCESS);
                if (c.existing) {
                    const std::wstring name = L"Demo Sans (TrueType)";
                    // The byte count includes the terminating null, as REG_SZ data should.
                    ASSERT_EQ(
                        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(c.existing->c_str()),
                                       static_cast<DWORD>((c.existing->size() + 1) * sizeof(wchar_t))),
                        ERROR_SUCCESS);
                }
                RegCloseKey(key);
            }
        }

        EXPECT_EQ(engine::InstallFont(t.Setup, path, c.file), c.result) << c.what;
        EXPECT_EQ(t.Setup.Items.UninstallRegistryStatements, c.statements) << c.what;
        // AddFontFile is called exactly once with the full path, except for an already present
        // font, where it is not called at all.
        EXPECT_EQ(table.Calls, c.result == engine::FontOutcome::AlreadyPresent ? Paths{} : Paths{L"Add " + path})
            << c.what;
        if (!c.name.empty()) {
            // The entry is read through the 32-bit view unless that view is refused, in which case
            // it is read through the 64-bit view.
            const bool in32 = c.refused != platform::View::Bits32;
            const auto stored =
                testing_support::ReadStored(HKEY_CURRENT_USER, moved, c.name, in32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
            EXPECT_TRUE(stored.Found) << c.what;
            EXPECT_EQ(stored.Type, static_cast<DWORD>(REG_SZ)) << c.what;
            // The entry's data is the bare file name as passed in, not the full path.
            EXPECT_EQ(stored.Text, c.file) << c.what;
        }
        // When no entry is expected, neither the bare description nor the suffixed name may exist
        // in the moved key.
        if (c.name.empty()) {
            for (const wchar_t* name : {L"Demo Sans", L"Demo Sans (TrueType)"})
                EXPECT_FALSE(testing_support::ReadStored(HKEY_CURRENT_USER, moved, name).Found) << c.what;
        }
        if (c.result != engine::FontOutcome::AlreadyPresent) {
            // Every outcome other than AlreadyPresent leaves the run's registry view at 32-bit,
            // even though it started at 64-bit.
            EXPECT_EQ(t.Setup.Run.RegistryView.Bits, platform::View::Bits32) << c.what;
        }
        const auto lines = testing_support::LoggedLines(t.Setup);
        // The warning appears only when the Fonts key could not be written: the key is missing, or
        // the 32-bit view is refused.
        EXPECT_EQ(lines, c.warned ? Paths{kWarning} : Paths{}) << c.what;
    }
}

}  // namespace

namespace {

// The font table calls against Wine, with a free font of the build host copied into a scratch folder.
// (Wine gives no description for font files, so that answer is not checked here.)
TEST(FontTable, AddsARealFontFileAndNoMissingOne) {
    // Under Wine the Z: drive maps to the host's root, so this is a font file on the build host.
    const std::wstring hostFont = L"Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSerif.ttf";
    if (!PathExists(hostFont)) GTEST_SKIP() << "no DejaVu font on this host";
    TestSetup t;
    const std::wstring copy = t.Scratch / L"TestSerif.ttf";
    // Works on a copy in the scratch folder, so the host font file itself is never added or
    // removed; FALSE allows overwriting an existing copy.
    ASSERT_TRUE(CopyFileW(hostFont.c_str(), copy.c_str(), FALSE));
    platform::Fonts& fonts = platform::RealFonts();
    EXPECT_EQ(fonts.FontFileDescription(copy), L"");
    // A positive count means the real table added the font.
    EXPECT_GT(fonts.AddFontFile(copy), 0);
    (void)fonts.RemoveFontFile(copy);
    // A file that does not exist adds no font and gives a count of 0.
    EXPECT_EQ(fonts.AddFontFile(t.Scratch / L"missing.ttf"), 0);
}

}  // namespace
