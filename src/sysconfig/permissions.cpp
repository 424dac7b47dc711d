/*
 * Applies the definition's ACL items by running the external permissions tool that the installed
 * uninstaller extracts into the temporary folder. ApplyAclItems builds each item's tool command
 * with AclItemCommand, or takes the item's custom line. Unless automatic restore is off, it first
 * records the object's current security with BackUpPermissions, then runs the change through
 * RunPermissionsTool. Commands that touch HKEY_CURRENT_USER while impersonating run with the
 * logged-on user's token, from a copy of the tool in that user's temporary folder. The item is
 * rewritten to hold what the uninstaller must run: a restore command from the backup, or a
 * deferred command marked for the user's context.
 */
#include "sysconfig/permissions.h"

#include <algorithm>
#include <vector>

#include "foundation/file_layer.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "launch/desktop_user.h"
#include "launch/launcher.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "platform/security.h"
#include "run/control_files.h"
#include "run/setup.h"
#include "sysconfig/account_rights.h"

namespace sysconfig {

using foundation::ContainsNoCase;
using foundation::EqualsNoCase;
using foundation::Trim;
using foundation::Upper;
using logging::Blank;
using logging::Step;

namespace {

constexpr int kPermissionProblemStringId = 89;
constexpr const wchar_t* kPreparationFailedNotice =
    L"Notice: Be advised that there was a problem setting security permissions on your computer. Install will "
    L"continue, but it may or may not install correctly and even if it does, it may not operate as intended.";
constexpr const wchar_t* kPermissionProblemNotice =
    L"Notice: There was a problem setting security permissions on your computer. Install will continue, but be "
    L"advised that the program may not be installed correctly or operate as intended.";
constexpr const wchar_t* kNotRunLine = L"ERROR: Could not find/run KWB-SetACL. No permissions have been changed.";
// Set when the tool's log reports access denied although the tool returned 0; AclToolErrorLine
// describes it like a real code 99.
constexpr std::uint32_t kAccessDeniedCode = 99;

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// A keyword of the tool for a word of the definition; any other word passed on lower-cased.
std::wstring Keyword(const std::wstring& word, std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> table) {
    // Matching uses the trimmed, upper-cased word; an unmatched word goes through lower-cased but
    // not trimmed.
    const std::wstring upper = Upper(Trim(word));
    for (const auto& [name, keyword] : table)
        if (upper == name) return keyword;
    return foundation::Lower(word);
}

std::wstring ToolPath(const run::Setup& setup) { return setup.Run.TempFolder + L"\\" + kPermissionsToolName; }

constexpr const wchar_t* kNotPlacedLine =
    L"Unable to work with non-admin folders/files for impersonation. Skipping item.";
constexpr const wchar_t* kAsUserLine = L"Performing as non-admin";
// A tool that ran but whose end could not be read.
constexpr std::uint32_t kUnknownExitCode = 0xFFFFFFFFu;

// The user's temporary folder, trimmed and without a closing backslash; empty when unknown, which
// rules out every user-context run.
std::wstring UserFolder(const run::Setup& setup) {
    return foundation::WithoutTrailingBackslash(Trim(setup.Run.UserTempFolder));
}

// The logged-on user must be able to start the tool from a folder of his own: this run's copy goes into his
// temporary folder, over any file of that name there (a file this run did not write is never started). False
// when the copy there is not this run's.
bool PlaceToolForUser(run::Setup& setup) {
    const std::wstring folder = UserFolder(setup);
    if (folder.empty()) return false;
    // When the user's temporary folder is the run's own, the copy already there is used as it is.
    if (EqualsNoCase(folder, setup.Run.TempFolder)) return setup.Files.FileExists(ToolPath(setup));
    const std::wstring there = folder + L"\\" + kPermissionsToolName;
    (void)setup.Files.SetAttr(there, platform::attr::Normal);
    (void)setup.Files.UniRemoveFile(there);
    // A file that survives removal may not be this run's, so it is never overwritten or started.
    if (setup.Files.FileExists(there)) return false;
    // The copy is accepted only when its length matches the source.
    return setup.Files.FileCopyU(ToolPath(setup), there, true) &&
           setup.Files.FileLength(there) == setup.Files.FileLength(ToolPath(setup));
}

// The objects a backup file names, one a line ("<object>",type,"<descriptor>"); false when the file cannot be
// read, holds no line or a line without its object.
bool BackupObjects(run::Setup& setup, const std::wstring& file, std::vector<std::wstring>& objects) {
    // Each non-blank line must begin with a quote and hold a second one; a line starting with
    // C:\App in quotes yields C:\App, and one malformed line rejects the whole file.
    objects.clear();
    foundation::NumberedFile input(setup.Files);
    const int number = input.Number();
    int codePage = 0;
    if (number == 0 || !setup.Files.FileExists(file) || !setup.Files.OpenForInput(file, number, codePage)) return false;
    std::wstring line;
    while (setup.Files.ReadLine(number, line, codePage)) {
        if (Trim(line).empty()) continue;
        const size_t close = line.find(L'"', 1);
        if (line.front() != L'"' || close == std::wstring::npos) return false;
        objects.push_back(line.substr(1, close - 1));
    }
    return !objects.empty();
}

// One pair of outer quotes is removed only when both ends have one; otherwise the trimmed text is
// returned.
std::wstring Unquoted(const std::wstring& text) {
    const std::wstring trimmed = Trim(text);
    if (trimmed.size() >= 2 && trimmed.front() == L'"' && trimmed.back() == L'"')
        return trimmed.substr(1, trimmed.size() - 2);
    return trimmed;
}

bool IsUserKey(const std::wstring& object) {
    return foundation::StartsWithNoCase(object, L"HKEY_CURRENT_USER\\") ||
           foundation::StartsWithNoCase(object, L"HKCU\\");
}

// Backups number their logs by the backup count and changes by the item's position, so a name can
// recur; RunPermissionsTool removes the file before each run.
std::wstring OutputName(int number) { return L"KWB-SetACLoutput" + std::to_wstring(number) + L".dat"; }

// The text between a word and the next one, trimmed ("-on" "..." "-ot").
std::wstring Between(const std::wstring& command, const std::wstring& from, const std::wstring& to) {
    // The search runs in the upper-cased copy, so from and to must be upper-case; for -on "C:\A"
    // -ot file, with "-ON" and "-OT", it returns "C:\A" with its quotes kept.
    const std::wstring upper = Upper(command);
    const size_t start = upper.find(from);
    if (start == std::wstring::npos) return {};
    const size_t end = upper.find(to, start + from.size());
    return Trim(command.substr(start + from.size(),
                               end == std::wstring::npos ? std::wstring::npos : end - start - from.size()));
}

// "DACL" named in the command, not as part of another word such as "PROTECTED_DACL".
bool MentionsDacl(const std::wstring& upper) {
    // "W:DACL" counts while "PROTECTED_DACL" alone does not; the scan carries on past a match that
    // has the prefix.
    for (size_t at = upper.find(L"DACL"); at != std::wstring::npos; at = upper.find(L"DACL", at + 1))
        if (at == 0 || upper[at - 1] != L'_') return true;
    return false;
}

}  // namespace

// Listed codes give a definite failure line; any other code, the unknown-exit value included, gets
// the softer "possible problem" line.
std::wstring AclToolErrorLine(std::uint32_t code) {
    std::wstring rest;
    switch (code) {
        case 2: rest = L"2 (General Error)"; break;
        case 3: rest = L"3 (Parameters incorrect)"; break;
        case 4: rest = L"4 (Object could not be set)"; break;
        case 5: rest = L"5 (access is denied / call to GetNamedSecurityInfo failed)"; break;
        case 6: rest = L"6 (The SID for a trustee could not be found)"; break;
        case 7:
        case 8:
        case 9:
        case 10:
        case 11: rest = std::to_wstring(code) + L" (permissions specified are invalid)"; break;
        case 12: rest = L"12 (privilege could not be enabled)"; break;
        case 13: rest = L"13 (privilege could not be disabled)"; break;
        case 20: rest = L"20 (registry path is incorrect)"; break;
        case 22: rest = L"22 (registry key could not be opened)"; break;
        case 23: rest = L"23 (enumeration of registry keys failed)"; break;
        case 99: rest = L"99 (access is denied)"; break;
        default:
            return L"ERROR: Possible problem modifying security permissions - return error code: " +
                   std::to_wstring(code);
    }
    return L"ERROR: Unable to modify security permissions - return error code: " + rest;
}

// Looks through the whole tool log for ACCESS IS DENIED without regard to case, and deletes the
// log afterwards whether or not it could be read.
bool OutputSaysAccessDenied(run::Setup& setup, const std::wstring& file) {
    bool denied = false;
    {
        foundation::NumberedFile input(setup.Files);
        const int number = input.Number();
        int codePage = 0;
        if (number != 0 && setup.Files.FileExists(file) && setup.Files.OpenForInput(file, number, codePage)) {
            std::wstring line;
            while (setup.Files.ReadLine(number, line, codePage))
                if (ContainsNoCase(line, L"ACCESS IS DENIED")) denied = true;
        }
    }
    (void)setup.Files.UniRemoveFile(file);
    return denied;
}

bool RunsInUserContext(const run::Setup& setup, const std::wstring& command) {
    const auto& run = setup.Run;
    // The hive test is a substring match of either name; the user's run also needs impersonation,
    // a known user and that user's temporary folder.
    return (ContainsNoCase(command, L"HKEY_CURRENT_USER") || ContainsNoCase(command, L"HKCU")) &&
           run.ImpersonationMode && !Trim(run.LoggedOnUser).empty() && !UserFolder(setup).empty();
}

// NotPlaced when the user's copy could not be made, Ran false when no tool was started; ExitCode
// has meaning only when Ran is true.
PermissionsToolRun RunPermissionsTool(run::Setup& setup, const std::wstring& command, const std::wstring& outputName,
                                      bool asUser) {
    // The old log is removed so that text from an earlier run cannot be read as a denial.
    const std::wstring output = setup.Run.TempFolder + L"\\" + outputName;
    (void)setup.Files.UniRemoveFile(output);
    PermissionsToolRun run;
    if (asUser) {
        if (!PlaceToolForUser(setup)) {
            run.NotPlaced = true;
            return run;
        }
        const std::wstring folder = UserFolder(setup);
        const std::wstring userOutput = folder + L"\\" + outputName;
        (void)setup.Files.UniRemoveFile(userOutput);
        // The user's folder may hold blanks: the program is quoted so no shorter path is tried first.
        const std::wstring line =
            Quoted(folder + L"\\" + kPermissionsToolName) + L" " + command + L" -log " + Quoted(userOutput);
        // Preset so that a run whose exit code is never delivered still counts as non-zero.
        run.ExitCode = kUnknownExitCode;
        run.Ran = launch::RunWithUserToken(setup, line, folder, true, true, &run.ExitCode);
        // The user's log is copied to the run's temporary folder, where OutputSaysAccessDenied
        // reads it; when both names are the same file, nothing moves.
        if (!EqualsNoCase(userOutput, output)) {
            if (setup.Files.FileExists(userOutput)) (void)setup.Files.FileCopyU(userOutput, output, false);
            (void)setup.Files.UniRemoveFile(userOutput);
        }
    } else if (setup.Files.FileExists(ToolPath(setup))) {
        launch::LaunchRequest request;
        request.Command = ToolPath(setup);
        request.Arguments = command + L" -log " + Quoted(output);
        request.Method = launch::StartMethod::ShellWithHandle;
        request.ShowMode = platform::show::Hide;
        request.Wait = true;
        const launch::LaunchResult result = launch::RunProgram(setup, request);
        run.Ran = result.Succeeded;
        run.ExitCode = result.ExitCode;
    }
    const bool denied = OutputSaysAccessDenied(setup, output);
    // A zero exit with "access is denied" in the log becomes code 99, so a denial the tool did not
    // report still counts as failure; non-zero codes are kept.
    if (run.Ran && denied && run.ExitCode == 0) run.ExitCode = kAccessDeniedCode;
    return run;
}

RecordedPermissionLine ReadRecordedPermissionLine(const run::Setup& setup, const std::wstring& text) {
    RecordedPermissionLine line;
    line.Command = Trim(text);
    const std::wstring mark = kUserContextMark;
    // A command recorded for the user's context starts with kUserContextMark; the mark is stripped
    // here and remembered in Marked.
    if (foundation::StartsWithNoCase(line.Command, mark)) {
        line.Marked = true;
        line.Command = Trim(line.Command.substr(mark.size()));
    }
    // Without the user's token the uninstaller is that user itself (or no other user is there to act for).
    line.AsUser = line.Marked && setup.Privilege.UserToken.Get() != nullptr && !UserFolder(setup).empty();
    return line;
}

bool RestoreStaysInUsersHive(run::Setup& setup, const std::wstring& command) {
    // Commands other than restores pass. A restore passes only when its backup file can be read
    // and every object in it is under HKEY_CURRENT_USER or HKCU.
    if (!ContainsNoCase(command, L"-ACTN RESTORE")) return true;
    const size_t at = foundation::FindNoCase(command, L"-BCKP");
    if (at == std::wstring::npos) return false;
    std::vector<std::wstring> objects;
    // The text after the five characters of "-bckp" is trimmed and unquoted and taken as the file
    // path; a restore without -bckp fails above.
    return BackupObjects(setup, Unquoted(command.substr(at + 5)), objects) &&
           std::all_of(objects.begin(), objects.end(), IsUserKey);
}

// Kind File, object C:\App, applies-to Users, Full, Grant gives: -on "C:\App" -ot file -actn ace
// -ace "n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl".
std::wstring AclItemCommand(const run::Setup& setup, const std::wstring& kind, const std::wstring& object,
                            const std::wstring& appliesTo, const std::wstring& permission, const std::wstring& mode) {
    const std::wstring type = Keyword(
        kind,
        {{L"FILE/FOLDER", L"file"}, {L"FILE", L"file"}, {L"FOLDER", L"file"}, {L"REGISTRY", L"reg"}, {L"REG", L"reg"}});
    const std::wstring right = Keyword(permission, {{L"FULL", L"full"},
                                                    {L"READ", L"read"},
                                                    {L"READ & EXECUTE", L"read_ex"},
                                                    {L"WRITE", L"write"},
                                                    {L"CHANGE", L"change"},
                                                    {L"PROFILE", L"profile"},
                                                    {L"LIST FOLDER", L"list_folder"}});
    const std::wstring how = Keyword(
        mode,
        {{L"SET (REPLACE WITH)", L"set"}, {L"GRANT (ADD TO)", L"grant"}, {L"DENY", L"deny"}, {L"REVOKE", L"revoke"}});
    const std::wstring trustee = ResolveTrustee(setup, appliesTo).Account;
    // The s flag tells the tool whether the trustee is a SID text, judged by whether it contains
    // "S-1-".
    const wchar_t* isSid = ContainsNoCase(trustee, L"S-1-") ? L"y" : L"n";
    return L"-on " + Quoted(object) + L" -ot " + type + L" -actn ace -ace " +
           Quoted(L"n:" + trustee + L";p:" + right + L";m:" + how + L";s:" + isSid + L";w:dacl");
}

// Returns Failed, or a restore command for the uninstaller; a command naming neither -ot file nor
// -ot reg gets a default result with no restore command.
PermissionsBackup BackUpPermissions(run::Setup& setup, const std::wstring& command) {
    const std::wstring upper = Upper(command);
    std::wstring type;
    if (upper.find(L"-OT FILE") != std::wstring::npos)
        type = L"file";
    else if (upper.find(L"-OT REG") != std::wstring::npos)
        type = L"reg";
    else
        return {};
    const std::wstring object = Between(command, L"-ON", L"-OT");
    std::wstring recursion;
    // The word after "-rec " is carried over unchanged, so "-rec yes" passes yes.
    if (const size_t rec = upper.find(L"-REC "); rec != std::wstring::npos) {
        const std::wstring rest = Trim(command.substr(rec + 5));
        recursion = rest.substr(0, rest.find(L' '));
    }
    const bool dacl = MentionsDacl(upper);
    const bool sacl = upper.find(L"SACL") != std::wstring::npos;
    // Both d and s are kept unless only one of DACL or SACL is named, so a DACL-only command backs
    // up "d"; SETOWNER and SETGROUP add ",o" and ",g".
    std::wstring parts = L"d,s";
    if (dacl && !sacl) parts = L"d";
    if (sacl && !dacl) parts = L"s";
    if (upper.find(L"SETOWNER") != std::wstring::npos) parts += L",o";
    if (upper.find(L"SETGROUP") != std::wstring::npos) parts += L",g";

    auto& run = setup.Run;
    const std::wstring folder = run.ProgramFolder + L"\\UninstData";
    // The folder is listed as created only when this call made it, so a folder that already
    // existed is not listed for removal.
    if (!setup.Files.FolderExists(folder) && setup.Files.UniCreateFolder(folder)) {
        run.CreatedFolderList.push_back(folder);
        // The elevated uninstaller applies what the backups say: where the program folder lets users write,
        // the folder (and what is made in it) is closed to them.
        if (run::ControlFilesNeedProtection(setup))
            (void)setup.Platform.security->ApplySecurity(folder, platform::kProtectedDescriptor);
    }
    // Backup numbers restart at 1 in each ApplyAclItems run (kwbaclrest1.dat, kwbaclrest2.dat,
    // ...); each file is listed for removal at uninstall even if its backup later fails.
    const int n = ++run.AclBackupCount;
    const std::wstring backup = folder + L"\\kwbaclrest" + std::to_wstring(n) + L".dat";
    setup.Items.UninstallRemoveLines.push_back(backup);

    // The restore names a placeholder object; the tool gets the real objects from the backup file
    // given with -bckp.
    const std::wstring restore = L"-on " + Quoted(L"dummy entry") + L" -ot file -actn restore -bckp " + Quoted(backup);

    const bool asUser = RunsInUserContext(setup, command);
    std::wstring written = backup;  // where the tool writes the backup
    if (asUser) {
        if (!PlaceToolForUser(setup)) {
            Step(setup, kNotPlacedLine);
            return {.Failed = true};
        }
        // The user's own run cannot write into the program folder: the backup is made in his temporary
        // folder and then moved to its place.
        written = UserFolder(setup) + L"\\kwbaclrest" + std::to_wstring(n) + L".dat";
        (void)setup.Files.UniRemoveFile(written);
        (void)setup.Files.UniRemoveFile(backup);
        Step(setup, kAsUserLine);
    }
    // The object text is passed as it stood in the command, quotes included.
    std::wstring backupCommand =
        L"-on " + object + L" -ot " + type + L" -actn list -lst " + Quoted(L"f:sddl;w:" + parts);
    if (!recursion.empty()) backupCommand += L" -rec " + recursion;
    backupCommand += L" -bckp " + Quoted(written);
    Step(setup, L"Attempting to back up security permissions using these settings: " + backupCommand);
    const PermissionsToolRun tool = RunPermissionsTool(setup, backupCommand, OutputName(n), asUser);
    // The user's backup is moved to its place whether or not the tool succeeded; a missing file is
    // caught below.
    if (asUser && !EqualsNoCase(written, backup)) {
        if (setup.Files.FileExists(written)) (void)setup.Files.FileCopyU(written, backup, false);
        (void)setup.Files.UniRemoveFile(written);
    }
    if (tool.NotPlaced) {
        Step(setup, kNotPlacedLine);
        return {.Failed = true};
    }
    if (!tool.Ran) {
        Step(setup, kNotRunLine);
        return {.Failed = true};
    }
    if (tool.ExitCode == 0 && asUser && !setup.Files.FileExists(backup)) {
        Step(setup, L"ERROR: The backup of the security permissions could not be moved to " + backup);
        return {.Failed = true};
    }
    if (tool.ExitCode == 0 && asUser) {
        // It was written in a folder the user controls, and its restore may one day run with more rights
        // than his: it is kept only when it names this item's object alone.
        std::vector<std::wstring> objects;
        const bool own = BackupObjects(setup, backup, objects) &&
                         std::all_of(objects.begin(), objects.end(),
                                     [&](const std::wstring& named) { return EqualsNoCase(named, Unquoted(object)); });
        if (!own) {
            (void)setup.Files.UniRemoveFile(backup);
            Step(setup, L"ERROR: The backup of the security permissions names other objects than " + Unquoted(object));
            return {.Failed = true};
        }
    }
    // On success the backup is protected and its restore command returned, marked for the user's
    // context when the backup was made as that user.
    if (tool.ExitCode == 0) {
        run::ProtectControlFile(setup, backup);
        Step(setup, L"Success backing up security permissions");
        return {.RestoreCommand = asUser ? kUserContextMark + restore : restore};
    }
    if (tool.ExitCode == kAccessDeniedCode) {
        Step(setup,
             L"Failure or possible failure backing up security permissions - return error code: 99 (access is "
             L"denied)");
        return {.Failed = true};
    }
    Step(setup, L"Failure or possible failure backing up security permissions - return error code: " +
                    std::to_wstring(tool.ExitCode));
    // A restore from a missing or partial backup could not undo the change: the change is not made.
    return {.Failed = true};
}

// Does nothing when there is no uninstaller name or no item; the tool comes only from the
// uninstaller's /GETSETACL run.
void ApplyAclItems(run::Setup& setup) {
    auto& run = setup.Run;
    auto& items = setup.Items.AclItems;
    if (run.UninstallerFileName.empty() || items.empty()) return;
    Step(setup, L"BEGIN ACLITEM (Security Permissions) Processing");
    // Reset so that backup file numbers start again from 1.
    run.AclBackupCount = 0;

    launch::LaunchRequest extract;
    extract.Command = run.InstalledUninstallerPath;
    extract.Arguments = L"/GETSETACL";
    extract.Method = launch::StartMethod::Direct;
    extract.ShowMode = platform::show::Hide;
    extract.Wait = true;
    // Only a tool the uninstaller wrote in this run is used: a file of that name that cannot be removed, or an
    // uninstaller that reports failure, leaves the items undone.
    (void)setup.Files.SetAttr(ToolPath(setup), platform::attr::Normal);
    (void)setup.Files.UniRemoveFile(ToolPath(setup));
    bool extracted = false;
    if (!setup.Files.FileExists(ToolPath(setup)) && setup.Files.FileExists(extract.Command)) {
        // The elevated start of the program folder's uninstaller: closed to users first where they could change it.
        run::ProtectControlFile(setup, extract.Command);
        const launch::LaunchResult result = launch::RunProgram(setup, extract);
        // The launch must succeed and the uninstaller must exit with 0.
        extracted = result.Succeeded && result.ExitCode == 0;
    }
    if (!extracted || !setup.Files.FileExists(ToolPath(setup))) {
        Step(setup,
             L"ERROR: ACLITEM preparation failed.  The uninstaller was unable to extract the KWB-SetACL.exe program "
             L"to the temp folder.  Further ACLITEM processing suspended.");
        if (!setup.VerySilent()) (void)ui::ShowMessageBox(setup, {.Text = kPreparationFailedNotice, .Failure = false});
        // Clearing the items leaves nothing recorded for the uninstaller.
        items.clear();
        Step(setup, L"END ACLITEM (Security Permissions) Processing");
        Blank(setup);
        return;
    }

    bool anyError = false;
    // m counts every item, those deferred to uninstall included, so each log name follows the
    // item's position.
    int m = 0;
    for (auto& item : items) {
        ++m;
        const bool custom = EqualsNoCase(Trim(item.Name), L"CUSTOM");
        const bool atUninstall = EqualsNoCase(Trim(item.When), L"UNINSTALL");
        std::wstring command =
            custom ? item.CustomLine
                   : AclItemCommand(setup, item.Name, item.Object, item.AppliesTo, item.Permission, item.Mode);
        // Items deferred to uninstall are not run now; their command is kept in CustomLine, with
        // the user-context mark added when it targets the user's keys while impersonating and is
        // not marked already.
        if (atUninstall) {
            // A change of the logged-on user's own keys is meant for his hive at uninstall time too.
            const bool marked = foundation::StartsWithNoCase(Trim(command), kUserContextMark);
            item.CustomLine = RunsInUserContext(setup, command) && !marked ? kUserContextMark + command : command;
            continue;
        }
        PermissionsBackup backup;
        // With AclNoAutoRestore set no backup is taken, so the change goes ahead without a restore
        // command.
        if (!setup.Settings.AclNoAutoRestore) backup = BackUpPermissions(setup, command);
        Step(setup, std::wstring(custom ? L"Attempting to modify security permissions with these custom settings: "
                                        : L"Attempting to modify security permissions with these settings: ") +
                        command);
        // A failed backup skips the change, since nothing could undo it.
        if (backup.Failed) {
            Step(setup,
                 L"ERROR: The security permissions were not changed because their former permissions could "
                 L"not be backed up.");
            anyError = true;
            continue;
        }
        const bool asUser = RunsInUserContext(setup, command);
        if (asUser && PlaceToolForUser(setup)) Step(setup, kAsUserLine);
        const PermissionsToolRun tool = RunPermissionsTool(setup, command, OutputName(m), asUser);
        if (tool.NotPlaced) {
            Step(setup, kNotPlacedLine);
            anyError = true;
            continue;
        }
        if (!tool.Ran) {
            Step(setup, kNotRunLine);
            anyError = true;
            continue;
        }
        // Codes 12 and 13 (privilege could not be enabled or disabled) are logged as errors but
        // still record the restore; any other non-zero code records none.
        const bool restorable = tool.ExitCode == 0 || tool.ExitCode == 12 || tool.ExitCode == 13;
        if (tool.ExitCode == 0) {
            Step(setup, L"Success modifying security permissions");
        } else {
            Step(setup, AclToolErrorLine(tool.ExitCode));
            anyError = true;
        }
        // The item becomes a RESTORE item carrying the backup's restore command; when no backup
        // was taken, the item keeps its original When.
        if (restorable && !backup.RestoreCommand.empty()) {
            item.When = L"RESTORE";
            item.CustomLine = backup.RestoreCommand;
        }
    }
    // One message for the whole run, shown only with AclShowError and outside very-silent mode; an
    // empty language string falls back to the built-in notice.
    if (anyError && setup.Settings.AclShowError && !setup.VerySilent()) {
        std::wstring text = language::LanguageString(setup, kPermissionProblemStringId);
        if (text.empty()) text = kPermissionProblemNotice;
        (void)ui::ShowMessageBox(setup, {.Text = text, .Failure = false});
    }
    Step(setup, L"END ACLITEM (Security Permissions) Processing");
    Blank(setup);
}

}  // namespace sysconfig
