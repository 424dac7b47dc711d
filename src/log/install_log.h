// The install log: the engine's one record of what a run did.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/file_layer.h"
#include "foundation/result.h"

namespace run {
struct Setup;
}

namespace logging {

enum class HeaderForm { Full, Short };

// Creates the log in the first folder that takes it and publishes its path. Fails when no folder accepts
// it; the stage that wanted the log then shows kLogNotCreatedText and ends the run (exit code 6).
foundation::Result CreateInstallLog(run::Setup& setup);
inline constexpr const wchar_t* kLogNotCreatedText =
    L"Setup Error: The Installation Log file cannot be created.  The program cannot be installed.";
// The reason a very silent run gives in the return-error file.
inline constexpr const wchar_t* kLogNotCreatedReason = L"The Installation Log file cannot be created.";
void WriteLogHeader(run::Setup& setup, HeaderForm form);
// The engine's version as its texts name it: major "." minor, or, when the major number is 0, the text after
// "KWB SETUP V" (any case) up to the next blank in the version resource's "Comments" string, else in its
// "Comments2". secondCommentWins: a "Comments2" holding that text too replaces the first one's.
std::wstring EngineVersionText(run::Setup& setup, bool secondCommentWins);
// Writes the text and a line end. False when no log is open or the write failed.
bool LogLine(run::Setup& setup, const std::wstring& text);
// A step line: the current date and time, " - " and the text.
bool LogStep(run::Setup& setup, const std::wstring& text);
// Short forms for the many step lines of the install's modules (a failed log write is not theirs to handle),
// and the step logger that file-layer operations report through.
inline void Step(run::Setup& setup, const std::wstring& text) { (void)LogStep(setup, text); }
inline void Blank(run::Setup& setup) { (void)LogLine(setup, L""); }
foundation::StepLogger StepLogger(run::Setup& setup);

void LogCriticalError(run::Setup& setup, std::uint32_t number, const std::wstring& description);
// A one-shot log for a failure before the install starts; fails, writing nothing, when the log cannot be created.
foundation::Result WriteFailureLog(run::Setup& setup, const std::wstring& text);
void FinishInstallLog(run::Setup& setup);
void DiscardInstallLog(run::Setup& setup);
// Flushes and closes the log file (the path stays known).
void CloseInstallLog(run::Setup& setup);

// Hands the log's held lines to the system (see BufferedLog); nothing to do when none are held.
void CommitLog(run::Setup& setup);

// For a stretch of steps that writes many lines (file placement), the log keeps its lines in memory and writes
// them out in larger pieces: at each boundary the stretch marks (Commit), before any message is shown, when
// the log is closed (every end of the run closes it) and when this scope ends, by any way.
class BufferedLog {
public:
    explicit BufferedLog(run::Setup& setup);
    ~BufferedLog();
    BufferedLog(const BufferedLog&) = delete;
    BufferedLog& operator=(const BufferedLog&) = delete;
    void Commit() { CommitLog(setup_); }

private:
    run::Setup& setup_;
    int handle_;
};

// Publishes the log path for the authoring tool, when it is installed on this computer.
void PublishLogPath(run::Setup& setup, const std::wstring& path);

inline constexpr const wchar_t* kBuilderKey = L"SOFTWARE\\KWB SETUP";

// Closes the install log (read-only when it stays in the program folder) and removes the companion files.
void CloseInstallLogAndCompanions(run::Setup& setup);

}  // namespace logging
