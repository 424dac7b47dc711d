// Files in use handed to the restart-time processing, against real files in a scratch folder: the in-use
// folder and its protection, the staged copies, the moves registered for the restart (recorded, never made),
// the registration list, the logon tasks (a scheduler kept in memory) and the RunOnce fallback.
#include "engine/in_use.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "foundation/text.h"
#include "task_fakes.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Exercises engine::ProcessInUseFile and its helpers through a fixture that replaces the setup's
// file, security and task-scheduler services with recording fakes, then reads back what the engine
// left behind. The evidence comes from four places: moves registered for the restart collect in
// RecordingFiles::AtRestart, folder owners and lists live in RecordingSecurity::Known, logon tasks
// live in scheduler.State, and log lines land in a UTF-16 file under the scratch folder. Tests
// that simulate a later run reset setup.Run.InUseFolderNumber to 0 before calling again.
// kOtherUser is an owner that is neither the administrators nor the system, used to make a
// pre-existing platform folder foreign.
const std::wstring kOtherUser = L"S-1-5-21-1111-2222-3333-1001";

// Restart-time moves are recorded here instead of in the system's list: a test never leaves work for the
// next restart of the machine it runs on.
struct RecordingFiles : platform::Files {
    // One recorded restart-time move; entries keep the order of the Move calls, so tests index
    // AtRestart by that order.
    struct Delayed {
        std::wstring From;
        std::wstring To;
        std::uint32_t Flags;
    };
    std::vector<Delayed> AtRestart;
    // Wine's short names are made up; the long form keeps the recorded moves readable.
    std::wstring ShortPath(const std::wstring& path) override { return path; }
    // Only calls carrying DelayUntilReboot are captured and answered with kOk; every other move
    // reaches the base Files::Move and happens on disk.
    platform::Status Move(const std::wstring& from, const std::wstring& to, std::uint32_t flags) override {
        if ((flags & platform::move::DelayUntilReboot) == 0) return platform::Files::Move(from, to, flags);
        AtRestart.push_back({from, to, flags});
        return platform::kOk;
    }
};

// Owners and access lists are not kept by Wine: this security group keeps them for the folders it makes and
// reports chosen owners for folders a test made beforehand. Folders are made for real.
struct RecordingSecurity : platform::Security {
    // Keyed by the upper-cased path, so a lookup matches whatever letter case the engine uses for
    // the same folder.
    std::map<std::wstring, platform::PathSecurity> Known;  // by upper-cased path
    // Matched as a case-insensitive prefix: refusing Parent(common) also refuses Parent(common)\1
    // and anything else beneath it.
    std::set<std::wstring> Refused;                        // folders that cannot be made (upper-cased path)
    // Every path passed to ApplySecurity, in call order.
    std::vector<std::wstring> Applied;
    // Returned by ProcessUserSid as the running account's own SID.
    std::wstring OwnSid = L"S-1-5-21-9-9-9-500";

    // Refused prefixes are checked before anything touches the disk. A real CreateDirectoryW
    // failure, for example a folder that already exists, returns its error code before Known
    // changes. The descriptor is only parsed into Known; nothing is written to the folder itself.
    platform::Status CreateFolderWithSecurity(const std::wstring& path, const std::wstring& descriptor) override {
        for (const auto& refused : Refused)
            if (foundation::StartsWithNoCase(path, refused)) return platform::error::AccessDenied;
        if (!CreateDirectoryW(path.c_str(), nullptr)) return GetLastError();
        Known[foundation::Upper(path)] = FromDescriptor(descriptor);
        return platform::kOk;
    }
    // Records the descriptor and replaces any earlier entry for the path; the disk is not touched.
    platform::Status ApplySecurity(const std::wstring& path, const std::wstring& descriptor) override {
        Applied.push_back(path);
        Known[foundation::Upper(path)] = FromDescriptor(descriptor);
        return platform::kOk;
    }
    // A path never created or secured through this object answers FileNotFound. That is why a test
    // seeds Known for a platform folder it made itself.
    platform::Status ReadSecurity(const std::wstring& path, platform::PathSecurity& security) override {
        auto found = Known.find(foundation::Upper(path));
        if (found == Known.end()) return platform::error::FileNotFound;
        security = found->second;
        return platform::kOk;
    }
    platform::Status ProcessUserSid(std::wstring& sid) override {
        sid = OwnSid;
        return platform::kOk;
    }
    // Traced: "O:BAD:P(A;;FA;;;SY)" gives owner Administrators, DaclText "D:P(A;;FA;;;SY)" and
    // DaclProtected true. Any other owner prefix gives "?". With no "D:", the text is empty and
    // the list is not protected. For an "O:BA..." descriptor, prepending "O:BA" to DaclText
    // rebuilds it, which is the check the folder test makes.
    static platform::PathSecurity FromDescriptor(const std::wstring& descriptor) {
        // "O:BAD:P(...)": owner BA, a protected list.
        platform::PathSecurity security;
        security.OwnerSid = descriptor.rfind(L"O:BA", 0) == 0 ? platform::sid::Administrators : L"?";
        const size_t list = descriptor.find(L"D:");
        security.DaclText = list == std::wstring::npos ? L"" : descriptor.substr(list);
        security.DaclProtected = security.DaclText.rfind(L"D:P", 0) == 0;
        return security;
    }
};

// Members are built in declaration order: the setup and the fakes exist before the PlatformSwap
// members point the setup's service slots at them. In reverse order at destruction, the swaps go
// before the fakes they reference.
struct InUseTest : ::testing::Test {
    TestSetup t;
    run::Setup& setup = t.Setup;
    FixedClock clock;
    RecordingFiles files;
    RecordingSecurity security;
    FakeTaskScheduler scheduler;
    platform::PlatformSwap<platform::Files> swapFiles{setup.Platform.files, files};
    platform::PlatformSwap<platform::Security> swapSecurity{setup.Platform.security, security};
    platform::PlatformSwap<platform::TaskScheduler> swapTasks{setup.Platform.tasks, scheduler};
    std::wstring common = t.Scratch / L"common";
    std::wstring temp = t.Scratch / L"temp";
    std::wstring program = t.Scratch / L"Program";

    // Every engine file operation goes through the recording files, and the clock is the fixed
    // one, so log lines carry kFixedStamp. The log is opened in UTF-16 (1200) under a free file
    // number and stored as LogHandle, so the engine's log output lands in log.txt.
    InUseTest() {
        MakeFolder(common);
        MakeFolder(temp);
        MakeFolder(program);
        setup.Platform.clock = &clock;
        setup.Files.UseFiles(files);
        auto& run = setup.Run;
        run.CommonAppDataFolder = common;
        run.TempFolder = temp;
        run.ProgramFolder = program;
        run.WindowsMajor = 10;
        run.RunningAccount = L"PC\\admin";
        setup.Settings.SafeProductName = L"InUseProduct";
        run.DefinitionEncoding = 1200;  // the output code page: UTF-16 with its mark
        int number = setup.Files.FreeFileNumber();
        EXPECT_TRUE(setup.Files.OpenForOutput(t.Scratch / L"log.txt", number, 1200, true));
        setup.Log.LogHandle = number;
    }
    // Flushes first; otherwise lines still buffered for the open handle would be missing from the
    // bytes read back.
    std::vector<std::wstring> LogLines() {
        (void)setup.Files.Flush(setup.Log.LogHandle);
        std::vector<std::wstring> lines = Utf16Lines(ReadFileBytes(t.Scratch / L"log.txt"));
        // Compared as " - text", the form the product's log lines are written in.
        for (auto& line : lines)
            if (line.rfind(kFixedStamp, 0) == 0) line = L" - " + line.substr(kFixedStamp.size());
        return lines;
    }
    // Rereads the whole log on every call and needs an exact whole-line match, not a substring.
    bool Logged(const std::wstring& line) {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // A new file to place and the path of the file in use it replaces.
    engine::InUseFile File(const std::wstring& name, bool systemOrDll = false, bool is64Bit = false,
                           bool noRegistration = false) {
        // Traced for "file2.txt": the source is Scratch\new-file2.txt holding "new file2.txt", and
        // the target is Program\file2.txt. The name is narrowed character by character, so it must
        // be ASCII.
        const std::wstring source = t.Scratch / (L"new-" + name);
        WriteFileBytes(source, "new " + std::string(name.begin(), name.end()));
        return {source, program + L"\\" + name, systemOrDll, is64Bit, noRegistration};
    }
    std::wstring Parent(const std::wstring& base) { return engine::InUseParentFolder(base); }
};

}  // namespace

// The number passed to ProcessInUseFile names the staged copy: file k becomes kwbprocren<k>.dat in
// folder 1.
TEST_F(InUseTest, PlainFilesShareOneFolderAndWaitForTheRestartWithoutARegistrationList) {
    for (int k = 1; k <= 3; ++k)
        ASSERT_EQ(engine::ProcessInUseFile(setup, k, File(L"file" + std::to_wstring(k) + L".txt")),
                  engine::InUseOutcome::Staged);
    // The first folder number under a fresh base is 1, and InUseFolder reports the same path the
    // staged files went into.
    const std::wstring folder = Parent(common) + L"\\1";
    EXPECT_EQ(engine::InUseFolder(setup), folder);
    ASSERT_EQ(files.AtRestart.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        const std::wstring staged = folder + L"\\kwbprocren" + std::to_wstring(k) + L".dat";
        EXPECT_EQ(ReadFileBytes(staged), "new file" + std::to_string(k) + ".txt");
        EXPECT_EQ(files.AtRestart[k - 1].From, staged);
        EXPECT_EQ(files.AtRestart[k - 1].To, program + L"\\file" + std::to_wstring(k) + L".txt");
        // ReplaceExisting goes with the delay, because the target still exists (it is the file in
        // use) when the restart-time move runs.
        EXPECT_EQ(files.AtRestart[k - 1].Flags, platform::move::DelayUntilReboot | platform::move::ReplaceExisting);
        EXPECT_TRUE(
            Logged(L" - Reboot move op: " + staged + L"<TO>" + program + L"\\file" + std::to_wstring(k) + L".txt"));
    }
    EXPECT_FALSE(PathExists(folder + L"\\KWBregisf.dat"));
    EXPECT_TRUE(setup.Run.RestartNeeded);
    EXPECT_EQ(setup.Settings.Reboot, 1);
    EXPECT_FALSE(setup.Run.RestartRegistrationNeeded);
    // Only the numbered folder is listed, although the platform folders were also made by this
    // run.
    EXPECT_EQ(setup.Run.CreatedFolderList, std::vector<std::wstring>{folder});
    EXPECT_TRUE(Logged(L" - File is IN USE!  Will set to overwrite on reboot."));
    EXPECT_TRUE(Logged(L" - Created folder: " + folder));

    // Nothing to register: the folder and both platform folders this run made go at the restart too, after the
    // staged files have moved out.
    engine::ScheduleInUseFolderRemoval(setup);
    // The three removals come innermost first (numbered folder, then its parent, then the platform
    // folder), so each folder is empty by the time its own removal runs.
    ASSERT_EQ(files.AtRestart.size(), 6u);
    EXPECT_EQ(files.AtRestart[3].From, folder);
    EXPECT_EQ(files.AtRestart[4].From, Parent(common));
    EXPECT_EQ(files.AtRestart[5].From, common + L"\\KWB Setup Installer Platform");
    // An empty destination marks a restart-time deletion rather than a move.
    for (size_t at = 3; at < 6; ++at) EXPECT_TRUE(files.AtRestart[at].To.empty());
}

TEST_F(InUseTest, TheFoldersAreProtectedAndAForeignPlatformFolderIsNotUsed) {
    struct Case {
        const wchar_t* Name;
        const wchar_t* ExistingOwner;  // nullptr: no platform folder before the run
        bool UseTemp;
        // Expected PlatformFoldersCreated: 2 when both the platform folder and its parent are
        // made, 1 when the platform folder already existed with a trusted owner.
        std::int16_t Created;
    };
    const Case cases[] = {
        {L"fresh", nullptr, false, 2},
        {L"administrators", platform::sid::Administrators, false, 1},
        {L"system", platform::sid::LocalSystem, false, 1},
        {L"another account", kOtherUser.c_str(), true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::wstring base = t.Scratch / (std::wstring(L"base-") + c.Name);
        const std::wstring tempBase = t.Scratch / (std::wstring(L"temp-") + c.Name);
        MakeFolder(base);
        MakeFolder(tempBase);
        setup.Run.CommonAppDataFolder = base;
        setup.Run.TempFolder = tempBase;
        // Reset so that each case picks a folder number under its own base instead of reusing the
        // previous case's folder.
        setup.Run.InUseFolderNumber = 0;
        const std::wstring platformFolder = base + L"\\KWB Setup Installer Platform";
        if (c.ExistingOwner) {
            MakeFolder(platformFolder);
            // Seeded with an unprotected list that allows full access to everyone, so only the
            // owner decides trust. For the administrators and system cases, the loop below still
            // reads this folder back as protected and owned by the administrators. Creation fails
            // on an existing folder before Known changes, so that state can only come from
            // ApplySecurity.
            security.Known[foundation::Upper(platformFolder)] = {c.ExistingOwner, false, L"D:(A;OICI;FA;;;WD)"};
        }
        ASSERT_EQ(engine::ProcessInUseFile(setup, 1, File(L"held.txt")), engine::InUseOutcome::Staged);
        const std::wstring usedBase = c.UseTemp ? tempBase : base;
        EXPECT_EQ(setup.Run.InUseBase, usedBase);
        // For the foreign case, the count is 2 because both folders are made again under the
        // temporary base.
        EXPECT_EQ(setup.Run.PlatformFoldersCreated, c.Created);
        const std::wstring folder = Parent(usedBase) + L"\\1";
        ASSERT_TRUE(PathExists(folder + L"\\kwbprocren1.dat"));
        // Every folder the staged file lies in is read back as owned by the administrators, with the protected
        // list: nobody but them and the system may change what waits for the restart.
        for (const auto& made : {usedBase + L"\\KWB Setup Installer Platform", Parent(usedBase), folder}) {
            platform::PathSecurity read;
            ASSERT_EQ(setup.Platform.security->ReadSecurity(made, read), platform::kOk) << foundation::Upper(made);
            EXPECT_EQ(read.OwnerSid, platform::sid::Administrators);
            EXPECT_TRUE(read.DaclProtected);
            EXPECT_EQ(L"O:BA" + read.DaclText, platform::kProtectedDescriptor);
        }
        if (c.UseTemp) {
            EXPECT_TRUE(Logged(L" - WARNING: The folder " + platformFolder +
                               L" is not owned by Administrators or SYSTEM, so it is not used for files replaced at "
                               L"restart"));
            EXPECT_TRUE(Logged(L" - Switching to use alternate folder: " + Parent(tempBase)));
            // The foreign folder itself stays, but no parent folder was made inside it.
            EXPECT_FALSE(PathExists(Parent(base))) << "nothing was put into the foreign folder";
        }
    }
}

TEST_F(InUseTest, DllsGoIntoTheRegistrationListAndTwoLogonTasksStartTheRestartTimeProgram) {
    WriteFileBytes(program + L"\\Uninstall-InUseProduct.exe", "uninstaller");
    setup.Run.UninstallerFileName = L"Uninstall-InUseProduct.exe";
    // InUseBase is set beforehand, so this test deals only with registration and tasks, not with
    // choosing the base.
    setup.Run.InUseBase = common;
    ASSERT_EQ(engine::ProcessInUseFile(setup, 1, File(L"a.dll", true, false, false)), engine::InUseOutcome::Staged);
    ASSERT_EQ(engine::ProcessInUseFile(setup, 2, File(L"b.ocx", true, true, true)), engine::InUseOutcome::Staged);
    const std::wstring folder = Parent(common) + L"\\1";
    const std::vector<std::wstring> lines = Utf16Lines(ReadFileBytes(folder + L"\\KWBregisf.dat"));
    // The list begins with the base and the product name, then one line per file. Traced: a.dll
    // (not 64-bit, registered) gets <YESREG>; b.ocx (64-bit, no registration) gets <64BIT><NOREG>.
    EXPECT_EQ(lines, (std::vector<std::wstring>{common, L"InUseProduct", program + L"\\a.dll<YESREG>",
                                                program + L"\\b.ocx<64BIT><NOREG>"}));
    // The restart-time program is a copy of the uninstaller, staged under a fixed name next to the
    // list.
    EXPECT_EQ(ReadFileBytes(folder + L"\\KWBExtraProc.exe"), "uninstaller");
    EXPECT_TRUE(setup.Run.RestartRegistrationNeeded);
    EXPECT_TRUE(setup.Run.RestartProgramArranged);

    const std::wstring program1 = folder + L"\\KWBExtraProc.exe";
    const auto* admin = scheduler.State.Find(L"\\", L"KWB Setup Installer Helper for InUseProduct-1");
    const auto* system = scheduler.State.Find(L"\\", L"KWB Setup Installer Helper for InUseProduct-2");
    ASSERT_NE(admin, nullptr);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(admin->Properties.at(platform::TaskProperty::ExecPath).Text, program1);
    // The two tasks run the same program with the same folder; only the /WTS1 and /WTS2 prefix
    // tells them apart.
    EXPECT_EQ(admin->Properties.at(platform::TaskProperty::ExecArguments).Text, L"/WTS1 /PROCREG:" + folder);
    EXPECT_EQ(system->Properties.at(platform::TaskProperty::ExecArguments).Text, L"/WTS2 /PROCREG:" + folder);
    ASSERT_EQ(system->Properties.count(platform::TaskProperty::PrincipalUserId), 1u);
    EXPECT_EQ(system->Properties.at(platform::TaskProperty::PrincipalUserId).Text, L"SYSTEM");
    // Task 1 runs as the account doing the install; task 2 runs as SYSTEM.
    EXPECT_EQ(admin->Properties.at(platform::TaskProperty::PrincipalUserId).Text, L"PC\\admin");
    // The second DLL only added its line: still two tasks.
    EXPECT_EQ(scheduler.State.Tasks.at(L"\\").size(), 2u);
    EXPECT_TRUE(
        Logged(L" - Task scheduler logon task created for Admin context: KWB Setup Installer Helper for "
               L"InUseProduct-1"));
    EXPECT_TRUE(
        Logged(L" - Task scheduler logon task created for SYSTEM context: KWB Setup Installer Helper for "
               L"InUseProduct-2"));
    // Registration waits for the restart-time program: the folder stays at the end of the install.
    engine::ScheduleInUseFolderRemoval(setup);
    // Only the two staged DLL moves remain; no folder removal was added.
    EXPECT_EQ(files.AtRestart.size(), 2u);
}

TEST_F(InUseTest, WithoutTheSchedulerTheRunOnceValueQuotesTheProgram) {
    struct Case {
        const wchar_t* Name;
        std::uint32_t WindowsMajor;
        bool Available;
        const wchar_t* Line;
    };
    const Case cases[] = {
        {L"XP", 5, true,
         L" - This is Pre-Vista OS or Task Scheduler 2.0 not available, so write RunOnce key to KWBExtraProc program "
         L"which will just process the registering of sys files after restart"},
        {L"no scheduler", 10, false,
         L" - This is Pre-Vista OS or Task Scheduler 2.0 not available, so write RunOnce key to KWBExtraProc program "
         L"which will just process the registering of sys files after restart"},
    };
    // The value name is "KWBRegMod" plus SafeProductName. A test-specific product name keeps it
    // apart from any real value in the machine's real HKEY_CURRENT_USER RunOnce key.
    const std::wstring valueName = L"KWBRegModInUseProductRunOnceTest";
    setup.Settings.SafeProductName = L"InUseProductRunOnceTest";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        setup.Run.WindowsMajor = c.WindowsMajor;
        scheduler.State.Available = c.Available;
        setup.Run.InUseFolderNumber = 0;
        // Cleared so that the second case arranges the restart program again instead of skipping
        // it.
        setup.Run.RestartProgramArranged = false;
        ASSERT_EQ(engine::ProcessInUseFile(setup, 1, File(L"c.dll", true)), engine::InUseOutcome::Staged);
        const std::wstring folder = engine::InUseFolder(setup);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, engine::kRunOnceKey, 0, KEY_READ | KEY_SET_VALUE, &key), 0);
        wchar_t data[2048] = {};
        // Size is given in bytes, as RegQueryValueExW expects, not in characters.
        DWORD size = sizeof data;
        DWORD type = 0;
        const LSTATUS read =
            RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        // The value is deleted before any assertion, so a failed check does not leave it in the
        // real registry.
        RegDeleteValueW(key, valueName.c_str());
        RegCloseKey(key);
        ASSERT_EQ(read, 0);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        // Unlike a task, which stores the path and arguments apart, the RunOnce value is one
        // command line. The program path is quoted because folder paths may contain spaces, and
        // there is no /WTS prefix.
        EXPECT_EQ(std::wstring(data), L"\"" + folder + L"\\KWBExtraProc.exe\" /PROCREG:" + folder);
        EXPECT_TRUE(Logged(c.Line));
        // operator[] creates an empty entry if the scheduler has no root folder yet, so this check
        // also passes when nothing was ever registered there.
        EXPECT_TRUE(scheduler.State.Tasks[L"\\"].empty());
    }
}

TEST_F(InUseTest, AFolderThatCannotBeMadeFallsBackToTheTemporaryFolderAndThenFailsTheInstall) {
    // Refusing the parent folder refuses the whole in-use tree under the common base.
    security.Refused.insert(foundation::Upper(Parent(common)));
    ASSERT_EQ(engine::ProcessInUseFile(setup, 1, File(L"held.txt")), engine::InUseOutcome::Staged);
    EXPECT_EQ(setup.Run.InUseBase, temp);
    EXPECT_TRUE(PathExists(Parent(temp) + L"\\1\\kwbprocren1.dat"));
    EXPECT_TRUE(Logged(L" - ERROR: Could not create folder: " + Parent(common)));
    EXPECT_TRUE(Logged(L" - Switching to use alternate folder: " + Parent(temp)));

    // Neither base: the caller must stop the install, and nothing was scheduled.
    setup.Run.InUseFolderNumber = 0;
    security.Refused.insert(foundation::Upper(Parent(temp)));
    files.AtRestart.clear();
    // NoFolder is the outcome that tells the caller to stop the install; no move may be registered
    // for a file that was never staged.
    EXPECT_EQ(engine::ProcessInUseFile(setup, 2, File(L"other.txt")), engine::InUseOutcome::NoFolder);
    EXPECT_TRUE(files.AtRestart.empty());
    EXPECT_TRUE(Logged(L" - This is serious. Generating an error."));
}

TEST_F(InUseTest, AFolderNumberThatCannotBeMadeIsTheOneNamedAndKeptInTheTemporaryFolder) {
    ASSERT_EQ(engine::ProcessInUseFile(setup, 1, File(L"held.txt")), engine::InUseOutcome::Staged);
    ASSERT_EQ(engine::InUseFolder(setup), Parent(common) + L"\\1");
    // The next run finds folder 1 waiting for its restart and cannot make folder 2.
    setup.Run.InUseFolderNumber = 0;
    // Folder 1 exists with its staged file, so the next candidate is 2. Only common\...\2 is
    // refused, and the number 2 is kept under the temporary base.
    security.Refused.insert(foundation::Upper(Parent(common) + L"\\2"));
    ASSERT_EQ(engine::ProcessInUseFile(setup, 1, File(L"held.txt")), engine::InUseOutcome::Staged);
    EXPECT_TRUE(Logged(L" - ERROR: Could not create folder: " + Parent(common) + L"\\2"));
    EXPECT_TRUE(Logged(L" - Switching to use user alternate folder: " + Parent(temp) + L"\\2"));
    EXPECT_EQ(engine::InUseFolder(setup), Parent(temp) + L"\\2");
}

TEST_F(InUseTest, AStagedCopyThatFailsSchedulesNothing) {
    engine::InUseFile file = File(L"gone.txt");
    // Without its source, staging the copy fails.
    DeleteFileW(file.SourcePath.c_str());
    // A failed copy must not leave a move that would, at the restart, replace the file with
    // nothing.
    EXPECT_EQ(engine::ProcessInUseFile(setup, 1, file), engine::InUseOutcome::NotStaged);
    EXPECT_TRUE(files.AtRestart.empty());
    EXPECT_FALSE(PathExists(engine::InUseFolder(setup) + L"\\kwbprocren1.dat"));
}

TEST_F(InUseTest, ASecondInstallBeforeTheRestartUsesItsOwnFolder) {
    ASSERT_EQ(engine::ProcessInUseFile(setup, 1, File(L"held.txt")), engine::InUseOutcome::Staged);
    const std::wstring first = engine::InUseFolder(setup);
    // Folder 1 now holds the first run's pending file, so the engine must move on to number 2 and
    // leave folder 1 alone.
    setup.Run.InUseFolderNumber = 0;  // the next run starts afresh
    ASSERT_EQ(engine::ProcessInUseFile(setup, 1, File(L"held.txt")), engine::InUseOutcome::Staged);
    EXPECT_EQ(first, Parent(common) + L"\\1");
    EXPECT_EQ(engine::InUseFolder(setup), Parent(common) + L"\\2");
    EXPECT_TRUE(PathExists(first + L"\\kwbprocren1.dat")) << "the first run's staged file stays for its restart";
    // Both platform folders already existed from the first call, so this call created none.
    EXPECT_EQ(setup.Run.PlatformFoldersCreated, 0);
}

TEST_F(InUseTest, AThousandFilesInUseAllWaitInOneFolder) {
    for (int k = 1; k <= 1000; ++k) {
        const std::wstring source = t.Scratch / (L"n" + std::to_wstring(k));
        WriteFileBytes(source, std::to_string(k));
        // Files are passed inline, with the number k used as both the staged name and the file's
        // index.
        ASSERT_EQ(
            engine::ProcessInUseFile(setup, k, {source, program + L"\\f" + std::to_wstring(k), false, false, false}),
            engine::InUseOutcome::Staged);
    }
    ASSERT_EQ(files.AtRestart.size(), 1000u);
    // Four-digit numbers keep the same naming: kwbprocren1000.dat.
    EXPECT_EQ(ReadFileBytes(engine::InUseFolder(setup) + L"\\kwbprocren1000.dat"), "1000");
    EXPECT_EQ(files.AtRestart.back().To, program + L"\\f1000");
    // All thousand files share folder 1; no further folder is made as the count grows.
    EXPECT_EQ(setup.Run.CreatedFolderList.size(), 1u);
}

TEST(InUseTaskText, BothTasksCarryTheirOwnLines) {
    TestSetup t;
    t.Setup.Run.RunningAccount = L"PC\\admin";
    t.Setup.Settings.SafeProductName = L"Prod";
    // Built without the fixture: task text needs only the running account and the product name
    // from the setup.
    const std::wstring first = engine::RestartTaskText(t.Setup, 1, L"C:\\F\\KWBExtraProc.exe", L"/PROCREG:C:\\F");
    const std::wstring second = engine::RestartTaskText(t.Setup, 2, L"C:\\F\\KWBExtraProc.exe", L"/PROCREG:C:\\F");
    // Lines are joined with CRLF, and the last line has no trailing separator.
    const std::wstring head =
        L"TaskDesc:This is used by the KWB Setup installer platform to process in-use system files after reboot. The "
        L"task is typically run once and then deleted.\r\nTaskFolder:\\\r\nTaskAuthor:KWB Setup Installer "
        L"Platform\r\nActionEXE:C:\\F\\KWBExtraProc.exe\r\n";
    const std::wstring middle =
        L"ExecutionTimeLimit:PT5M\r\nBlockHardTerminate:False\r\nNoBatteryStart:False\r\nStartWhenAvailable:False\r\n"
        L"MultipleInstances:2\r\nLogonType:TASK_LOGON_INTERACTIVE_TOKEN\r\n";
    const std::wstring elevated =
        L"Hidden:False\r\nRunElevated:True\r\nRunElevatedCreateAnyway:False\r\nRestartCount:2\r\n";
    // Task 1 retries every 15 minutes and its logon trigger is limited to the running account.
    EXPECT_EQ(first, L"TaskName:KWB Setup Installer Helper for Prod-1\r\n" + head +
                         L"ActionEXEArgs:/WTS1 /PROCREG:C:\\F\r\n" + middle + L"UserId:PC\\admin\r\n" + elevated +
                         L"RestartInterval:PT15M\r\nTriggerType:TASK_TRIGGER_LOGON\r\nTriggerUserId:PC\\admin\r\n"
                         L"TriggerStopTime:NOW+7TNOW\r\nDeleteExpiredTaskAfter:PT30M");
    // Task 2 runs as SYSTEM, retries every 20 minutes and carries a 20-second trigger delay
    // instead of a trigger user.
    EXPECT_EQ(second, L"TaskName:KWB Setup Installer Helper for Prod-2\r\n" + head +
                          L"ActionEXEArgs:/WTS2 /PROCREG:C:\\F\r\n" + middle + L"UserId:SYSTEM\r\n" + elevated +
                          L"RestartInterval:PT20M\r\nTriggerType:TASK_TRIGGER_LOGON\r\nTriggerDelay:PT0M20S\r\n"
                          L"TriggerStopTime:NOW+7TNOW\r\nDeleteExpiredTaskAfter:PT30M");
}

// The real security group under Wine: the folder a run makes is read back through the system's own call, and no
// account but the administrators, the system and its owner may write there.
TEST(InUseFolderSecurity, TheFolderARunMakesGrantsNobodyElseWriting) {
    TestSetup t;
    auto& setup = t.Setup;
    RecordingFiles files;
    // Only the files service is swapped; the security service is the real platform one, so the
    // descriptor read back is the one the system reports.
    platform::PlatformSwap<platform::Files> swap{setup.Platform.files, files};
    setup.Files.UseFiles(files);
    setup.Run.CommonAppDataFolder = t.Scratch / L"common";
    setup.Run.TempFolder = t.Scratch / L"temp";
    MakeFolder(setup.Run.CommonAppDataFolder);
    MakeFolder(setup.Run.TempFolder);
    const std::wstring source = t.Scratch / L"new.txt";
    WriteFileBytes(source, "new");
    ASSERT_EQ(engine::ProcessInUseFile(setup, 1, {source, t.Scratch / L"held.txt", false, false, false}),
              engine::InUseOutcome::Staged);
    // With the real security service, the platform folder's owner is checked by the system itself,
    // and this run's own folders are accepted without a switch to the temporary base.
    EXPECT_EQ(setup.Run.InUseBase, setup.Run.CommonAppDataFolder) << "a folder this account made is trusted";
    platform::PathSecurity read;
    ASSERT_EQ(setup.Platform.security->ReadSecurity(engine::InUseFolder(setup), read), platform::kOk);
    std::wstring own;
    ASSERT_EQ(setup.Platform.security->ProcessUserSid(own), platform::kOk);
    EXPECT_FALSE(read.OwnerSid.empty());
    // Each entry "(A;flags;rights;;;sid)": only trusted accounts may hold a right that changes the folder.
    const std::vector<std::wstring> writing = {L"FA", L"FW", L"GA", L"GW", L"WD", L"WO", L"SD", L"DC"};
    // Walks each parenthesised entry of the list text; an unterminated entry fails the test rather
    // than being skipped.
    size_t at = 0;
    while ((at = read.DaclText.find(L'(', at)) != std::wstring::npos) {
        const size_t end = read.DaclText.find(L')', at);
        ASSERT_NE(end, std::wstring::npos);
        // Traced: "(A;OICI;FA;;;WD)" splits into {"A","OICI","FA","","","WD"}, so the type is
        // field 0, the rights are field 2 and the account is field 5.
        const std::vector<std::wstring> fields = [&] {
            std::vector<std::wstring> parts;
            std::wstring entry = read.DaclText.substr(at + 1, end - at - 1);
            size_t from = 0;
            for (size_t semi; (semi = entry.find(L';', from)) != std::wstring::npos; from = semi + 1)
                parts.push_back(entry.substr(from, semi - from));
            parts.push_back(entry.substr(from));
            return parts;
        }();
        // Searching resumes from the closing parenthesis, so the next find starts after this
        // entry.
        at = end;
        ASSERT_EQ(fields.size(), 6u) << read.DaclText;
        const std::wstring& sid = fields[5];
        // Deny entries and the accounts allowed to change the folder (administrators, system, the
        // running account, the owner) are skipped; only the remaining allow entries are checked.
        if (fields[0] != L"A" || sid == L"BA" || sid == L"SY" || sid == own || sid == read.OwnerSid) continue;
        const std::wstring& rights = fields[2];
        for (const auto& right : writing) EXPECT_EQ(rights.find(right), std::wstring::npos) << read.DaclText;
        // Rights may also come as a hexadecimal mask instead of letter codes. The mask is parsed
        // and checked against the write, delete, security-change and generic write bits.
        if (rights.rfind(L"0x", 0) == 0) {
            const unsigned long mask = std::stoul(rights.substr(2), nullptr, 16);
            EXPECT_EQ(mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                              WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL),
                      0ul)
                << read.DaclText;
        }
    }
}
