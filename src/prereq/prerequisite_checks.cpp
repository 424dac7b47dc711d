/*
 * Evaluates custom prerequisites by running each one's checker programs, then its file conditions,
 * then its registry conditions, and combines the results in AND or OR mode. CheckPrerequisites
 * builds one Checks object per selected prerequisite and calls Run, which routes every check
 * result through Record and stores the final state in the prerequisite's Failed flag. Checker
 * programs answer through report files in the run's temporary folder, which are removed before
 * each start and after they are read. When notes are on, each step appends a line to the
 * prerequisite's ResultText. A failed redirection switch or a std::exception shows a message,
 * restores the registry view and aborts the step with an exit code.
 */
#include "prereq/prerequisite_checks.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <optional>
#include <vector>

#include "engine/file_versions.h"
#include "foundation/text.h"
#include "launch/launcher.h"
#include "log/message_box.h"
#include "privilege/privilege.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"

namespace prereq {

using definition::CustomPrerequisite;
using foundation::ContainsNoCase;
using foundation::Trim;
using foundation::Upper;
using run::Setup;

namespace {

// A checker that does not end in this time is ended and its check fails: a load-time check must not hang.
constexpr std::int32_t kCheckerTimeLimitSeconds = 300;
// Lines of a report file longer than this are cut: the file is another program's output.
constexpr size_t kMaxReportLine = 1024;
// A report is read up to this many lines; any later lines are dropped without a note.
constexpr size_t kMaxReportLines = 64;

// Evaluates one prerequisite. It is built once per check pass and Run is called once; the three
// flags start cleared, so a prerequisite with no entries at all passes.
class Checks {
public:
    // noting is true only when every prerequisite is checked (index 0), so a single re-check
    // leaves the earlier ResultText unchanged.
    Checks(Setup& setup, CustomPrerequisite& p, bool noting) : setup_(setup), run_(setup.Run), p_(p), noting_(noting) {}
    void Run();

private:
    // Logs the note, stores the message for the run, shows it and re-selects the registry view
    // before aborting with the RedirectionFailed exit code, so no check result is produced after a
    // failed switch.
    [[noreturn]] void RedirectionFailed(const std::wstring& note, const std::wstring& message) {
        Note(note);
        setup_.Run.MessageText = message;
        ui::ShowMessageBox(setup_, {.Text = message});
        run::SelectRegistryView(setup_);
        throw run::StepAborted{exitcode::RedirectionFailed};
    }
    // Notes are joined with CRLF, so ResultText reads as one line per step.
    void Note(const std::wstring& text) {
        if (!noting_) return;
        if (!p_.ResultText.empty()) p_.ResultText += L"\r\n";
        p_.ResultText += text;
    }
    // ModeToUse 1 means at least one check must pass (OR); any other value means every check must
    // pass (AND).
    bool OrMode() const { return p_.ModeToUse == 1; }
    // Once the outcome can no longer change (OR already satisfied, AND already failed), the
    // remaining file and registry checks are skipped; checker programs are not subject to this.
    bool Skipping() const { return OrMode() ? satisfied_ : failed_; }
    // In OR mode a later success clears an earlier failure. Example: a file check fails (failed_
    // true), then a registry check passes (failed_ false, satisfied_ true), so the prerequisite
    // passes and the rest is skipped. In AND mode any failure sticks.
    void Record(bool success) {
        if (success) {
            anySuccess_ = true;
            if (OrMode()) {
                failed_ = false;
                satisfied_ = true;
            }
        } else if (!OrMode() || !satisfied_) {
            failed_ = true;
        }
    }

    void RunChecker(size_t entry, const std::wstring& command);
    std::vector<std::wstring> ReadReport(const std::wstring& path);
    bool RemoveReports();
    void CheckFile(const std::wstring& entry);
    bool FileCheckOnce(const std::wstring& path, const std::wstring& op, const std::wstring& value,
                       const std::wstring& upper);
    void CheckRegistry(const definition::RegistryCheck& check);
    bool RegistryCheckInView(const definition::RegistryCheck& check, platform::Hive hive, const std::wstring& subkey);
    bool OrGreaterKey(platform::Hive hive, const std::wstring& subkey, const std::wstring& key);

    Setup& setup_;
    run::RunState& run_;
    CustomPrerequisite& p_;
    // Decides whether Note writes anything.
    const bool noting_;
    // The only flag copied into the prerequisite's Failed state at the end of Run.
    bool failed_ = false;
    // Set only in OR mode, by the first successful check.
    bool satisfied_ = false;
    bool anySuccess_ = false;
};

// Bounds a report line to kMaxReportLine characters and turns every control character except tab
// into a blank, so notes and fields taken from a report stay on one line.
std::wstring Cut(std::wstring line) {
    if (line.size() > kMaxReportLine) line.resize(kMaxReportLine);
    // A report written by a broken checker may hold anything: keep printable text only.
    for (wchar_t& c : line)
        if (c < 0x20 && c != L'\t') c = L' ';
    return line;
}

// Returns an empty list when the file cannot be read, so every Line lookup then yields empty text.
std::vector<std::wstring> Checks::ReadReport(const std::wstring& path) {
    std::wstring text;
    std::vector<std::wstring> lines;
    if (!setup_.Files.GetContents(path, text)) return lines;
    for (std::wstring& line : foundation::SplitCrLfLines(text)) {
        if (lines.size() == kMaxReportLines) break;
        // A trailing newline left on a split line is dropped here rather than turned into a blank
        // by Cut.
        if (!line.empty() && line.back() == L'\n') line.pop_back();
        lines.push_back(Cut(line));
    }
    return lines;
}

// number is 1-based; a line past the end of the report gives empty text, so a short report leaves
// the later fields empty.
std::wstring Line(const std::vector<std::wstring>& lines, size_t number) {
    return number <= lines.size() ? Trim(lines[number - 1]) : std::wstring();
}

// True only when neither report file remains afterwards; both removals are tried even when the
// first one fails.
bool Checks::RemoveReports() {
    bool removed = true;
    for (const wchar_t* name : {kMissingReportFile, kAccessReportFile}) {
        const std::wstring path = run_.TempFolder + L"\\" + name;
        if (!setup_.Files.FileExists(path)) continue;
        (void)setup_.Files.UniRemoveFile(path);
        // The result comes from a second existence check, not from the remove call, so a file that
        // could not be deleted still makes the result false.
        removed = removed && !setup_.Files.FileExists(path);
    }
    return removed;
}

void Checks::RunChecker(size_t entry, const std::wstring& command) {
    // The completed command is used only in notes; the program itself is started from
    // PrepareRunCommand's result.
    const std::wstring completed = CompleteCommand(setup_, command);
    // An old report (of a crashed earlier run, or of another setup) must never decide this check.
    if (!RemoveReports()) {
        Note(L"Failed RunCheckEXE: '" + completed +
             L"'. An old report file in the temporary folder could not be "
             L"removed, so this program's report could not be trusted.");
        // Only the first checker's exit code is kept on the prerequisite; a refused check records
        // 0 there.
        if (entry == 0) p_.CheckerExitCode = 0;
        Record(false);
        return;
    }
    launch::PreparedCommand prepared = launch::PrepareRunCommand(setup_, command, run_.DistributionFolder);
    launch::LaunchResult result;
    // Only a program in or below the distribution folder or the remove-at-exit folder is started;
    // otherwise nothing runs and result keeps its default values.
    if (MayStartFrom(setup_, prepared.Split.ProgramPath)) {
        launch::LaunchRequest request;
        request.Command = prepared.Command;
        request.Method = launch::StartMethod::ShellWithHandle;
        request.ShowMode = launch::kAutomaticShow;
        request.Wait = true;
        request.TimeoutSeconds = kCheckerTimeLimitSeconds;
        // With Wait set, a checker that hangs is killed after kCheckerTimeLimitSeconds, so the
        // load-time check always returns.
        request.KillOnTimeout = true;
        result = launch::RunProgram(setup_, request);
    }
    // The launch may change the current folder; it is put back to the distribution folder before
    // anything else reads relative paths.
    launch::RestoreCurrentFolder(setup_, run_.DistributionFolder);
    std::uint32_t exitCode = result.ExitCode;
    if (entry == 0) p_.CheckerExitCode = static_cast<std::int32_t>(exitCode);
    if (!result.Succeeded) {
        Note(L"Failed RunCheckEXE: '" + completed + L"'. Could not run this program.");
        (void)RemoveReports();
        Record(false);
        return;
    }
    // SpecialFlag 2 or 3 marks a checker that also writes the access report and the extra fields
    // of the missing report.
    const bool access = p_.SpecialFlag == 2 || p_.SpecialFlag == 3;
    const std::wstring missingPath = run_.TempFolder + L"\\" + kMissingReportFile;
    const std::wstring accessPath = run_.TempFolder + L"\\" + kAccessReportFile;
    // Read before the access report is processed, because Office versions are collected only when
    // the checker also reported a failure.
    const bool missing = setup_.Files.FileExists(missingPath);
    if (access && setup_.Files.FileExists(accessPath)) {
        const std::vector<std::wstring> lines = ReadReport(accessPath);
        run_.ReportedAccessFolder = foundation::WithoutTrailingBackslash(Line(lines, 1));
        run_.AccessFolder = run_.ReportedAccessFolder;
        run_.AccessBits = Line(lines, 2);
        run_.AccessNeeded = true;
        for (size_t n = 3; n <= lines.size(); ++n) {
            Note(lines[n - 1]);
            if (!missing) continue;
            const std::wstring upper = Upper(lines[n - 1]);
            // Every occurrence of "OFFICE VERSION: " in a line is matched in upper case, but the
            // token is cut from the original line, so its case is kept.
            for (size_t at = upper.find(L"OFFICE VERSION: "); at != std::wstring::npos;
                 at = upper.find(L"OFFICE VERSION: ", at + 1)) {
                // 16 is the length of "OFFICE VERSION: ".
                const size_t from = at + 16;
                // The token runs to the next blank, or to the end of the line when none follows.
                // Example: "Found Office Version: 16.0 x64" gives "16.0"; each version is added
                // once.
                const std::wstring token = Trim(lines[n - 1].substr(from, upper.find(L' ', from) - from));
                if (!token.empty() && std::find(run_.OfficeVersions.begin(), run_.OfficeVersions.end(), token) ==
                                          run_.OfficeVersions.end())
                    run_.OfficeVersions.push_back(token);
            }
        }
        (void)setup_.Files.UniRemoveFile(accessPath);
    }
    const std::wstring exitText = L" [Exit Code: " + std::to_wstring(exitCode) + L"]";
    // Success is decided by the missing report's absence alone, whatever the exit code was.
    if (!missing) {
        Note(L"Success on RunCheckEXE: '" + completed + L"'. It reported that its checks passed." + exitText);
        Record(true);
        return;
    }
    const std::vector<std::wstring> lines = ReadReport(missingPath);
    const std::wstring reason = Line(lines, 1);
    if (access) {
        run_.AccessVersionCode = Line(lines, 2);
        run_.AccessOfficeVersion = Line(lines, 3);
        run_.AccessServicePack = Line(lines, 4);
        run_.AccessServicePackPage = Line(lines, 5);
        const std::wstring expected = Line(lines, 6);
        const long number = std::wcstol(expected.c_str(), nullptr, 10);
        // Used only when the first checker returned 0 but the report names a nonzero code, so a
        // later step sees the code the report gives.
        if (entry == 0 && number != 0 && p_.CheckerExitCode == 0) {
            p_.CheckerExitCode = static_cast<std::int32_t>(number);
            Note(
                L"Unusual situation: The exit code returned from the Access checker doesn't match the expected exit "
                L"code based on the temp log. Expected exit code was " +
                std::to_wstring(number) + L", but 0 was returned. Proceeding based on expected exit code.");
        }
    }
    (void)setup_.Files.UniRemoveFile(missingPath);
    Note(L"Failed RunCheckEXE: '" + completed + L"'. It reported that its checks failed. Specific reason: " + reason +
         exitText + (access ? L" [IU/WEB Access Ver: " + run_.AccessVersionCode + L"]" : L""));
    Record(false);
}

// A file entry: the path and an optional condition, split at the first operator.
struct FileCondition {
    std::wstring Path;
    // Also ">=", "<=", "!=" or "="; "=>" and "=<" are stored as ">=" and "<=".
    std::wstring Op;  // empty: existence only; "range" for ">=" a "<=" b
    std::wstring Value;
    // The upper bound of a range, set only together with Op "range".
    std::wstring Upper;
};

// Example: "C:\App\x.dll >= 1.2 <= 2.0" gives Path "C:\App\x.dll", Op "range", Value "1.2" and
// Upper "2.0".
FileCondition SplitFileEntry(const std::wstring& entry) {
    FileCondition c;
    // Operators are tried in this order and the first one found anywhere in the entry wins, so "="
    // is used only when none of the two-character forms occurs.
    for (const wchar_t* op : {L">=", L"<=", L"=>", L"=<", L"!=", L"="}) {
        const size_t at = entry.find(op);
        if (at == std::wstring::npos) continue;
        c.Path = Trim(entry.substr(0, at));
        c.Value = Trim(entry.substr(at + std::wcslen(op)));
        c.Op = op;
        if (c.Op == L"=>") c.Op = L">=";
        if (c.Op == L"=<") c.Op = L"<=";
        // A range is recognised only as ">=" followed by "<=" in the value part.
        if (c.Op == L">=") {
            if (const size_t upper = c.Value.find(L"<="); upper != std::wstring::npos) {
                c.Upper = Trim(c.Value.substr(upper + 2));
                c.Value = Trim(c.Value.substr(0, upper));
                c.Op = L"range";
            }
        }
        return c;
    }
    // No operator: the whole entry is a path that only has to exist.
    c.Path = Trim(entry);
    return c;
}

// Takes copies so CompareVersions gets its own strings; VersionOrder describes a relative to b.
engine::VersionOrder Compare(std::wstring a, std::wstring b) { return engine::CompareVersions(a, b); }

// Replaces only the first match, ignoring case; text without a match is returned unchanged.
std::wstring ReplaceNoCase(const std::wstring& text, const std::wstring& what, const std::wstring& with) {
    const size_t at = foundation::FindNoCase(text, what);
    if (at == std::wstring::npos) return text;
    return text.substr(0, at) + with + text.substr(at + what.size());
}

bool Checks::FileCheckOnce(const std::wstring& givenPath, const std::wstring& op, const std::wstring& value,
                           const std::wstring& upper) {
    std::wstring path = givenPath;
    // folder*part*rest: the file of that folder that matches "*rest" and whose name holds part.
    const size_t star1 = path.find(L'*');
    const size_t star2 = star1 == std::wstring::npos ? std::wstring::npos : path.find(L'*', star1 + 1);
    // Only a path with exactly two stars is treated as a pattern; any other path is tested as
    // written.
    if (star2 != std::wstring::npos && path.find(L'*', star2 + 1) == std::wstring::npos) {
        const std::wstring folder = foundation::WithoutTrailingBackslash(path.substr(0, path.rfind(L'\\', star1)));
        const std::wstring head = path.substr(folder.size(), star1 - folder.size());
        const std::wstring part = path.substr(star1 + 1, star2 - star1 - 1);
        const std::wstring rest = path.substr(star2 + 1);
        std::vector<platform::FoundEntry> entries;
        std::wstring found;
        // Lists the folder for "*rest" and keeps the last listed name that contains part, ignoring
        // case. Example: "C:\App\lib*core*.dll" lists "*.dll" in C:\App and takes a name holding
        // "core".
        if (setup_.Files.ListFolder(folder, L"*" + rest, entries))
            for (const auto& entry : entries)
                if (ContainsNoCase(entry.Name, part)) found = entry.Name;
        (void)head;
        // When nothing matches, the path keeps its stars, and the existence check below fails.
        path = found.empty() ? path : folder + L"\\" + found;
    }
    // Notes always name the path as given, not the resolved file.
    if (!setup_.Files.FileExists(path)) {
        Note(L"Failed file check on '" + givenPath + L"'. File could not be found / does not exist.");
        return false;
    }
    if (op.empty()) {
        Note(L"Successful file check on '" + givenPath + L"'. The file did exist.");
        return true;
    }
    engine::FileVersion version;
    // Any condition beyond existence needs version information; a file without it fails the
    // condition.
    if (!engine::ReadFileVersion(setup_, path, version)) {
        Note(L"Failed file check on '" + givenPath + L"'. Could not get the file's version info.");
        return false;
    }
    const std::wstring v = version.Text();
    auto report = [&](bool ok, const std::wstring& failWords, const std::wstring& okWords, const std::wstring& r) {
        Note((ok ? L"Successful file check on '" : L"Failed file check on '") + givenPath +
             L"'. Its reported version was '" + v + (ok ? okWords : failWords) + r + L"'.");
        return ok;
    };
    const std::wstring atLeastFail = L"' but needed to have a version of at least '";
    const std::wstring atLeastOk = L"' and needed to have a version of at least '";
    const std::wstring atMostFail = L"' but needed to have a version of less than or equal to '";
    const std::wstring atMostOk = L"' and needed to have a version of less than or equal to '";
    // "=" needs the same version; ">=" passes unless the file's version is older; "<=" passes
    // unless it is newer.
    if (op == L"=")
        return report(Compare(v, value) == engine::VersionOrder::Same, L"' but needed to have a version of '",
                      L"' and needed to have a version of '", value);
    if (op == L">=") return report(Compare(v, value) != engine::VersionOrder::Older, atLeastFail, atLeastOk, value);
    // Both bounds are inclusive; the upper bound is checked and noted only when the lower bound
    // passed.
    if (op == L"range") {
        if (!report(Compare(v, value) != engine::VersionOrder::Older, atLeastFail, atLeastOk, value)) return false;
        return report(Compare(v, upper) != engine::VersionOrder::Newer, atMostFail, atMostOk, upper);
    }
    if (op == L"<=") return report(Compare(v, value) != engine::VersionOrder::Newer, atMostFail, atMostOk, value);
    // Any other operator here is "!=", which passes unless the versions are the same.
    return report(Compare(v, value) != engine::VersionOrder::Same, L"' but needed to NOT have a version of '",
                  L"' and needed to NOT have a version of '", value);
}

// Resolves the system-folder tokens to real folders for the installer's bitness, tests the
// condition once, and with SysFolderMode 1 tests it again in the other system folder before
// recording one result.
void Checks::CheckFile(const std::wstring& entry) {
    FileCondition c = SplitFileEntry(entry);
    const bool windows64 = run_.Is64BitWindows;
    const bool mode64 = setup_.Settings.InstallAs64Bit && windows64;
    // On 64-bit Windows the 32-bit system folder is SysWOW64; on 32-bit Windows both names point
    // at the one system folder.
    const std::wstring system32 = windows64 ? run_.SysWow64Folder : run_.SystemFolder;
    const std::wstring system64 = run_.SystemFolder;
    enum class Folder { None, Native, Bits32, Bits64 } folder = Folder::None;
    // An explicit 32-bit token wins over 64-bit, and both over <SYSTEMFOLDER> or a literal
    // system-folder path.
    if (ContainsNoCase(c.Path, L"<SYSTEMFOLDER32BIT>"))
        folder = Folder::Bits32;
    else if (ContainsNoCase(c.Path, L"<SYSTEMFOLDER64BIT>"))
        folder = Folder::Bits64;
    else if (ContainsNoCase(c.Path, L"<SYSTEMFOLDER>") ||
             (!run_.SystemFolder.empty() && ContainsNoCase(c.Path, run_.SystemFolder)))
        folder = Folder::Native;

    bool in64 = false;
    std::wstring path = c.Path;
    switch (folder) {
        case Folder::None: break;
        // The generic folder follows the install mode: 64-bit only for a 64-bit install on 64-bit
        // Windows.
        case Folder::Native:
            in64 = mode64;
            Note(std::wstring(in64 ? L"64-bit" : L"32-bit") + L" system folder will be used. (Line: " + c.Path + L")");
            if (windows64)
                Note(mode64 ? L"64-bit filesystem redirection is off." : L"64-bit filesystem redirection is on.");
            path = ReplaceNoCase(path, L"<SYSTEMFOLDER>", in64 ? system64 : system32);
            // A literal system-folder path in a 32-bit check is pointed at SysWOW64 as well, so it
            // tests the same folder as the token would.
            if (!in64 && windows64 && !run_.SystemFolder.empty())
                path = ReplaceNoCase(path, run_.SystemFolder, system32);
            break;
        case Folder::Bits32: path = ReplaceNoCase(path, L"<SYSTEMFOLDER32BIT>", system32); break;
        case Folder::Bits64:
            if (!windows64) {
                // With SysFolderMode 1 a 64-bit condition on 32-bit Windows is tested in the only
                // system folder; otherwise it is dropped without recording any result.
                if (p_.SysFolderMode != 1) {
                    Note(
                        L"This is a 32-bit OS which does not have a 64-bit system folder. This file condition will "
                        L"be ignored.");
                    return;
                }
                Note(
                    L"This is a 32-bit OS which does not have a 64-bit system folder, but the 32-bit folder will be "
                    L"used to test this condition instead.");
                path = ReplaceNoCase(path, L"<SYSTEMFOLDER64BIT>", system32);
            } else {
                in64 = true;
                path = ReplaceNoCase(path, L"<SYSTEMFOLDER64BIT>", system64);
            }
            break;
    }
    // bits64 chooses whether redirection is switched off around the test; on 32-bit Windows it is
    // never touched.
    auto attempt = [&](const std::wstring& where, bool bits64) {
        // The 64-bit system folder is seen only with redirection off; a scope that finds it off leaves it. A
        // check made with redirection in the wrong state would look in the wrong folder: a switch that fails
        // ends the run.
        std::optional<privilege::RedirectionOffScope> off;
        if (bits64 && windows64) {
            off.emplace(setup_);
            if (!off->Disabled())
                RedirectionFailed(L"ERROR: 64-bit redirection could not be disabled.",
                                  L"Error: This installer will not work on your computer. Reason: 64-bit filesystem "
                                  L"redirection could not be disabled on your computer.");
        }
        const bool found = FileCheckOnce(where, c.Op, c.Value, c.Upper);
        if (off && !off->Revert())
            RedirectionFailed(L"ERROR: 64-bit filesystem redirection could not be re-enabled.",
                              L"Error: This installer will not work on your computer. Reason: 64-bit filesystem "
                              L"redirection could not be re-enabled on your computer.");
        return found;
    };
    bool ok = attempt(path, in64);
    // The retry swaps the system folder in the resolved path and flips redirection; only its
    // result is recorded.
    if (!ok && folder != Folder::None && windows64 && p_.SysFolderMode == 1) {
        Note(in64 ? L"Attempting re-try of file condition in 32-bit system folder."
                  : L"Attempting re-try of file condition in 64-bit system folder.");
        const std::wstring from = in64 ? system64 : system32;
        const std::wstring to = in64 ? system32 : system64;
        ok = attempt(ReplaceNoCase(path, from, to), !in64);
    }
    Record(ok);
}

struct KeyText {
    platform::Hive Hive = platform::Hive::LocalMachine;
    std::wstring Subkey;
};

// Only the four roots written out with a trailing backslash are recognised, ignoring case.
// Example: "HKEY_CURRENT_USER\Software\X" gives CurrentUser and "Software\X"; any other text is
// taken as a subkey of HKEY_LOCAL_MACHINE.
KeyText SplitKey(const std::wstring& key) {
    struct Root {
        const wchar_t* Name;
        platform::Hive Hive;
    };
    for (Root root :
         {Root{L"HKEY_LOCAL_MACHINE\\", platform::Hive::LocalMachine},
          Root{L"HKEY_CURRENT_USER\\", platform::Hive::CurrentUser},
          Root{L"HKEY_CLASSES_ROOT\\", platform::Hive::ClassesRoot}, Root{L"HKEY_USERS\\", platform::Hive::Users}})
        if (foundation::StartsWithNoCase(key, root.Name)) return {root.Hive, key.substr(std::wcslen(root.Name))};
    return {platform::Hive::LocalMachine, key};
}

// The digits-and-dots part of a text (a dot counts only after a digit) and the rest.
std::pair<std::wstring, std::wstring> SplitNumber(const std::wstring& text) {
    // Example: "8.0a" gives digits "8.0" and other "a"; a leading "." goes to other.
    std::wstring digits, other;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (std::iswdigit(c) || (c == L'.' && i > 0 && std::iswdigit(text[i - 1])))
            digits += c;
        else
            other += c;
    }
    return {digits, other};
}

// ">=" (atLeast) or "<=" of a registry value against a condition value.
bool CompareValue(const std::wstring& value, const std::wstring& wanted, bool atLeast) {
    // Texts equal apart from case pass both directions at once.
    if (foundation::EqualsNoCase(value, wanted)) return true;
    auto [valueDigits, valueOther] = SplitNumber(value);
    auto [wantedDigits, wantedOther] = SplitNumber(wanted);
    // The non-numeric parts must both be empty or match ignoring case; "8.0a" is therefore never
    // compared with "8.0".
    if (valueOther.empty() != wantedOther.empty()) return false;
    if (!valueOther.empty() && !foundation::EqualsNoCase(valueOther, wantedOther)) return false;
    if (valueDigits.empty() || wantedDigits.empty()) return false;
    const engine::VersionOrder order = Compare(valueDigits, wantedDigits);
    // atLeast passes unless the value is older; otherwise it passes unless the value is newer.
    return atLeast ? order != engine::VersionOrder::Older : order != engine::VersionOrder::Newer;
}

// Searches upward from the version written before "[ORGREATER]". Example:
// "SOFTWARE\App\5.2[ORGREATER]\Setup" tries "SOFTWARE\App\5.2\Setup", then 5.3 up to 5.22, then
// 6.0 to 6.22 and so on up to 24.22; the first key found passes.
bool Checks::OrGreaterKey(platform::Hive hive, const std::wstring& subkey, const std::wstring& key) {
    Note(L"[ORGREATER] found for: '" + key + L"'.");
    const size_t marker = foundation::FindNoCase(subkey, L"[ORGREATER]");
    const std::wstring before = subkey.substr(0, marker);
    const std::wstring after = subkey.substr(marker + 11);
    // The version: the last number (with an optional ".minor") of the text before the marker.
    size_t end = before.size();
    while (end > 0 && !std::iswdigit(before[end - 1])) --end;
    size_t start = end;
    while (start > 0 && (std::iswdigit(before[start - 1]) || before[start - 1] == L'.')) --start;
    // A dot at the start of the run is not part of the version, so "App.5" gives "5".
    if (start < before.size() && before[start] == L'.') ++start;
    // No digit before the marker means there is nothing to count up from, and the key fails.
    if (end == 0 || start >= end) {
        Note(L"Failed on registry key: '" + key + L"'. The key does not exist.");
        return false;
    }
    const std::wstring version = before.substr(start, end - start);
    const std::wstring head = before.substr(0, start);
    const std::wstring tail = before.substr(end) + after;
    const size_t dot = version.find(L'.');
    const long major = std::wcstol(version.c_str(), nullptr, 10);
    const bool hasMinor = dot != std::wstring::npos;
    const long minor = hasMinor ? std::wcstol(version.c_str() + dot + 1, nullptr, 10) : 0;
    auto candidate = [&](long a, long b) {
        return head + std::to_wstring(a) + (hasMinor ? L"." + std::to_wstring(b) : L"") + tail;
    };
    const std::wstring rootName = key.substr(0, key.size() - subkey.size());
    bool first = true;
    // With a minor part majors run over 20 steps (5 to 24); without one over 21 (12 to 32), each
    // as one key.
    const long lastMajor = hasMinor ? major + 19 : major + 20;
    for (long a = major; a <= lastMajor && a - major <= 20; ++a) {
        const long lowMinor = a == major ? minor : 0;
        const long highMinor = hasMinor ? minor + 20 : 0;
        for (long b = lowMinor; b <= highMinor; ++b) {
            const std::wstring path = candidate(a, b);
            if (privilege::RegistryKeyExists(setup_, hive, path)) {
                Note(L"Checking possible key: '" + rootName + path + L"'. The key DOES exist.");
                Note(L"Success on registry key: '" + key + L"'. The key does exist.");
                return true;
            }
            // Only the first miss and the search's upper end are noted, so a long search adds just
            // two lines.
            if (first) {
                Note(L"Checking possible key: '" + rootName + path + L"'. The key does not exist.");
                Note(L"Now checking up to: '" + rootName + candidate(lastMajor, highMinor) + L"'.");
                first = false;
            }
        }
    }
    Note(L"Failed on registry key: '" + key + L"'. The key does not exist.");
    return false;
}

bool Checks::RegistryCheckInView(const definition::RegistryCheck& check, platform::Hive hive,
                                 const std::wstring& subkey) {
    const std::wstring& key = check.Key;
    // The subkey is empty when the key is a root name alone, for example "HKEY_LOCAL_MACHINE\".
    if (Trim(subkey).empty()) {
        // A root alone is no key a product installs.
        Note(L"Failed on registry key: '" + key + L"'. The key does not exist.");
        return false;
    }
    if (!check.HasValueName()) {
        if (ContainsNoCase(subkey, L"[ORGREATER]")) return OrGreaterKey(hive, subkey, key);
        const bool exists = privilege::RegistryKeyExists(setup_, hive, subkey);
        Note(exists ? L"Success on registry key: '" + key + L"'. The key does exist."
                    : L"Failed on registry key: '" + key + L"'. The key does not exist.");
        return exists;
    }
    // "(Default)" in any case selects the key's unnamed default value.
    const std::wstring name = Upper(check.ValueName) == L"(DEFAULT)" ? std::wstring() : check.ValueName;
    privilege::RegistryData data;
    const platform::Status status = privilege::ReadRegistryValueStatus(setup_, hive, subkey, name, data);
    // Only text and numeric data count; a value of any other type is reported missing with code 2.
    const bool present = status == 0 && (data.Type == privilege::RegistryData::Kind::Text ||
                                         data.Type == privilege::RegistryData::Kind::Number);
    const std::wstring where = L"'" + check.ValueName + L"' in '" + key + L"'.";
    if (!present) {
        Note(L"Failed on registry value: " + where + L" The value does not exist. The function return code was '" +
             std::to_wstring(status == 0 ? 2 : status) + L"'");
        return false;
    }
    if (!check.HasCondition()) {
        Note(L"Success on registry value: " + where + L" The value does exist.");
        return true;
    }
    // A numeric value is compared as its decimal text.
    const std::wstring value =
        data.Type == privilege::RegistryData::Kind::Number ? std::to_wstring(data.Number) : data.Text;
    std::wstring condition = Trim(check.Condition);
    std::wstring op = L"=";
    // Only a leading operator is recognised; without one the whole condition is compared for
    // equality.
    for (const wchar_t* candidate : {L">=", L"=>", L"<=", L"=<", L"!=", L"="})
        if (condition.starts_with(candidate)) {
            op = candidate;
            condition = Trim(condition.substr(std::wcslen(candidate)));
            break;
        }
    if (op == L"=>") op = L">=";
    if (op == L"=<") op = L"<=";
    std::wstring upperBound;
    // As with files, an upper bound is taken only after ">=": ">= 4.0 <= 4.8" checks both,
    // inclusive.
    if (op == L">=")
        if (const size_t at = condition.find(L"<="); at != std::wstring::npos) {
            upperBound = Trim(condition.substr(at + 2));
            condition = Trim(condition.substr(0, at));
        }
    const std::wstring head = L"' in '" + key + L"'. The content of this value was '" + value;
    auto report = [&](bool ok, const std::wstring& failWords, const std::wstring& okWords, const std::wstring& r) {
        Note((ok ? L"Success on registry value: '" : L"Failed on registry value: '") + check.ValueName + head +
             (ok ? okWords : failWords) + r + L"'.");
        return ok;
    };
    // "=" and "!=" compare the texts ignoring case, with no version ordering.
    if (op == L"=")
        return report(foundation::EqualsNoCase(value, condition), L"' but needed to be '", L"' and needed to be '",
                      condition);
    if (op == L"!=")
        return report(!foundation::EqualsNoCase(value, condition), L"' and needed to be NOT equal to '",
                      L"' and needed to be NOT equal to '", condition);
    // The upper bound is checked and noted only when the lower one passed; without one the lower
    // check alone decides.
    if (op == L">=") {
        if (!report(CompareValue(value, condition, true), L"' but needed to be greater than or equal to '",
                    L"' and needed to be greater than or equal to '", condition))
            return false;
        if (upperBound.empty()) return true;
        return report(CompareValue(value, upperBound, false), L"' but needed to be less than or equal to '",
                      L"' and needed to be less than or equal to '", upperBound);
    }
    // Only "<=" reaches this line.
    return report(CompareValue(value, condition, false), L"' but needed to be less than or equal to '",
                  L"' and needed to be less than or equal to '", condition);
}

// On 64-bit Windows with RegistryView other than 1 or 2 the 64-bit view is tried first and the
// 32-bit view only after a failure; the first success decides.
void Checks::CheckRegistry(const definition::RegistryCheck& check) {
    const KeyText key = SplitKey(Trim(check.Key));
    std::vector<run::RegistryViewState> views;
    // 32-bit Windows always uses the 32-bit view, whatever the prerequisite asks.
    if (!run_.Is64BitWindows || p_.RegistryView == 2)
        views = {run::kRegistryView32};
    else if (p_.RegistryView == 1)
        views = {run::kRegistryView64};
    else
        views = {run::kRegistryView64, run::kRegistryView32};
    bool ok = false;
    for (const run::RegistryViewState& view : views) {
        // The scope sets this view for the check; the view is restored when it ends, before the
        // next view or Record.
        run::RegistryViewScope scope(setup_, view);
        Note(view.Bits == platform::View::Bits64 ? L"Setting registry view to 64-bit."
                                                 : L"Setting registry view to 32-bit.");
        ok = RegistryCheckInView(check, key.Hive, key.Subkey);
        if (ok) break;
    }
    Record(ok);
}

// Checkers, files and registry checks run in this order, so a checker's failure can make the later
// checks skip.
void Checks::Run() {
    Note(L"Checking " + p_.Name);
    Note(OrMode() ? L"At least 1 check must be successful for this prerequisite to pass (OR mode)."
                  : L"All checks must be successful for this prerequisite to pass (AND mode).");
    // Every stored entry counts: a check the parser kept and this loop skipped would let a prerequisite pass
    // without it. A list ends at its first empty entry.
    for (size_t i = 0; i < p_.RunCheckExes.size() && !Trim(p_.RunCheckExes[i]).empty(); ++i)
        RunChecker(i, Trim(p_.RunCheckExes[i]));
    // Each file and registry list stops at its first empty entry or when Skipping says the outcome
    // is fixed.
    for (const std::wstring& file : p_.Files) {
        if (Trim(file).empty()) break;
        if (Skipping()) break;
        CheckFile(file);
    }
    for (const auto& check : p_.RegistryChecks) {
        if (Trim(check.Key).empty()) break;
        if (Skipping()) break;
        CheckRegistry(check);
    }
    // Only records the wish; the trusted-location entries are written later, during the install.
    if (p_.SpecialFlag == 3) {
        Note(L"Special Flag 3 encountered - Will add Access Trusted Location info to registry during install");
        run_.AccessTrustedLocationsWanted = true;
    }
    (void)anySuccess_;
    // The prerequisite fails exactly when failed_ is set: in AND mode by any failure, in OR mode
    // only when no check has passed.
    p_.Failed = failed_;
    Note(failed_ ? L"Prerequisite failed." : L"Prerequisite passed.");
}

}  // namespace

// Example: "\tools\check.exe /q" becomes "<distribution folder>\tools\check.exe /q"; a drive path
// or a "\\" network path is kept as it is.
std::wstring CompleteCommand(Setup& setup, const std::wstring& command) {
    std::wstring text = Trim(command);
    if (text.size() > 1 && text[0] == L'\\' && text[1] != L'\\') text.erase(0, 1);
    if (!text.empty() && text[0] != L'\\' && !(text.size() > 1 && text[1] == L':'))
        text = setup.Run.DistributionFolder + L"\\" + text;
    return text;
}

// Allows a program only from the distribution folder or the remove-at-exit folder, or below
// either; an empty folder in the run state never matches.
bool MayStartFrom(Setup& setup, const std::wstring& programPath) {
    const auto& run = setup.Run;
    const std::wstring folder = foundation::FolderOf(programPath);
    // Any ".." in the path refuses it, so the folder test cannot be passed by climbing out of an
    // allowed folder.
    if (folder.empty() || programPath.find(L"..") != std::wstring::npos) return false;
    if (!run.DistributionFolder.empty() && foundation::IsSameOrBelow(folder, run.DistributionFolder)) return true;
    return !run.RemoveAtExitFolder.empty() && foundation::IsSameOrBelow(folder, run.RemoveAtExitFolder);
}

// index 0 checks every prerequisite with notes; any other value is a 1-based position and checks
// only that one, without notes. Returns the Failed flag of the last prerequisite checked.
bool CheckPrerequisites(Setup& setup, std::size_t index) {
    auto& list = setup.Items.CustomPrerequisites;
    bool failed = false;
    try {
        for (size_t n = 1; n <= list.size(); ++n) {
            if (index != 0 && n != index) continue;
            Checks(setup, list[n - 1], index == 0).Run();
            // With index 0 this is overwritten on each pass, so the returned value is the last
            // prerequisite's.
            failed = list[n - 1].Failed;
        }
    } catch (const std::exception&) {
        const std::wstring text =
            L"An unknown error occurred while processing custom prerequisites. The program cannot be installed. "
            L"Error #0.";
        setup.Run.MessageText = text;
        ui::ShowMessageBox(setup, {.Text = text});
        run::SelectRegistryView(setup);
        throw run::StepAborted{exitcode::PrerequisiteCheckError};
    }
    // The registry view is selected again after the checks, which may have switched views.
    run::SelectRegistryView(setup);
    return failed;
}

}  // namespace prereq
