/*
 * Carries out the restart-time work for one in-use folder. RunRestartWork prepares the temporary
 * folder, the Windows identity and the standard folders, then opens its own log through
 * RestartLog. Before anything is touched, it checks the folder's shape, that the folder exists,
 * who owns it, and the registration list's first line. It then finishes the staged moves still
 * listed in the Session Manager's pending-rename value, using ParsePendingRenames,
 * PlainPendingPath and StorePendingRenames, and registers the listed files. Finally it removes the
 * logon tasks and the RunOnce value, deletes the list, and removes the now-empty folders or hands
 * them to the caller.
 */
#include "restart_work.h"

#include <cwctype>
#include <map>

#include "engine/in_use.h"
#include "engine/registration.h"
#include "foundation/text.h"
#include "log/install_log.h"
#include "privilege/privilege.h"
#include "run/setup.h"
#include "startup/standard_folders.h"
#include "startup/windows_identification.h"
#include "tasks/task_operations.h"

namespace uninstaller {

using foundation::EqualsNoCase;
using foundation::FolderOf;
using foundation::StartsWithNoCase;
using foundation::Trim;
using foundation::WithoutTrailingBackslash;
using logging::Step;
using run::Setup;

namespace {

constexpr const wchar_t* kLogName = L"KWBExtraProcLog.txt";
constexpr const wchar_t* kSessionManagerKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kPendingRenamesValue = L"PendingFileRenameOperations";
// Staged files in the in-use folder carry this prefix and a ".dat" ending; only those are matched
// against the pending renames.
constexpr const wchar_t* kStagedPrefix = L"kwbprocren";

// The restart-time program's own log, in its account's temporary folder (the in-use folder goes).
class RestartLog {
public:
    // The shared Setup log is pointed at the file only when a free file number exists and the open
    // succeeds; otherwise setup.Log is left unchanged.
    explicit RestartLog(Setup& setup) : setup_(setup) {
        const std::wstring path = setup.Run.TempFolder + L"\\" + kLogName;
        const int number = setup.Files.FreeFileNumber();
        if (number == 0) return;
        if (setup.Files.OpenForAppend(path, number, foundation::codepage::Default, true)) {
            setup.Log.LogHandle = number;
            setup.Log.LogPath = path;
        }
    }
    // Runs on every return from RunRestartWork, refusals included, so the log is flushed and
    // closed; resetting LogHandle leaves no closed number in setup.Log.
    ~RestartLog() {
        if (setup_.Log.LogHandle == 0) return;
        (void)setup_.Files.Flush(setup_.Log.LogHandle);
        setup_.Files.CloseFile(setup_.Log.LogHandle);
        setup_.Log.LogHandle = 0;
    }
    RestartLog(const RestartLog&) = delete;
    RestartLog& operator=(const RestartLog&) = delete;

private:
    Setup& setup_;
};

bool AllDigits(const std::wstring& text) {
    if (text.empty()) return false;
    for (wchar_t c : text)
        if (!std::iswdigit(c)) return false;
    return true;
}

// The base the folder lies in when it has the form base\KWB Setup Installer Platform\InUseProcessing\<n> with
// a full local path and no "." or ".." part; empty otherwise.
std::wstring BaseOfInUseFolder(const std::wstring& folder) {
    // Only a drive path such as "C:\..." passes; UNC and relative paths give an empty base.
    if (folder.size() < 4 || !std::iswalpha(folder[0]) || folder[1] != L':' || folder[2] != L'\\') return L"";
    std::vector<std::wstring> parts;
    size_t start = 3;
    // Using <= yields a final empty part for a trailing backslash, which the next check rejects:
    // "C:\a\" gives parts "a" and "".
    while (start <= folder.size()) {
        size_t end = folder.find(L'\\', start);
        if (end == std::wstring::npos) end = folder.size();
        parts.push_back(folder.substr(start, end - start));
        start = end + 1;
    }
    for (const auto& part : parts)
        if (part.empty() || part == L"." || part == L"..") return L"";
    if (parts.size() < 3) return L"";
    const size_t n = parts.size();
    if (!AllDigits(parts[n - 1]) || !EqualsNoCase(parts[n - 2], engine::kInUseParentName) ||
        (n >= 3 && !EqualsNoCase(parts[n - 3], engine::kPlatformFolderName)))
        return L"";
    // The base is three FolderOf steps above the numbered folder, so the registration list's first
    // line can be compared with it.
    return WithoutTrailingBackslash(FolderOf(FolderOf(FolderOf(folder))));
}

struct RegistrationLine {
    std::wstring Path;
    bool Is64Bit = false;
    bool Register = true;
};

// The trimmed text before the first '<' is the path, and the tags after it are matched without
// case: "C:\x\a.dll <64BIT><NOREG>" gives Is64Bit true and Register false. A line without '<' is
// all path.
RegistrationLine ReadRegistrationLine(const std::wstring& line) {
    RegistrationLine entry;
    const size_t tag = line.find(L'<');
    entry.Path = Trim(line.substr(0, tag));
    const std::wstring tags = tag == std::wstring::npos ? L"" : line.substr(tag);
    entry.Is64Bit = foundation::ContainsNoCase(tags, L"<64BIT>");
    entry.Register = !foundation::ContainsNoCase(tags, L"<NOREG>");
    return entry;
}

// The Session Manager key is opened in the view matching Windows' own bitness.
platform::View NativeView(const Setup& setup) {
    return setup.Run.Is64BitWindows ? platform::View::Bits64 : platform::View::Bits32;
}

// Moves now every staged file of the folder that the restart has not moved yet (the restart may never have
// come, or the program is run by hand) and takes those moves off the system's list. False when a staged file
// still cannot be moved.
bool CompleteStagedMoves(Setup& setup, const std::wstring& folder) {
    auto& registry = *setup.Platform.registry;
    platform::OwnedKey key;
    const std::uint32_t access = platform::keyaccess::QueryValue | platform::keyaccess::SetValue;
    // A missing key or value, or a value of another type, means nothing is left to move, so the
    // function returns true.
    if (registry.OpenKeyHandle({platform::Hive::LocalMachine, nullptr}, kSessionManagerKey, NativeView(setup), access,
                               key) != platform::kOk)
        return true;
    platform::RawValue value;
    if (registry.ReadValue(key.Get(), kPendingRenamesValue, value) != platform::kOk ||
        value.Type != platform::regtype::MultiString)
        return true;
    // The engine registered each move with the short form of the staged file's path: know both forms.
    std::map<std::wstring, std::wstring> staged;  // upper-cased long or short form -> long form
    std::vector<platform::FoundEntry> entries;
    (void)setup.Files.ListFolder(folder, std::wstring(kStagedPrefix) + L"*.dat", entries);
    // Both the long and short forms map to the long form, so a rename recorded with either form is
    // found.
    for (const auto& entry : entries) {
        const std::wstring path = folder + L"\\" + entry.Name;
        staged[foundation::Upper(path)] = path;
        staged[foundation::Upper(setup.Platform.files->ShortPath(path))] = path;
    }
    std::vector<PendingRename> renames = ParsePendingRenames(value.Bytes);
    std::vector<PendingRename> kept;
    bool allMoved = true;
    bool changed = false;
    for (auto& rename : renames) {
        // Only moves whose source is one of this folder's staged files are handled; deletes (empty
        // Target) and other entries are kept unchanged in kept.
        const auto found = staged.find(foundation::Upper(PlainPendingPath(rename.Source)));
        if (rename.Target.empty() || found == staged.end()) {
            kept.push_back(rename);
            continue;
        }
        const std::wstring source = found->second;
        const std::wstring target = PlainPendingPath(rename.Target);
        // A source that is gone was already moved at restart, so its entry is dropped.
        if (!setup.Files.FileExists(source)) {
            changed = true;  // moved already
            continue;
        }
        (void)setup.Files.SetAttr(target, platform::attr::Normal);
        if (setup.Platform.files->Move(source, target, platform::move::ReplaceExisting) == platform::kOk) {
            Step(setup, L"Moved staged file into place: " + source + L"<TO>" + target);
            changed = true;
        } else {
            Step(setup, L"ERROR: The staged file could not be moved into place yet (still in use?): " + source +
                            L"<TO>" + target);
            // A failed move stays on the list, so the system still tries it at the next restart.
            kept.push_back(rename);
            allMoved = false;
        }
    }
    // The value is rewritten only when an entry was dropped, and it is deleted rather than stored
    // as an empty list; kept entries keep their order.
    if (changed) {
        if (kept.empty())
            (void)registry.DeleteValue(key.Get(), kPendingRenamesValue);
        else
            (void)registry.WriteValue(key.Get(), kPendingRenamesValue,
                                      {platform::regtype::MultiString, StorePendingRenames(kept)});
    }
    return allMoved;
}

void RegisterListed(Setup& setup, const std::vector<std::wstring>& lines) {
    for (size_t at = 2; at < lines.size(); ++at) {
        if (Trim(lines[at]).empty()) continue;
        const RegistrationLine entry = ReadRegistrationLine(lines[at]);
        const wchar_t* bits = entry.Is64Bit ? L" (64-bit)" : L" (32-bit)";
        // A 64-bit file is found, and its regsvr32 started, in the real system folder, past the redirection a
        // 32-bit program sees; a 32-bit line names the file as the 32-bit engine saw it.
        const bool switched = entry.Is64Bit && setup.Run.Is64BitWindows && privilege::DisableRedirection(setup);
        if (!entry.Register) {
            Step(setup, L"Registration not enabled for: " + entry.Path);
        } else if (!setup.Files.FileExists(entry.Path)) {
            Step(setup, L"ERROR: File to register was not found: " + entry.Path);
        } else {
            const bool ok = entry.Is64Bit ? engine::RegisterServer64(setup, setup.Run.SystemFolder, entry.Path)
                                          : engine::RegisterServer32(setup, entry.Path);
            Step(setup, (ok ? L"Registered" : L"ERROR: Registration failed") + std::wstring(bits) + L": " + entry.Path);
        }
        // Redirection is reverted only when this line turned it off, so each line starts from the
        // same view.
        if (switched) (void)privilege::RevertRedirection(setup);
    }
}

void RemoveLogonStart(Setup& setup, const std::wstring& safeProductName) {
    tasks::TaskReport report;
    report.Note = [&setup](const std::wstring& line) { Step(setup, line); };
    for (int number : {1, 2}) {
        const std::wstring name = engine::RestartTaskName(safeProductName, number);
        // Never stop the running instances: one of them is this program.
        if (tasks::DeleteTask(*setup.Platform.tasks, name, L"\\", true, report))
            Step(setup, L"Removed logon task: " + name);
    }
    (void)privilege::DeleteRegistryValue(setup, platform::Hive::CurrentUser, engine::kRunOnceKey,
                                         L"KWBRegMod" + safeProductName);
}

}  // namespace

// work is reset first, so a false return leaves defaults. "/WTS1 /PROCREG:C:\x\" gives Entry 1 and
// Folder "C:\x". The space in "/WTS1 " keeps "/WTS12" from matching.
bool ReadRestartWork(const std::wstring& arguments, RestartWork& work) {
    std::wstring text = Trim(arguments);
    work = {};
    for (int entry : {1, 2}) {
        const std::wstring word = L"/WTS" + std::to_wstring(entry) + L" ";
        if (StartsWithNoCase(text, word)) {
            work.Entry = entry;
            text = Trim(text.substr(word.size()));
            break;
        }
    }
    const std::wstring word = engine::kRestartRegistrationSwitch;
    if (!StartsWithNoCase(text, word)) return false;
    work.Folder = WithoutTrailingBackslash(Trim(text.substr(word.size())));
    if (work.Folder.size() >= 2 && work.Folder.front() == L'"' && work.Folder.back() == L'"')
        work.Folder = work.Folder.substr(1, work.Folder.size() - 2);
    return true;
}

std::vector<PendingRename> ParsePendingRenames(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::wstring> strings;
    std::wstring current;
    // Each pair of bytes is read as a little-endian UTF-16 character. An odd last byte is ignored,
    // and characters after the last NUL are dropped, because current is stored only at a NUL.
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const wchar_t c = static_cast<wchar_t>(bytes[at] | (bytes[at + 1] << 8));
        if (c == L'\0') {
            strings.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    std::vector<PendingRename> renames;
    // Strings pair up as source and target; a leftover odd string is ignored.
    for (size_t at = 0; at + 1 < strings.size(); at += 2) {
        // A list's closing empty string stands where a source would be: the list ends there.
        if (strings[at].empty()) break;
        renames.push_back({strings[at], strings[at + 1]});
    }
    return renames;
}

// Every source and target is NUL-terminated, and one more NUL closes the list. The pair "a","b"
// becomes "a\0b\0\0", 10 bytes, which ParsePendingRenames reads back as one rename.
std::vector<std::uint8_t> StorePendingRenames(const std::vector<PendingRename>& renames) {
    std::wstring text;
    for (const auto& rename : renames) {
        text += rename.Source;
        text += L'\0';
        text += rename.Target;
        text += L'\0';
    }
    text += L'\0';
    std::vector<std::uint8_t> bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    }
    return bytes;
}

std::wstring PlainPendingPath(const std::wstring& stored) {
    std::wstring path = stored;
    if (!path.empty() && path.front() == L'!') path.erase(0, 1);
    if (StartsWithNoCase(path, L"\\??\\")) path.erase(0, 4);
    return path;
}

RestartOutcome RunRestartWork(Setup& setup, const RestartWork& work, const std::wstring& ownPath) {
    // These calls must come before the log, whose path is built from setup.Run.TempFolder.
    startup::FillTempFolder(setup);
    (void)setup.Platform.files->SetCurrentFolder(setup.Run.TempFolder);
    startup::IdentifyWindows(setup);
    startup::InitStandardFolders(setup);
    RestartLog log(setup);
    Step(setup, L"RESTART-TIME FILE PROCESSING LOG");
    Step(setup, L"In-use folder: " + work.Folder + L" (entry " + std::to_wstring(work.Entry) + L")");

    // Each check below returns before anything is moved, registered or deleted.
    const std::wstring base = BaseOfInUseFolder(work.Folder);
    if (base.empty()) {
        Step(setup, L"REFUSED: This is not an in-use folder: " + work.Folder);
        return {.ExitCode = restartexit::Refused};
    }
    if (!setup.Files.FolderExists(work.Folder)) {
        Step(setup, L"The in-use folder no longer exists, so there is nothing to move or register: " + work.Folder);
        return {.ExitCode = restartexit::ListMissing};
    }
    if (!engine::FolderOwnerTrusted(setup, work.Folder)) {
        Step(setup, L"REFUSED: The in-use folder is not owned by Administrators or SYSTEM: " + work.Folder);
        return {.ExitCode = restartexit::Refused};
    }
    std::wstring listText;
    const std::wstring listPath = work.Folder + L"\\" + engine::kRegistrationListName;
    if (!setup.Files.GetContents(listPath, listText)) {
        Step(setup, L"ERROR: The registration list could not be read: " + listPath);
        return {.ExitCode = restartexit::ListMissing};
    }
    const std::vector<std::wstring> lines = foundation::SplitCrLfLines(listText);
    // The first line must name the same base that the folder path yields, and a second line must
    // exist for the product name.
    if (lines.size() < 2 || !EqualsNoCase(WithoutTrailingBackslash(Trim(lines[0])), base)) {
        Step(setup, L"REFUSED: The registration list does not belong to this folder: " + listPath);
        return {.ExitCode = restartexit::Refused};
    }
    const std::wstring product = Trim(lines[1]);

    // Registration waits until every staged move is done: a file still in use leaves all the work,
    // list included, for the next run.
    if (!CompleteStagedMoves(setup, work.Folder)) {
        Step(setup, L"Some staged files still wait for their place: the work stays for the next restart.");
        return {.ExitCode = restartexit::FilesStillInUse};
    }
    RegisterListed(setup, lines);
    RemoveLogonStart(setup, product);

    (void)setup.Files.SetAttr(listPath, platform::attr::Normal);
    (void)setup.Files.UniRemoveFile(listPath);
    Step(setup, L"Restart-time processing done for " + product);
    RestartOutcome outcome;
    // The platform folders above go too, each only when nothing else is left in it.
    constexpr int kFolderLevels = 3;
    // A running program cannot remove its own folder. The caller removes the program and three
    // folders above it once the process has ended, for example when started as
    // "...\InUseProcessing\12\KWBExtraProc.exe".
    if (EqualsNoCase(WithoutTrailingBackslash(FolderOf(ownPath)), work.Folder)) {
        outcome.SelfToRemove = ownPath;
        outcome.FolderLevels = kFolderLevels;
        return outcome;
    }
    std::wstring folder = work.Folder;
    // Otherwise the numbered folder, then its parent, then the platform folder are removed,
    // stopping at the first one that is not empty or cannot be removed.
    for (int level = 0; level < kFolderLevels; ++level) {
        if (!setup.Files.UniRemoveEmptyFolder(folder)) break;
        folder = WithoutTrailingBackslash(FolderOf(folder));
    }
    return outcome;
}

}  // namespace uninstaller
