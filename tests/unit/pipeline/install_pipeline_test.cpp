#include "pipeline/install_pipeline.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "privilege_fakes.h"
#include "run/end_setup.h"
#include "test_support.h"

using namespace testing_support;

namespace {

TEST(FileInstallationMode, MovesOnlyForAnUnpackedPackage) {
    struct Case {
        bool viaExe;
        std::int16_t n;
        std::int64_t threshold;
        std::wstring text;
    } cases[] = {
        {false, 30, 0, L"File installation mode: Copy"},
        {false, 1, 0, L"File installation mode: Copy"},
        {true, 0, 0, L"File installation mode: Copy"},
        {true, 1, 1, L"File installation mode: Attempt move for all files"},
        {true, 30, 30LL * 1024 * 1024, L"File installation mode: Attempt move for larger files, otherwise copy"},
        {true, 5, 5LL * 1024 * 1024, L"File installation mode: Attempt move for files over 5MB, otherwise copy"},
    };
    for (const auto& c : cases) {
        const auto choice = pipeline::ChooseFileMoveMode(c.viaExe, c.n);
        EXPECT_EQ(choice.Threshold, c.threshold) << c.n;
        EXPECT_EQ(choice.Text, c.text) << c.n;
        EXPECT_EQ(choice.Mode, c.viaExe ? c.n : 0) << c.n;
    }
}

TEST(RestorePointDecision, SwitchesAndWindowsDecide) {
    struct Case {
        const char* what;
        bool noSystemRestore;
        std::wstring switches;
        bool builderKey;
        std::uint32_t major, minor;
        bool wanted;
    } cases[] = {
        {"default", false, L"", false, 10, 0, true},
        {"definition says no", true, L"", false, 10, 0, false},
        {"/SRN", false, L"/SRN", false, 10, 0, false},
        {"authoring tool present", false, L"", true, 10, 0, false},
        {"/SRY wins over the definition", true, L"/SRY", false, 10, 0, true},
        {"/SRN and /SRY: /SRY last", false, L"/SRN /SRY", false, 10, 0, true},
        {"Windows 2000 never", false, L"/SRY", false, 5, 0, false},
        {"Windows XP", false, L"", false, 5, 1, true},
    };
    for (const auto& c : cases) {
        TestSetup t;
        t.Setup.Settings.NoSystemRestore = c.noSystemRestore;
        t.Setup.Run.SwitchText = c.switches;
        t.Setup.Run.BuilderKeyPresent = c.builderKey;
        t.Setup.Run.WindowsMajor = c.major;
        t.Setup.Run.WindowsMinor = c.minor;
        EXPECT_EQ(pipeline::RestorePointWanted(t.Setup), c.wanted) << c.what;
    }
}

// System Restore that works, as on a Windows with protection switched on.
struct WorkingRestore : platform::Restore {
    std::vector<std::wstring> Calls;
    platform::RestorePointResult Begin(const std::wstring& description) override {
        Calls.push_back(L"Begin " + description);
        return {true, 77, 0};
    }
    platform::RestorePointResult End(std::int64_t sequence) override {
        Calls.push_back(L"End " + std::to_wstring(sequence));
        return {true, sequence, 0};
    }
    platform::RestorePointResult Cancel(std::int64_t sequence) override {
        Calls.push_back(L"Cancel " + std::to_wstring(sequence));
        return {true, sequence, 0};
    }
};

// The engine's own resources without the uninstaller among them.
struct NoUninstallerResource : platform::Resources {
    std::optional<std::vector<std::uint8_t>> ReadOwn(std::uint16_t type, std::uint16_t id) override {
        if (type == pipeline::kUninstallerResourceType && id == pipeline::kUninstallerResourceId) return std::nullopt;
        return platform::Resources::ReadOwn(type, id);
    }
};

struct PipelineTest : ::testing::Test {
    TestSetup t;
    run::Setup& setup = t.Setup;
    WorkingRestore restore;
    platform::PlatformSwap<platform::Restore> swapRestore{setup.Platform.restore, restore};
    std::wstring program = t.Scratch / L"Example Product";

    PipelineTest() {
        MakeFolder(program);
        auto& run = setup.Run;
        run.ProgramFolder = program;
        run.WindowsMajor = 10;
        run.DefinedType = run::InstallType::Application;
        run.RunMode = run::InstallType::Application;
        run.Mode = run::DisplayMode::VerySilent;
        run.DefinitionEncoding = 1200;
        setup.Settings.Name = L"Example Product";
        setup.Settings.Version = L" 2.0";
        OpenTestLog(setup, t.Scratch / L"install.log");
    }
    std::vector<std::wstring> Lines() {
        auto lines = LoggedLines(setup);
        for (auto& line : lines)
            if (line.rfind(L" - ", 0) == 0) line.erase(0, 3);
        return lines;
    }
};

TEST_F(PipelineTest, ARestorePointIsOpenedAndFinished) {
    EXPECT_TRUE(pipeline::RunInstall(setup));
    EXPECT_EQ(restore.Calls, (std::vector<std::wstring>{L"Begin Installed Example Product 2.0", L"End 77"}));
    EXPECT_EQ(setup.Run.RestorePointSequence, 0);
    EXPECT_FALSE(setup.Run.InstallRunning);
    EXPECT_TRUE(setup.Run.CancelAllowed);
    EXPECT_TRUE(setup.Run.UninstallDefinitionWritten);
    const auto lines = Lines();
    for (const wchar_t* line :
         {L"Create Restore Point: Installed Example Product 2.0", L"Restore Point created successfully",
          L"Finalize Restore Point: Example Product 2.0 Install", L"Restore Point finalization succeeded",
          L"**PROGRAM INSTALLATION COMPLETE!**"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << std::wstring(line).c_str();
}

TEST_F(PipelineTest, ARestorePointStillOpenIsCancelledOnTheWayOut) {
    setup.Run.RestorePointSequence = 41;
    EXPECT_EQ(ExitCodeOf([&] { run::EndSetup(setup, 3); }), 3u);
    EXPECT_EQ(restore.Calls, std::vector<std::wstring>{L"Cancel 41"});
    EXPECT_EQ(setup.Run.RestorePointSequence, 0);
}

TEST_F(PipelineTest, AMissingUninstallerEndsTheInstallWith28) {
    NoUninstallerResource resources;
    platform::PlatformSwap<platform::Resources> swap(setup.Platform.resources,
                                                     static_cast<platform::Resources&>(resources));
    setup.Run.UninstallerFileName = L"Uninstall-ExampleProduct.exe";
    setup.Items.UninstallerItemReserved = true;
    setup.Items.Files.resize(1);
    EXPECT_EQ(ExitCodeOf([&] { pipeline::RunInstall(setup); }), 28u);
    EXPECT_EQ(restore.Calls, (std::vector<std::wstring>{L"Begin Installed Example Product 2.0", L"Cancel 77"}));
    const auto reason = Utf16Lines(ReadFileBytes(setup.Run.TempFolder + L"\\kwbreturnerror.dat"));
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason[0], pipeline::kUninstallerMissingText);
    EXPECT_FALSE(PathExists(program + L"\\Uninstall-ExampleProduct.exe"));
}

TEST_F(PipelineTest, AFailedUninstallDefinitionLeavesTheInstallUnwritten) {
    // The program folder is gone by the time the definition is written: the write fails, the install goes on.
    setup.Run.ProgramFolder = t.Scratch / L"missing\\folder";
    EXPECT_TRUE(pipeline::RunInstall(setup));
    EXPECT_FALSE(setup.Run.UninstallDefinitionWritten);
    EXPECT_TRUE(setup.Run.CancelAllowed);
}

}  // namespace
