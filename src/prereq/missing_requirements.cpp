/*
 * Handles custom prerequisites that were found missing: it ends the run, sends the user to a web
 * page, starts the included installers, or has the update module download and install the
 * component. PrepareMissingRequirement copies one prerequisite's data into setup.Run (name, mode,
 * download items, web pages, index), and ShowMissingRequirement works only from that shared state,
 * so Prepare must run first. HandleFailedPrerequisites walks the 1-based list and merges required
 * prerequisites into the same dialog or gives them their own. RunPreinstallPrerequisites later
 * runs the installers that were kept back. Every dead end throws run::StepAborted with an exit
 * code.
 */
#include "prereq/missing_requirements.h"

#include <cwctype>
#include <vector>

#include "foundation/text.h"
#include "language/language_strings.h"
#include "launch/desktop_user.h"
#include "launch/launcher.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "prereq/prerequisite_checks.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"
#include "run/ui.h"

namespace prereq {

using definition::CustomPrerequisite;
using foundation::ContainsNoCase;
using foundation::Trim;
using foundation::Upper;
using run::Setup;

namespace {

// Language string ids of the dialog and its messages.
constexpr int kStartInstall = 10;
constexpr int kCancel = 11;
constexpr int kInstalling = 20;
constexpr int kPleaseWait = 21;
constexpr int kNotice = 22;
constexpr int kProductInformation = 25;
constexpr int kCancelInstall = 28;
constexpr int kCredentialsNeeded = 33;
constexpr int kAdminRequired = 64;
constexpr int kMustHave = 66;
constexpr int kMissingTitle = 73;
constexpr int kMustHaveComponent = 74;
constexpr int kWebpageLine2 = 75;
constexpr int kWebpageLine3 = 76;
constexpr int kDownloadLine2 = 77;
constexpr int kLongerWait = 78;
constexpr int kDownloadSucceeded = 79;
constexpr int kInstallFailed = 80;
constexpr int kStartInstallLine2 = 86;
constexpr int kAccess32Needed = 90;
constexpr int kAccess64Needed = 91;
constexpr int kServicePackNeeded = 92;
constexpr int kServicePackDetail = 93;
constexpr int kDownloadInstall = 100;
constexpr int kDownloadWebpage = 101;

// Any updater name, updater file or web page containing this text, compared case-insensitively, is
// replaced in PrepareMissingRequirement by a value built from the settings.
constexpr const wchar_t* kVendorItem = L"KWB SETUP";
// Written in TempFolder by WriteInterprocFile so that an elevated update module gets its arguments
// without them being on its command line.
constexpr const wchar_t* kInterprocFile = L"kwbiuinterproc.dat";

std::wstring Text(Setup& setup, int id) { return language::LanguageString(setup, id); }

// Only the first %1 and the first %2 are replaced, and %1 goes first, so a %2 inside first is
// itself replaced. Fill(L"Need %1 (%2)", L"X", L"Y") gives "Need X (Y)"; text without the markers
// comes back unchanged.
std::wstring Fill(std::wstring text, const std::wstring& first, const std::wstring& second = {}) {
    if (const size_t at = text.find(L"%1"); at != std::wstring::npos) text.replace(at, 2, first);
    if (const size_t at = text.find(L"%2"); at != std::wstring::npos) text.replace(at, 2, second);
    return text;
}

// Prerequisites for which this holds get the CheckerExitCode handling, the version codes and the
// settings' own URLs in the code below.
bool Access(const CustomPrerequisite& p) { return p.SpecialFlag == 2 || p.SpecialFlag == 3; }

// The text is also kept in Run.MessageText. With titled false the box has an empty caption.
void Message(Setup& setup, const std::wstring& text, const std::wstring& reason, bool titled = true) {
    setup.Run.MessageText = text;
    ui::ShowMessageBox(setup, {.Text = text,
                               .Caption = titled ? setup.Settings.Name + L" - " + Text(setup, kNotice) : L"",
                               .ReturnReason = reason});
}

// The end of the road for a requirement: the failure log, and the run's exit code (17 unless one is set).
[[noreturn]] void GiveUp(Setup& setup, const std::wstring& name) {
    (void)logging::WriteFailureLog(setup, L"A required component, " + name +
                                              L", does not exist on the machine and was not installed. Therefore "
                                              L"program installation cannot proceed and will now end.");
    throw run::StepAborted{setup.Run.ExitCode != 0 ? setup.Run.ExitCode : exitcode::ComponentMissing};
}

// Unlike GiveUp, this always ends with ComponentMissing, whatever exit code is already set, and
// shows the must-have message first.
[[noreturn]] void StopFor(Setup& setup, const CustomPrerequisite& p) {
    Message(setup, Text(setup, kMustHave) + L"\r\n" + p.Name,
            p.Name + L" is required but has not been installed on this system.");
    (void)logging::WriteFailureLog(setup, L"A required component, " + p.Name +
                                              L", does not exist on the machine. Therefore program installation "
                                              L"cannot proceed and will now end.");
    throw run::StepAborted{exitcode::ComponentMissing};
}

// Elevation is asked for whenever the user is not an administrator, or when an elevation state is
// recorded (0 or above) that is not 1, 4 or 7. For an administrator with state -1 it is false;
// with state 0 it is true.
bool ElevationNeeded(const Setup& setup) {
    const auto state = setup.Run.ElevationState;
    const bool adminInEffect = state == 1 || state == 4 || state == 7;
    return !setup.Run.IsAdmin || (state >= 0 && !adminInEffect);
}

// An empty path, as FindUpdateModule leaves it when nothing was found, counts as unavailable
// without touching the disk; otherwise the file is checked again on every call.
bool UpdateModuleAvailable(Setup& setup) {
    return !setup.Run.UpdateModulePath.empty() && setup.Files.FileExists(setup.Run.UpdateModulePath);
}

std::wstring PageToOpen(const Setup& setup) {
    const auto& run = setup.Run;
    // The 64-bit page wins only on 64-bit Windows and only when it is set; the general page may be
    // empty too, and then nothing is opened.
    return run.Is64BitWindows && !run.MissingWebPage64.empty() ? run.MissingWebPage64 : run.MissingWebPage;
}

// The download page, then the end (exit 17, or the code already set).
[[noreturn]] void DownloadWebpage(Setup& setup) {
    const std::wstring page = PageToOpen(setup);
    // Whether the page opened is ignored: the run ends either way.
    if (!page.empty()) (void)OpenWebLink(setup, page, false);
    GiveUp(setup, setup.Run.MissingName);
}

// The installer or download ran and the component is still missing: exit 18, with the web page when online.
[[noreturn]] void CommonEnding(Setup& setup, const std::wstring& text) {
    Message(setup, text, setup.Run.MissingName + L" is required but has not been installed on this system.");
    // Set before the calls below, so GiveUp keeps this code instead of its default.
    // DownloadWebpage also ends in GiveUp, so GiveUp after it is reached only when offline.
    setup.Run.ExitCode = exitcode::ComponentInstallerFailed;
    if (ConnectionState(setup).Connected) DownloadWebpage(setup);
    GiveUp(setup, setup.Run.MissingName);
}

// Splits on "<RUN>" in any letter case, trims each piece and drops empty ones. "a.exe <run>  <RUN>
// b.exe /q" gives {"a.exe", "b.exe /q"}; a list without the marker gives one command, or none if
// blank. The 5 skipped is the marker's length.
std::vector<std::wstring> SplitRun(const std::wstring& list) {
    std::vector<std::wstring> commands;
    std::wstring rest = list;
    for (;;) {
        const size_t at = foundation::FindNoCase(rest, L"<RUN>");
        const std::wstring command = Trim(rest.substr(0, at));
        if (!command.empty()) commands.push_back(command);
        if (at == std::wstring::npos) break;
        rest = rest.substr(at + 5);
    }
    return commands;
}

// Started stays false both when the program may not be started from its folder and when the launch
// fails; Command is kept for error messages.
struct InstallerRun {
    bool Started = false;
    std::wstring Command;  // as completed
};

// Runs one installer of a prerequisite, from the distribution folder, and waits for it.
InstallerRun RunInstaller(Setup& setup, const std::wstring& command, bool elevate, void* owner, bool logIt) {
    const auto& run = setup.Run;
    launch::PreparedCommand prepared = launch::PrepareRunCommand(setup, command, run.DistributionFolder);
    InstallerRun result{false, prepared.Command};
    if (logIt) logging::Step(setup, L"Running " + prepared.Command);
    // When MayStartFrom refuses, nothing is launched; the current folder is restored in both
    // cases.
    if (MayStartFrom(setup, prepared.Split.ProgramPath)) {
        launch::LaunchRequest request;
        request.Command = prepared.Command;
        request.Method = launch::StartMethod::ShellWithHandle;
        request.ShowMode = launch::kAutomaticShow;
        request.Wait = true;
        request.Elevate = elevate;
        request.OwnerWindow = owner;
        result.Started = launch::RunProgram(setup, request).Succeeded;
    }
    launch::RestoreCurrentFolder(setup, run.DistributionFolder);
    return result;
}

// Each command runs in list order and is waited for, but only the last run's Started decides the
// outcome. A list with no commands leaves last as {true, {}} and goes straight to the recheck.
void InstallNow(Setup& setup) {
    auto& run = setup.Run;
    const bool elevate = ElevationNeeded(setup);
    InstallerRun last{true, {}};
    for (const std::wstring& command : SplitRun(run.InstallerList)) {
        // Before Windows 6 the system asks for the credentials of each elevated start: said before each.
        if (elevate && run.WindowsMajor < 6)
            ui::ShowMessageBox(setup, {.Text = Text(setup, kCredentialsNeeded), .Caption = L" ", .Failure = false});
        last = RunInstaller(setup, command, elevate, nullptr, false);
    }
    if (!last.Started) {
        setup.Ui->CloseMissingRequirement();
        Message(setup,
                L"Error: The installation program " + last.Command +
                    L" could not be started. The component was not installed and thus this program can not be "
                    L"installed.",
                run.MissingName +
                    L" is required but has not been installed on this system. The included "
                    L"installation program could not be run.");
        run.ExitCode = exitcode::ComponentInstallerNotStarted;
        GiveUp(setup, run.MissingName);
    }
    // A true result from CheckPrerequisites means the requirement is still missing; false means it
    // now exists, and control returns to the caller.
    if (!CheckPrerequisites(setup, run.MissingIndex)) {
        setup.Ui->CloseMissingRequirement();
        return;
    }
    setup.Ui->CloseMissingRequirement();
    // English runs get a fixed text; other languages get the language string with the component's
    // name.
    CommonEnding(setup, run.LanguageIsEnglish ? L"ERROR: For some reason, the installation did not succeed or there "
                                                L"is some other problem.  Installation will now end."
                                              : Fill(Text(setup, kInstallFailed), run.MissingName));
}

void DownloadAndInstall(Setup& setup) {
    auto& run = setup.Run;
    const std::wstring switchText = run.DownloadItems.find(L"/DL:") != std::wstring::npos ? L" /RMODE /DL:" : L" /DL:";
    const std::wstring arguments = L"/URL:" + run.DownloadUrl + switchText + run.DownloadItems;
    launch::LaunchRequest request;
    request.Command = run.UpdateModulePath;
    request.Method = launch::StartMethod::ShellWithHandle;
    request.ShowMode = launch::kAutomaticShow;
    request.Wait = true;
    if (!ElevationNeeded(setup)) {
        request.Arguments = arguments;
    } else {
        request.Elevate = true;
        request.WorkingFolder = run.TempFolder;
        // The elevated module gets only "/DEV" when the arguments could be written to the
        // interproc file in TempFolder, its working folder; if writing fails, the arguments go on
        // the command line with " /DEV" after them.
        request.Arguments = WriteInterprocFile(setup, arguments) ? L"/DEV" : arguments + L" /DEV";
    }
    // Without the module nothing is launched, and this counts as a failed start.
    const bool started = UpdateModuleAvailable(setup) && launch::RunProgram(setup, request).Succeeded;
    // Closed before any message box, whichever way the run went.
    setup.Ui->CloseMissingRequirement();
    if (!started) {
        Message(setup,
                run.LanguageIsEnglish
                    ? L"Error: Could not run the downloader.  You must manually download and install this component."
                    : Fill(Text(setup, kInstallFailed), run.MissingName),
                run.MissingName + L" is required but has not been installed on this system.");
        run.ExitCode = exitcode::ComponentMissing;
        // DownloadWebpage does not return, so the recheck below runs only after a successful
        // start.
        DownloadWebpage(setup);
    }
    if (!CheckPrerequisites(setup, run.MissingIndex)) {
        Message(setup, Text(setup, kDownloadSucceeded), {});
        return;
    }
    CommonEnding(setup, Fill(Text(setup, kInstallFailed), run.MissingName));
}

// The page the dialog shows for the missing requirement's mode.
ui::MissingRequirementPage DialogPage(Setup& setup) {
    auto& run = setup.Run;
    ui::MissingRequirementPage page;
    page.Title = Text(setup, kMissingTitle);
    page.Heading = Fill(Text(setup, kProductInformation), setup.Settings.Name);
    page.Line1 = Fill(Text(setup, kMustHaveComponent), run.MissingName);
    // Language series above 29999 and Japanese get the plain cancel caption; others get the
    // cancel-install one.
    page.CancelCaption = run.LanguageSeries > 29999 || Upper(run.LanguageName) == L"JAPANESE"
                             ? Text(setup, kCancel)
                             : Text(setup, kCancelInstall);
    // Mode 1 has already become 2 or 3 in ShowMissingRequirement; any other mode gets only the
    // common lines.
    if (run.MissingMode == 2) {
        page.WebpageCaption = Text(setup, kDownloadWebpage);
        page.Line2 = Text(setup, kWebpageLine2);
        page.Line3 = Text(setup, kWebpageLine3);
    } else if (run.MissingMode == 3) {
        page.InstallCaption = Text(setup, kDownloadInstall);
        page.Line2 = Text(setup, kDownloadLine2);
        if (run.MissingLongerWait) page.Line3 = Text(setup, kLongerWait);
    } else if (run.MissingMode == 4) {
        page.InstallCaption = Text(setup, kStartInstall);
        page.Line2 = Text(setup, kStartInstallLine2);
        page.CancelCaption = Text(setup, kCancel);
    }
    // The shield is shown only for the modes that launch a program, on Windows 6 or later, and
    // when elevation will be asked for.
    page.Shield = (run.MissingMode == 3 || run.MissingMode == 4) && run.WindowsMajor >= 6 && ElevationNeeded(setup);
    // Filling with an empty string removes the %1 marker; without a period in the result, " - "
    // joins it to the please-wait text.
    std::wstring installing = Trim(Fill(Text(setup, kInstalling), L""));
    page.WaitText =
        installing + (installing.find(L'.') == std::wstring::npos ? L" - " : L" ") + Text(setup, kPleaseWait);
    return page;
}

// "setup.exe /VERSION: 2010 /Q" gives "2010": the text after the switch, up to the next '/',
// trimmed. Without the switch the result is empty; 9 is the switch's length.
std::wstring VersionAfterSwitch(const std::wstring& command) {
    const size_t at = foundation::FindNoCase(command, L"/VERSION:");
    if (at == std::wstring::npos) return {};
    const std::wstring rest = command.substr(at + 9);
    return Trim(rest.substr(0, rest.find(L'/')));
}

// Same rule as PageToOpen: the 64-bit item only on 64-bit Windows and only when it is set.
std::wstring ItemFor(const Setup& setup, const CustomPrerequisite& q) {
    return setup.Run.Is64BitWindows && !q.UpdaterName64.empty() ? q.UpdaterName64 : q.UpdaterName;
}

}  // namespace

void FindUpdateModule(Setup& setup) {
    auto& run = setup.Run;
    // Cleared first, so a path from an earlier call does not survive a folder that no longer holds
    // the module.
    run.UpdateModulePath.clear();
    if (run.DistributionFolder.empty()) return;
    const std::wstring path = run.DistributionFolder + L"\\" + kUpdateModuleName;
    if (setup.Files.FileExists(path)) run.UpdateModulePath = path;
}

// With internet connected, the first of the tested flags that is set, in the order shown, decides
// Kind; none set leaves it empty but still connected. Flag 0x20 gives Connected with Kind
// "Offline", which OpenWebLink treats as offline. Without internet, Kind is "Offline" unless the
// network is alive, and an alive network counts as connected even when its type leaves Kind at
// "Offline".
Connection ConnectionState(Setup& setup) {
    const platform::ConnectionFacts facts = setup.Platform.hardware->Connection();
    Connection c;
    if (facts.InternetConnected) {
        c.Connected = true;
        const std::uint32_t flags = facts.InternetFlags;
        c.Kind = flags & 0x20   ? L"Offline"
                 : flags & 0x02 ? L"LAN"
                 : flags & 0x01 ? L"Modem"
                 : flags & 0x04 ? L"Proxy"
                                : L"";
        return c;
    }
    c.Kind = L"Offline";
    if (facts.NetworkAlive) {
        c.Connected = true;
        if (facts.NetworkType == 1) c.Kind = L"LAN";
        if (facts.NetworkType == 2 || facts.NetworkType == 4) c.Kind = L"Modem";
    }
    return c;
}

bool IsSafeWebAddress(const std::wstring& address) {
    if (!foundation::StartsWithNoCase(address, L"http://") && !foundation::StartsWithNoCase(address, L"https://"))
        return false;
    // find cannot miss here, as one of the two prefixes was matched above.
    const size_t hostStart = address.find(L"://") + 3;
    if (hostStart >= address.size() || address[hostStart] == L'/') return false;
    for (wchar_t c : address)
        if (c <= L' ' || c == L'"' || c == L'\'' || c == L'<' || c == L'>' || c == L'`' || c == 0x7F) return false;
    return true;
}

// With onlyWhenOnline, both an unconnected state and a connected one of kind "Offline" mean
// nothing is opened.
bool OpenWebLink(Setup& setup, const std::wstring& address, bool onlyWhenOnline) {
    if (onlyWhenOnline) {
        const Connection c = ConnectionState(setup);
        if (!c.Connected || c.Kind == L"Offline") return false;
    }
    // Trimmed before the check, so spaces around an address do not reject it.
    const std::wstring trimmed = Trim(address);
    if (!IsSafeWebAddress(trimmed)) {
        logging::Step(setup, L"Web address not opened (only http and https addresses are): " + trimmed);
        return false;
    }
    // An elevated engine opens the page as the desktop's user: a browser with administrator rights is no
    // place for a web page.
    if (setup.Run.IsAdmin) {
        bool hide = false;
        // hide is filled in by CommandLineForUser and handed on to the start as the desktop user.
        const std::wstring commandLine = launch::CommandLineForUser(setup, trimmed, hide);
        return launch::RunAsDesktopUser(setup, commandLine, hide);
    }
    launch::LaunchRequest request;
    request.Command = trimmed;
    request.Method = launch::StartMethod::Shell;
    request.ShowMode = platform::show::Normal;
    return launch::RunProgram(setup, request).Succeeded;
}

bool WriteInterprocFile(Setup& setup, const std::wstring& text) {
    foundation::NumberedFile file(setup.Files);
    // Returns false without writing when the file cannot be opened.
    if (!setup.Files.OpenForOutput(setup.Run.TempFolder + L"\\" + kInterprocFile, file.Number())) return false;
    // The text is written trimmed, as one line.
    return static_cast<bool>(setup.Files.WriteLine(file.Number(), Trim(text)));
}

// index is 1-based. For prerequisites where Access holds, checker codes 1, 4 and 5 end the run
// here whatever ActionToTake says. With ActionToTake 0 the function returns before touching Run,
// and the caller ends the run for that prerequisite.
void PrepareMissingRequirement(Setup& setup, std::size_t index) {
    auto& run = setup.Run;
    auto& settings = setup.Settings;
    CustomPrerequisite& p = setup.Items.CustomPrerequisites[index - 1];
    if (Access(p)) {
        // 1 means the 32-bit component is needed while a 64-bit one is installed; 4 means the
        // reverse.
        if (p.CheckerExitCode == 1 || p.CheckerExitCode == 4) {
            const bool need32 = p.CheckerExitCode == 1;
            const std::wstring want = need32 ? L"32" : L"64";
            const std::wstring have = need32 ? L"64" : L"32";
            Message(setup, Fill(Text(setup, need32 ? kAccess32Needed : kAccess64Needed), p.Name),
                    want + L"-bit " + p.Name + L" is required, but a " + have +
                        L"-bit version of Office or Acccess Runtime is installed.");
            (void)logging::WriteFailureLog(setup, L"This program requires " + want + L"-bit " + p.Name + L". A " +
                                                      have +
                                                      L"-bit version of MS Office or the Access Runtime is "
                                                      L"installed. This program requires the " +
                                                      want +
                                                      L"-bit version of Office or the Access Runtime. Program "
                                                      L"installation cannot proceed and will now end.");
            throw run::StepAborted{exitcode::ComponentMissing};
        }
        if (p.CheckerExitCode == 5) {
            Message(setup,
                    Text(setup, kServicePackNeeded) + L" " +
                        Fill(Text(setup, kServicePackDetail), run.AccessOfficeVersion, run.AccessServicePack),
                    L"A Microsoft Office Service Pack is required to install. Microsoft Office " +
                        run.AccessOfficeVersion + L" SP " + run.AccessServicePack + L" or greater is required.");
            // The service-pack page is opened only when the settings give a web root for it.
            if (!settings.ProvidedUrlAccessWebRoot.empty())
                (void)OpenWebLink(setup, settings.ProvidedUrlAccessWebRoot + L"/" + run.AccessServicePackPage, false);
            (void)logging::WriteFailureLog(setup,
                                           L"A Microsoft Office Service Pack is required to install. Service "
                                           L"Pack " +
                                               run.AccessServicePack + L" or higher of Office " +
                                               run.AccessOfficeVersion +
                                               L" is required. Program installation cannot proceed and will "
                                               L"now end.");
            throw run::StepAborted{exitcode::ComponentMissing};
        }
    }
    if (p.ActionToTake == 0) return;
    run.MissingName = p.Name;
    run.MissingMode = p.ActionToTake;
    run.MissingLongerWait = p.LongerWait;
    run.MissingWebPage = p.WebPage;
    run.MissingWebPage64 = p.WebPage64;

    std::wstring extra;
    if (Access(p)) {
        std::wstring version = VersionAfterSwitch(p.RunCheckExes.empty() ? std::wstring() : p.RunCheckExes[0]);
        const std::wstring code = Upper(run.AccessVersionCode);
        std::wstring reported = run.AccessVersionCode;
        // Codes are compared in upper case but kept as stored when no case matches. "2010sp1b"
        // gives reported "2010" and extra "2010SP1", so a placeholder UpdaterName becomes
        // "ACCESS2010", and the extra item is added below for checker codes 2 and 3.
        if (code == L"2010SP1A") reported = L"2010SP1";
        if (code == L"2010SP1B") reported = L"2010", extra = L"2010SP1";
        if (code == L"2010SP2A") reported = L"2010SP2";
        if (code == L"2010SP2B") reported = L"2010", extra = L"2010SP2";
        const std::wstring used = reported.empty() ? version : reported;
        // ActionToTake 4 always uses the version from the first check command's /VERSION: switch;
        // other actions use the reported code, falling back to that version when the code is
        // empty.
        run.AccessVersionToInstall = p.ActionToTake == 4 ? version : used;
        // p itself is changed, so a later call for the same prerequisite no longer finds the
        // placeholder and keeps the name set here.
        if (ContainsNoCase(p.UpdaterName, kVendorItem)) p.UpdaterName = L"ACCESS" + used;
        if (ContainsNoCase(p.UpdaterName64, kVendorItem)) p.UpdaterName64 = L"ACCESS" + used + L"-64";
    }
    run.DownloadUrl = p.UpdaterFile;
    if (ContainsNoCase(p.UpdaterFile, kVendorItem))
        run.DownloadUrl = Access(p) ? settings.ProvidedUrlAccess : settings.ProvidedUrlMain;
    const std::wstring root = Access(p) ? settings.ProvidedUrlAccessWebRoot : settings.ProvidedUrlWebRoot;
    if (ContainsNoCase(run.MissingWebPage, kVendorItem) && !p.UpdaterName.empty())
        run.MissingWebPage = root + L"/req" + foundation::Lower(Trim(p.UpdaterName)) + L".html";
    if (ContainsNoCase(run.MissingWebPage64, kVendorItem)) {
        if (!p.UpdaterName64.empty())
            run.MissingWebPage64 = root + L"/req" + foundation::Lower(Trim(p.UpdaterName64)) + L".html";
        else if (!p.UpdaterName.empty())
            run.MissingWebPage64 = root + L"/req" + foundation::Lower(Trim(p.UpdaterName)) + L"-64.html";
    }
    // A download list that is not fetched over https can be changed on its way.
    if (!run.DownloadUrl.empty() && !foundation::StartsWithNoCase(run.DownloadUrl, L"https://"))
        p.ResultText += (p.ResultText.empty() ? L"" : L"\r\n") +
                        std::wstring(L"WARNING: The download list of this prerequisite is not an https address: ") +
                        run.DownloadUrl;
    run.DownloadItems = ItemFor(setup, p);
    run.MissingIndex = index;

    // The web page mode is forced when 64-bit Windows has a 64-bit page but no 64-bit updater,
    // when a non-administrator is allowed on Windows before 6, or when there is no updater but
    // there is a page.
    const bool noUpdater = p.UpdaterName.empty() || p.UpdaterFile.empty();
    if ((run.Is64BitWindows && !p.WebPage64.empty() && p.UpdaterName64.empty()) ||
        (!run.IsAdmin && settings.AllowNonAdmin == 1 && run.WindowsMajor < 6) || (noUpdater && !p.WebPage.empty()))
        run.MissingMode = 2;
    // No updater and no page leaves nothing to offer, except when the included installers are to
    // be run.
    if (noUpdater && p.WebPage.empty() && p.ActionToTake != 4) StopFor(setup, p);
    // Checker code 2 downloads the 32-bit item and drops the 64-bit page; code 3 downloads the
    // 64-bit item, each with the extra version item when there is one.
    if (Access(p) && p.CheckerExitCode == 2 && !p.UpdaterName.empty()) {
        run.DownloadItems = extra.empty() ? p.UpdaterName : p.UpdaterName + L" /DL:ACCESS" + extra;
        run.MissingWebPage64.clear();
    }
    if (Access(p) && p.CheckerExitCode == 3 && !p.UpdaterName64.empty())
        run.DownloadItems = extra.empty() ? p.UpdaterName64 : p.UpdaterName64 + L" /DL:ACCESS" + extra + L"-64";
    // Running the included installers overrides any forcing to mode 2 above.
    if (p.ActionToTake == 4) run.MissingMode = 4;
}

void ShowMissingRequirement(Setup& setup) {
    auto& run = setup.Run;
    // On Windows 6 or later, a non-administrator with elevation state 0 cannot run anything that
    // installs: a web page is offered instead when there is one, else the run ends with
    // AdminRequired.
    if (run.WindowsMajor >= 6 && !run.IsAdmin && run.ElevationState == 0 && run.MissingMode != 0 &&
        run.MissingMode != 2) {
        if (!run.MissingWebPage.empty()) {
            run.MissingMode = 2;
        } else {
            Message(setup, Text(setup, kAdminRequired), L"Administrator account required to install this.");
            throw run::StepAborted{exitcode::AdminRequired};
        }
    }
    // VerySilent is checked after the admin test, so a very silent non-administrator run can still
    // end with AdminRequired.
    if (setup.VerySilent()) {
        // Nobody can answer the dialog in a very silent run: the requirement stays missing, and the
        // return-error file says which.
        Message(setup, Text(setup, kMustHave) + L"\r\n" + run.MissingName,
                run.MissingName + L" is required but has not been installed on this system.");
        GiveUp(setup, run.MissingName);
    }
    const Connection connection = ConnectionState(setup);
    // Download mode needs both a connection and the update module, else it falls back to the web
    // page. Mode 1 becomes download only with the module and a LAN connection; "Modem" or "Proxy"
    // give the web page.
    if (run.MissingMode == 3 && (!connection.Connected || !UpdateModuleAvailable(setup))) run.MissingMode = 2;
    if (run.MissingMode == 1)
        run.MissingMode = UpdateModuleAvailable(setup) && connection.Connected && connection.Kind == L"LAN" ? 3 : 2;

    const ui::MissingChoice choice = setup.Ui->ShowMissingRequirement(setup, DialogPage(setup));
    // Cancel and Webpage both end the run; any other choice goes on to install in the current
    // mode.
    if (choice == ui::MissingChoice::Cancel) GiveUp(setup, run.MissingName);
    if (choice == ui::MissingChoice::Webpage) DownloadWebpage(setup);
    if (run.MissingMode == 4)
        InstallNow(setup);
    else
        DownloadAndInstall(setup);
}

void HandleFailedPrerequisites(Setup& setup) {
    auto& run = setup.Run;
    auto& list = setup.Items.CustomPrerequisites;
    // Cleared once per pass, before any prerequisite is prepared.
    run.AccessVersionToInstall.clear();
    for (size_t j = 1; j <= list.size(); ++j) {
        if (!list[j - 1].Failed) continue;
        // This may throw for the bitness and service-pack cases and then ends the whole loop.
        PrepareMissingRequirement(setup, j);
        CustomPrerequisite& p = list[j - 1];
        // The 32-bit installers are kept for checker code 2 and the 64-bit ones cleared; otherwise
        // RunFile64, when set, replaces RunFile when code 3 says so or, for other prerequisites,
        // on 64-bit Windows.
        if (p.ActionToTake == 4) {
            if (Access(p) && p.CheckerExitCode == 2 && !p.RunFile.empty()) {
                p.RunFile64.clear();
            } else if ((Access(p) ? p.CheckerExitCode == 3 : run.Is64BitWindows) && !p.RunFile64.empty()) {
                p.RunFile = p.RunFile64;
            }
            run.InstallerList = p.RunFile;
        }
        // A requirement of this one is dealt with together with it, or in a dialog of its own.
        for (const std::wstring& needed : p.Requires) {
            // The first blank entry ends the list; any entries after it are ignored.
            if (Trim(needed).empty()) break;
            for (size_t k = 1; k <= list.size(); ++k) {
                CustomPrerequisite& q = list[k - 1];
                if (k == j || !q.Failed || !foundation::EqualsNoCase(Trim(q.Name), Trim(needed))) continue;
                // Dealt with from here on, also when a cycle of requirements leads back to it.
                q.Failed = false;
                // Saves the three values p's dialog depends on, prepares and shows q's own dialog,
                // then prepares p again and restores them, so p's dialog later shows p's name,
                // pages and the merged items.
                auto ownDialog = [&] {
                    const auto mode = run.MissingMode;
                    const auto items = run.DownloadItems;
                    const auto installers = run.InstallerList;
                    PrepareMissingRequirement(setup, k);
                    if (q.ActionToTake == 4) run.InstallerList = q.RunFile;
                    ShowMissingRequirement(setup);
                    PrepareMissingRequirement(setup, j);
                    run.MissingMode = mode, run.DownloadItems = items, run.InstallerList = installers;
                };
                if (q.ActionToTake == 4 && !q.RunFile.empty()) {
                    if (run.MissingMode == 4) {
                        // q's installers go in front, so they run before p's: q "q.exe" with list
                        // "p.exe" gives "q.exe<RUN>p.exe". p runs them at once if either asks to.
                        run.InstallerList =
                            run.InstallerList.empty() ? q.RunFile : q.RunFile + L"<RUN>" + run.InstallerList;
                        if (p.ActionToTake == 4) p.RunFileNow = p.RunFileNow || q.RunFileNow;
                    } else {
                        ownDialog();
                    }
                } else if ((q.ActionToTake == 1 || q.ActionToTake == 3) && !q.UpdaterName.empty() &&
                           !q.UpdaterFile.empty()) {
                    if (run.MissingMode == 1 || run.MissingMode == 3)
                        run.DownloadItems = ItemFor(setup, q) + L" /DL:" + run.DownloadItems;
                    else
                        ownDialog();
                } else if (q.ActionToTake == 0) {
                    // A required prerequisite with no action ends the run, even if p could be
                    // installed.
                    StopFor(setup, q);
                } else {
                    ownDialog();
                }
            }
        }
        // A web page mode with no page of p's own leaves nothing to show, so the run ends.
        if (p.ActionToTake != 4 && run.MissingMode == 2 && p.WebPage.empty()) StopFor(setup, p);
        if (p.ActionToTake == 4 && !p.RunFile.empty()) {
            // Run now: the dialog starts the merged installers at once. Otherwise the merged list
            // is kept in RunFile, and p stays failed, so that RunPreinstallPrerequisites runs it
            // later.
            if (p.RunFileNow) {
                ShowMissingRequirement(setup);
                run.InstallerList.clear();
                p.RunFile.clear();
            } else {
                p.RunFile = run.InstallerList;
            }
        } else if (p.ActionToTake == 0) {
            StopFor(setup, p);
        } else {
            ShowMissingRequirement(setup);
        }
    }
}

// Runs, without elevation and with logging, the kept installers of every failed prerequisite with
// ActionToTake 4 and a non-blank RunFile, then rechecks it. Every command is logged, but only the
// last one's Started decides. The BEGIN and END lines are written only when at least one
// prerequisite ran.
void RunPreinstallPrerequisites(Setup& setup) {
    auto& run = setup.Run;
    auto& list = setup.Items.CustomPrerequisites;
    bool any = false;
    for (size_t n = 1; n <= list.size(); ++n) {
        CustomPrerequisite& p = list[n - 1];
        if (!p.Failed || p.ActionToTake != 4 || Trim(p.RunFile).empty()) continue;
        if (!any) logging::Step(setup, L"BEGIN Preinstall Prerequisite installations");
        any = true;
        logging::Step(setup, L"Running all .EXE's needed to install " + p.Name);
        InstallerRun last{true, {}};
        for (const std::wstring& command : SplitRun(p.RunFile)) {
            last = RunInstaller(setup, command, false, nullptr, true);
            logging::Step(setup, last.Started ? L"Success" : L"Failed");
        }
        if (last.Started) {
            logging::Step(setup, L"Now retrying " + p.Name + L" to see if it now exists.");
            // A true result means the component is still missing after its installers ran.
            if (CheckPrerequisites(setup, n)) {
                logging::Step(setup,
                              L"Failure on " + p.Name + L" - it was NOT successfully installed and does NOT exist.");
                logging::Step(setup, L"ERROR: Because the prerequisite failed, the install cannot continue.");
                // The log is closed before the message box and before the run ends.
                logging::CloseInstallLogAndCompanions(setup);
                Message(setup, Text(setup, kMustHave) + L"\r\n" + p.Name,
                        p.Name +
                            L" is required but has not been installed on this system. Installation from included "
                            L"installation program was attempted but was not successful.");
                run.ExitCode = exitcode::ComponentInstallerFailed;
                if (ConnectionState(setup).Connected) {
                    // Called only to fill in the web pages for PageToOpen; for the bitness and
                    // service-pack cases it ends the run itself.
                    PrepareMissingRequirement(setup, n);
                    const std::wstring page = PageToOpen(setup);
                    if (!page.empty()) (void)OpenWebLink(setup, page, false);
                }
                throw run::StepAborted{exitcode::ComponentInstallerFailed};
            }
            logging::Step(setup, L"Success on " + p.Name + L" - it was successfully installed and now exists.");
        } else {
            logging::Step(setup,
                          L"Failure on " + p.Name +
                              L" - it was NOT successfully installed because the .EXE program could not be run.");
            logging::Step(setup, L"ERROR: Because the prerequisite failed, the install cannot continue.");
            logging::CloseInstallLogAndCompanions(setup);
            Message(setup,
                    L"Error: The installation program " + last.Command +
                        L" could not be started. This was needed to "
                        L"install the " +
                        p.Name +
                        L" missing requirement. Because it could not run, this program can not "
                        L"be installed.",
                    p.Name +
                        L" is required but has not been installed on this system. The included installation "
                        L"program could not be run.",
                    false);
            throw run::StepAborted{exitcode::ComponentInstallerNotStarted};
        }
    }
    if (any) {
        logging::Step(setup, L"END Preinstall Prerequisite installations");
        logging::Blank(setup);
    }
}

}  // namespace prereq
