/*
 * Keeps copies of files that an install replaces, in numbered set folders under the program
 * folder, with one kind for overwritten files and one for system files. Each set has an index file
 * whose lines pair a saved copy's name with the path it came from. A save makes the set on first
 * use, opens the index once, copies the file, checks the copy's size and then writes the index
 * line. The run state holds each kind's set number and open index file number, with zero meaning
 * none, and rollback, single restores and the end of the run read and reset them.
 */
#include "engine/backups.h"

#include "foundation/text.h"
#include "log/install_log.h"
#include "run/end_setup.h"
#include "run/setup.h"

namespace engine {

using foundation::ErrorKind;
using foundation::FileLayer;
using foundation::Result;
using run::RunState;
using run::Setup;

using logging::Step;

namespace {

// The two kinds of set differ only in their folder, the word their index lines use and their run-state fields.
struct SetKind {
    const wchar_t* Folder;     // "OverwriteFileBackups"
    const wchar_t* IndexWord;  // "overwrite" in "Close overwrite index file"
    // These point into RunState so one code path serves both kinds: the set number in use this run
    // and the open index's file number, each zero when there is none.
    std::int32_t RunState::*SetNumber;
    int RunState::*IndexOpen;
};

const SetKind kOverwrite{L"OverwriteFileBackups", L"overwrite", &RunState::OverwriteSetNumber,
                         &RunState::OverwriteIndexOpen};
const SetKind kSystem{L"SystemFileBackups", L"SystemFileBackups", &RunState::SystemSetNumber,
                      &RunState::SystemIndexOpen};

std::wstring ParentFolder(const Setup& setup, const SetKind& kind) {
    return setup.Run.ProgramFolder + L"\\" + kind.Folder;
}

std::wstring SetFolder(const Setup& setup, const SetKind& kind, std::int32_t number) {
    return ParentFolder(setup, kind) + L"\\" + std::to_wstring(number);
}

std::wstring IndexPath(const std::wstring& set) { return set + L"\\" + kBackupIndexName; }

// A copy counts only when it is there with the size of what it copies.
bool SameSizeCopy(FileLayer& files, const std::wstring& from, const std::wstring& to) {
    // A negative length means the source could not be measured, so no copy counts then.
    std::int64_t size = files.FileLength(from);
    return size >= 0 && files.FileLength(to) == size;
}

Result NotWhole(const wchar_t* step, const std::wstring& copy) {
    return Result::Failed(ErrorKind::SizeMismatch, step, L"the copy is missing or not whole: " + copy);
}

void RemoveFile(FileLayer& files, const std::wstring& path) {
    (void)files.SetAttr(path, platform::attr::Normal);
    (void)files.UniRemoveFile(path);
}

void RemoveFolder(FileLayer& files, const std::wstring& path) {
    (void)files.SetAttr(path, platform::attr::Normal);
    (void)files.UniRemoveEmptyFolder(path);
}

// The first save of a kind in a run makes a new set: number 1 in a new parent, else the first free number.
void MakeSet(Setup& setup, const SetKind& kind) {
    FileLayer& files = setup.Files;
    const std::wstring parent = ParentFolder(setup, kind);
    const std::wstring folder = kind.Folder;
    std::int32_t& number = setup.Run.*kind.SetNumber;
    if (!files.FolderExists(parent)) {
        Step(setup, L"Make " + folder + L" folder");
        number = 1;
        // Both the parent and set 1 are made; the created step is logged only when both succeed.
        bool made = files.UniCreateFolder(parent) && files.UniCreateFolder(SetFolder(setup, kind, 1));
        if (made) Step(setup, folder + L" folder created");
        return;
    }
    number = 1;
    while (files.FolderExists(SetFolder(setup, kind, number))) ++number;
    const std::wstring n = std::to_wstring(number);
    Step(setup, L"Make " + folder + L" #" + n + L" folder");
    if (files.UniCreateFolder(SetFolder(setup, kind, number))) Step(setup, folder + L" #" + n + L" folder created");
}

// Opens the set's index for writing once per run.
Result OpenIndex(Setup& setup, const SetKind& kind, const std::wstring& set) {
    FileLayer& files = setup.Files;
    int& open = setup.Run.*kind.IndexOpen;
    // IndexOpen holds the file number of the open index, so a second call in the same run returns
    // at once.
    if (open != 0) return Result::Ok();
    const std::wstring path = IndexPath(set);
    const std::wstring folder = kind.Folder;
    int number = files.FreeFileNumber();
    if (number == 0) return Result::Failed(ErrorKind::LimitReached, L"OpenIndex", L"no free file number");
    foundation::Result result;
    if (!files.FileExists(path)) {
        Step(setup, L"Start " + folder + L" index file in folder " + std::to_wstring(setup.Run.*kind.SetNumber));
        // A missing index is created; an existing one is appended to, so its lines stay.
        result = files.OpenForOutput(path, number, setup.Run.DefinitionEncoding, true);
    } else {
        // The attributes are reset first, since FinishBackupSets leaves an index read-only.
        Step(setup, L"Open " + folder + L" index file for append");
        (void)files.SetAttr(path, platform::attr::Normal);
        result = files.OpenForAppend(path, number, setup.Run.DefinitionEncoding, true);
    }
    if (!result) return result;
    open = number;
    return result;
}

BackupResult SaveIntoSet(Setup& setup, const SetKind& kind, const std::wstring& homePath, const std::wstring& fileName,
                         const std::wstring& lineEnd) {
    FileLayer& files = setup.Files;
    // A set number of zero means there has been no save of this kind yet in this run.
    if (setup.Run.*kind.SetNumber == 0) MakeSet(setup, kind);
    BackupResult result;
    result.SetFolder = SetFolder(setup, kind, setup.Run.*kind.SetNumber);
    const std::wstring folder = kind.Folder;
    // Every failure path removes any partial copy, logs that the original must stay, and returns
    // the result carrying the reason.
    auto fail = [&](const std::wstring& copy, Result why) {
        if (!copy.empty()) RemoveFile(files, copy);
        Step(setup, L"Error: The original file could not be backed up to " + result.SetFolder +
                        L" - it must stay in place: " + homePath);
        result.Outcome = std::move(why);
        return result;
    };
    if (Result opened = OpenIndex(setup, kind, result.SetFolder); !opened) return fail(L"", opened);

    Step(setup, L"Back up original file to " + folder + L" folder");
    std::wstring chosen = fileName;
    if (files.FileExists(result.SetFolder + L"\\" + fileName)) {
        Step(setup, L"A file with that name already exists in the backup folder - renaming");
        // A name already in the set gets the first free number appended after it: with a.txt and
        // a.txt1 present, the copy is a.txt2.
        int k = 1;
        while (files.FileExists(result.SetFolder + L"\\" + fileName + std::to_wstring(k))) ++k;
        chosen = fileName + std::to_wstring(k);
    }
    result.SavedCopy = result.SetFolder + L"\\" + chosen;
    // The caller removes the original next, so the copy must be whole before it counts as a backup.
    (void)files.BestFileCopy(homePath, result.SavedCopy, false, false, -1, 0, logging::StepLogger(setup));
    if (!SameSizeCopy(files, homePath, result.SavedCopy))
        return fail(result.SavedCopy, NotWhole(L"BackUpFile", result.SavedCopy));
    // The index line is the copy's name, the marker and the original path, followed by the 64-bit
    // marker for a 64-bit system file. A failed write also removes the copy.
    if (Result noted = files.WriteLine(setup.Run.*kind.IndexOpen, chosen + kIndexMarker + homePath + lineEnd); !noted)
        return fail(result.SavedCopy, noted);
    return result;
}

bool WriteIndex(Setup& setup, const std::wstring& path, const std::vector<std::wstring>& lines) {
    FileLayer& files = setup.Files;
    foundation::NumberedFile index(files);
    const int number = index.Number();
    if (number == 0) return false;
    (void)files.SetAttr(path, platform::attr::Normal);
    bool ok = static_cast<bool>(files.OpenForOutput(path, number, setup.Run.DefinitionEncoding, true));
    // The whole index is rewritten; writing stops at the first failed line and the result is then
    // false.
    for (size_t i = 0; ok && i < lines.size(); ++i) ok = static_cast<bool>(files.WriteLine(number, lines[i]));
    return ok;
}

// Takes the last line equal to the given one out of an index, reopening it for appending when it was open.
void DropIndexLine(Setup& setup, const SetKind& kind, const std::wstring& set, const std::wstring& line) {
    FileLayer& files = setup.Files;
    int& open = setup.Run.*kind.IndexOpen;
    const bool wasOpen = open != 0;
    // The index is closed before it is read and rewritten, because the run itself holds it open.
    if (wasOpen) files.CloseFile(open);
    open = 0;
    std::wstring text;
    // When the index cannot be read it stays closed; IndexOpen is zero, so the next save reopens
    // it through OpenIndex.
    if (!files.GetContents(IndexPath(set), text)) return;
    std::vector<std::wstring> lines = foundation::SplitCrLfLines(text);
    // Searching from the end removes only the most recent matching line, compared without regard
    // to case.
    for (size_t i = lines.size(); i-- > 0;) {
        if (foundation::EqualsNoCase(lines[i], line)) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    (void)WriteIndex(setup, IndexPath(set), lines);
    if (wasOpen) (void)OpenIndex(setup, kind, set);
}

void CloseIndex(Setup& setup, const SetKind& kind) {
    int& open = setup.Run.*kind.IndexOpen;
    if (open == 0) return;
    (void)setup.Files.Flush(open);
    setup.Files.CloseFile(open);
    open = 0;
}

}  // namespace

void RestoreOverwriteSet(Setup& setup, RestoreReport& report) {
    FileLayer& files = setup.Files;
    const std::int32_t n = setup.Run.OverwriteSetNumber;
    // Zero means nothing was overwritten in this run.
    if (n == 0) return;
    const std::wstring set = SetFolder(setup, kOverwrite, n);
    if (!files.FolderExists(set)) return;
    const std::wstring index = IndexPath(set);
    (void)files.SetAttr(index, platform::attr::Normal);
    (void)files.SetAttr(set, platform::attr::Normal);
    // The parent folder is touched only for set 1, both here and when it is removed at the end.
    if (n == 1) (void)files.SetAttr(ParentFolder(setup, kOverwrite), platform::attr::Normal);

    foundation::NumberedFile input(files);
    const int number = input.Number();
    int detected = 0;
    if (number == 0 || !files.OpenForInput(index, number, detected)) return;
    std::vector<std::wstring> kept;
    std::wstring line;
    while (files.ReadLine(number, line)) {
        size_t marker = foundation::FindNoCase(line, kIndexMarker);
        if (marker == std::wstring::npos) continue;
        const std::wstring copy = set + L"\\" + line.substr(0, marker);
        const std::wstring home = line.substr(marker + 4);
        (void)files.BestFileCopy(copy, home, false, false, -1, 0, logging::StepLogger(setup));
        // A restore counts only when the original is back whole. Then the saved copy goes;
        // otherwise its index line is kept.
        if (SameSizeCopy(files, copy, home)) {
            RemoveFile(files, copy);
        } else {
            Step(setup,
                 L"Warning: The replaced file " + home + L" could not be restored. Its saved copy stays in " + set);
            kept.push_back(line);
        }
    }
    // The index is closed before it is rewritten or removed.
    input.Close();
    // If any line was kept, the index is rewritten with just those lines and the set is reported;
    // the set then stays on disk with its folder.
    if (!kept.empty()) {
        (void)WriteIndex(setup, index, kept);
        report.KeptSets.push_back(set);
        return;
    }
    RemoveFile(files, index);
    RemoveFolder(files, set);
    if (n == 1) RemoveFolder(files, ParentFolder(setup, kOverwrite));
}

BackupResult BackUpOverwrittenFile(Setup& setup, const std::wstring& homePath, const std::wstring& fileName) {
    return SaveIntoSet(setup, kOverwrite, homePath, fileName, L"");
}

BackupResult BackUpSystemFile(Setup& setup, const std::wstring& homePath, const std::wstring& fileName, bool is64Bit) {
    // The count rises only on a successful save; RestoreSystemFile counts it down to know when the
    // set is empty.
    BackupResult result = SaveIntoSet(setup, kSystem, homePath, fileName, is64Bit ? kIndex64BitMarker : L"");
    if (result) ++setup.Run.SystemBackupCount;
    return result;
}

BackupResult RestoreSystemFile(Setup& setup, const std::wstring& homePath, const std::wstring& fileName, bool is64Bit) {
    FileLayer& files = setup.Files;
    RunState& run = setup.Run;
    Step(setup, L"Restoring file from SystemFileBackups folder to original location");
    BackupResult result;
    if (run.SystemSetNumber == 0) {
        result.Outcome = Result::Failed(ErrorKind::NotFound, L"RestoreSystemFile", L"no system set in this run");
        return result;
    }
    result.SetFolder = SetFolder(setup, kSystem, run.SystemSetNumber);
    std::wstring chosen = fileName;
    if (files.FileExists(result.SetFolder + L"\\" + fileName)) {
        int k = 1;
        while (files.FileExists(result.SetFolder + L"\\" + fileName + std::to_wstring(k))) ++k;
        // This picks the last name SaveIntoSet would have given. With a.dll, a.dll1 and a.dll2
        // present, k ends at 3 and a.dll2 is restored; with only a.dll present, that name is used
        // as is.
        if (k > 1) chosen = fileName + std::to_wstring(k - 1);
    }
    result.SavedCopy = result.SetFolder + L"\\" + chosen;
    (void)files.BestFileCopy(result.SavedCopy, homePath, false, false, -1, 0, logging::StepLogger(setup));
    if (!SameSizeCopy(files, result.SavedCopy, homePath)) {
        Step(setup,
             L"Warning: The file " + homePath + L" could not be restored. Its saved copy stays in " + result.SetFolder);
        result.Outcome = NotWhole(L"RestoreSystemFile", homePath);
        return result;
    }
    Step(setup, L"Deleting file from SystemFileBackups folder");
    RemoveFile(files, result.SavedCopy);
    // The index line removed must match what SaveIntoSet wrote, with the 64-bit marker included.
    DropIndexLine(setup, kSystem, result.SetFolder,
                  chosen + kIndexMarker + homePath + (is64Bit ? kIndex64BitMarker : L""));
    // The decrement comes after the test. A count of 3 compares 3 > 1, becomes 2 and returns; a
    // count of 1 fails the test and falls through to remove the set. The reset to zero also covers
    // a count that was already 0.
    if (run.SystemBackupCount-- > 1) return result;
    run.SystemBackupCount = 0;
    CloseIndex(setup, kSystem);
    RemoveFile(files, IndexPath(result.SetFolder));
    RemoveFolder(files, result.SetFolder);
    if (run.SystemSetNumber == 1) RemoveFolder(files, ParentFolder(setup, kSystem));
    run.SystemSetNumber = 0;  // the next save makes a new set
    return result;
}

void CloseBackupIndexes(Setup& setup) {
    for (const SetKind* kind : {&kOverwrite, &kSystem}) {
        if (setup.Run.*kind->IndexOpen == 0) continue;
        (void)logging::LogLine(setup, L"");
        Step(setup, L"Close " + std::wstring(kind->IndexWord) + L" index file");
        CloseIndex(setup, *kind);
    }
}

void FinishBackupSets(Setup& setup) {
    FileLayer& files = setup.Files;
    for (const SetKind* kind : {&kOverwrite, &kSystem}) {
        const std::int32_t number = setup.Run.*kind->SetNumber;
        if (number == 0) continue;
        // Each kind with a set in this run has its index closed and made read-only, and its set
        // and parent folders hidden.
        CloseIndex(setup, *kind);
        const std::wstring set = SetFolder(setup, *kind, number);
        Step(setup, L"Make " + std::wstring(kind->IndexWord) + L" index file read-only");
        (void)files.SetAttr(IndexPath(set), platform::attr::ReadOnly);
        Step(setup, L"Make " + std::wstring(kind->Folder) + L" folder hidden");
        (void)files.SetAttr(set, platform::attr::Hidden);
        (void)files.SetAttr(ParentFolder(setup, *kind), platform::attr::Hidden);
    }
}

RestoreReport RestoreReplacedFiles(Setup& setup, const InstallUndo& undo) {
    FileLayer& files = setup.Files;
    RunState& run = setup.Run;
    RestoreReport report;
    // Both indexes are closed first so the set files can be read and removed below.
    CloseIndex(setup, kOverwrite);
    CloseIndex(setup, kSystem);

    // The system set keeps its copies: the newer system files stay. Only an empty set goes.
    if (run.SystemSetNumber != 0) {
        RemoveFolder(files, SetFolder(setup, kSystem, run.SystemSetNumber));
        if (run.SystemSetNumber == 1) RemoveFolder(files, ParentFolder(setup, kSystem));
    }

    // Installed files are undone in reverse list order. A path containing .DLL or .OCX anywhere
    // goes to ReleaseSharedFile when that is given and is otherwise left alone; all other files
    // are removed.
    for (auto entry = undo.UninstallFileList.rbegin(); entry != undo.UninstallFileList.rend(); ++entry) {
        if (foundation::ContainsNoCase(*entry, L".DLL") || foundation::ContainsNoCase(*entry, L".OCX")) {
            if (undo.ReleaseSharedFile) undo.ReleaseSharedFile(*entry);
        } else {
            RemoveFile(files, *entry);
        }
    }
    // Created folders go in reverse list order, so a folder listed after its parent is removed
    // first.
    for (auto folder = undo.CreatedFolderList.rbegin(); folder != undo.CreatedFolderList.rend(); ++folder)
        RemoveFolder(files, *folder);

    // Originals are copied back only after the installed files have been removed.
    RestoreOverwriteSet(setup, report);

    run::RemoveSharedCompanions(setup);

    // A program folder made by this run is emptied of files and then removed.
    if (run.ProgramFolderCreated) {
        (void)files.UniRemoveFile(run.ProgramFolder + L"\\*.*");
        RemoveFolder(files, run.ProgramFolder);
    }

    if (undo.ReverseUpgradeStore) undo.ReverseUpgradeStore();
    if (undo.ForgetInUseFiles) undo.ForgetInUseFiles();
    if (undo.RemoveRestorePoint) undo.RemoveRestorePoint();
    return report;
}

}  // namespace engine
