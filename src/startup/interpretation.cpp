/*
 * Interprets the loaded definition against this machine before any screen is shown. It checks the
 * Windows version, settles the accounts and rights, expands load-time tokens, reads the definition
 * a second time, handles prerequisites and derives the default base and program folders.
 * InterpretDefinition runs InterpretInOrder's stages in a fixed order, because later stages read
 * what earlier ones left in setup.Run and setup.Settings. The account settings are copied aside
 * before the second key pass and written back after it. Refusals end the run through EndSetup with
 * their own exit codes, and a standard exception inside the stages ends it with the install error.
 */
#include "startup/interpretation.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "definition/definition_container.h"
#include "definition/definition_error.h"
#include "definition/folder_tokens.h"
#include "definition/key_reader.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "launch/user_token.h"
#include "log/message_box.h"
#include "prereq/missing_requirements.h"
#include "prereq/prerequisite_checks.h"
#include "prereq/system_requirements.h"
#include "privilege/privilege.h"
#include "run/audio.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"
#include "startup/account_facts.h"
#include "startup/command_line.h"
#include "startup/definition_faults.h"
#include "startup/standard_folders.h"
#include "startup/startup.h"
#include "startup/windows_identification.h"
#include "sysconfig/registry_statements.h"
#include "upgrade/installed_versions.h"

namespace startup {

using namespace definition;  // the interpretation reads the definition's records and passes throughout

using foundation::ContainsNoCase;
using foundation::Trim;
using foundation::Upper;
using run::InstallMode;
using run::InstallScope;
using run::InstallType;
using run::Setup;
using run::UserKind;

namespace {

constexpr const wchar_t* kWindowsNotSupported = L"Your version of Windows is not supported.";
constexpr const wchar_t* kAdminRequired = L"Administrator account required to install this.";

// Later stages of the interpretation that live with their own subsystems.
void FindEarlierVersions(Setup& setup) { upgrade::FindEarlierVersions(setup); }
bool ProcessListIsEmpty(Setup&) { return false; }

// Redirection can be switched off and on again (a 64-bit engine has nothing to switch).
bool CheckRedirectionSwitch(Setup& setup) {
    // Both calls always run, so redirection is switched back on even when switching it off failed.
    bool off = privilege::DisableRedirection(setup);
    bool on = privilege::RevertRedirection(setup);
    return off && on;
}

std::wstring EnvironmentValue(Setup& setup, const wchar_t* name) {
    return setup.Platform.processes->EnvironmentValue(name);
}

// Refusal: the message in the engine's box, or the return-error file in a very silent run; then the end.
[[noreturn]] void Refuse(Setup& setup, const std::wstring& shown, const std::wstring& reason, std::uint32_t code,
                         bool fileShowsText = true) {
    setup.Run.MessageText = shown;
    // A very silent run shows no box. With fileShowsText false, the return-error file gets the
    // reason but an empty text.
    if (setup.VerySilent())
        run::WriteReturnErrorFile(setup, reason, fileShowsText ? shown : L"");
    else
        ui::ShowMessageBox(setup, {.Text = shown, .Failure = false});
    run::EndSetup(setup, code);
}

bool DiagnosticRun(const Setup& setup) { return run::IsDiagnosticRun(setup.Run.SwitchText); }

// Refusals that a diagnostic run skips, so that it reaches its log.
void RefuseUnlessDiagnostic(Setup& setup, const std::wstring& shown, const std::wstring& reason, std::uint32_t code) {
    if (!DiagnosticRun(setup)) Refuse(setup, shown, reason, code);
}

void RefuseAdminRequired(Setup& setup) {
    RefuseUnlessDiagnostic(setup, language::LanguageString(setup, language::stringid::AdminRequired), kAdminRequired,
                           exitcode::AdminRequired);
}

std::wstring FolderOfTarget(const std::wstring& target) {
    // Returns the folder part of a target path. A path with no backslash gives an empty folder.
    size_t slash = target.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : target.substr(0, slash);
}

}  // namespace

std::wstring ExtendServicePackTokens(const std::wstring& list) {
    struct Rule {
        const wchar_t* has;
        const wchar_t* hasNot;
        const wchar_t* append;
    };
    // Each rule applies when the list names a service pack but not the one after it, and then
    // appends the later packs. Example: "XP,7SP1" becomes "XP,7SP1,7SP2,7SP3", while a list
    // already naming 7SP2 is left alone by that rule. The upper-cased copy is rebuilt for each
    // rule, so the tests ignore case and see earlier additions.
    static constexpr Rule kRules[] = {
        {L"7SP1", L"7SP2", L"7SP2,7SP3"},           {L"2008R2SP1", L"2008R2SP2", L"2008R2SP2,2008R2SP3"},
        {L"8SP0", L"8SP1", L"8SP1,8SP2,8SP3"},      {L"2012SP0", L"2012SP1", L"2012SP1,2012SP2,2012SP3"},
        {L"81SP0", L"81SP1", L"81SP1,81SP2,81SP3"}, {L"2012R2SP0", L"2012R2SP1", L"2012R2SP1,2012R2SP2,2012R2SP3"},
    };
    std::wstring result = list;
    for (const Rule& rule : kRules) {
        std::wstring upper = Upper(result);
        if (upper.find(rule.has) != std::wstring::npos && upper.find(rule.hasNot) == std::wstring::npos)
            result += std::wstring(L",") + rule.append;
    }
    return result;
}

void MergePrerequisiteNoInstallOs(Setup& setup) {
    auto& list = setup.Settings.NoInstallOs;
    for (const auto& prerequisite : setup.Items.CustomPrerequisites) {
        // Tokens are compared upper-cased and trimmed against the list as it stands at that
        // moment. A token is therefore never added twice, even when it repeats within one
        // prerequisite. An empty list takes its first token without a leading comma.
        for (const std::wstring& token : foundation::SplitTrimmed(Upper(prerequisite.NoInstallOs), L',')) {
            auto existing = foundation::SplitTrimmed(Upper(list), L',');
            if (std::find(existing.begin(), existing.end(), token) != existing.end()) continue;
            list = Trim(list).empty() ? token : list + L"," + token;
        }
    }
}

void SwitchLinkLocations(Setup& setup, LinkDirection direction) {
    struct Pair {
        const wchar_t* allUsers;
        const wchar_t* perUser;
        int allUsersFolder;
        int perUserFolder;
    };
    // The first four pairs swap the definition's own keywords. The rest pair numbers resolved
    // through SpecialFolderPath, and such a pair is skipped when either path comes back empty.
    static constexpr Pair kPairs[] = {
        {L"DESKTOPALL", L"DESKTOPUSER", -1, -1},
        {L"STARTMENUALL", L"STARTMENUUSER", -1, -1},
        {L"PROGRAMSALL", L"PROGRAMSUSER", -1, -1},
        {L"STARTUPALL", L"STARTUPUSER", -1, -1},
        {nullptr, nullptr, 0x19, 0x00},
        {nullptr, nullptr, 0x16, 0x0B},
        {nullptr, nullptr, 0x17, 0x02},
        {nullptr, nullptr, 0x18, 0x07},
        {nullptr, nullptr, 0x1F, 0x06},
        {nullptr, nullptr, 0x2E, 0x05},
        {nullptr, nullptr, 0x2D, 0x15},
        {nullptr, nullptr, 0x23, 0x1A},
    };
    for (auto& link : setup.Items.Links) {
        for (const Pair& pair : kPairs) {
            std::wstring allUsers, perUser;
            if (pair.allUsers) {
                allUsers = pair.allUsers;
                perUser = pair.perUser;
            } else {
                allUsers = run::SpecialFolderPath(setup, pair.allUsersFolder);
                perUser = run::SpecialFolderPath(setup, pair.perUserFolder);
                if (allUsers.empty() || perUser.empty()) continue;
            }
            // ToPerUser looks for the all-users text and puts the per-user one in its place;
            // ToAllUsers does the reverse.
            std::wstring find = direction == LinkDirection::ToPerUser ? allUsers : perUser;
            std::wstring replace = direction == LinkDirection::ToPerUser ? perUser : allUsers;
            find = foundation::WithoutTrailingBackslash(Upper(find));
            replace = foundation::WithoutTrailingBackslash(replace);
            std::wstring location = Upper(Trim(link.Location));
            // The match ignores case and may sit anywhere in the location. Everything before it is
            // dropped, and the rest keeps its written case. Example: "DesktopALL\\Tools" with
            // ToPerUser becomes "DESKTOPUSER\\Tools". Each pair is tried in turn on the already
            // rewritten location.
            size_t at = location.find(find);
            if (at == std::wstring::npos) continue;
            link.Location = replace + Trim(link.Location).substr(at + find.size());
        }
    }
}

void ClassifyLinkLocations(Setup& setup) {
    auto& run = setup.Run;
    // The kind is cleared first, so a definition without links leaves it empty.
    run.LinkLocationKind.clear();
    if (setup.Items.Links.empty()) return;
    bool allUsers = false, perUser = false;
    for (const auto& link : setup.Items.Links) {
        std::wstring location = Upper(Trim(link.Location));
        for (const wchar_t* word : {L"DESKTOPALL", L"PROGRAMSALL", L"STARTMENUALL", L"STARTUPALL"})
            allUsers = allUsers || location.find(word) != std::wstring::npos;
        for (const wchar_t* word : {L"DESKTOPUSER", L"PROGRAMSUSER", L"STARTMENUUSER", L"STARTUPUSER"})
            perUser = perUser || location.find(word) != std::wstring::npos;
    }
    if (setup.Settings.ShowLinkChangeOption && allUsers && perUser)
        EndForDefinitionFault(
            setup, {L"ERROR: You currently have specified both ALL and USER shortcut/link locations. This is not "
                    L"recommended - you should pick one or the other. Normally Setup will allow a mixture (though "
                    L"not recommended) but because you have specified the SHOWLINKCHANGEOPTION:1 setting, you "
                    L"cannot continue. Setup will now end.",
                    ErrorBox::Engine, ReturnFile::None});
    // With ShowLinkChangeOption off, a mixture is accepted and ALL wins over USER. With the option
    // on, both a mixture and the absence of any keyword end the run.
    run.LinkLocationKind = allUsers ? L"ALL" : perUser ? L"USER" : L"";
    if (run.LinkLocationKind.empty() && setup.Settings.ShowLinkChangeOption)
        EndForDefinitionFault(
            setup, {L"ERROR: You specified to use the SHOWLINKCHANGEOPTION:1, but in order for this to work, you "
                    L"must have at least 1 shortcut/link location that uses one of the built-in keywords "
                    L"(DesktopALL, DesktopUser, ProgramsALL, etc.) Setup will now end.",
                    ErrorBox::Engine, ReturnFile::None});
}

bool NonAdminInstallPossible(Setup& setup) {
    auto& run = setup.Run;
    const auto& settings = setup.Settings;
    // A definition that needs administrator folders can never be installed per user.
    if (run.NeedsAdminFolders) return false;
    // The per-user base is Program Files when both a folder and a file can be written there.
    // Otherwise it is the folder SpecialFolderPath gives for 0x1C.
    if (setup.Files.CanWriteToFolder(run.ProgramFilesFolder, foundation::WriteProbe::FolderAndFile))
        run.NonAdminBaseFolder = run.ProgramFilesFolder;
    else
        run.NonAdminBaseFolder = run::SpecialFolderPath(setup, 0x1C);
    if (Trim(run.NonAdminBaseFolder).empty()) return false;
    // An earlier installed version in a folder this user cannot write blocks the per-user install.
    if (!run.OldDisplayName.empty() && !run.OldInstallFolder.empty() &&
        !setup.Files.CanWriteToFolder(run.OldInstallFolder, foundation::WriteProbe::FolderAndFile))
        return false;
    // NaBypassChecks skips these probes. Otherwise, each file target outside the program folder
    // must be writable; with FontNonAdmin, targets in the fonts folder are exempt. Every registry
    // item must also name HKEY_CURRENT_USER.
    if (!settings.NaBypassChecks) {
        for (const auto& file : setup.Items.Files) {
            if (Trim(file.TargetPath).empty() || ContainsNoCase(file.TargetPath, L"<PROGRAMFOLDER>")) continue;
            if (settings.FontNonAdmin && !run.FontsFolder.empty() && ContainsNoCase(file.TargetPath, run.FontsFolder))
                continue;
            if (!setup.Files.CanWriteToFolder(FolderOfTarget(file.TargetPath), foundation::WriteProbe::FolderAndFile))
                return false;
        }
        auto perUserKey = [](const std::wstring& key) { return ContainsNoCase(key, L"HKEY_CURRENT_USER"); };
        for (const auto& item : setup.Items.DeleteValues)
            if (!perUserKey(item.Key)) return false;
        for (const auto& item : setup.Items.DeleteKeys)
            if (!perUserKey(item.Key)) return false;
        for (const auto& item : setup.Items.CreateKeys)
            if (!perUserKey(item.Key)) return false;
        for (const auto& item : setup.Items.SetValues)
            if (!perUserKey(item.Key)) return false;
    }
    // On success this also rewrites all-users shortcut locations to per-user ones, so calling it
    // commits the links to a per-user install.
    if (!setup.Items.Links.empty()) SwitchLinkLocations(setup, LinkDirection::ToPerUser);
    return true;
}

namespace {

bool OtherStandardUser(const Setup& setup) {
    const auto& run = setup.Run;
    // True when a different user is logged on at the console (names compared ignoring case) and
    // that user is a standard user.
    return Upper(run.LoggedOnUser) != Upper(run.RunningAccount) && run.LoggedOnUserKind == UserKind::Standard;
}

// Settles whether the engine works as an administrator and on whose behalf. Returns true when every shortcut
// is to be made for all users.
bool SettleAccounts(Setup& setup) {
    auto& run = setup.Run;
    auto& settings = setup.Settings;
    // The bypass sets machine scope and administrator status without consulting the token, and
    // returns before the logged-on user is read.
    if (settings.BypassAdminCheck || setup.HasSwitch(L"/BYPASSADMINCHECK")) {
        settings.BypassAdminCheck = true;
        run.InstallScope = InstallScope::Machine;
        run.IsAdmin = true;
        if (settings.AllowNonAdmin == 1)
            EndForDefinitionFault(setup,
                                  {L"KWBSET.DAT ERROR: You cannot use the BYPASSADMINCHECK:1 setting if you also use "
                                   L"the ALLOWNONADMIN:1 setting.  If you want to allow a non-admin to install, just "
                                   L"use the ALLOWNONADMIN:1 setting and remove the BYPASSADMINCHECK:1 setting.",
                                   ErrorBox::Engine, ReturnFile::None});
        return false;
    }
    run.LoggedOnUserKind = UserKind::Undetermined;
    run.AccountQueryStatus = run::kNoAccountQuery;
    // Rights in effect count, not only the account's membership: a filtered administrator token works as a
    // standard user's.
    run.IsAdmin = AdminRightsInEffect(setup);
    // When the query succeeds but gives no name, only Windows 5.0 with administrator rights is
    // taken as a standard user. A failed query leaves Undetermined.
    if (ReadLoggedOnUser(setup)) {
        if (!run.LoggedOnUser.empty())
            run.LoggedOnUserKind = ClassifyLoggedOnUser(setup);
        else
            run.LoggedOnUserKind = (run.WindowsMajor == 5 && run.WindowsMinor == 0 && run.IsAdmin)
                                       ? UserKind::Standard
                                       : UserKind::Undetermined;
    }
    // An administrator acting for another standard user loses ALLOWNONADMIN:1 and goes through
    // AdminByNonAdmin. Any nonzero AllowNonAdmin still left ends the accounts phase here.
    if (settings.AllowNonAdmin == 1 && run.IsAdmin && OtherStandardUser(setup)) settings.AllowNonAdmin = 0;
    if (settings.AllowNonAdmin != 0) return false;

    int method = settings.AdminByNonAdmin;
    // Method 1 always resolves to another method. It becomes 2 when nobody else is logged on as a
    // standard user. Otherwise it tries impersonation and falls back to AdminByNonAdminBackup when
    // impersonation is not usable. The resolved method is written back to the setting.
    if (method == 1) {
        if (!run.IsAdmin) {
            RefuseAdminRequired(setup);
        } else if (!OtherStandardUser(setup)) {
            method = 2;
        } else if (ProcessListIsEmpty(setup)) {
            method = settings.AdminByNonAdminBackup;
        } else {
            const launch::UserTokenResult token = launch::AcquireUserToken(setup);
            // Impersonation needs a writable user profile and a non-blank temporary folder for
            // that user. Any token result other than Kept or None refuses the run, unless the run
            // is diagnostic.
            if (token == launch::UserTokenResult::Kept)
                run.ImpersonationMode = run.UserProfileWritable && !Trim(run.UserTempFolder).empty();
            else if (token == launch::UserTokenResult::None)
                run.ImpersonationMode = false;
            else
                RefuseUnlessDiagnostic(
                    setup,
                    L"ERROR: An unexpected error occurred trying to run install as an Administrator under your "
                    L"Non-Admin (i.e. Standard) account.  Please re-run Setup from within an actual Administrator "
                    L"account.  (Revert error: " +
                        std::to_wstring(run.LastRevertError) + L")",
                    L"Administrator account required to install this. (Revert error under non-admin account)",
                    exitcode::AdminRequired);
            if (!run.ImpersonationMode) method = settings.AdminByNonAdminBackup;
        }
        settings.AdminByNonAdmin = static_cast<std::int16_t>(method);
    }
    // Method 3 runs as administrator, and every shortcut goes to all users when that administrator
    // acts for another standard user.
    if (method == 3) {
        if (!run.IsAdmin) RefuseAdminRequired(setup);
        return OtherStandardUser(setup);
    }
    if (method == 2 || method == 0) {
        if (!run.IsAdmin) RefuseAdminRequired(setup);
        // Method 0 forbids running as administrator on behalf of another standard user. The
        // message depends on whether the definition as written allowed non-admin installs.
        if (method == 0 && OtherStandardUser(setup)) {
            if (run.AllowNonAdminAsWritten == 1)
                RefuseUnlessDiagnostic(setup, language::LanguageString(setup, language::stringid::RerunWithoutAdmin),
                                       L"Cannot run as Administrator from non-admin account - simply re-run as a "
                                       L"non-admin.",
                                       exitcode::CannotRunAsAdmin);
            else
                RefuseUnlessDiagnostic(setup, language::LanguageString(setup, language::stringid::RunFromAdminAccount),
                                       L"Cannot run as Administrator from non-admin account - you must run it "
                                       L"directly from Administrator account.",
                                       exitcode::AdminRequired);
        }
    }
    return false;
}

// Windows: a Windows newer than the engine knows, and the Windows the definition excludes, end the run.
void CheckWindows(Setup& setup, bool bypassChecks) {
    auto& run = setup.Run;
    auto& settings = setup.Settings;
    // OsDiag, when given, goes to IdentifyWindows before the version tests read WindowsMajor and
    // WindowsMinor.
    if (!settings.OsDiag.empty()) startup::IdentifyWindows(setup, settings.OsDiag);

    // Example: with 10.0 as the newest known version, 10.1 or 11.0 counts as newer. NoLimitOs or
    // /BYPASSCHECKS lets a newer Windows through.
    bool newer = run.WindowsMajor > run.NewestWindowsMajor ||
                 (run.WindowsMajor == run.NewestWindowsMajor && run.WindowsMinor > run.NewestWindowsMinor);
    if (!settings.NoLimitOs && !bypassChecks && newer) {
        run.MessageText = language::LanguageString(setup, language::stringid::WindowsNotSupported);
        // An interactive run gets two boxes, the language text and then a fixed system box. A very
        // silent run writes the return-error file instead.
        if (!setup.VerySilent()) {
            ui::ShowMessageBox(setup, {.Text = run.MessageText, .Failure = false});
            ui::ShowMessageBox(setup, {.Text = L"Your Operating System is not supported by this installer version. "
                                               L"Please check with the provider of this program for an update.",
                                       .Caption = L"Error",
                                       .Symbol = ui::Icon::Error,
                                       .SystemBox = true,
                                       .Failure = false});
        } else {
            run::WriteReturnErrorFile(setup, kWindowsNotSupported, run.MessageText);
        }
        run::EndSetup(setup, exitcode::WindowsNotSupported);
    }

    if (settings.InstallAs64Bit) {
        // A 64-bit product excludes every 32-bit Windows by adding ALL32BIT once.
        if (Upper(settings.NoInstallOs).find(L"ALL32BIT") == std::wstring::npos) settings.NoInstallOs += L",ALL32BIT";
        // Redirection is tested only on 64-bit Windows. If it fails, the run ends even with
        // /BYPASSCHECKS.
        if (run.Is64BitWindows && !CheckRedirectionSwitch(setup))
            Refuse(setup, L"Error: 64-Bit file redirection not working correctly. You cannot install this program.",
                   L"64-Bit file redirection is not working correctly.", exitcode::RedirectionFailed, false);
    }
    MergePrerequisiteNoInstallOs(setup);
    if (!bypassChecks && !Trim(settings.NoInstallOs).empty()) {
        settings.NoInstallOs = ExtendServicePackTokens(settings.NoInstallOs);
        bool excluded = EvaluateWindowsCondition(setup, settings.NoInstallOs);
        // An IA64 processor, reported by either variable, is excluded whenever the exclusion list
        // is non-empty.
        for (const wchar_t* variable : {L"PROCESSOR_ARCHITECTURE", L"PROCESSOR_ARCHITEW6432"})
            excluded = excluded || Upper(EnvironmentValue(setup, variable)) == L"IA64";
        if (excluded)
            Refuse(setup, language::LanguageString(setup, language::stringid::WindowsNotSupported),
                   kWindowsNotSupported, exitcode::WindowsNotSupported);
    }
}

// Accounts: who runs the engine, for whom, with which rights in effect. Returns true when every shortcut is to
// be made for all users.
bool InterpretAccounts(Setup& setup) {
    auto& run = setup.Run;
    auto& settings = setup.Settings;
    run::SelectRegistryView(setup);
    // AllowNonAdminAsWritten keeps the definition's first value. A nonzero value already recorded
    // is never overwritten.
    if (run.AllowNonAdminAsWritten == 0) run.AllowNonAdminAsWritten = settings.AllowNonAdmin;
    const bool allUsersShortcuts = SettleAccounts(setup);

    run.UacState = GetUacState(setup);
    run.ElevationState = privilege::ComputeElevationState(setup);
    // By the 3 x switch + elevation rule, 3 is UAC on and not elevated, 5 is UAC on with unknown
    // elevation, and 6 is UAC unknown and not elevated. Only these states let an administrator be
    // treated as a non-admin.
    if (settings.AllowNonAdmin == 1 && settings.TreatAdminAsNonAdmin && run.WindowsMajor > 5 && run.IsAdmin &&
        (run.UacState == 3 || run.UacState == 5 || run.UacState == 6)) {
        run.TreatingAdminAsNonAdmin = true;
        run.IsAdmin = false;
    } else {
        // Otherwise the setting is cleared, so later stages see it set only when it was actually
        // applied.
        settings.TreatAdminAsNonAdmin = false;
        run.TreatingAdminAsNonAdmin = false;
    }
    return allUsersShortcuts;
}

// The account settings as the accounts phase settled them. The second key pass reads the definition again and
// would put back the values as written.
struct AccountSettings {
    std::int16_t AllowNonAdmin;
    std::int16_t AdminByNonAdmin;
    bool TreatAdminAsNonAdmin;
};

AccountSettings RememberAccountSettings(const Setup& setup) {
    const auto& settings = setup.Settings;
    return {settings.AllowNonAdmin, settings.AdminByNonAdmin, settings.TreatAdminAsNonAdmin};
}

// Scope: the install mode, and the machine-wide scope of an administrator.
void SettleInstallMode(Setup& setup) {
    auto& run = setup.Run;
    const auto& settings = setup.Settings;
    // The install mode is settled only once. An administrator acting for another standard user
    // takes AdminByNonAdmin's method number as the mode. A standard user without ALLOWNONADMIN:1
    // leaves the mode NotSettled.
    if (run.InstallMode == InstallMode::NotSettled) {
        if (run.IsAdmin)
            run.InstallMode =
                OtherStandardUser(setup) ? static_cast<InstallMode>(settings.AdminByNonAdmin) : InstallMode::Admin;
        else if (settings.AllowNonAdmin == 1)
            run.InstallMode = run.TreatingAdminAsNonAdmin ? InstallMode::AdminAsNonAdmin : InstallMode::NonAdmin;
    }
    if (run.IsAdmin) run.InstallScope = InstallScope::Machine;
}

// Requirements: the standard folders, the update module and the system's requirements.
void CheckRequirements(Setup& setup, bool bypassChecks) {
    InitStandardFolders(setup);
    prereq::FindUpdateModule(setup);
    if (!bypassChecks) prereq::CheckSystemRequirements(setup);
}

// Load-time tokens: the definition's lines, and in impersonation mode the copies of the upgrade-file lines in the
// engine's own name.
void ExpandTokens(Setup& setup) {
    auto& run = setup.Run;
    FindProgramFilesFolders(setup);
    // Registry values in the definition are read in the view its registry statements use.
    run.RegistryView = sysconfig::StatementView(setup);
    // The definition's tokens are expanded while impersonation is begun. The upgrade-file lines
    // are expanded again only after it ends, in the engine's own name.
    if (run.ImpersonationMode) (void)privilege::BeginImpersonation(setup);
    ExpandLoadTimeTokensOrEnd(setup, LineList::Definition);
    if (run.ImpersonationMode) {
        if (run.ImpersonationActive) (void)privilege::EndImpersonation(setup);
        ExpandLoadTimeTokensOrEnd(setup, LineList::UpgradeFiles);
    }
}

// Key pass 2: the definition read again with its tokens filled, the settled account settings kept.
void RunSecondKeyPass(Setup& setup, const AccountSettings& remembered) {
    auto& run = setup.Run;
    auto& settings = setup.Settings;
    run::SelectRegistryView(setup);
    FindEarlierVersions(setup);
    KeyPassOptions options;
    // Upgrade-folder lines are blanked when the definition supports upgrades but no earlier
    // version was found.
    options.BlankUpgradeFolderLines =
        run.RunMode == InstallType::ApplicationWithUpgradeSupport && run.OldDisplayName.empty();
    RunKeyPassOrEnd(setup, run.DefinitionLines, KeyPass::LoadTime, options);
    settings.AllowNonAdmin = remembered.AllowNonAdmin;
    settings.AdminByNonAdmin = remembered.AdminByNonAdmin;
    settings.TreatAdminAsNonAdmin = remembered.TreatAdminAsNonAdmin;
}

// Prerequisites, and the audio that waited for them.
void HandlePrerequisites(Setup& setup, bool bypassChecks) {
    auto& run = setup.Run;
    if (!bypassChecks) {
        // A 64-bit product's file checks look at the 64-bit file system.
        std::optional<privilege::RedirectionOffScope> off;
        if (setup.Settings.InstallAs64Bit && run.Is64BitWindows) off.emplace(setup);
        (void)prereq::CheckPrerequisites(setup, 0);
        // A diagnostic run still checks prerequisites but does not act on the failed ones.
        if (!DiagnosticRun(setup)) prereq::HandleFailedPrerequisites(setup);
    }
    if (run.AudioState == 2) run::StartAudioNow(setup);
}

// The base folder an install goes below; settles the per-user scope of a standard user's install, or refuses it.
std::wstring ChooseBaseFolder(Setup& setup) {
    auto& run = setup.Run;
    const auto& settings = setup.Settings;
    std::wstring base;
    // Administrators, and runs that do not allow non-admin installs, start below InitialBasePath
    // when it exists, and below Program Files otherwise.
    if (settings.AllowNonAdmin != 1 || run.IsAdmin) {
        base = !settings.InitialBasePath.empty() && setup.Files.FolderExists(settings.InitialBasePath)
                   ? settings.InitialBasePath
                   : run.ProgramFilesFolder;
    } else {
        run.InstallScope = InstallScope::CurrentUser;
        // A standard user's install is refused when a per-user install is not possible, or when
        // InitialBasePath lies in the Windows or system folder. An InitialBasePath that is
        // missing, or that lies under Program Files, falls back to NonAdminBaseFolder.
        if (!NonAdminInstallPossible(setup)) RefuseAdminRequired(setup);
        if (!settings.InitialBasePath.empty()) {
            if ((!run.WindowsFolder.empty() && ContainsNoCase(settings.InitialBasePath, run.WindowsFolder)) ||
                (!run.SystemFolder.empty() && ContainsNoCase(settings.InitialBasePath, run.SystemFolder)))
                RefuseAdminRequired(setup);
            base = setup.Files.FolderExists(settings.InitialBasePath) &&
                           !(run.ProgramFilesFolder.size() &&
                             ContainsNoCase(settings.InitialBasePath, run.ProgramFilesFolder))
                       ? settings.InitialBasePath
                       : run.NonAdminBaseFolder;
        } else {
            base = run.NonAdminBaseFolder;
        }
    }
    return base;
}

// Shortcut locations and the registry root of the scope.
void SettleLinksAndScopeRoot(Setup& setup, bool allUsersShortcuts) {
    auto& run = setup.Run;
    auto& settings = setup.Settings;
    // All-users shortcuts from the accounts phase override /CURRENTUSER and /ALLUSERS and turn off
    // the link-change option. In a machine install both switches may apply, and /ALLUSERS runs
    // last, so it wins.
    if (allUsersShortcuts) {
        SwitchLinkLocations(setup, LinkDirection::ToAllUsers);
        settings.ShowLinkChangeOption = false;
    } else if (run.InstallScope == InstallScope::Machine) {
        if (setup.HasSwitch(L"/CURRENTUSER")) SwitchLinkLocations(setup, LinkDirection::ToPerUser);
        if (setup.HasSwitch(L"/ALLUSERS")) SwitchLinkLocations(setup, LinkDirection::ToAllUsers);
    }
    if (run.InstallScope == InstallScope::Machine && settings.ShowLinkChangeOption) ClassifyLinkLocations(setup);

    // A scope that is neither Machine nor CurrentUser leaves ScopeRoot as it was.
    if (run.InstallScope == InstallScope::Machine) run.ScopeRoot = platform::Hive::LocalMachine;
    if (run.InstallScope == InstallScope::CurrentUser) run.ScopeRoot = platform::Hive::CurrentUser;
}

// Default folder: the base folder, which must be writable, and the program folder below it.
void SettleDefaultFolders(Setup& setup, const std::wstring& base) {
    auto& run = setup.Run;
    const auto& settings = setup.Settings;
    // When no base folder was chosen, falls back to the distribution folder and then to the fixed
    // "C:\\Program Files".
    run.DefaultBaseFolder = !base.empty()                     ? base
                            : !run.DistributionFolder.empty() ? run.DistributionFolder
                                                              : std::wstring(L"C:\\Program Files");
    run.DefaultBaseFolder = foundation::WithoutTrailingBackslash(run.DefaultBaseFolder);
    // The base folder must pass the write probe; otherwise the run ends with the
    // administrator-required code.
    if (!setup.Files.CanWriteToFolder(run.DefaultBaseFolder, foundation::WriteProbe::FolderAndFileExceptRoot))
        Refuse(setup, language::LanguageString(setup, language::stringid::InsufficientRights),
               L"Insufficient user rights. This program can only be installed through an Administrator account.",
               exitcode::AdminRequired);

    run.DefaultProgramFolder = run.DefaultBaseFolder;
    if (run.DefaultProgramFolder.back() != L'\\') run.DefaultProgramFolder += L'\\';
    // Example: base "C:\\Program Files", no InitialFolder, Name "Tool" and Version "2" give
    // "C:\\Program Files\\Tool2". A /D= switch replaces the whole result.
    run.DefaultProgramFolder +=
        !settings.InitialFolder.empty() ? settings.InitialFolder : settings.Name + settings.Version;
    if (setup.HasSwitch(L"/D=")) run.DefaultProgramFolder = run::DefaultFolderValue(run.SwitchText);
}

// The load-time interpretation, step by step.
void InterpretInOrder(Setup& setup) {
    // The order matters. The accounts phase comes before the install mode and token expansion,
    // which read IsAdmin and ImpersonationMode. The base folder is chosen before the links,
    // because NonAdminInstallPossible may rewrite link locations that SettleLinksAndScopeRoot then
    // switches again.
    const bool bypassChecks = setup.HasSwitch(L"/BYPASSCHECKS");
    CheckWindows(setup, bypassChecks);
    const bool allUsersShortcuts = InterpretAccounts(setup);
    const AccountSettings remembered = RememberAccountSettings(setup);
    SettleInstallMode(setup);
    CheckRequirements(setup, bypassChecks);
    ExpandTokens(setup);
    RunSecondKeyPass(setup, remembered);
    HandlePrerequisites(setup, bypassChecks);
    const std::wstring base = ChooseBaseFolder(setup);
    SettleLinksAndScopeRoot(setup, allUsersShortcuts);
    SettleDefaultFolders(setup, base);
}

}  // namespace

void InterpretDefinition(Setup& setup) {
    try {
        InterpretInOrder(setup);
    } catch (const std::exception&) {
        const std::wstring text =
            L"An unknown error occurred in the initial loading of Setup. The program cannot be installed. Error #0.";
        // Only standard exceptions are caught here. The return-error file gets the message as its
        // reason, with an empty text.
        Refuse(setup, text, text, exitcode::InstallError, false);
    }
}

void ExpandLoadTimeTokensOrEnd(Setup& setup, LineList list) {
    foundation::Result expanded = ExpandLoadTimeTokens(setup, list);
    // A failed expansion shows its system error code and ends with the correctfolders exit code.
    if (expanded) return;
    ui::ShowMessageBox(setup, {.Text = L"Setup Error: An error occurred while working with the folders on your "
                                       L"computer (correctfolders error).  Error Code: " +
                                       std::to_wstring(expanded.SystemError),
                               .ReturnReason = L"An error occurred while working with the folders on your computer "
                                               L"(correctfolders error)."});
    run::EndSetup(setup, exitcode::CorrectFoldersError);
}

}  // namespace startup
