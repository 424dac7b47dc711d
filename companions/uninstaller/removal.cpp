/*
 * Uninstalls a product from its recorded uninstall definition. RunUninstall reads the definition,
 * parses its registry statements into the Setup's items and runs the safety checks; any refusal
 * stops the run before anything is changed. Otherwise it asks the user (unless Auto) and hands a
 * Plan to Remover. Remover::Run then goes through its phases in a fixed order, ending with the
 * definition, the uninstaller's own file and its folders. Shared state lives in Setup: the log
 * handle, registry items, registry view settings and user token are set by one step and read by
 * later ones. The Outcome returns the exit code, plus the file and folder levels still to be
 * removed once the process ends.
 */
#include "removal.h"

#include <algorithm>

#include "definition/item_parser.h"
#include "engine/backups.h"
#include "engine/registration.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "language/language_table.h"
#include "launch/launcher.h"
#include "launch/user_token.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "patch/patch_record.h"
#include "patch/product_definition.h"
#include "platform/shell.h"
#include "privilege/privilege.h"
#include "run/setup.h"
#include "startup/account_facts.h"
#include "startup/standard_folders.h"
#include "startup/windows_identification.h"
#include "sysconfig/account_rights.h"
#include "sysconfig/permissions.h"
#include "sysconfig/registry_statements.h"
#include "tasks/task_phases.h"
#include "tasks/task_text.h"
#include "uninstall/uninstall_grammar.h"
#include "upgrade/recorded_patches.h"

namespace uninstaller {

using foundation::ContainsNoCase;
using foundation::EqualsNoCase;
using foundation::FolderOf;
using foundation::IsSameOrBelow;
using foundation::Trim;
using foundation::WithoutTrailingBackslash;
using logging::Blank;
using logging::Step;
using run::Setup;
using uninstall::FileEntry;
using uninstall::UninstallRecord;

namespace {

// ConfirmText falls back to the English text when the loaded language has no string under this
// number.
constexpr int kConfirmStringId = 96;  // "Would you like to uninstall %1 now?"
constexpr const wchar_t* kLogName = L"KWBUninstallLog.txt";
// A nested run logs under its own name, so it does not open the same file as the run around it.
constexpr const wchar_t* kNestedLogName = L"KWBUninstallLog-Nested.txt";
constexpr const wchar_t* kCaption = L"Uninstall";

// The uninstaller's own log, in the temporary folder (the program folder is on its way out).
class UninstallLog {
public:
    // With no free file number (0), or when the file cannot be opened, LogHandle stays 0 and the
    // run goes on without a log. The attributes are reset first so that a read-only leftover log
    // can be opened again. LogHandle and LogPath are set only once the open succeeds.
    UninstallLog(Setup& setup, bool nested) : setup_(setup) {
        const std::wstring path = setup.Run.TempFolder + L"\\" + (nested ? kNestedLogName : kLogName);
        const int number = setup.Files.FreeFileNumber();
        if (number == 0) return;
        (void)setup.Files.SetAttr(path, platform::attr::Normal);
        if (setup.Files.OpenForOutput(path, number, foundation::codepage::Default, true)) {
            setup.Log.LogHandle = number;
            setup.Log.LogPath = path;
        }
    }
    // Closes only a handle this object opened, then resets LogHandle to 0 so that nothing reads a
    // closed number as an open log.
    ~UninstallLog() {
        if (setup_.Log.LogHandle == 0) return;
        (void)setup_.Files.Flush(setup_.Log.LogHandle);
        setup_.Files.CloseFile(setup_.Log.LogHandle);
        setup_.Log.LogHandle = 0;
    }
    // Not copyable: a copy's destructor would flush and close the same log handle a second time.
    UninstallLog(const UninstallLog&) = delete;
    UninstallLog& operator=(const UninstallLog&) = delete;

private:
    Setup& setup_;
};

// Collects the folders that the safety checks and RootOf measure paths against: the Windows,
// system, SysWOW64 and fonts folders, standard data and program folders, and the shortcut folders
// (Start menu, desktop, startup).
uninstall::SystemFolders FoldersOf(Setup& setup) {
    const auto& run = setup.Run;
    uninstall::SystemFolders folders;
    folders.WindowsFolder = run.WindowsFolder;
    folders.SystemFolder = run.SystemFolder;
    folders.SysWow64Folder = run.SysWow64Folder;
    folders.FontsFolder = run.FontsFolder;
    folders.StandardFolders = {run.ProgramFilesFolder, run.CommonFilesFolder, run.CommonAppDataFolder,
                               run.LocalAppDataFolder};
    namespace csidl = platform::csidl;
    for (int number : {csidl::ProgramFiles, csidl::ProgramFilesX86, csidl::ProgramFilesCommon,
                       csidl::ProgramFilesCommonX86, csidl::AppData, csidl::Documents, csidl::CommonDocuments})
        folders.StandardFolders.push_back(run::SpecialFolderPath(setup, number));
    for (int number : {csidl::Programs, csidl::CommonPrograms, csidl::StartMenu, csidl::CommonStartMenu, csidl::Desktop,
                       csidl::CommonDesktop, csidl::Startup, csidl::CommonStartup})
        folders.LinkFolders.push_back(run::SpecialFolderPath(setup, number));
    // A path under three characters, such as an empty one for a special folder that could not be
    // found, is dropped from both lists, so it cannot act as a root.
    auto unknown = [](const std::wstring& f) { return f.size() < 3; };
    std::erase_if(folders.StandardFolders, unknown);
    std::erase_if(folders.LinkFolders, unknown);
    return folders;
}

// Fonts and system files sit in folders whose own statements put the view mark before the word
// ("[64BIT]DELETEVALUE:..."); the grammar wants it after the word.
std::wstring MarkAfterWord(const std::wstring& statement) {
    // Example: "[64BIT]DELETEVALUE:HKLM\Key" gives rest "DELETEVALUE:HKLM\Key" and then
    // "DELETEVALUE:[64BIT]HKLM\Key". substr(7) fits because both marks are seven characters. A
    // marked statement without a colon is returned unchanged, and so is an unmarked one.
    for (const wchar_t* mark : {L"[64BIT]", L"[32BIT]"}) {
        if (!foundation::StartsWithNoCase(statement, mark)) continue;
        std::wstring rest = Trim(std::wstring_view(statement).substr(7));
        size_t colon = rest.find(L':');
        if (colon == std::wstring::npos) return statement;
        return rest.substr(0, colon + 1) + mark + rest.substr(colon + 1);
    }
    return statement;
}

// Program entry keys are recognised by this path part alone, ignoring case. ReverseRegistry uses
// the test both to keep these keys on an upgrade and to move them into the 64-bit view.
bool IsUninstallEntryKey(const std::wstring& key) { return ContainsNoCase(key, L"\\CURRENTVERSION\\UNINSTALL\\"); }

// What the safety checks and the reading together decided.
struct Plan {
    // Filled by ReadUninstallDefinition. Remover keeps only a reference to it, so the Plan must
    // outlive the Remover.
    UninstallRecord Record;
    uninstall::SystemFolders Folders;
    // Refusals stop the whole run in RunUninstall. LeftOut names recorded file lines that
    // RemoveFiles leaves in place while the rest goes ahead.
    uninstall::SafetyReport Safety;
};

// Carries out one uninstall from a Plan that passed the checks. It counts files as they are
// removed, found missing, scheduled for restart or left in place. It also records what must happen
// after the process has ended: its own file, and how many folder levels to remove.
class Remover {
public:
    Remover(Setup& setup, const Options& options, Plan& plan)
        : setup_(setup), files_(setup.Files), options_(options), record_(plan.Record), plan_(plan) {}

    // The order matters. Uninstall-time programs run while the program files still exist.
    // Permission backups are restored before the files and registry keys go. Replaced files come
    // back after the installed copies are removed. Folders go once their files are gone, and the
    // definition and the uninstaller come last.
    std::uint32_t Run() {
        RunUninstallLines();
        RunUninstallTaskBlocks(setup_, record_.Tasks);
        ReverseRights();
        RunPermissionLines();
        RemoveFiles();
        RestoreReplacedFiles();
        ReverseRegistry();
        RemoveCreatedFolders();
        ForgetPatchRecords();
        RemoveDefinitionAndFolders();
        Step(setup_, L"Files removed: " + std::to_wstring(removed_) + L", already gone: " + std::to_wstring(missing_) +
                         L", removed at the next restart: " + std::to_wstring(atRestart_) + L", left in place: " +
                         std::to_wstring(leftInPlace_));
        // Any file scheduled for removal at restart turns the result into RemovedRestartNeeded.
        return atRestart_ > 0 ? exitcode::RemovedRestartNeeded : exitcode::Removed;
    }

    int AtRestart() const { return atRestart_; }
    const std::vector<std::wstring>& InUse() const { return inUse_; }

private:
    // ---- programs, tasks and permissions recorded for uninstall time ----

    // The author's uninstall-time programs, in order, from the program folder; a failure is logged and the
    // uninstall goes on.
    void RunUninstallLines() {
        // The command is the text before the first '<', and the tags follow it. For "tool.exe /u
        // <NOWAIT>" the command is "tool.exe /u" and the program runs without waiting. A line
        // without '<' is a command in full, and a line that is only tags is skipped.
        for (const auto& line : record_.RunLines) {
            const size_t tag = line.find(L'<');
            const std::wstring command = Trim(line.substr(0, tag));
            if (command.empty()) continue;
            const bool wait = !ContainsNoCase(line, L"<NOWAIT>");
            const launch::PreparedCommand prepared = launch::PrepareRunCommand(setup_, command, record_.InstalledPath);
            launch::LaunchRequest request;
            request.Command = prepared.Command;
            request.Wait = wait;
            request.ShowMode = launch::kAutomaticShow;
            Step(setup_, std::wstring(wait ? L"RUN PROGRAM: " : L"RUN PROGRAM (NO WAIT): ") + prepared.Command);
            const launch::LaunchResult result = launch::RunProgram(setup_, request);
            Step(setup_, result.Succeeded ? L"RUN PROGRAM SUCCESSFUL" : L"RUN PROGRAM FAILED!");
            // A program may leave another current folder behind. Going back to the temporary
            // folder keeps the folders due for removal from being current.
            launch::RestoreCurrentFolder(setup_, setup_.Run.TempFolder);
        }
    }

    // The account rights the install changed, changed back ("MODIFYRIGHTS:" lines hold the reverse change).
    void ReverseRights() {
        // Expected form: "account <TYPE>ADD<RIGHT>name". The offsets 6 and 7 are the lengths of
        // "<TYPE>" and "<RIGHT>". For "Users <TYPE> ADD <RIGHT> SeServiceLogonRight" the account
        // is "Users", add is true and the right is "SeServiceLogonRight". Any type word other than
        // ADD removes the right.
        for (const auto& line : record_.RightsLines) {
            const std::wstring text = line.substr(std::wstring_view(uninstall::grammar::kModifyRights).size());
            const size_t type = foundation::FindNoCase(text, L"<TYPE>");
            const size_t right = foundation::FindNoCase(text, L"<RIGHT>");
            // Rejects a line that lacks a tag or has <RIGHT> before <TYPE>; otherwise the substr
            // lengths below would be wrong.
            if (type == std::wstring::npos || right == std::wstring::npos || right < type) {
                Step(setup_, L"Account right line cannot be read: " + line);
                continue;
            }
            const std::wstring account = Trim(text.substr(0, type));
            const bool add = EqualsNoCase(Trim(text.substr(type + 6, right - type - 6)), L"ADD");
            const std::wstring name = Trim(text.substr(right + 7));
            const bool done = sysconfig::ChangeAccountRight(setup_, add, account, name);
            Step(setup_, std::wstring(add ? L"Add right " : L"Remove right ") + name + L" for " + account + L": " +
                             (done ? L"done" : L"FAILED"));
        }
    }

    // The permission lines: restores of the permissions the install changed (last change first) and changes
    // the install left for uninstall time, each run through the permissions tool this uninstaller carries.
    void RunPermissionLines() {
        // With no permission lines the tool is never written out.
        if (record_.AclLines.empty()) return;
        const std::wstring tool = setup_.Run.TempFolder + L"\\" + sysconfig::kPermissionsToolName;
        // If the tool cannot be written, each line is still named in the log, so it is clear which
        // permissions stayed as they were.
        if (ExtractPermissionsTool(setup_) != exitcode::PermissionsToolWritten) {
            for (const auto& line : record_.AclLines)
                Step(setup_, L"Permission line not run (the permissions tool could not be written): " + line);
            return;
        }
        std::vector<std::wstring> commands;
        // Strips the grammar's line word, leaving the tool's command text and any user-context
        // mark.
        for (const auto& line : record_.AclLines)
            commands.push_back(Trim(line.substr(std::wstring_view(uninstall::grammar::kAclLine).size())));
        // Lines recorded in the logged-on user's name concern his own keys: when this uninstaller runs as
        // another account (an administrator removing the product for him), they run with his token.
        const bool anyMarked = std::any_of(commands.begin(), commands.end(), [](const std::wstring& command) {
            return foundation::StartsWithNoCase(command, sysconfig::kUserContextMark);
        });
        // A user token is sought only when some line carries the mark and the logged-on user can
        // be read. Whether a line then runs as that user is decided per line by
        // ReadRecordedPermissionLine (AsUser).
        if (anyMarked && startup::ReadLoggedOnUser(setup_)) (void)launch::AcquireUserToken(setup_);
        int n = 0;
        for (const auto& text : commands) {
            const sysconfig::RecordedPermissionLine line = sysconfig::ReadRecordedPermissionLine(setup_, text);
            Step(setup_, (line.AsUser ? L"PERMISSIONS (as the logged-on user): " : L"PERMISSIONS: ") + line.Command);
            // The backup of such a line was written in a folder the user controls: run as this account, it
            // may only put back keys of the user's own hive.
            if (line.Marked && !line.AsUser && !sysconfig::RestoreStaysInUsersHive(setup_, line.Command)) {
                Step(setup_, L"PERMISSIONS FAILED: the backup names objects outside the logged-on user's own keys");
                continue;
            }
            // Each run gets its own output file, numbered from 1: "KWB-SetACLoutputU1.dat",
            // "KWB-SetACLoutputU2.dat" and so on.
            const sysconfig::PermissionsToolRun result = sysconfig::RunPermissionsTool(
                setup_, line.Command, L"KWB-SetACLoutputU" + std::to_wstring(++n) + L".dat", line.AsUser);
            // Checked in order: the tool could not be copied for the user, could not be started,
            // or ended with a non-zero exit code. AclToolErrorLine turns that code into text.
            if (result.NotPlaced)
                Step(setup_,
                     L"PERMISSIONS FAILED: the permissions tool could not be put into the logged-on user's "
                     L"temporary folder");
            else if (!result.Ran)
                Step(setup_, L"PERMISSIONS FAILED: the permissions tool could not be run");
            else if (result.ExitCode != 0)
                Step(setup_, L"PERMISSIONS FAILED: " + sysconfig::AclToolErrorLine(result.ExitCode));
            else
                Step(setup_, L"PERMISSIONS SUCCESSFUL");
        }
        (void)files_.UniRemoveFile(tool);
        // The tool is deleted from the temporary folder first. When a user token is held, the copy
        // in the user's temporary folder is deleted too, unless that is the same folder, and the
        // token is released last.
        if (setup_.Privilege.UserToken.Get()) {
            const std::wstring userFolder = foundation::WithoutTrailingBackslash(Trim(setup_.Run.UserTempFolder));
            if (!userFolder.empty() && !foundation::EqualsNoCase(userFolder, setup_.Run.TempFolder))
                (void)files_.UniRemoveFile(userFolder + L"\\" + sysconfig::kPermissionsToolName);
            launch::ReleaseUserToken(setup_);
        }
    }

    // ---- files ----

    bool IsKept(const std::wstring& line, const std::wstring& path) const {
        // A KeepFiles entry matches either the raw recorded line or the resolved path, trimmed and
        // ignoring case.
        for (const auto& keep : record_.KeepFiles)
            if (EqualsNoCase(Trim(keep), Trim(line)) || EqualsNoCase(Trim(keep), path)) return true;
        return false;
    }

    // The deepest folder the path lies in that the checks measure against; the program folder counts itself.
    std::wstring RootOf(const std::wstring& path) const {
        // Keeps the longest known folder that contains path. For "C:\Program Files\Common
        // Files\X\a.dll", with both "C:\Program Files" and "C:\Program Files\Common Files" known,
        // the root is the second. The result is empty when no known folder contains the path.
        std::wstring root;
        auto consider = [&](const std::wstring& folder) {
            if (!folder.empty() && IsSameOrBelow(path, folder) && folder.size() > root.size()) root = folder;
        };
        for (const auto& f : plan_.Folders.StandardFolders) consider(f);
        for (const auto& f : plan_.Folders.LinkFolders) consider(f);
        for (const std::wstring* f :
             {&plan_.Folders.SystemFolder, &plan_.Folders.SysWow64Folder, &plan_.Folders.FontsFolder})
            consider(*f);
        return root;
    }

    // True when a folder on the way from the recorded root down to path is a junction or a symbolic link: the
    // path would lead somewhere the install never was.
    bool PassesLink(const std::wstring& path) const {
        // Inside the program folder, the root is the program folder itself, whatever RootOf found.
        std::wstring root = RootOf(path);
        const bool inProgram = IsSameOrBelow(path, record_.InstalledPath);
        if (inProgram) root = record_.InstalledPath;
        std::wstring folder = WithoutTrailingBackslash(FolderOf(path));
        std::vector<std::wstring> steps;
        // Collects each parent folder from the file's own folder upward, stopping before the root.
        // For "C:\P\App\bin\x.dll" with InstalledPath "C:\P\App", the steps are "C:\P\App\bin" and
        // then "C:\P\App", which is added because the program folder is checked too.
        while (folder.size() > root.size() && IsSameOrBelow(folder, root)) {
            steps.push_back(folder);
            folder = WithoutTrailingBackslash(FolderOf(folder));
        }
        if (inProgram) steps.push_back(record_.InstalledPath);
        for (const auto& step : steps) {
            const std::int64_t a = files_.GetAttr(step);
            // A negative attribute value means the folder could not be read. Such a step does not
            // count as a link.
            if (a >= 0 && (static_cast<std::uint32_t>(a) & platform::attr::ReparsePoint)) return true;
        }
        return false;
    }

    // A negative attribute value means the file is not there. A folder at a recorded file path is
    // never removed.
    void RemoveOneFile(const std::wstring& path) {
        const std::int64_t attributes = files_.GetAttr(path);
        if (attributes < 0) {
            Step(setup_, L"Already gone: " + path);
            ++missing_;
            return;
        }
        if (static_cast<std::uint32_t>(attributes) & platform::attr::Directory) {
            Step(setup_, L"Left in place (a folder where a file was recorded): " + path);
            ++leftInPlace_;
            return;
        }
        // A file directly in the fonts folder is taken out of use as a font before it is deleted.
        if (!plan_.Folders.FontsFolder.empty() &&
            EqualsNoCase(WithoutTrailingBackslash(FolderOf(path)), plan_.Folders.FontsFolder))
            (void)setup_.Platform.fonts->RemoveFontFile(path);
        (void)files_.SetAttr(path, platform::attr::Normal);
        // The attributes were reset to Normal just before, so a read-only file can still be
        // deleted.
        foundation::Result removed = files_.UniRemoveFile(path);
        if (removed) {
            Step(setup_, L"Removed: " + path);
            ++removed_;
            return;
        }
        // In use: it goes when Windows next starts.
        const platform::Status later =
            files_.Files().Move(files_.LongPathForm(path), L"", platform::move::DelayUntilReboot);
        if (later == 0) {
            Step(setup_, L"In use, removed at the next restart: " + path);
            inUse_.push_back(path);
            ++atRestart_;
        } else {
            Step(setup_, L"Could not be removed (" + removed.Description + L"): " + path);
            ++leftInPlace_;
        }
    }

    // Expands a wildcard in the file name part within its one folder. Folders and reparse points
    // among the matches are skipped. Each match is checked against KeepFiles by its full path
    // only, since it has no recorded line of its own. If the folder cannot be listed, nothing is
    // removed or counted.
    void RemovePattern(const FileEntry& entry) {
        const std::wstring folder = WithoutTrailingBackslash(FolderOf(entry.Path));
        std::vector<platform::FoundEntry> found;
        if (!files_.ListFolder(folder, foundation::NameOf(entry.Path), found)) return;
        for (const auto& item : found) {
            if (item.Attributes & (platform::attr::Directory | platform::attr::ReparsePoint)) continue;
            const std::wstring path = folder + L"\\" + item.Name;
            if (IsKept(path, path)) {
                Step(setup_, L"Kept, as the install asked: " + path);
                continue;
            }
            RemoveOneFile(path);
        }
    }

    // True for paths in the program folder or in any folder the install recorded as created by
    // itself.
    bool InsideOwnFolders(const std::wstring& path) const {
        if (IsSameOrBelow(path, record_.InstalledPath)) return true;
        for (const auto& created : record_.CreatedFolders)
            if (IsSameOrBelow(path, created)) return true;
        return false;
    }

    // Files inside the install's own folders have their count released even when no count is
    // found. Outside those folders, a file with no numeric count is left alone.
    void ReleaseShared(const FileEntry& entry) {
        // The count is kept under the name the install gave it (a 32-bit system file of a 32-bit engine on 64-bit
        // Windows names SysWOW64).
        const std::wstring counted = engine::SharedCountPath(setup_.Run, entry.Path, entry.Is64Bit);
        // Outside the install's own folders the file was there for others too: it goes only when its count,
        // which this install raised, falls to zero. A file without a count now is someone else's.
        if (!InsideOwnFolders(entry.Path)) {
            // The count is read in the registry view that matches the file's bitness. The view
            // object lives only for this block.
            run::RegistryViewScope view(setup_, entry.Is64Bit ? run::kRegistryView64 : run::kRegistryView32);
            privilege::RegistryData count;
            (void)privilege::ReadRegistryValueStatus(setup_, platform::Hive::LocalMachine, engine::kSharedDllsKey,
                                                     counted, count);
            if (count.Type != privilege::RegistryData::Kind::Number) {
                Step(setup_, L"Left in place (no shared count for it): " + entry.Path);
                ++leftInPlace_;
                return;
            }
        }
        // A file that is already gone still has its count lowered, so the count no longer stays
        // raised for this install.
        if (files_.GetAttr(entry.Path) < 0) {
            (void)engine::CountSharedDll(setup_, counted, entry.Is64Bit, engine::SharedDllMode::Decrement, false);
            Step(setup_, L"Already gone: " + entry.Path);
            ++missing_;
            return;
        }
        if (engine::ReleaseSharedFile(setup_, entry.Path, entry.Is64Bit, entry.Registered)) {
            Step(setup_, L"Removed (shared count reached zero): " + entry.Path);
            ++removed_;
        } else {
            Step(setup_, L"Left in place (still used by other programs, or in use): " + entry.Path);
            ++leftInPlace_;
        }
    }

    // Checks run in this order for every entry: kept on request, left out by the safety checks,
    // reached through a link, and the uninstaller's own file. Only then is the entry removed as a
    // wildcard pattern, a shared file or a plain file.
    void RemoveFiles() {
        Step(setup_, L"BEGIN Removing files");
        for (const auto& entry : record_.Files) {
            if (IsKept(entry.Line, entry.Path)) {
                Step(setup_, L"Kept, as the install asked: " + entry.Path);
                continue;
            }
            if (std::find(plan_.Safety.LeftOut.begin(), plan_.Safety.LeftOut.end(), entry.Line) !=
                plan_.Safety.LeftOut.end()) {
                Step(setup_, L"Left in place (outside the folders the install recorded): " + entry.Path);
                ++leftInPlace_;
                continue;
            }
            if (PassesLink(entry.Path)) {
                Step(setup_, L"Left in place (the path leads through a junction or link): " + entry.Path);
                ++leftInPlace_;
                continue;
            }
            // The running uninstaller goes last, with its folder.
            if (EqualsNoCase(entry.Path, options_.OwnPath)) continue;
            if (entry.Path.find_first_of(L"*?") != std::wstring::npos)
                RemovePattern(entry);
            else if (entry.Shared)
                ReleaseShared(entry);
            else
                RemoveOneFile(entry.Path);
        }
        Step(setup_, L"END Removing files");
        Blank(setup_);
    }

    // Set number 0 means the install replaced no files.
    void RestoreReplacedFiles() {
        if (record_.OverwriteSetNumber == 0) return;
        Step(setup_, L"BEGIN Restoring replaced files from OverwriteFileBackups #" +
                         std::to_wstring(record_.OverwriteSetNumber));
        // RestoreOverwriteSet takes the program folder and set number from setup.Run, so both are
        // set first. It runs after RemoveFiles, so the originals it puts back are not removed
        // again.
        setup_.Run.ProgramFolder = record_.InstalledPath;
        setup_.Run.OverwriteSetNumber = record_.OverwriteSetNumber;
        engine::RestoreReport report;
        engine::RestoreOverwriteSet(setup_, report);
        for (const auto& set : report.KeptSets) Step(setup_, L"Some replaced files could not go back; kept: " + set);
        // A parent left empty by a later set goes too.
        (void)files_.SetAttr(record_.InstalledPath + L"\\OverwriteFileBackups", platform::attr::Normal);
        (void)files_.UniRemoveEmptyFolder(record_.InstalledPath + L"\\OverwriteFileBackups");
        Step(setup_, L"END Restoring replaced files");
        Blank(setup_);
    }

    // ---- registry ----

    void ReverseRegistry() {
        // NoRegistry: the create, set and value-delete statements are dropped, and only the
        // program entry keys remain among the key deletions.
        auto& items = setup_.Items;
        if (options_.NoRegistry) {
            // The new version takes the statements over; only this version's own program entry goes.
            Step(setup_, L"Registry statements left to the new version; only the program entry is removed");
            items.DeleteValues.clear();
            items.CreateKeys.clear();
            items.SetValues.clear();
            std::erase_if(items.DeleteKeys, [](const auto& item) { return !IsUninstallEntryKey(item.Key); });
        }
        // Unmarked statements work in the view the install's statements used.
        setup_.Settings.InstallAs64Bit = record_.SixtyFourBitMode != 0;
        setup_.Settings.ProcessRegistryAs64Bit = record_.SixtyFourBitMode == 1;
        run::SelectRegistryView(setup_);
        // The program entry was written in the main view, which is 64-bit in any 64-bit install.
        for (auto& item : items.DeleteKeys)
            if (item.View == 0 && record_.SixtyFourBitMode != 0 && IsUninstallEntryKey(item.Key)) item.View = 64;
        // Keys were recorded highest level first; a key goes only once its subkeys have gone.
        std::reverse(items.DeleteKeys.begin(), items.DeleteKeys.end());
        // Works through setup.Items, which RunUninstall filled from the definition's registry
        // statements.
        sysconfig::ProcessRegistryPhase(setup_);
    }

    // ---- folders ----

    void RemoveFolderIfEmpty(const std::wstring& folder) {
        // A folder that is already gone is skipped without a log line. UniRemoveEmptyFolder
        // removes only an empty folder, so one still holding files stays.
        const std::int64_t a = files_.GetAttr(folder);
        if (a < 0) return;
        (void)files_.SetAttr(folder, platform::attr::Normal);
        if (files_.UniRemoveEmptyFolder(folder))
            Step(setup_, L"Folder removed: " + folder);
        else
            Step(setup_, L"Folder kept (it holds files the install did not place): " + folder);
    }

    // Runs after the files are removed, so the folders can be empty by now. The uninstaller's own
    // folder still holds the running program and is left for RemoveDefinitionAndFolders.
    void RemoveCreatedFolders() {
        for (const auto& folder : record_.CreatedFolders) {
            if (EqualsNoCase(folder, options_.OwnFolder)) continue;  // goes last
            RemoveFolderIfEmpty(folder);
        }
    }

    // A patch leaves its product's record of installed patches (a product takes the names it brought), and a
    // patch removed on its own is no longer run by its product's uninstall.
    void ForgetPatchRecords() {
        // Collects the patch names to forget: those the product brought, plus the patch's own name
        // when this record is a patch. For PatchesIncluded "P1, P2" on patch "P3" the list is P1,
        // P2, P3.
        const bool isPatch = EqualsNoCase(record_.Type, L"Patch");
        std::vector<std::wstring> names = foundation::SplitTrimmed(record_.PatchesIncluded, L',');
        if (isPatch) names.push_back(record_.Name);
        const std::wstring file = record_.InstalledPath + L"\\" + upgrade::kPatchRecordName;
        if (!names.empty() && files_.FileExists(file))
            Step(setup_, (patch::ForgetPatches(setup_, file, names) ? L"Patch record updated: "
                                                                    : L"Patch record could not be updated: ") +
                             file);
        const std::wstring& product = record_.AddedAutorunUninstallTo;
        // Only a patch uninstall that is not nested, and whose record names a product definition,
        // goes on to edit that definition.
        if (!isPatch || options_.Nested || product.empty()) return;
        // Only a definition of this program folder is ever changed.
        const std::wstring name = foundation::Upper(foundation::NameOf(product));
        // The product definition must sit in this program folder, be named KWBUN*.DAT (compared in
        // upper case) and exist; otherwise it is left as it is.
        if (!EqualsNoCase(FolderOf(product), record_.InstalledPath) || !name.starts_with(L"KWBUN") ||
            !name.ends_with(L".DAT") || !files_.FileExists(product))
            return;
        Step(setup_, (patch::RemovePatchUninstallFromProduct(setup_, product, options_.DefinitionPath)
                          ? L"The product no longer runs this patch's uninstall: "
                          : L"The product's uninstall settings file could not be changed: ") +
                         product);
    }

    // Removes the definition first. Then it removes the uninstaller's own file, but only if it is
    // listed and not kept. A delete that fails while the uninstaller runs leaves selfToRemove_ for
    // the helper that runs after it.
    void RemoveDefinitionAndFolders() {
        (void)files_.SetAttr(options_.DefinitionPath, platform::attr::Normal);
        if (files_.UniRemoveFile(options_.DefinitionPath)) Step(setup_, L"Removed: " + options_.DefinitionPath);
        // Itself: a running program cannot delete its own file; then a helper finishes once it has ended.
        const bool listed = std::any_of(record_.Files.begin(), record_.Files.end(),
                                        [&](const FileEntry& e) { return EqualsNoCase(e.Path, options_.OwnPath); });
        if (listed && !IsKept(options_.OwnPath, options_.OwnPath)) {
            (void)files_.SetAttr(options_.OwnPath, platform::attr::Normal);
            if (files_.UniRemoveFile(options_.OwnPath)) {
                Step(setup_, L"Removed: " + options_.OwnPath);
            } else {
                Step(setup_, L"The uninstaller itself is removed once it has ended: " + options_.OwnPath);
                selfToRemove_ = options_.OwnPath;
            }
        }
        if (options_.NoShell) {
            Step(setup_, L"The program folder stays for the new version: " + record_.InstalledPath);
            return;
        }
        for (const auto& folder : record_.CreatedFolders)
            if (EqualsNoCase(folder, options_.OwnFolder)) RemoveFolderIfEmpty(folder);
        if (!record_.RemoveProgramFolder) return;
        // The wizard's folders above the program folder, deepest first.
        std::vector<std::wstring> above = record_.ProgramFolders;
        // Longest path first, so a deeper folder is removed before its parent and that parent can
        // then be empty.
        std::sort(above.begin(), above.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        // Counts the levels the helper removes: 1 for the program folder, plus one for each wizard
        // folder that is the next parent up. For InstalledPath "C:\A\B\Tool" with ProgramFolders
        // {"C:\A","C:\A\B"}, the count is 3. The count stops at the first folder that is not the
        // next parent.
        if (!selfToRemove_.empty() && EqualsNoCase(options_.OwnFolder, record_.InstalledPath)) {
            // Each of these goes after the uninstaller, when empty then.
            folderLevels_ = 1;
            std::wstring folder = WithoutTrailingBackslash(FolderOf(record_.InstalledPath));
            for (const auto& parent : above) {
                if (!EqualsNoCase(parent, folder)) break;
                ++folderLevels_;
                folder = WithoutTrailingBackslash(FolderOf(folder));
            }
            Step(setup_, L"The program folder and " + std::to_wstring(folderLevels_ - 1) +
                             L" folders above it go after the uninstaller, when empty: " + record_.InstalledPath);
            return;
        }
        // Here the uninstaller is already gone, or it lives elsewhere, so the folders are tried
        // now, each only if it is empty.
        RemoveFolderIfEmpty(record_.InstalledPath);
        for (const auto& folder : above) RemoveFolderIfEmpty(folder);
    }

public:
    // RunUninstall copies these into the Outcome after Run returns.
    const std::wstring& SelfToRemove() const { return selfToRemove_; }
    int FolderLevels() const { return folderLevels_; }

private:
    Setup& setup_;
    foundation::FileLayer& files_;
    const Options& options_;
    const UninstallRecord& record_;
    Plan& plan_;
    // These counters feed the summary line at the end of Run. atRestart_ also decides the exit
    // code.
    int removed_ = 0;
    int missing_ = 0;
    int atRestart_ = 0;
    int leftInPlace_ = 0;
    std::wstring selfToRemove_;
    int folderLevels_ = 0;
    // Files scheduled for removal at restart. Only the first one is named in the final message.
    std::vector<std::wstring> inUse_;
};

// Logs the text and the code, shows an error box unless the run is Auto, and returns an Outcome
// that holds nothing but the code.
Outcome Tell(Setup& setup, const Options& options, const std::wstring& text, std::uint32_t code) {
    Step(setup, text);
    Step(setup, L"Exit code: " + std::to_wstring(code));
    if (!options.Auto) (void)ui::ShowMessageBox(setup, {.Text = text, .Caption = kCaption, .Symbol = ui::Icon::Error});
    return {.ExitCode = code};
}

// Only the first "%1" is replaced with the product name.
std::wstring ConfirmText(Setup& setup, const UninstallRecord& record) {
    std::wstring text = language::LanguageString(setup, kConfirmStringId);
    if (text.empty()) text = L"Would you like to uninstall %1 now?";
    const size_t at = text.find(L"%1");
    if (at != std::wstring::npos) text.replace(at, 2, record.Product());
    return text;
}

}  // namespace

// Writes the permissions tool, embedded in this program's own resources, into the temporary
// folder. A missing or empty resource counts as unavailable.
std::uint32_t ExtractPermissionsTool(Setup& setup) {
    if (setup.Run.TempFolder.empty()) startup::FillTempFolder(setup);
    const std::wstring path = setup.Run.TempFolder + L"\\" + sysconfig::kPermissionsToolName;
    const auto bytes = setup.Platform.resources->ReadOwn(kPermissionsToolResourceType, kPermissionsToolResourceId);
    if (!bytes || bytes->empty()) return exitcode::PermissionsToolUnavailable;
    auto& files = setup.Files;
    (void)files.SetAttr(path, platform::attr::Normal);
    // NumberedFile holds the file number. The explicit Close ends the write before the result is
    // checked, and before a failed file is deleted.
    foundation::NumberedFile output(files);
    const int number = output.Number();
    const bool written =
        number != 0 && files.OpenForBinaryOutput(path, number) &&
        files.WriteBytes(number, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())) &&
        files.Flush(number);
    output.Close();
    // A partly written program must not be run.
    if (!written) {
        (void)files.UniRemoveFile(path);
        return exitcode::PermissionsToolUnavailable;
    }
    return exitcode::PermissionsToolWritten;
}

// Task blocks need the Task Scheduler; without it, every block is skipped with one log line.
// report.Note sends the task code's messages to this log.
void RunUninstallTaskBlocks(Setup& setup, const std::vector<uninstall::TaskBlock>& blocks) {
    if (blocks.empty()) return;
    if (!tasks::IsTaskSchedulerAvailable(setup)) {
        Step(setup, L"Task blocks not run: the Task Scheduler is not available on this computer.");
        return;
    }
    tasks::TaskReport report;
    report.Note = [&](const std::wstring& line) { Step(setup, line); };
    for (const auto& block : blocks) {
        std::wstring text;
        bool passwordMasked = false;
        // Rebuilds the block's text with CRLF line ends while looking for a "PW:" line whose value
        // is the masked password.
        for (const auto& line : block.Lines) {
            const std::wstring trimmed = Trim(line);
            const size_t colon = trimmed.find(L':');
            if (colon != std::wstring::npos && EqualsNoCase(Trim(trimmed.substr(0, colon)), L"PW") &&
                Trim(trimmed.substr(colon + 1)) == tasks::kMaskedPassword)
                passwordMasked = true;
            text += line + L"\r\n";
        }
        // The install never stores a task's password; a task that needs one cannot be made without it.
        if (passwordMasked) {
            Step(setup, L"Task block " + block.Kind +
                            L" not run: the task needs its account's password, which is not stored. Create the "
                            L"task by hand with the password.");
            continue;
        }
        // A block whose text cannot be read is logged and skipped, and the next block still runs.
        const tasks::TaskBlockOutcome outcome =
            tasks::RunTaskBlock(*setup.Platform.tasks, block.Kind, text, tasks::BlockContext(setup), report);
        if (!outcome.Read) {
            Step(setup, L"Task block " + block.Kind + L" not run: its text could not be read.");
            continue;
        }
        Step(setup, L"Task block " + block.Kind + L" (Name: " + outcome.TaskName + L"): " +
                        (outcome.Done ? L"done" : L"failed"));
    }
}

// The temporary folder is filled before anything else: the current folder, the log path and the
// tool all depend on it.
Outcome RunUninstall(Setup& setup, const Options& options) {
    startup::FillTempFolder(setup);
    // A folder that is some process's current folder cannot be removed: stand in the temporary one.
    (void)setup.Platform.files->SetCurrentFolder(setup.Run.TempFolder);
    startup::IdentifyWindows(setup);
    startup::InitStandardFolders(setup);
    // The log stays open until the function returns, and its destructor closes it on every return
    // path. It opens before the definition check, so even that refusal is logged.
    UninstallLog log(setup, options.Nested);
    Step(setup, L"UNINSTALL LOG");
    Step(setup, L"Uninstall information file: " + options.DefinitionPath);
    if (options.DefinitionPath.empty())
        return Tell(setup, options, L"No uninstall information file was named on the command line.",
                    exitcode::NoDefinitionNamed);

    Plan plan;
    uninstall::ReadReport read = uninstall::ReadUninstallDefinition(setup.Files, options.DefinitionPath, plan.Record);
    if (!read)
        return Tell(setup, options, L"This program cannot be uninstalled: " + read.Text, exitcode::DefinitionUnusable);
    UninstallRecord& record = plan.Record;
    Step(setup, L"Product: " + record.Product());

    // The registry statements through the definition's own grammar.
    std::vector<std::wstring> refusals;
    std::vector<std::wstring> notices;
    // Every statement is parsed, even after one fails, so every refusal gets logged.
    // RegistryRefusals then checks the parsed items in setup.Items.
    for (const auto& statement : record.RegistryStatements)
        if (definition::Fault fault = definition::ParseRegistryStatement(setup, MarkAfterWord(statement), notices))
            refusals.push_back(L"A registry statement cannot be read: " + statement);
    for (auto& refusal : uninstall::RegistryRefusals(setup.Items)) refusals.push_back(std::move(refusal));

    plan.Folders = FoldersOf(setup);
    plan.Safety = uninstall::CheckUninstallRecord(record, options.DefinitionPath, plan.Folders);
    for (auto& refusal : plan.Safety.Refusals) refusals.push_back(std::move(refusal));
    // A definition outside the uninstaller's own folder is refused as well.
    if (!EqualsNoCase(WithoutTrailingBackslash(FolderOf(options.DefinitionPath)), options.OwnFolder))
        refusals.push_back(L"The uninstall information file is not in the uninstaller's own folder: " +
                           options.DefinitionPath);
    // Any single refusal stops the run before anything is removed. Every refusal goes to the log,
    // but the message box shows only the first.
    if (!refusals.empty()) {
        for (const auto& refusal : refusals) Step(setup, L"REFUSED: " + refusal);
        return Tell(setup, options,
                    L"This program cannot be uninstalled: its uninstall information file names places outside "
                    L"the program's own folders, so nothing was removed.\r\n\r\n" +
                        refusals.front(),
                    exitcode::DefinitionRefused);
    }

    // The language is loaded before the question, so ConfirmText can use its string.
    if (!record.LanguageName.empty()) (void)language::LoadLanguage(setup, record.LanguageName);
    if (!options.Auto) {
        ui::Answer answer = ui::ShowMessageBox(setup, {.Text = ConfirmText(setup, record),
                                                       .Caption = kCaption,
                                                       .Choice = ui::Buttons::YesNo,
                                                       .Symbol = ui::Icon::Question,
                                                       .Failure = false});
        // Any answer other than Yes, including a box that could not be shown, cancels with nothing
        // removed.
        if (answer != ui::Answer::Yes) {
            Step(setup, L"The user chose not to uninstall. Exit code: " + std::to_wstring(exitcode::Cancelled));
            return {.ExitCode = exitcode::Cancelled};
        }
        setup.Ui->ShowNotice(kCaption, L"Uninstalling " + record.Product() + L"...");
    }

    Remover remover(setup, options, plan);
    std::uint32_t code = remover.Run();
    Step(setup, L"Exit code: " + std::to_wstring(code));
    if (!options.Auto) {
        setup.Ui->CloseNotice();
        std::wstring text = record.Product() + L" was removed from your computer.";
        // Only the first file in use is named in the final message.
        if (remover.AtRestart() > 0)
            text += L"\r\n\r\nSome files were in use; they are removed when Windows next starts:\r\n" +
                    remover.InUse().front();
        (void)ui::ShowMessageBox(
            setup, {.Text = text, .Caption = kCaption, .Symbol = ui::Icon::Information, .Failure = false});
    }
    // SelfToRemove and FolderLevels tell the caller what must still go once this process has
    // ended.
    return {.ExitCode = code, .SelfToRemove = remover.SelfToRemove(), .FolderLevels = remover.FolderLevels()};
}

}  // namespace uninstaller
