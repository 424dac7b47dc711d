// The process exit codes, each with the one meaning it has for the program that started the engine.
#pragma once

#include <cstdint>

namespace exitcode {
// The starting program reads these numbers, so each value keeps its single meaning.
inline constexpr std::uint32_t Success = 0;
inline constexpr std::uint32_t DefinitionUnreadable = 1;
inline constexpr std::uint32_t DefinitionInvalid = 2;
inline constexpr std::uint32_t FilePlacementError = 3;
inline constexpr std::uint32_t CorrectFoldersError = 4;
inline constexpr std::uint32_t ProgramPathsError = 5;
inline constexpr std::uint32_t LogNotCreated = 6;
// The run stopped because other programs were in the way.
inline constexpr std::uint32_t ConflictingPrograms = 7;
inline constexpr std::uint32_t OldUninstallInfoUnreadable = 8;
// 9 and 10 tell apart an earlier version's uninstaller that crashed from one that ran out of time.
inline constexpr std::uint32_t OldUninstallerCrashed = 9;
inline constexpr std::uint32_t OldUninstallerTimedOut = 10;
inline constexpr std::uint32_t PatchDefinitionChangeFailed = 11;
inline constexpr std::uint32_t AlreadyInstalled = 12;
inline constexpr std::uint32_t OldRegistryLinesUnreadable = 13;
inline constexpr std::uint32_t NotEnoughDiskSpace = 14;
inline constexpr std::uint32_t RedirectionFailed = 15;
inline constexpr std::uint32_t PrerequisiteCheckError = 16;
inline constexpr std::uint32_t ComponentMissing = 17;
inline constexpr std::uint32_t ComponentInstallerFailed = 18;
inline constexpr std::uint32_t ComponentInstallerNotStarted = 19;
inline constexpr std::uint32_t NoVersionToUpgrade = 20;
inline constexpr std::uint32_t StartupError = 21;
// Cancelled is its own code, apart from any error.
inline constexpr std::uint32_t Cancelled = 22;
inline constexpr std::uint32_t PatchFailed = 23;
inline constexpr std::uint32_t PatchAlreadyInstalled = 24;
inline constexpr std::uint32_t NothingToPatch = 25;
inline constexpr std::uint32_t LicenceFileMissing = 26;
inline constexpr std::uint32_t VersionInChosenFolder = 27;
inline constexpr std::uint32_t InstallError = 28;
inline constexpr std::uint32_t WindowsNotSupported = 29;
inline constexpr std::uint32_t AdminRequired = 30;
inline constexpr std::uint32_t NotEnoughMemory = 31;
inline constexpr std::uint32_t NotEnoughProcessor = 32;
// 33 and 34 split display checks into resolution and colour depth.
inline constexpr std::uint32_t DisplayResolutionTooLow = 33;
inline constexpr std::uint32_t DisplayColoursTooLow = 34;
inline constexpr std::uint32_t FilesExistNoOverwrite = 35;
inline constexpr std::uint32_t OtherVersionInstalled = 36;
inline constexpr std::uint32_t CannotRunAsAdmin = 37;
// Set apart from the small codes: the run succeeded, but a restart is still needed.
inline constexpr std::uint32_t SuccessRestartNeeded = 3010;
}  // namespace exitcode
