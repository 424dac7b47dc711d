/*
 * Fills the run state's standard folders, each from the system's special-folder lookup with a
 * registry or fixed fallback, without trailing backslashes. FillTempFolder runs at the very start
 * so any early exit has a temporary folder. InitStandardFolders runs after the definition is read,
 * refills that folder with the rest and ends with FindProgramFilesFolders, which needs
 * Settings.InstallAs64Bit.
 */
#include "startup/standard_folders.h"

#include "foundation/text.h"
#include "privilege/privilege.h"
#include "run/setup.h"
#include "startup/startup.h"

namespace startup {

using foundation::Trim;
using foundation::WithoutTrailingBackslash;
namespace csidl = platform::csidl;

namespace {

// Falls back only on an empty value; a non-empty path that does not exist is kept.
std::wstring OrElse(std::wstring value, const std::wstring& fallback) { return value.empty() ? fallback : value; }

// A folder the system names under HKEY_LOCAL_MACHINE's CurrentVersion key (in the run's registry view),
// when it exists; else empty.
std::wstring ExistingFolderFromRegistry(run::Setup& setup, const wchar_t* valueName) {
    privilege::RegistryData data;
    // A missing value, or one that is not text, gives empty; so does a folder not found on disk,
    // and callers keep their own value.
    if (!privilege::ReadRegistryValue(setup, platform::Hive::LocalMachine, kCurrentVersionKey, valueName, data) ||
        data.Type != privilege::RegistryData::Kind::Text)
        return {};
    std::wstring value = WithoutTrailingBackslash(Trim(data.Text));
    if (value.empty() || !setup.Files.FolderExists(value)) return {};
    return value;
}

}  // namespace

void FillTempFolder(run::Setup& setup) {
    setup.Run.TempFolder = WithoutTrailingBackslash(setup.Platform.files->TempPath());
}

void InitStandardFolders(run::Setup& setup) {
    auto& run = setup.Run;
    platform::Files& files = *setup.Platform.files;
    auto special = [&setup](int number) { return run::SpecialFolderPath(setup, number); };

    run.TempFolder = OrElse(WithoutTrailingBackslash(files.TempPath()), L"C:\\WINDOWS\\TEMP");
    // Each of these tries the special-folder lookup, then the system call, then fixed text, so it
    // is never empty.
    run.WindowsFolder =
        OrElse(special(csidl::Windows), OrElse(WithoutTrailingBackslash(files.WindowsFolderPath()), L"C:\\WINDOWS"));
    run.SystemFolder = OrElse(special(csidl::System),
                              OrElse(WithoutTrailingBackslash(files.SystemFolderPath()), L"C:\\WINDOWS\\SYSTEM"));
    run.FontsFolder = OrElse(special(csidl::Fonts), L"C:\\WINDOWS\\Fonts");
    // The fixed fallback follows the Windows major version: 5 or lower gives the Documents and
    // Settings path.
    run.CommonAppDataFolder =
        OrElse(special(csidl::CommonAppData),
               run.WindowsMajor <= 5 ? L"C:\\Documents and Settings\\All Users\\Application Data" : L"C:\\ProgramData");
    // No fallback: this folder stays empty when the lookup gives nothing.
    run.LocalAppDataFolder = special(csidl::LocalAppData);
    // The 32-bit system folder: what a 32-bit engine sees as its system folder on 64-bit Windows.
    run.SysWow64Folder = run.Is64BitWindows ? WithoutTrailingBackslash(files.SystemWow64FolderPath()) : std::wstring();
    run.WorkFolder = run.TempFolder.empty() ? run.SystemFolder : run.TempFolder;
    FindProgramFilesFolders(setup);
}

void FindProgramFilesFolders(run::Setup& setup) {
    auto& run = setup.Run;
    // The system's answer is kept unchanged so the "(X86)" search below still has it after
    // programFiles is replaced.
    const std::wstring reported = run::SpecialFolderPath(setup, csidl::ProgramFiles);
    std::wstring programFiles = reported;
    std::wstring commonFiles = run::SpecialFolderPath(setup, csidl::ProgramFilesCommon);

    if (setup.Settings.InstallAs64Bit) {
        run::SelectRegistryView(setup);
        // A 32-bit engine is given the 32-bit Program Files folder; a 64-bit product belongs in the other one.
        if (programFiles.find(L"86") != std::wstring::npos) {
            programFiles = ExistingFolderFromRegistry(setup, L"ProgramFilesDir");
            commonFiles = ExistingFolderFromRegistry(setup, L"CommonFilesDir");
        }
        // Example: a reported "C:\Program Files (x86)" is cut before "(X86)", found in any case,
        // and trimmed to "C:\Program Files", used only if it exists; its "Common Files" replaces
        // commonFiles only if that exists too.
        if (programFiles.empty() || programFiles.find(L"86") != std::wstring::npos) {
            size_t x86 = foundation::FindNoCase(reported, L"(X86)");
            if (x86 != std::wstring::npos) {
                std::wstring base = WithoutTrailingBackslash(Trim(reported.substr(0, x86)));
                if (!base.empty() && setup.Files.FolderExists(base)) {
                    programFiles = base;
                    if (setup.Files.FolderExists(base + L"\\Common Files")) commonFiles = base + L"\\Common Files";
                }
            }
        }
    } else {
        // Without a 64-bit install the system's answers stand; the registry is read only for an
        // empty one.
        if (programFiles.empty()) programFiles = ExistingFolderFromRegistry(setup, L"ProgramFilesDir");
        if (commonFiles.empty()) commonFiles = ExistingFolderFromRegistry(setup, L"CommonFilesDir");
    }
    run.ProgramFilesFolder = programFiles;
    run.CommonFilesFolder = commonFiles;
}

}  // namespace startup
