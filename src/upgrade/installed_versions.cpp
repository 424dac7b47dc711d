/*
 * Finds earlier installs of this product in the Windows uninstall list and decides whether this
 * run may go on, must stop, or takes one of them as the version to upgrade or patch.
 * FindEarlierVersions clears the old-version fields and runs DecideOnce repeatedly. Each pass
 * scans both registry views and both hives through ScanUninstallEntries, ScanStep and ReadEntry
 * into a list of InstalledVersion entries, then applies the same-version, newer-version,
 * other-version and standard-user checks in that order. Any message ends the run through EndSetup.
 * An accepted target is copied into setup.Run, and its old uninstall definition header is read
 * there.
 */
#include "upgrade/installed_versions.h"

#include <algorithm>
#include <cwctype>

#include "engine/file_versions.h"
#include "foundation/file_layer.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "launch/launcher.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "privilege/privilege.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/progress.h"
#include "run/setup.h"
#include "upgrade/old_uninstaller.h"

namespace upgrade {

using foundation::ContainsNoCase;
using foundation::EqualsNoCase;
using foundation::StartsWithNoCase;
using foundation::Trim;
using foundation::Upper;
using platform::Hive;
using privilege::RegistryData;
using run::InstallType;
using run::Setup;

namespace {

// Numbers of the language strings the messages come from. The texts of 96, 98 and 99 go through
// WithName, so their first "%1" becomes a product name.
constexpr int kStringFilesInstalled = 68;
constexpr int kStringUninstallNow = 96;
constexpr int kStringNewerInstalled = 98;
constexpr int kStringOtherInstalled = 99;
constexpr int kStringRerunAsUser = 26;
constexpr int kStringAdminRequired = 64;

constexpr const wchar_t* kAlreadyInstalledReason = L"This appears to already have been installed on your computer.";
constexpr const wchar_t* kOtherVersionReason = L"Another version of the software is already installed.";
// Stands in for a subkey with no DisplayName, so that ScanStep's filter skips it instead of
// matching an empty name.
constexpr const wchar_t* kNoData = L"<NODATA>";

// A message of the discovery: the engine's box, or in a very silent run the return-error file; then the end.
[[noreturn]] void EndWith(Setup& setup, const std::wstring& shown, const std::wstring& reason, std::uint32_t code,
                          bool fileShowsText = true) {
    setup.Run.MessageText = shown;
    if (setup.VerySilent())
        run::WriteReturnErrorFile(setup, reason, fileShowsText ? shown : L"");
    else if (!shown.empty())
        ui::ShowMessageBox(setup, {.Text = shown, .Failure = false});
    run::EndSetup(setup, code);
}

// Like EndWith, but the box carries an "Error" caption and icon, and the return-error file gets
// the shown text as its reason.
[[noreturn]] void EndWithError(Setup& setup, const std::wstring& shown, std::uint32_t code) {
    setup.Run.MessageText = shown;
    if (setup.VerySilent())
        run::WriteReturnErrorFile(setup, shown, L"");
    else
        ui::ShowMessageBox(setup, {.Text = shown, .Caption = L"Error", .Symbol = ui::Icon::Error, .Failure = false});
    run::EndSetup(setup, code);
}

// A missing value gives an empty string, and a numeric value comes back as its decimal text, so
// callers can Trim and compare either kind.
std::wstring ReadText(Setup& setup, Hive root, const std::wstring& key, const wchar_t* name) {
    RegistryData data;
    if (!privilege::ReadRegistryValue(setup, root, key, name, data)) return {};
    if (data.Type == RegistryData::Kind::Number) return std::to_wstring(data.Number);
    return data.Text;
}

// Reads an optional sign and leading digits, stops at the first non-digit, and clamps the result
// to int16. Accumulation stops once the value reaches 100000, so long digit runs cannot overflow.
// Examples: " -42x" gives -42, "70000" clamps to 32767, and text without digits gives 0.
std::int16_t WholeNumber(const std::wstring& text) {
    const std::wstring t = Trim(text);
    long value = 0;
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == L'-' || t[i] == L'+')) negative = t[i++] == L'-';
    for (; i < t.size() && iswdigit(t[i]) && value < 100000; ++i) value = value * 10 + (t[i] - L'0');
    value = negative ? -value : value;
    return static_cast<std::int16_t>(std::clamp<long>(value, INT16_MIN, INT16_MAX));
}

// The fallback lines of the old uninstall definition for the install mode and the two accounts.
void ReadAccountLines(Setup& setup, InstalledVersion& entry) {
    auto& files = setup.Files;
    foundation::NumberedFile file(files);
    // Starts as the encoding used when OpenForInput detects no other; whatever it reports is kept
    // on the entry for later reads of the same file.
    int detected = 1200;
    if (file.Number() == 0 || !files.OpenForInput(entry.DefinitionPath, file.Number(), detected)) return;
    entry.DefinitionEncoding = detected;
    // The file is still opened so its encoding gets recorded. Its lines are read only when the
    // registry left the mode or either account unknown, and each line found then overwrites the
    // registry value.
    const bool known = entry.InstallMode != 0 && !entry.LoggedOnUser.empty() && !entry.InstallUser.empty();
    if (known) return;
    std::wstring line;
    while (files.ReadLine(file.Number(), line)) {
        if (line == L"</PROGRAMINFO>") break;
        if (line.rfind(L"USEDINSTALLMODE:", 0) == 0) entry.InstallMode = WholeNumber(line.substr(16));
        if (line.rfind(L"LOGGEDON_USER_ACCOUNT:", 0) == 0) entry.LoggedOnUser = Trim(line.substr(22));
        if (line.rfind(L"INSTALLED_UNDER_USER:", 0) == 0) entry.InstallUser = Trim(line.substr(21));
    }
}

// A folder also counts when FolderExists says no but its attributes can still be read and report a
// directory, so a folder that cannot be listed does not make its entry vanish.
bool FolderExistsOrIsLocked(Setup& setup, const std::wstring& folder) {
    if (folder.empty()) return false;
    if (setup.Files.FolderExists(folder)) return true;
    const std::int64_t attributes = setup.Files.GetAttr(folder);
    return attributes >= 0 && (attributes & platform::attr::Directory) != 0;
}

std::wstring WithoutQuotes(std::wstring text) {
    text.erase(std::remove(text.begin(), text.end(), L'"'), text.end());
    return text;
}

// One entry: the candidate's values read and checked; false when it does not count.
bool ReadEntry(Setup& setup, Hive root, const std::wstring& subkey, const std::wstring& displayName, bool engineOnly,
               InstalledVersion& entry) {
    // Returns false without any usable fields for entries with no UninstallString. An entry that
    // fails later still has some fields filled in, but callers only push entries for which this
    // returns true.
    const std::wstring key = std::wstring(kUninstallListKey) + L"\\" + subkey;
    entry.UninstallString = Trim(ReadText(setup, root, key, L"UninstallString"));
    if (entry.UninstallString.empty()) return false;
    const UninstallCommand command = ParseUninstallString(entry.UninstallString);
    entry.IsEngineInstall = command.IsEngineInstall;
    entry.DefinitionPath = command.DefinitionPath;
    entry.UninstallerPath = command.UninstallerPath;
    RegistryData mode;
    // KWBSetupInstallMode may be stored as a number or as text. Both end up as an int16 mode that
    // Relevant, FindSameVersion and CheckMachineTargetOfStandardUser compare against 1, 2, 3 and
    // 100.
    if (privilege::ReadRegistryValue(setup, root, key, L"KWBSetupInstallMode", mode))
        entry.InstallMode =
            mode.Type == RegistryData::Kind::Number ? static_cast<std::int16_t>(mode.Number) : WholeNumber(mode.Text);
    entry.LoggedOnUser = Trim(ReadText(setup, root, key, L"KWBSetupInstallLOUser"));
    entry.InstallUser = Trim(ReadText(setup, root, key, L"KWBSetupInstallUser"));

    bool valid = true;
    // An engine install only counts while its definition file exists. With engineOnly set, entries
    // of other installers never count.
    if (entry.IsEngineInstall) {
        if (!setup.Files.FileExists(entry.DefinitionPath))
            valid = false;
        else
            ReadAccountLines(setup, entry);
    } else if (engineOnly) {
        valid = false;
    }
    entry.DisplayVersion = Trim(ReadText(setup, root, key, L"DisplayVersion"));
    // Quotes go first, so that a quoted folder loses its trailing backslash too.
    entry.InstallLocation = Trim(WithoutQuotes(ReadText(setup, root, key, L"InstallLocation")));
    if (!entry.InstallLocation.empty() && entry.InstallLocation.back() == L'\\') entry.InstallLocation.pop_back();
    // Without an InstallLocation, an engine install uses its definition's folder. Another
    // installer uses the folder of the program in its uninstall command, for example
    // "C:\App\run.exe" /x gives "C:\App once trimmed at ".exe" and the last backslash, and C:\App
    // after quotes are removed.
    if (entry.InstallLocation.empty()) {
        if (entry.IsEngineInstall) {
            entry.InstallLocation = Trim(foundation::FolderOf(entry.DefinitionPath));
        } else {
            const size_t exe = foundation::FindNoCase(entry.UninstallString, L".exe");
            const std::wstring program = entry.UninstallString.substr(0, exe);
            const size_t slash = program.find_last_of(L'\\');
            entry.InstallLocation = slash == std::wstring::npos ? L"" : program.substr(0, slash);
        }
    }
    entry.InstallLocation = WithoutQuotes(entry.InstallLocation);
    // Entries whose folder is gone are dropped, so a leftover registry key of a removed product
    // does not block or become a target.
    if (!valid || !FolderExistsOrIsLocked(setup, entry.InstallLocation)) return false;
    entry.DisplayName = displayName;
    entry.KeyName = subkey;
    entry.RootKey = root;
    return true;
}

// Gathers candidates from one hive in the current registry view. exactKey reads only the subkey
// named exactly like the product, while otherwise every subkey is listed. A candidate is kept when
// its display name starts with the name (case-insensitive) and does not contain "- UPDATE: ". The
// list never grows past kMaxFoundVersions, because scanning stops at that count even across later
// calls.
void ScanStep(Setup& setup, Hive root, const std::wstring& name, bool exactKey, bool engineOnly,
              std::vector<InstalledVersion>& found) {
    // A product without a name has no earlier version: an empty prefix would take every product in the list
    // (and could offer to remove another vendor's).
    if (Trim(name).empty()) return;
    std::vector<std::pair<std::wstring, std::wstring>> candidates;  // subkey, display name
    if (exactKey) {
        const std::wstring display =
            Trim(ReadText(setup, root, std::wstring(kUninstallListKey) + L"\\" + name, L"DisplayName"));
        if (!display.empty()) candidates.emplace_back(name, display);
    } else {
        std::vector<std::wstring> subkeys;
        (void)privilege::ListRegistrySubkeys(setup, root, kUninstallListKey, subkeys);
        for (const auto& subkey : subkeys) {
            const std::wstring display =
                Trim(ReadText(setup, root, std::wstring(kUninstallListKey) + L"\\" + subkey, L"DisplayName"));
            candidates.emplace_back(subkey, display.empty() ? kNoData : display);
        }
    }
    const std::wstring wanted = Upper(Trim(name));
    for (const auto& [subkey, display] : candidates) {
        if (display == kNoData) continue;
        const std::wstring upper = Upper(display);
        if (upper.rfind(wanted, 0) != 0 || upper.find(L"- UPDATE: ") != std::wstring::npos) continue;
        if (found.size() >= kMaxFoundVersions) return;
        InstalledVersion entry;
        if (ReadEntry(setup, root, subkey, display, engineOnly, entry)) found.push_back(std::move(entry));
    }
}

// True only for a run that allows non-admin installs (setting 1) and is not running as
// administrator.
bool NonAdminSelfInstall(const Setup& setup) { return setup.Settings.AllowNonAdmin == 1 && !setup.Run.IsAdmin; }
bool AdminAsNonAdmin(const Setup& setup) { return setup.Run.InstallMode == run::InstallMode::AdminAsNonAdmin; }

// Compares case-insensitively against Name and Version joined without a space, or against Name
// alone with a matching DisplayVersion. For example, with Name "Tool" and Version "2.0", either
// "TOOL2.0" or "Tool" with version "2.0" matches.
bool SameVersion(const Setup& setup, const InstalledVersion& entry) {
    const std::wstring display = Upper(entry.DisplayName);
    return display == Upper(FullName(setup)) || (display == Upper(setup.Settings.Name) &&
                                                 Upper(entry.DisplayVersion) == Upper(Trim(setup.Settings.Version)));
}

// The entries that may block this install. widened: the newer-version check of the upgrade modes, where an
// administrator's install counts whoever made it.
bool Relevant(const Setup& setup, const InstalledVersion& entry, bool widened = false) {
    // Outside a non-admin self-install, and for any per-user entry, everything counts. For a
    // machine-wide entry, mode 3 always counts, mode 1 counts when it has the same logged-on user,
    // and modes 2 and 100 count only in admin-as-nonadmin runs, for the same running account
    // unless widened.
    if (!NonAdminSelfInstall(setup) || entry.RootKey == Hive::CurrentUser) return true;
    if (entry.InstallMode == 3) return true;
    if (entry.InstallMode == 1 && entry.LoggedOnUser == Trim(setup.Run.LoggedOnUser)) return true;
    if (AdminAsNonAdmin(setup) && (entry.InstallMode == 2 || entry.InstallMode == 100))
        return widened || EqualsNoCase(Trim(entry.InstallUser), Trim(setup.Run.RunningAccount));
    return false;
}

// Blocking happens unless multiple versions are allowed or the switch text contains /BYPASSCHECKS
// or /NOVERSBLOCK anywhere, in any case.
bool BlockingOn(const Setup& setup) {
    const std::wstring switches = Upper(setup.Run.SwitchText);
    return !setup.Settings.AllowMultipleVersions && switches.find(L"/BYPASSCHECKS") == std::wstring::npos &&
           switches.find(L"/NOVERSBLOCK") == std::wstring::npos;
}

// Appends the version in brackets only when the name does not already contain it. "Tool" with
// version "2.0" gives "Tool [2.0]", while "Tool 2.0" stays as it is.
std::wstring ShownName(const InstalledVersion& entry) {
    if (!entry.DisplayVersion.empty() &&
        Upper(entry.DisplayName).find(Upper(entry.DisplayVersion)) == std::wstring::npos)
        return entry.DisplayName + L" [" + entry.DisplayVersion + L"]";
    return entry.DisplayName;
}

// Only the first "%1" is replaced, and a text without one is returned unchanged.
std::wstring WithName(std::wstring text, const std::wstring& name) {
    const size_t at = text.find(L"%1");
    if (at != std::wstring::npos) text.replace(at, 2, name);
    return text;
}

[[noreturn]] void EndForVersion(Setup& setup, int stringId, const InstalledVersion& entry) {
    EndWith(setup, WithName(language::LanguageString(setup, stringId), ShownName(entry)), kOtherVersionReason,
            exitcode::OtherVersionInstalled);
}

// With no version of our own nothing can be newer. The first relevant entry whose DisplayVersion
// CompareVersions rates newer ends the run, and entries without a version are skipped.
void CheckNewerVersions(Setup& setup, const std::vector<InstalledVersion>& found, bool widened) {
    if (Trim(setup.Settings.Version).empty()) return;
    for (const auto& entry : found) {
        if (entry.DisplayVersion.empty() || !Relevant(setup, entry, widened)) continue;
        std::wstring installed = entry.DisplayVersion;
        std::wstring ours = Trim(setup.Settings.Version);
        if (engine::CompareVersions(installed, ours) == engine::VersionOrder::Newer)
            EndForVersion(setup, kStringNewerInstalled, entry);
    }
}

// A per-user match is preferred over any machine-wide one. In the second pass a non-admin
// self-install only accepts a machine-wide entry of an engine install whose mode and account fit
// this user, using the same rules as Relevant without widening.
const InstalledVersion* FindSameVersion(const Setup& setup, const std::vector<InstalledVersion>& found) {
    for (const auto& entry : found)
        if (SameVersion(setup, entry) && entry.RootKey == Hive::CurrentUser) return &entry;
    for (const auto& entry : found) {
        if (!SameVersion(setup, entry)) continue;
        if (!NonAdminSelfInstall(setup) || entry.RootKey == Hive::CurrentUser) return &entry;
        if (!entry.IsEngineInstall) continue;
        if ((entry.InstallMode == 1 && entry.LoggedOnUser == Trim(setup.Run.LoggedOnUser)) || entry.InstallMode == 3)
            return &entry;
        if (AdminAsNonAdmin(setup) && (entry.InstallMode == 2 || entry.InstallMode == 100) &&
            EqualsNoCase(Trim(entry.InstallUser), Trim(setup.Run.RunningAccount)))
            return &entry;
    }
    return nullptr;
}

struct Target {
    const InstalledVersion* Entry = nullptr;
    std::wstring RunCommand;
};

// PatchThis names pair by index with UpgradeThisCommands, and a missing command is empty. A match
// is a display name equal to the name, or equal to the name followed by a space and the version.
// The first per-user match wins at once; otherwise the first machine-wide match found is returned,
// which may be none.
Target FindTarget(const Setup& setup, const std::vector<InstalledVersion>& found) {
    const auto& names = setup.Settings.PatchThis;
    const auto& commands = setup.Settings.UpgradeThisCommands;
    Target machine;
    for (size_t n = 0; n < names.size(); ++n) {
        const std::wstring wanted = Upper(names[n]);
        for (const auto& entry : found) {
            const std::wstring display = Upper(entry.DisplayName);
            if (wanted != display && wanted != display + L" " + Upper(entry.DisplayVersion)) continue;
            const std::wstring command = n < commands.size() ? commands[n] : L"";
            if (entry.RootKey == Hive::CurrentUser) return {&entry, command};
            if (!machine.Entry) machine = {&entry, command};
        }
    }
    return machine;
}

// The same version is installed: in a very silent run the end (12); otherwise the user may remove it first.
// True when it was removed and the search starts again.
bool OfferRemovalOfSameVersion(Setup& setup, const InstalledVersion& entry) {
    // Returns true or ends the run, never false. Entries that are not engine installs, or that
    // lack an uninstaller or definition path, cannot be removed from here, so they end with the
    // already-installed code, as does any very silent run.
    const std::wstring installed = language::LanguageString(setup, kStringFilesInstalled);
    if (!entry.IsEngineInstall || entry.UninstallerPath.empty() || entry.DefinitionPath.empty())
        EndWith(setup, installed, kAlreadyInstalledReason, exitcode::AlreadyInstalled);
    if (setup.VerySilent()) EndWith(setup, installed, kAlreadyInstalledReason, exitcode::AlreadyInstalled);
    const std::wstring question =
        installed + L"\r\n\r\n" + WithName(language::LanguageString(setup, kStringUninstallNow), entry.DisplayName);
    setup.Run.MessageText = question;
    // Any answer other than Yes ends the run with the already-installed code, without a further
    // message.
    if (ui::ShowMessageBox(setup, {.Text = question, .Choice = ui::Buttons::YesNo, .Failure = false}) !=
        ui::Answer::Yes)
        run::EndSetup(setup, exitcode::AlreadyInstalled);

    // Quotes come off first, because IsOwnUninstaller rejects any path containing a quote.
    const std::wstring uninstaller = WithoutQuotes(entry.UninstallerPath);
    if (!IsOwnUninstaller(uninstaller, entry.DefinitionPath, entry.InstallLocation))
        EndWithError(setup, L"Error: The uninstall could not be started or at least partially failed.",
                     exitcode::AlreadyInstalled);
    // A missing uninstaller is restored from this setup's own resource before the run, but only
    // after the path has passed IsOwnUninstaller.
    if (!setup.Files.FileExists(uninstaller) && !RestoreOldUninstaller(setup, uninstaller, entry.InstallLocation))
        EndWithError(setup,
                     L"Error: The uninstaller could not be found and could not be repaired. If you have any security "
                     L"software running, you may wish to try temporarily disabling it and trying again in case it is "
                     L"wrongly interferring.",
                     exitcode::AlreadyInstalled);
    if (!setup.Files.FileExists(entry.DefinitionPath))
        EndWithError(setup, L"Error: The uninstaller definition file could not be found.", exitcode::AlreadyInstalled);

    OldUninstallerRun request;
    request.UninstallerPath = uninstaller;
    request.DefinitionPath = entry.DefinitionPath;
    request.InstallFolder = entry.InstallLocation;  // only an uninstaller in the entry's own folder is run
    request.PerUser = entry.RootKey == Hive::CurrentUser;
    request.Elevate = entry.RootKey == Hive::LocalMachine && NonAdminSelfInstall(setup);
    const OldUninstallerOutcome outcome = RunOldUninstaller(setup, request);
    // Exit code 2 from the old uninstaller counts as a failed removal, like a start that did not
    // happen.
    if (!outcome.Started || outcome.ExitCode == 2)
        EndWithError(setup, L"Error: The uninstall could not be started or at least partially failed.",
                     exitcode::AlreadyInstalled);
    // The wait limit grows with the definition's size. The definition path is the grace file, so
    // the wait keeps going while the uninstaller has not yet taken its mutex but the file is still
    // there.
    const std::int32_t limit = SameVersionRemovalLimit(setup.Files.FileLength(entry.DefinitionPath));
    if (!WaitWhileMutexExists(setup, kUninstallMutex, limit, entry.DefinitionPath))
        EndWithError(setup, L"Error: The uninstall seems to be taking a long time and may have crashed.",
                     exitcode::AlreadyInstalled);
    return true;
}

// A standard user's machine-wide target: true when it blocks, false when it is dropped or kept as it is.
void CheckMachineTargetOfStandardUser(Setup& setup, Target& target) {
    // Only a standard user with a machine-wide target is checked. An entry from another installer
    // always blocks. In admin-as-nonadmin runs, mode 3, or mode 2 or 100 with the same install
    // user, blocks, and anything else is dropped. Otherwise, modes other than 1 to 3 drop the
    // target, and the same logged-on user blocks.
    if (!target.Entry || setup.Run.IsAdmin || target.Entry->RootKey != Hive::LocalMachine) return;
    const InstalledVersion& entry = *target.Entry;
    bool blocked = !entry.IsEngineInstall;
    if (AdminAsNonAdmin(setup)) {
        if (entry.InstallMode == 3 || ((entry.InstallMode == 2 || entry.InstallMode == 100) &&
                                       EqualsNoCase(Trim(entry.InstallUser), Trim(setup.Run.RunningAccount))))
            blocked = true;
        if (!blocked) target = {};
    } else {
        if (entry.InstallMode != 1 && entry.InstallMode != 2 && entry.InstallMode != 3)
            target = {};
        else if (entry.LoggedOnUser == Trim(setup.Run.LoggedOnUser))
            blocked = true;
    }
    if (!blocked) return;
    const std::wstring shown = language::LanguageString(setup, kStringAdminRequired);
    setup.Run.MessageText = shown;
    // A switch text of exactly /DIAG suppresses the box, while a very silent run still writes the
    // return-error file.
    if (setup.VerySilent())
        run::WriteReturnErrorFile(setup, L"Administrator account required to install this.", shown);
    else if (Upper(setup.Run.SwitchText) != L"/DIAG")
        ui::ShowMessageBox(setup, {.Text = shown, .Failure = false});
    run::EndSetup(setup, exitcode::AdminRequired);
}

[[noreturn]] void EndOldInformationUnreadable(Setup& setup) {
    EndWith(setup,
            L"Error: The OLD version's uninstall information could not be accessed.  The patch or upgrade has "
            L"failed.  You may wish to try backing up all your important data relating to this program and then "
            L"try removing the old version manually. Then re-run this setup program.",
            L"The OLD version's uninstall information could not be accessed.", exitcode::OldUninstallInfoUnreadable);
}

// Reads header lines up to </PROGRAMINFO>, matching prefixes case-insensitively on trimmed lines.
// A file that cannot be opened, or that has no NAME line, ends the run, because an upgrade cannot
// go on without the old product's name.
void ReadOldUninstallDefinition(Setup& setup) {
    auto& run = setup.Run;
    auto& files = setup.Files;
    foundation::NumberedFile file(files);
    int detected = 0;
    if (file.Number() == 0 || !files.OpenForInput(run.OldDefinitionPath, file.Number(), detected))
        EndOldInformationUnreadable(setup);
    std::wstring line;
    while (files.ReadLine(file.Number(), line)) {
        const std::wstring trimmed = Trim(line);
        if (trimmed == L"</PROGRAMINFO>") break;
        const std::wstring upper = Upper(trimmed);
        if (upper.rfind(L"NAME:", 0) == 0) run.OldProductName = Trim(trimmed.substr(5));
        // Only the value 1 sets the flag; any other number or text leaves it false.
        if (upper.rfind(L"REMPROGFOLDER:", 0) == 0) run.OldRemovesProgramFolder = WholeNumber(trimmed.substr(14)) == 1;
        if (upper.rfind(L"ACCESSOFFICEFIRSTRUNADDED:", 0) == 0) run.OldOfficeFirstRunAdded = Trim(trimmed.substr(26));
    }
    if (run.OldProductName.empty()) EndOldInformationUnreadable(setup);
}

// Everything later upgrade steps use about the old version is copied into setup.Run here, before
// the definition is read, because ReadOldUninstallDefinition reads run.OldDefinitionPath.
void AcceptTarget(Setup& setup, const Target& target) {
    auto& run = setup.Run;
    const InstalledVersion& entry = *target.Entry;
    run.OldUninstallString = entry.UninstallString;
    run.OldDefinitionPath = entry.DefinitionPath;
    run.OldUninstallerPath = entry.UninstallerPath;
    run.OldInstallFolder = entry.InstallLocation;
    run.OldDisplayName = entry.DisplayName;
    run.OldDisplayVersion = entry.DisplayVersion;
    run.UpgradeRunCommand = target.RunCommand;
    run.OldDefinitionEncoding = entry.DefinitionEncoding;
    run.OldIsPerUser = entry.RootKey == Hive::CurrentUser;
    ReadOldUninstallDefinition(setup);
    const std::wstring uninstaller = WithoutQuotes(run.OldUninstallerPath);
    // A missing uninstaller is only restored when the entry passes IsOwnUninstaller. Otherwise the
    // run ends, and fileShowsText false keeps the long text out of the return-error file's shown
    // field.
    if (setup.Files.FileExists(uninstaller)) return;
    const bool own = IsOwnUninstaller(uninstaller, run.OldDefinitionPath, run.OldInstallFolder);
    if (own && RestoreOldUninstaller(setup, uninstaller, run.OldInstallFolder)) return;
    const std::wstring text =
        run.OldDisplayName +
        L" was found to upgrade or patch, however the uninstaller for that version could not be found and an "
        L"attempted uninstaller replacement failed. If you have any security software running, you may wish to try "
        L"temporarily disabling it and trying again in case it is wrongly interferring. This install cannot proceed.";
    EndWith(setup, text, text, exitcode::OldUninstallInfoUnreadable, false);
}

// Resets the old-version fields AcceptTarget and ReadOldUninstallDefinition fill in, so a repeated
// pass starts with no target left from the previous one.
void ClearOldVersion(run::RunState& run) {
    run.OldUninstallString.clear();
    run.OldDefinitionPath.clear();
    run.OldUninstallerPath.clear();
    run.OldInstallFolder.clear();
    run.OldDisplayName.clear();
    run.OldDisplayVersion.clear();
    run.UpgradeRunCommand.clear();
    run.OldProductName.clear();
    run.OldRemovesProgramFolder = false;
    run.OldOfficeFirstRunAdded.clear();
    run.OldIsPerUser = false;
}

// One pass of the decision; true when it must start again (the same version was removed).
bool DecideOnce(Setup& setup) {
    auto& run = setup.Run;
    const auto& settings = setup.Settings;
    std::vector<InstalledVersion> found;
    Target target;
    // A patch looks only at the exact subkeys named by PatchThis and only at engine installs.
    // Other modes search by the product name as a prefix. The upgrade modes also search the
    // PatchThis names that do not start with the product name, because those others were already
    // covered by the prefix search.
    const bool patch = run.RunMode == InstallType::Patch;
    const bool upgradeMode =
        run.RunMode == InstallType::ApplicationWithUpgradeSupport || run.RunMode == InstallType::UpgradeOnly;
    if (patch) {
        for (const auto& name : settings.PatchThis) {
            // The scan stops taking further names once more than four entries are found, although
            // one ScanStep may still add entries up to kMaxFoundVersions.
            if (found.size() > 4) break;
            ScanUninstallEntries(setup, name, true, true, found);
        }
        for (const auto& entry : found)
            if (entry.RootKey == Hive::CurrentUser) {
                target.Entry = &entry;
                break;
            }
        if (!target.Entry && !found.empty()) target.Entry = &found.front();
        // A per-user target may only be patched by a run that is itself a non-admin self-install.
        // With AllowNonAdminAsWritten 1 the user is told to re-run as a non-admin; otherwise the
        // patch refuses the version.
        if (target.Entry && target.Entry->RootKey == Hive::CurrentUser && !NonAdminSelfInstall(setup)) {
            if (run.AllowNonAdminAsWritten == 1)
                EndWith(setup, language::LanguageString(setup, kStringRerunAsUser),
                        L"Cannot run as Administrator from your account - simply re-run as a non-admin.",
                        exitcode::CannotRunAsAdmin);
            const std::wstring text =
                L"Error: This update patch detected a version that was installed without administrator credentials "
                L"(a nonadmin installing as themselves) but yet this update patch was created to not allow for the "
                L"same. This version cannot be patched by this update.";
            EndWith(setup, text, text, exitcode::CannotRunAsAdmin, false);
        }
    } else {
        ScanUninstallEntries(setup, settings.Name, false, false, found);
        if (upgradeMode)
            for (const auto& name : settings.PatchThis)
                if (!StartsWithNoCase(name, settings.Name)) ScanUninstallEntries(setup, name, false, false, found);
        // Removing the same version returns true, so FindEarlierVersions clears the old-version
        // fields and scans again from scratch.
        if (const InstalledVersion* same = FindSameVersion(setup, found)) {
            if (OfferRemovalOfSameVersion(setup, *same)) return true;
        }
        if (!found.empty()) {
            if (upgradeMode) {
                target = FindTarget(setup, found);
                // In the upgrade modes the newer-version check is widened. Another relevant
                // version only ends the run when no upgrade target matched.
                if (BlockingOn(setup)) {
                    CheckNewerVersions(setup, found, true);
                    if (!target.Entry)
                        for (const auto& entry : found)
                            if (Relevant(setup, entry)) EndForVersion(setup, kStringOtherInstalled, entry);
                }
            } else if (BlockingOn(setup)) {
                CheckNewerVersions(setup, found, false);
                for (const auto& entry : found)
                    if (Relevant(setup, entry)) EndForVersion(setup, kStringOtherInstalled, entry);
            }
        }
    }
    CheckMachineTargetOfStandardUser(setup, target);
    // Only engine installs can be upgraded or patched, so any other target is dropped after the
    // standard-user check has had its chance to block.
    if (target.Entry && !target.Entry->IsEngineInstall) target = {};
    if (!target.Entry) {
        if (run.RunMode == InstallType::Application) return false;
        // An administrator run for a different logged-on standard user, outside impersonation
        // mode, ends when non-admin installs are allowed and nothing was found to upgrade.
        if (run.AllowNonAdminAsWritten == 1 && run.IsAdmin &&
            !EqualsNoCase(Trim(run.LoggedOnUser), Trim(run.RunningAccount)) &&
            run.LoggedOnUserKind == run::UserKind::Standard && !run.ImpersonationMode)
            EndWith(setup, language::LanguageString(setup, kStringRerunAsUser),
                    L"Cannot run as Administrator from non-admin account - simply re-run as a non-admin.",
                    exitcode::CannotRunAsAdmin);
        return false;
    }
    AcceptTarget(setup, target);
    return false;
}

}  // namespace

// Engine installs are recognized by "kwbun" and ".dat" anywhere in the command, in any case. The
// uninstaller path keeps one character past ".exe", so a closing quote stays and callers strip
// quotes. The definition path is the trimmed rest after ".exe". Without ".exe" both paths stay
// empty.
UninstallCommand ParseUninstallString(const std::wstring& uninstallString) {
    UninstallCommand command;
    const std::wstring lower = foundation::Lower(uninstallString);
    command.IsEngineInstall = lower.find(L"kwbun") != std::wstring::npos && lower.find(L".dat") != std::wstring::npos;
    if (!command.IsEngineInstall) return command;
    const size_t exe = lower.find(L".exe");
    if (exe == std::wstring::npos) return command;
    command.DefinitionPath = Trim(uninstallString.substr(exe + 4));
    command.UninstallerPath = Trim(uninstallString.substr(0, std::min(uninstallString.size(), exe + 5)));
    return command;
}

// The 64-bit view is added only on 64-bit Windows. Each view scans the machine hive before the
// current user, so entries arrive as machine 32, user 32, machine 64, user 64.
void ScanUninstallEntries(Setup& setup, const std::wstring& name, bool exactKey, bool engineOnly,
                          std::vector<InstalledVersion>& found) {
    const run::RegistryViewState views[] = {run::kRegistryView32, run::kRegistryView64};
    const int viewCount = setup.Run.Is64BitWindows ? 2 : 1;
    // The run's own view comes back afterwards. In impersonation mode the current-user reads go to the
    // logged-on user's hive (the registry primitives switch into that user for each call).
    run::RegistryViewScope restore(setup);
    for (int v = 0; v < viewCount; ++v) {
        setup.Run.RegistryView = views[v];
        ScanStep(setup, Hive::LocalMachine, name, exactKey, engineOnly, found);
        ScanStep(setup, Hive::CurrentUser, name, exactKey, engineOnly, found);
    }
}

// Accepts only an uninstaller named UNINSTALL-*.EXE with at least one character between the prefix
// and the extension (15 characters or more), and a definition named KWBUN*.DAT (9 characters or
// more). Both must sit directly in installFolder, and neither path may contain quotes, wildcards,
// <, >, |, "\.." or "\.\". Empty inputs give false.
bool IsOwnUninstaller(const std::wstring& uninstallerPath, const std::wstring& definitionPath,
                      const std::wstring& installFolder) {
    if (installFolder.empty() || uninstallerPath.empty() || definitionPath.empty()) return false;
    const std::wstring program = foundation::NameOf(uninstallerPath);
    const std::wstring definition = foundation::NameOf(definitionPath);
    auto plain = [](const std::wstring& path) {
        return path.find_first_of(L"\"*?<>|") == std::wstring::npos && path.find(L"\\..") == std::wstring::npos &&
               path.find(L"\\.\\") == std::wstring::npos;
    };
    const std::wstring upperProgram = Upper(program);
    const std::wstring upperDefinition = Upper(definition);
    return plain(uninstallerPath) && plain(definitionPath) && upperProgram.size() > 14 &&
           upperProgram.rfind(L"UNINSTALL-", 0) == 0 &&
           upperProgram.compare(upperProgram.size() - 4, 4, L".EXE") == 0 && upperDefinition.size() >= 9 &&
           upperDefinition.rfind(L"KWBUN", 0) == 0 &&
           upperDefinition.compare(upperDefinition.size() - 4, 4, L".DAT") == 0 &&
           EqualsNoCase(foundation::FolderOf(uninstallerPath), installFolder) &&
           EqualsNoCase(foundation::FolderOf(definitionPath), installFolder);
}

void FindEarlierVersions(Setup& setup) {
    // A removal of the same version starts the whole search again.
    while (true) {
        ClearOldVersion(setup.Run);
        if (!DecideOnce(setup)) return;
    }
}

// Waits one second first, then checks once per second while pumping window messages. A mutex seen
// and then gone returns true. At repetition limitSeconds the result is whether the mutex is gone,
// so a limit of 0 or less waits without end. Grace seconds count toward the limit, and grace
// applies only before the mutex was ever seen.
bool WaitWhileMutexExists(Setup& setup, const std::wstring& name, std::int32_t limitSeconds,
                          const std::wstring& graceFile, std::int32_t graceSeconds) {
    auto& processes = *setup.Platform.processes;
    processes.Pause(1000);
    std::int32_t graceUsed = 0;
    bool seen = false;
    for (std::int32_t repetition = 1;; ++repetition) {
        processes.Pause(1000);
        ui::LetMessagesRun(setup);
        if (limitSeconds > 0 && repetition >= limitSeconds) return !processes.MutexExists(name);
        if (processes.MutexExists(name)) {
            seen = true;
            continue;
        }
        // Not there yet: the program may still be about to take it while its work file remains.
        if (!seen && !graceFile.empty() && graceUsed < graceSeconds && setup.Files.FileExists(graceFile)) {
            ++graceUsed;
            continue;
        }
        return true;
    }
}

// Seconds to wait for the old uninstaller, by the definition's length in bytes. For example, 8,000
// gives 255, 50,000 falls through to 315, 120,000 gives 360, and an unknown length (negative)
// gives 315.
std::int32_t SameVersionRemovalLimit(std::int64_t size) {
    if (size < 0) return 315;
    if (size >= 300000) return 500;
    if (size >= 150000) return 410;
    if (size >= 100000) return 360;
    if (size >= 70000) return 335;
    if (size <= 7000) return 240;
    if (size <= 10000) return 255;
    if (size <= 15000) return 275;
    if (size <= 35000) return 300;
    return 315;
}

// Name and version joined without a separator, compared by SameVersion against display names.
std::wstring FullName(const Setup& setup) { return setup.Settings.Name + setup.Settings.Version; }

bool RestoreOldUninstaller(Setup& setup, const std::wstring& uninstallerPath, const std::wstring& folder) {
    auto& files = setup.Files;
    // The file goes into the given folder under the uninstaller's file name, whatever folder the
    // uninstaller path itself names.
    const std::wstring target = folder + L"\\" + foundation::NameOf(uninstallerPath);
    // Never over a file that is there: the name and folder come from an entry other programs can write.
    if (files.FileExists(target)) return true;
    auto bytes = setup.Platform.resources->ReadOwn(10, 5);
    if (!bytes || bytes->empty()) return false;
    foundation::NumberedFile output(files);
    const bool written =
        output.Number() != 0 && files.OpenForBinaryOutput(target, output.Number()) &&
        files.WriteBytes(output.Number(),
                         std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    output.Close();
    // A failed write removes the partial file, so the result is just whether the target now
    // exists.
    if (!written) (void)files.UniRemoveFile(target);
    return files.FileExists(target);
}

}  // namespace upgrade
