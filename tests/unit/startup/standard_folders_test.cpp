// The standard folders: what the system answers, the fallbacks, and the Program Files rule for 64-bit products,
// with a 32-bit engine on 64-bit Windows played by stand-ins.
#include "startup/standard_folders.h"

#include <gtest/gtest.h>

#include <string>

#include "folder_fakes.h"
#include "test_support.h"

using namespace testing_support;
using namespace folder_fakes;
using platform::Hive;
using platform::View;

namespace {

// Key under the local machine hive whose ProgramFilesDir and CommonFilesDir values the tests place
// in the 64-bit and 32-bit registry views.
constexpr const wchar_t* kKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Members are built in declaration order, so each fake exists before its PlatformSwap puts it into
// setup.Platform. They are destroyed in reverse, so the swaps restore the platform before the
// fakes go away.
struct FoldersFixture : ::testing::Test {
    TestSetup t;
    run::Setup& setup = t.Setup;
    run::RunState& run = t.Setup.Run;
    FakeShell shell;
    FakeRegistry registry;
    FakeFiles files;
    platform::PlatformSwap<platform::Shell> shellSwap{setup.Platform.shell, shell};
    platform::PlatformSwap<platform::Registry> registrySwap{setup.Platform.registry, registry};
    platform::PlatformSwap<platform::Files> filesSwap{setup.Platform.files, files};

    // setup.Files is pointed at the same fake, and the destructor puts the real files back so no
    // later test sees the fake.
    FoldersFixture() {
        setup.Files.UseFiles(files);
        // Major version 10 selects the newer fallbacks; the second half of
        // FallbacksWhenTheShellHasNoAnswer shows major 5 choosing the older paths.
        run.WindowsMajor = 10;
    }
    ~FoldersFixture() override { setup.Files.UseFiles(platform::RealFiles()); }

    // What a 64-bit engine hears from a 64-bit Windows.
    void SixtyFourBitSystem() {
        run.Is64BitWindows = true;
        // Shell answers keyed by the folder id the code asks for; an id missing here gets no
        // answer.
        shell.Folders = {{0x14, L"C:\\windows\\Fonts"},
                         {0x1C, L"C:\\users\\u\\AppData\\Local"},
                         {0x23, L"C:\\ProgramData"},
                         {0x24, L"C:\\windows"},
                         {0x25, L"C:\\windows\\system32"},
                         {0x26, L"C:\\Program Files"},
                         {0x2B, L"C:\\Program Files\\Common Files"}};
        // Temp and SysWow64 end in a backslash so that the expectations can show it trimmed.
        files.Temp = L"C:\\users\\u\\Temp\\";
        files.Windows = L"C:\\windows";
        files.System = L"C:\\windows\\system32";
        files.SystemWow64 = L"C:\\windows\\syswow64\\";
    }
};

TEST_F(FoldersFixture, SixtyFourBitWindowsGivesBothSystemFolders) {
    SixtyFourBitSystem();
    startup::InitStandardFolders(setup);
    // WorkFolder starts out as the temp folder.
    EXPECT_EQ(run.TempFolder, L"C:\\users\\u\\Temp");
    EXPECT_EQ(run.WorkFolder, L"C:\\users\\u\\Temp");
    EXPECT_EQ(run.WindowsFolder, L"C:\\windows");
    EXPECT_EQ(run.SystemFolder, L"C:\\windows\\system32");
    EXPECT_EQ(run.SysWow64Folder, L"C:\\windows\\syswow64");
    EXPECT_EQ(run.FontsFolder, L"C:\\windows\\Fonts");
    EXPECT_EQ(run.CommonAppDataFolder, L"C:\\ProgramData");
    EXPECT_EQ(run.LocalAppDataFolder, L"C:\\users\\u\\AppData\\Local");
    EXPECT_EQ(run.ProgramFilesFolder, L"C:\\Program Files");
    EXPECT_EQ(run.CommonFilesFolder, L"C:\\Program Files\\Common Files");
}

TEST_F(FoldersFixture, ThirtyTwoBitWindowsHasNoSecondSystemFolder) {
    SixtyFourBitSystem();
    // Even with the files fake still naming syswow64, a 32-bit Windows leaves SysWow64Folder
    // empty.
    run.Is64BitWindows = false;
    startup::InitStandardFolders(setup);
    EXPECT_EQ(run.SystemFolder, L"C:\\windows\\system32");
    EXPECT_TRUE(run.SysWow64Folder.empty());
}

TEST_F(FoldersFixture, FallbacksWhenTheShellHasNoAnswer) {
    // The shell fake has no answers here. The Windows and System folders come from the files fake,
    // trimmed, while Temp and Fonts fall back to fixed C:\WINDOWS paths rather than ones under
    // D:\WINNT, and LocalAppData stays empty.
    files.Windows = L"D:\\WINNT\\";
    files.System = L"D:\\WINNT\\system32";
    startup::InitStandardFolders(setup);
    EXPECT_EQ(run.TempFolder, L"C:\\WINDOWS\\TEMP");
    EXPECT_EQ(run.WorkFolder, L"C:\\WINDOWS\\TEMP");
    EXPECT_EQ(run.WindowsFolder, L"D:\\WINNT");
    EXPECT_EQ(run.SystemFolder, L"D:\\WINNT\\system32");
    EXPECT_EQ(run.FontsFolder, L"C:\\WINDOWS\\Fonts");
    EXPECT_EQ(run.CommonAppDataFolder, L"C:\\ProgramData");
    EXPECT_TRUE(run.LocalAppDataFolder.empty());

    // With the files fake silent too and major version 5, every folder falls back to its fixed
    // older default.
    files.Windows.clear();
    files.System.clear();
    run.WindowsMajor = 5;
    startup::InitStandardFolders(setup);
    EXPECT_EQ(run.WindowsFolder, L"C:\\WINDOWS");
    EXPECT_EQ(run.SystemFolder, L"C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(run.CommonAppDataFolder, L"C:\\Documents and Settings\\All Users\\Application Data");
}

TEST_F(FoldersFixture, SpecialFolderPathHasNoTrailingBackslashAndIsEmptyWithoutAnAnswer) {
    shell.Folders[0x24] = L"C:\\windows\\";
    EXPECT_EQ(run::SpecialFolderPath(setup, 0x24), L"C:\\windows");
    // Id 0x25 has no answer in this test, so its path is empty.
    EXPECT_EQ(run::SpecialFolderPath(setup, 0x25), L"");
}

// A 32-bit engine on 64-bit Windows is told the 32-bit Program Files folder; a 64-bit product goes to the other.
struct ProgramFilesFixture : FoldersFixture {
    // Real folders are made under the scratch folder because a candidate Program Files folder is
    // taken only if it exists, as the missing-folder cases below show.
    std::wstring x86 = t.Scratch / L"Program Files (x86)";
    std::wstring native = t.Scratch / L"Program Files";
    ProgramFilesFixture() {
        run.Is64BitWindows = true;
        setup.Settings.InstallAs64Bit = true;
        // The shell names the x86 folder, as a 32-bit engine on 64-bit Windows is told.
        shell.Folders[0x26] = x86;
        shell.Folders[0x2B] = x86 + L"\\Common Files";
        MakeFolder(x86);
        MakeFolder(x86 + L"\\Common Files");
        MakeFolder(native);
        MakeFolder(native + L"\\Common Files");
    }
};

// The 64-bit view wins over both the shell answer and the 32-bit view. Its trailing backslash is
// trimmed, and the run switches to the 64-bit registry view.
TEST_F(ProgramFilesFixture, SixtyFourBitProductTakesTheFoldersTheSixtyFourBitRegistryNames) {
    const std::wstring elsewhere = t.Scratch / L"PF64";
    MakeFolder(elsewhere);
    MakeFolder(elsewhere + L"\\CF");
    registry.PutString(Hive::LocalMachine, kKey, View::Bits64, L"ProgramFilesDir", elsewhere + L"\\");
    registry.PutString(Hive::LocalMachine, kKey, View::Bits64, L"CommonFilesDir", elsewhere + L"\\CF");
    registry.PutString(Hive::LocalMachine, kKey, View::Bits32, L"ProgramFilesDir", x86);
    startup::FindProgramFilesFolders(setup);
    EXPECT_EQ(run.RegistryView.Bits, platform::View::Bits64);
    EXPECT_EQ(run.ProgramFilesFolder, elsewhere);
    EXPECT_EQ(run.CommonFilesFolder, elsewhere + L"\\CF");
}

TEST_F(ProgramFilesFixture, WithoutAUsableRegistryValueTheFolderBeforeX86IsTaken) {
    // The loop runs once with no value and once with a value naming a folder that does not exist.
    // Both fall back to the shell's folder with (x86) removed.
    for (const std::wstring& value : {std::wstring(), t.Scratch / L"does not exist"}) {
        registry.Strings.clear();
        if (!value.empty()) registry.PutString(Hive::LocalMachine, kKey, View::Bits64, L"ProgramFilesDir", value);
        startup::FindProgramFilesFolders(setup);
        EXPECT_EQ(run.ProgramFilesFolder, native) << value;
        EXPECT_EQ(run.CommonFilesFolder, native + L"\\Common Files") << value;
    }
}

TEST_F(ProgramFilesFixture, ThirtyTwoBitProductKeepsWhatTheShellSays) {
    // A 32-bit product keeps the shell's x86 answer even though the 64-bit view names the native
    // folder.
    setup.Settings.InstallAs64Bit = false;
    registry.PutString(Hive::LocalMachine, kKey, View::Bits64, L"ProgramFilesDir", native);
    startup::FindProgramFilesFolders(setup);
    EXPECT_EQ(run.ProgramFilesFolder, x86);
    EXPECT_EQ(run.CommonFilesFolder, x86 + L"\\Common Files");
}

TEST_F(ProgramFilesFixture, SixtyFourBitEngineIsToldTheRightFolderAlready) {
    // The shell already names the native folder, and the registry value naming x86 does not
    // replace it.
    shell.Folders[0x26] = native;
    shell.Folders[0x2B] = native + L"\\Common Files";
    registry.PutString(Hive::LocalMachine, kKey, View::Bits64, L"ProgramFilesDir", x86);
    startup::FindProgramFilesFolders(setup);
    EXPECT_EQ(run.ProgramFilesFolder, native);
    EXPECT_EQ(run.CommonFilesFolder, native + L"\\Common Files");
}

TEST_F(ProgramFilesFixture, WithoutAShellAnswerTheRegistryNamesTheFolders) {
    setup.Settings.InstallAs64Bit = false;
    // Without shell answers the 32-bit view is read; a CommonFilesDir naming a missing folder
    // leaves that field empty.
    shell.Folders.clear();
    registry.PutString(Hive::LocalMachine, kKey, View::Bits32, L"ProgramFilesDir", x86);
    registry.PutString(Hive::LocalMachine, kKey, View::Bits32, L"CommonFilesDir", t.Scratch / L"missing");
    startup::FindProgramFilesFolders(setup);
    EXPECT_EQ(run.ProgramFilesFolder, x86);
    EXPECT_TRUE(run.CommonFilesFolder.empty());
}

}  // namespace
