// File placement: every file item of the install list put in its place under the overwrite, version and
// system-folder rules, with the backups, registrations, shared counts and fonts that go with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/backups.h"
#include "engine/file_versions.h"

namespace run {
struct Setup;
}

namespace engine {

// What to do with an ordinary file (one item's file, or one file of a wildcard item).
enum class PlainAction {
    Copy,               // the target is absent
    ReplaceWithBackup,  // save the existing file in the overwrite set, remove it, copy
    Keep,               // leave the existing file alone
    CopyOver,           // copy over the existing file without a backup
    Abort,              // stop the install: it may not replace files in the program folder
};

struct PlainFileFacts {
    bool TargetExists = false;
    bool InsideProgramFolder = false;  // the target folder is the program folder or below it
    bool OverwriteAllowed = false;
    bool IsPatch = false;
    bool WildcardFile = false;
    std::int16_t OverwriteMode = 0;
};

PlainAction DecidePlainFile(const PlainFileFacts& facts);

// What to do with a system file or a DLL/OCX, from the two file versions.
enum class VersionedAction {
    Copy,             // the target is absent
    Replace,          // the source is newer: back up, remove, copy, register
    KeepAndRegister,  // same or older: keep the file, register it again, count it
    Skip,             // a version could not be read
};

struct VersionedFileFacts {
    bool TargetExists = false;
    bool SourceVersionRead = false;
    bool TargetVersionRead = false;
    VersionOrder Order = VersionOrder::Same;  // source against target
    bool IgnoreVersions = false;              // diagnostic: unreadable versions pass, the source counts as newer
};

VersionedAction DecideVersionedFile(const VersionedFileFacts& facts);

struct OverwriteFacts {
    bool IsPatch = false;
    bool ProgramFolderOverwrite = true;       // the definition's switch
    bool UninstallDefinitionPresent = false;  // a "kwbun*.dat" in the program folder
    bool UpgradeIntoOldFolder = false;        // an upgrade into the earlier version's own folder
    std::wstring ProgramFolder;
    std::wstring Name;  // the product's name
};

// Whether existing files inside the program folder may be replaced.
bool DecideOverwriteAllowed(const OverwriteFacts& facts);

// Whether a DLL/OCX outside the system folder is registered: outside the program folder unless the item says
// never; inside only when the item asks for a registration.
bool RegistersOutsideSystemFolder(std::int16_t registerMode, bool insideProgramFolder);

// Item numbers (from 1) before which the progress bar advances; at most eleven.
std::vector<std::size_t> ProgressPositions(std::size_t itemCount);
inline constexpr int kPlacementProgressSteps = 11;

// Places every file item. Sets InstallAborted and exit code 35 when files exist that may not be replaced;
// a fatal error is reported, what was replaced is restored, and the step aborts (run::StepAborted with exit
// code 3, or 28 for a missing uninstaller) for the install stage to end the run.
void InstallFiles(run::Setup& setup);

// The undo of this run's placement so far (files, folders, shared counts, the overwrite set).
InstallUndo UndoOfRun(run::Setup& setup);
RestoreReport UndoInstall(run::Setup& setup);

inline constexpr const wchar_t* kFilesExistReason =
    L"One or more of the files that need to be installed already exist in the target folder.";
inline constexpr const wchar_t* kInstallErrorReason = L"An error occurred while trying to install.";
// The engine's own copy in the program folder, which the uninstaller runs to start the engine again.
inline constexpr const wchar_t* kEngineCopyName = L"kwbexec.dat";

}  // namespace engine
