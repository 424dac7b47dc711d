/*
 * Ends a run. EndSetup cancels an open restore point, deletes the files the engine left in the
 * temporary folders, stops the audio and closes every file. It can then open the log in notepad
 * and remove a folder marked for removal, and it finishes by throwing SetupEnded with ExitCode.
 * WriteReturnErrorFile leaves a four-line UTF-16 file for the starting program.
 */
#include "run/end_setup.h"

#include "foundation/text.h"
#include "run/audio.h"
#include "run/setup.h"

namespace run {

namespace {

// Attributes are reset first so a read-only or hidden file can still be removed; both steps ignore
// failure.
void DeleteQuietly(Setup& setup, const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || name.empty()) return;
    const std::wstring path = folder + L"\\" + name;
    (void)setup.Files.SetAttr(path, platform::attr::Normal);
    (void)setup.Files.UniRemoveFile(path);
}

// The medium-integrity launcher is started by later stages of a run; nothing runs yet.
void ShutDownUserLauncher(Setup&) {}

}  // namespace

void RemoveSharedCompanions(Setup& setup) {
    const auto& run = setup.Run;
    for (const wchar_t* name : {L"KWBTEMP.GIF", L"KWBAnimSupport.exe", L"KWBIU.EXE", L"KWB-SetACL.exe"})
        DeleteQuietly(setup, run.TempFolder, name);
    if (!run.UninstallerFileName.empty())
        DeleteQuietly(setup, run.TempFolder, kStagedUninstallerPrefix + run.UninstallerFileName);
    // A folder holding only blanks counts as unset.
    if (!foundation::Trim(run.UserTempFolder).empty()) DeleteQuietly(setup, run.UserTempFolder, L"KWB-SetACL.exe");
}

std::wstring TempFolderOf(Setup& setup) {
    if (!setup.Run.TempFolder.empty()) return setup.Run.TempFolder;
    return foundation::WithoutTrailingBackslash(setup.Platform.files->TempPath());
}

void EndSetup(Setup& setup, std::uint32_t exitCode) {
    setup.Run.ExitCode = exitCode;
    EndSetup(setup);
}

void EndSetup(Setup& setup) {
    auto& run = setup.Run;
    // A restore point still open belongs to an install that did not finish: the system discards it.
    if (run.RestorePointSequence != 0) {
        (void)setup.Platform.restore->Cancel(run.RestorePointSequence);
        // Zeroed so the same sequence is not cancelled a second time.
        run.RestorePointSequence = 0;
    }
    RemoveSharedCompanions(setup);
    for (const wchar_t* name : {L"KWBTICA5.GIF", L"kwbun-if.dat", L"kwbun-cf.dat", L"kwbiuinterproc.dat"})
        DeleteQuietly(setup, run.TempFolder, name);
    StopAudio(setup);  // only when it was started
    ShutDownUserLauncher(setup);
    // A LogHandle of 0 marks that no log is open, before the files are closed.
    setup.Log.LogHandle = 0;
    setup.Files.CloseFile(-1);
    // The log is shown only after it is closed, and only when both its path and the Windows folder
    // are known.
    if ((setup.HasSwitch(L"/SHOWLOG") || setup.Log.ShowLogAtExit) && !setup.Log.LogPath.empty() &&
        !run.WindowsFolder.empty())
        (void)setup.Platform.processes->StartDetached(run.WindowsFolder + L"\\notepad.exe", setup.Log.LogPath);
    if (!run.RemoveAtExitFolder.empty()) (void)setup.Files.RemoveFolderTree(run.RemoveAtExitFolder, true);
    throw SetupEnded{run.ExitCode};
}

void WriteReturnErrorFile(Setup& setup, const std::wstring& reason, const std::wstring& shownText) {
    foundation::FileLayer& files = setup.Files;
    // Any earlier file is removed first; if no file number is free or opening fails, no
    // return-error file is left.
    std::wstring path = TempFolderOf(setup) + L"\\" + kReturnErrorFile;
    (void)files.SetAttr(path, platform::attr::Normal);
    (void)files.UniRemoveFile(path);
    foundation::NumberedFile output(files);
    if (output.Number() == 0 || !files.OpenForOutput(path, output.Number(), foundation::codepage::Utf16Le, true))
        return;
    // Writing stops at the first failed line, so the file may hold fewer than four lines.
    for (const std::wstring& line : {reason, setup.Run.LanguageName, std::wstring(), shownText})
        if (!files.WriteLine(output.Number(), line)) break;
}

}  // namespace run
