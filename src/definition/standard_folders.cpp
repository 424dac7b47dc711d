/*
 * Fills the run state's folder fields from the platform: the temporary folder without its trailing
 * backslash, then the Windows, system, fonts, application data and Program Files folders from the
 * shell.
 */
#include "standard_folders.h"

#include "../foundation/text.h"
#include "../startup/setup.h"

namespace definition {

void FillTempFolder(startup::Setup& setup) {
    setup.Run.TempFolder = foundation::WithoutTrailingBackslash(setup.Platform.files->TempPath());
}

void FillStandardFolders(startup::Setup& setup) {
    auto& run = setup.Run;
    platform::Shell& shell = *setup.Platform.shell;
    FillTempFolder(setup);
    run.WindowsFolder = shell.SpecialFolder(platform::csidl::Windows);
    run.SystemFolder = shell.SpecialFolder(platform::csidl::System);
    // The 32-bit system folder is asked for only on 64-bit Windows and stays empty otherwise.
    run.SysWow64Folder = run.Is64BitWindows ? shell.SpecialFolder(platform::csidl::SystemX86) : std::wstring();
    run.FontsFolder = shell.SpecialFolder(platform::csidl::Fonts);
    run.CommonAppDataFolder = shell.SpecialFolder(platform::csidl::CommonAppData);
    run.LocalAppDataFolder = shell.SpecialFolder(platform::csidl::LocalAppData);
    run.ProgramFilesFolder = shell.SpecialFolder(platform::csidl::ProgramFiles);
}

}  // namespace definition
