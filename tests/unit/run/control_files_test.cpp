// The engine's control files get the protected access list only where the program folder does not keep
// standard users out already.
#include "run/control_files.h"

#include <gtest/gtest.h>

#include "test_support.h"

using namespace testing_support;

// Protection is applied only for a machine-wide install whose program folder lies neither in
// Program Files (or that folder itself) nor in the Windows folder. The last case shows that
// folders are compared by whole path parts: "Program Files Extra" does not lie inside "Program
// Files".
TEST(ControlFiles, OnlyAMachineWideInstallOutsideTheProtectedFoldersIsProtected) {
    struct Case {
        const wchar_t* Name;
        run::InstallScope Scope;
        const wchar_t* ProgramFolder;  // below the scratch folder
        bool Protected;
    };
    const Case cases[] = {
        {L"machine, own folder", run::InstallScope::Machine, L"\\Apps\\Product", true},
        {L"machine, program files", run::InstallScope::Machine, L"\\Program Files\\Product", false},
        {L"machine, program files itself", run::InstallScope::Machine, L"\\Program Files", false},
        {L"machine, Windows folder", run::InstallScope::Machine, L"\\Windows\\Product", false},
        {L"current user, own folder", run::InstallScope::CurrentUser, L"\\Apps\\Product", false},
        {L"machine, a name that only starts like program files", run::InstallScope::Machine,
         L"\\Program Files Extra\\Product", true},
    };
    // Each case gets a fresh TestSetup and scratch folder, so no folders or applied descriptors
    // carry over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TestSetup t;
        AppliedSecurity security;
        // Applied collects a (path, descriptor) pair for each descriptor the code applies.
        platform::PlatformSwap<platform::Security> swap{t.Setup.Platform.security, security};
        auto& run = t.Setup.Run;
        run.InstallScope = c.Scope;
        // The protected roots point into the scratch folder, so the real system folders are never
        // involved.
        run.ProgramFilesFolder = t.Scratch / L"Program Files";
        run.WindowsFolder = t.Scratch / L"Windows";
        run.ProgramFolder = t.Scratch.Path() + c.ProgramFolder;
        MakeFolder(t.Scratch / L"Apps");
        MakeFolder(t.Scratch / L"Program Files");
        MakeFolder(t.Scratch / L"Program Files Extra");
        MakeFolder(t.Scratch / L"Windows");
        MakeFolder(run.ProgramFolder);
        const std::wstring file = run.ProgramFolder + L"\\KWBun.dat";
        WriteFileBytes(file, "definition");
        EXPECT_EQ(run::ControlFilesNeedProtection(t.Setup), c.Protected);
        run::ProtectControlFile(t.Setup, file);
        // A file that does not exist must get no descriptor, so a protected case records exactly
        // one entry.
        run::ProtectControlFile(t.Setup, run.ProgramFolder + L"\\missing.dat");
        if (c.Protected) {
            ASSERT_EQ(security.Applied.size(), 1u) << "a missing file is left alone";
            EXPECT_EQ(security.Applied[0].first, file);
            EXPECT_EQ(security.Applied[0].second, platform::kProtectedDescriptor);
        } else {
            EXPECT_TRUE(security.Applied.empty());
        }
    }
}
