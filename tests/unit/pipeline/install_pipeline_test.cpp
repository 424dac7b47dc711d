/*
 * Drives the install pipeline on a test setup whose platform services are swapped for fakes. The
 * move mode and the restore-point choice are checked first as pure decisions from tables. The
 * PipelineTest fixture builds a very silent application install in a scratch program folder, puts
 * WorkingRestore in to record restore-point calls, and opens a log. Each test then calls
 * RunInstall or EndSetup and checks the recorded calls, run-state flags, runs of log lines, files
 * under the program folder and values in a scratch hive.
 */
#include "pipeline/install_pipeline.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "privilege_fakes.h"
#include "registry_scratch.h"
#include "run/end_setup.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Mode equals n only when viaExe is set; otherwise it is 0 and the text says Copy. With viaExe,
// n=0 also copies and n=1 gives threshold 1 and "all files". n=30 gives 30*1024*1024 = 31457280
// with the "larger files" text, while n=5 gives 5242880 with "over 5MB".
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

// On 10.0 a restore point is wanted by default. The definition flag, /SRN or the builder key each
// turn it off, and /SRY overrides the definition flag and an earlier /SRN. Version 5.0 refuses
// even /SRY, while 5.1 allows it. The wizard's request overrides both the builder key and /SRN.
TEST(RestorePointDecision, SwitchesAndWindowsDecide) {
    struct Case {
        const char* what;
        bool noSystemRestore;
        std::wstring switches;
        bool builderKey;
        std::uint32_t major, minor;
        bool wanted;
        bool requested = false;  // in the wizard, by its hidden key
    } cases[] = {
        {"default", false, L"", false, 10, 0, true},
        {"definition says no", true, L"", false, 10, 0, false},
        {"/SRN", false, L"/SRN", false, 10, 0, false},
        {"authoring tool present", false, L"", true, 10, 0, false},
        {"/SRY wins over the definition", true, L"/SRY", false, 10, 0, true},
        {"/SRN and /SRY: /SRY last", false, L"/SRN /SRY", false, 10, 0, true},
        {"Windows 2000 never", false, L"/SRY", false, 5, 0, false},
        {"Windows XP", false, L"", false, 5, 1, true},
        {"the wizard's request wins over the authoring tool", false, L"", true, 10, 0, true, true},
        {"the wizard's request wins over /SRN", true, L"/SRN", false, 10, 0, true, true},
    };
    for (const auto& c : cases) {
        TestSetup t;
        t.Setup.Settings.NoSystemRestore = c.noSystemRestore;
        t.Setup.Run.SwitchText = c.switches;
        t.Setup.Run.BuilderKeyPresent = c.builderKey;
        t.Setup.Run.RestorePointRequested = c.requested;
        t.Setup.Run.WindowsMajor = c.major;
        t.Setup.Run.WindowsMinor = c.minor;
        EXPECT_EQ(pipeline::RestorePointWanted(t.Setup), c.wanted) << c.what;
    }
}

// System Restore that works, as on a Windows with protection switched on.
struct WorkingRestore : platform::Restore {
    // Begin always succeeds with sequence 77, and End and Cancel echo the sequence given. Calls
    // keeps the order, so tests compare the whole sequence of calls.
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
        // Only the uninstaller's type and id come back empty. Every other resource is read through
        // the base, so the install gets as far as the uninstaller step.
        if (type == pipeline::kUninstallerResourceType && id == pipeline::kUninstallerResourceId) return std::nullopt;
        return platform::Resources::ReadOwn(type, id);
    }
};

struct PipelineTest : ::testing::Test {
    TestSetup t;
    run::Setup& setup = t.Setup;
    WorkingRestore restore;
    // Declared after restore, so the recorder exists before it is swapped in.
    platform::PlatformSwap<platform::Restore> swapRestore{setup.Platform.restore, restore};
    std::wstring program = t.Scratch / L"Example Product";

    // Sets up a very silent application install, so no wizard calls happen unless a test switches
    // mode. Version begins with a space: the restore description "Installed Example Product 2.0"
    // is Name followed directly by Version.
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
    // Drops a leading " - " from logged lines so tests can match the message text alone.
    std::vector<std::wstring> Lines() {
        auto lines = LoggedLines(setup);
        for (auto& line : lines)
            if (line.rfind(L" - ", 0) == 0) line.erase(0, 3);
        return lines;
    }
};

// Begin's 77 is passed to End, and the sequence is cleared to 0 afterwards. A nonzero sequence is
// what EndSetup cancels, as a later test shows.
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

// A separate log per mode keeps the runs apart. Only the wizard shows the wait on and then off
// around the restore point; passive mode makes no UI call.
TEST_F(PipelineTest, TheWizardSaysARestorePointIsBeingMadeWhileItIs) {
    for (const auto mode : {run::DisplayMode::Wizard, run::DisplayMode::Passive}) {
        t.Ui.Calls.clear();
        restore.Calls.clear();
        setup.Run.Mode = mode;
        OpenTestLog(setup, t.Scratch / (mode == run::DisplayMode::Wizard ? L"wizard.log" : L"passive.log"));
        EXPECT_TRUE(pipeline::RunInstall(setup));
        ASSERT_FALSE(restore.Calls.empty());
        if (mode == run::DisplayMode::Wizard)
            EXPECT_EQ(t.Ui.Calls, (std::vector<std::wstring>{L"RestorePointWait(on)", L"RestorePointWait(off)"}));
        else
            EXPECT_TRUE(t.Ui.Calls.empty());
    }
}

// A sequence of 41 left set stands for a restore point still open. EndSetup exits with the code it
// was given, 3, cancels 41 and clears the sequence.
TEST_F(PipelineTest, ARestorePointStillOpenIsCancelledOnTheWayOut) {
    setup.Run.RestorePointSequence = 41;
    EXPECT_EQ(ExitCodeOf([&] { run::EndSetup(setup, 3); }), 3u);
    EXPECT_EQ(restore.Calls, std::vector<std::wstring>{L"Cancel 41"});
    EXPECT_EQ(setup.Run.RestorePointSequence, 0);
}

// With the uninstaller resource missing, the install exits with 28. The restore point is cancelled
// rather than ended, the reason file's first line holds kUninstallerMissingText, and no
// uninstaller reaches the program folder.
TEST_F(PipelineTest, AMissingUninstallerEndsTheInstallWith28) {
    NoUninstallerResource resources;
    platform::PlatformSwap<platform::Resources> swap(setup.Platform.resources,
                                                     static_cast<platform::Resources&>(resources));
    setup.Run.UninstallerFileName = L"Uninstall-ExampleProduct.exe";
    setup.Items.UninstallerItemReserved = true;
    setup.Items.Files.resize(1);
    // A staged uninstaller left by another run, held open so that it cannot be removed, is never taken instead.
    const std::wstring stale = setup.Run.TempFolder + L"\\S-Uninstall-ExampleProduct.exe";
    WriteFileBytes(stale, "MZ left by another run");
    // Share mode FILE_SHARE_READ only, so writing or deleting the stale file fails while it is
    // held.
    HANDLE held = CreateFileW(stale.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ExitCodeOf([&] { pipeline::RunInstall(setup); }), 28u);
    // Closed only after the exit code is taken, so the file stays held for the whole run.
    CloseHandle(held);
    EXPECT_EQ(restore.Calls, (std::vector<std::wstring>{L"Begin Installed Example Product 2.0", L"Cancel 77"}));
    const auto reason = Utf16Lines(ReadFileBytes(setup.Run.TempFolder + L"\\kwbreturnerror.dat"));
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason[0], pipeline::kUninstallerMissingText);
    EXPECT_FALSE(PathExists(program + L"\\Uninstall-ExampleProduct.exe"));
}

TEST_F(PipelineTest, TheUpdateModuleInstalledIsTheDistributionsAndNeverOneFoundInTheTemporaryFolder) {
    // First run: a module exists only in the temporary folder, and none may be installed.
    setup.Settings.InstallIu = true;
    WriteFileBytes(setup.Run.TempFolder + L"\\KWBIU.exe", "MZ found in the temporary folder");
    const std::wstring installed = program + L"\\KWBInternetUpdater.exe";
    EXPECT_TRUE(pipeline::RunInstall(setup));
    EXPECT_FALSE(PathExists(installed));

    // Second run: the module now sits in the distribution folder. A fresh log, the installed copy
    // must match its bytes, and the log must report it.
    setup.Run.UpdateModulePath = setup.Run.DistributionFolder + L"\\KWBInternetUpdater.exe";
    WriteFileBytes(setup.Run.UpdateModulePath, "MZ the distribution's module");
    OpenTestLog(setup, t.Scratch / L"install2.log");
    EXPECT_TRUE(pipeline::RunInstall(setup));
    EXPECT_EQ(ReadFileBytes(installed), "MZ the distribution's module");
    const auto lines = Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        L"Internet Update Module was detected and has been added to be installed"),
              lines.end());
}

TEST_F(PipelineTest, AFailedUninstallDefinitionLeavesTheInstallUnwritten) {
    // The program folder is gone by the time the definition is written: the write fails, the install goes on.
    setup.Run.ProgramFolder = t.Scratch / L"missing\\folder";
    // The failed write is not fatal: RunInstall still returns true, only
    // UninstallDefinitionWritten stays false, and cancel stays allowed.
    EXPECT_TRUE(pipeline::RunInstall(setup));
    EXPECT_FALSE(setup.Run.UninstallDefinitionWritten);
    EXPECT_TRUE(setup.Run.CancelAllowed);
}

}  // namespace

namespace {

// The Access checker's report, set as it leaves it: the folder and bits go into the definition's tokens, the
// program folder becomes a trusted location that the registry phase writes and the uninstaller undoes.
TEST_F(PipelineTest, TheReportedAccessFolderFillsItsTokensAndTheTrustedLocationIsWritten) {
    // Registry writes land under the scratch key through HivesInScratch, and read finds them there
    // with hives.Moved.
    testing_support::ScratchRegistryKey scratch;
    testing_support::HivesInScratch hives(scratch.Path());
    platform::PlatformSwap<platform::Registry> swap(setup.Platform.registry, hives);
    auto& run = setup.Run;
    run.AccessNeeded = true;
    run.AccessFolder = LR"(C:\Office\Access)";
    run.AccessBits = L"64";
    run.AccessTrustedLocationsWanted = true;
    definition::CreateKeyItem key;
    key.Key = L"HKEY_CURRENT_USER\\Software\\Orders";
    setup.Items.CreateKeys.push_back(key);
    definition::SetValueItem value;
    value.Key = key.Key;
    value.ValueName = L"Access";
    // The data's tokens expand to AccessFolder and AccessBits, giving
    // "C:\Office\Access\MSACCESS.EXE|64" as checked below.
    value.Data = L"<ACCESSFOLDER>\\MSACCESS.EXE|<FUNCTION:ACCNUMBIT>";
    value.Statement = key.Key + L"<VALUE>Access<TO>" + value.Data;
    setup.Items.SetValues.push_back(value);

    EXPECT_TRUE(pipeline::RunInstall(setup));
    const auto lines = Lines();
    // std::search needs these lines to be consecutive, including the blank lines before and after
    // the block.
    const std::vector<std::wstring> access = {L"",
                                              LR"(Access folder to use for install: C:\Office\Access)",
                                              L"Access bits to use for install: 64",
                                              L"BEGIN inserting the Access path into the KWBset.dat file",
                                              L"END inserting the Access path into the KWBset.dat file",
                                              L""};
    EXPECT_NE(std::search(lines.begin(), lines.end(), access.begin(), access.end()), lines.end());
    const std::vector<std::wstring> trusted = {L"",
                                               L"Added Access Trusted Location info for all versions from 2007 and "
                                               L"greater to be installed during Registry operations later.",
                                               L""};
    EXPECT_NE(std::search(lines.begin(), lines.end(), trusted.begin(), trusted.end()), lines.end());

    // RegGetValueW takes the size in bytes, so sizeof data (1024) is passed, not 512. Any failure,
    // including data too long for the buffer, reads as "(missing)".
    auto read = [&](const std::wstring& path, const wchar_t* name) {
        wchar_t data[512] = {};
        DWORD size = sizeof data;
        const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, hives.Moved(platform::Hive::CurrentUser, path).c_str(),
                                            name, RRF_RT_REG_SZ, nullptr, data, &size);
        return status == ERROR_SUCCESS ? std::wstring(data) : std::wstring(L"(missing)");
    };
    EXPECT_EQ(read(L"Software\\Orders", L"Access"), LR"(C:\Office\Access\MSACCESS.EXE|64)");
    // The trusted location is written as Location1 under 16.0. Its Path is the program folder with
    // a trailing backslash, and its Description is name plus version.
    const std::wstring location = L"SOFTWARE\\Microsoft\\Office\\16.0\\Access\\Security\\Trusted Locations\\Location1";
    EXPECT_EQ(read(location, L"Path"), program + L"\\");
    EXPECT_EQ(read(location, L"Description"), L"Example Product 2.0");
    // The uninstaller takes the location away again.
    const auto definition = Utf16Lines(ReadFileBytes(program + L"\\KWBun.dat"));
    bool undone = false;
    for (const auto& line : definition)
        if (line.find(L"Trusted Locations\\Location1") != std::wstring::npos && line.rfind(L"DELETEKEY:", 0) == 0)
            undone = true;
    EXPECT_TRUE(undone);
}

// AccessFolder is left empty and only ReportedAccessFolder is set. The log must show the retry
// line and then D:\Access with bits 32, in that order.
TEST_F(PipelineTest, WithoutAReportedFolderTheRegistrationIsSearchedThenTheReportedFolderUsed) {
    testing_support::ScratchRegistryKey scratch;
    testing_support::HivesInScratch hives(scratch.Path());
    platform::PlatformSwap<platform::Registry> swap(setup.Platform.registry, hives);
    setup.Run.AccessNeeded = true;
    setup.Run.ReportedAccessFolder = LR"(D:\Access)";
    setup.Run.AccessBits = L"32";
    EXPECT_TRUE(pipeline::RunInstall(setup));
    const auto lines = Lines();
    const std::vector<std::wstring> access = {L"", L"The Access folder was not obtained in std way, trying again", L"",
                                              LR"(Access folder to use for install: D:\Access)",
                                              L"Access bits to use for install: 32"};
    EXPECT_NE(std::search(lines.begin(), lines.end(), access.begin(), access.end()), lines.end());
}

}  // namespace
