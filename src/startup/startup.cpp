/*
 * Carries one run from its first instruction to a showing form or an end through EndSetup.
 * StartInOrder keeps a fixed order: temp folder and Windows identity first, the automatic language
 * so messages have text, the engine file and command line, the definition and any language it or a
 * switch names, the standard folders, and HandOver last. StartSetup ends the run with the exit
 * code of any StepAborted; a std::exception from HandOver ends it with the start-up error.
 * HandOver settles the run mode and picks the wizard, the patch form or an unattended install.
 */
#include "startup/startup.h"

#include <exception>

#include "definition/definition_container.h"
#include "definition/folder_tokens.h"
#include "definition/key_reader.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "language/language_table.h"
#include "launch/launcher.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "pipeline/install_pipeline.h"
#include "run/audio.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"
#include "startup/account_facts.h"
#include "startup/command_line.h"
#include "startup/definition_faults.h"
#include "startup/install_step.h"
#include "startup/interpretation.h"
#include "startup/patch_step.h"
#include "startup/standard_folders.h"
#include "startup/windows_identification.h"
#include "upgrade/old_version_removal.h"
#include "upgrade/upgrade_store.h"
#include "version.h"

namespace startup {

using run::DisplayMode;
using run::DisplayModeFromSwitches;
using run::EndSetup;
using run::IsDiagnosticRun;
using run::LangForceValue;
using run::RunState;
using run::SelectRegistryView;
using run::Setup;

using foundation::Upper;

namespace {

// Under the current user in the 32-bit view; PrepareCommandLine writes 1 here for the engine's
// path, only on Windows 6.1 without a service pack.
constexpr const wchar_t* kCompatibilityAssistantKey =
    L"SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\APPCOMPATFLAGS\\COMPATIBILITY ASSISTANT\\PERSISTED";

// Later stages of start-up live with their own subsystems; each is called from its one place here.
void WriteLanguageDiagnostic(Setup& setup) { language::WriteLanguageDiagnostic(setup); }
void LocateSectionsAndRunKeyPass0(Setup& setup) {
    RunKeyPassOrEnd(setup, setup.Run.DefinitionLines, definition::KeyPass::Startup);
}
// Shows nothing when the definition gives no start-up message; the caller calls it only in wizard
// mode.
void ShowStartupMessage(Setup& setup) {
    if (!setup.Settings.MsgOnStartup.empty())
        ui::ShowMessageBox(setup, {.Text = setup.Settings.MsgOnStartup, .Failure = false});
}
void RecoverFailedUpgrade(Setup& setup) {
    upgrade::RecoverFailedUpgrade(setup);
    upgrade::RecoverKeptFileCopies(setup);
}
void StartAnimationSupport(Setup& setup) {
    // Both flags are set unconditionally, so start-up always leaves animation off.
    setup.Run.AnimationOff = true;
    setup.Run.AnimationUnavailable = true;
}
// The patch form runs the rest of the run; without one to show, the run ends here.
void ShowPatchForm(Setup& setup) {
    if (!setup.Ui->ShowPatchForm(setup)) EndSetup(setup, exitcode::Success);
}
bool ShowWizard(Setup& setup) { return setup.Ui->ShowWizard(setup); }
bool EarlierInstallationFound(Setup& setup) { return !setup.Run.OldDisplayName.empty(); }

// The name is the text before the first ".EXE" in any case, so "SETUP.Exe" gives "SETUP"; the
// version is the built-in one unless the file's fixed version answers.
void ReadEngineFile(Setup& setup) {
    auto& run = setup.Run;
    std::wstring module = setup.Platform.files->ModuleFileName();
    run.EngineFolder = foundation::FolderOf(module);
    std::wstring name = foundation::NameOf(module);
    size_t exe = Upper(name).find(L".EXE");
    run.EngineName = exe == std::wstring::npos ? name : name.substr(0, exe);
    run.EngineVersion[0] = SETUP_VERSION_MAJOR;
    run.EngineVersion[1] = SETUP_VERSION_MINOR;
    run.EngineVersion[2] = SETUP_VERSION_REVISION;
    // The path is rebuilt with a lower-case ".exe" whatever the module's own spelling was.
    if (auto v = setup.Platform.resources->FixedVersion(run.EngineFolder + L"\\" + run.EngineName + L".exe")) {
        run.EngineVersion[0] = v->Major;
        run.EngineVersion[1] = v->Minor;
        run.EngineVersion[2] = v->Build;
    }
}

void ReadApplicationTitle(Setup& setup) {
    auto& run = setup.Run;
    auto description = setup.Platform.resources->VersionString(run.EngineFolder + L"\\" + run.EngineName + L".exe",
                                                               L"FileDescription");
    // A blank or missing description, or one holding the excluded text in any case, leaves the
    // title as it was; one over 39 characters gives "Setup".
    if (!description || foundation::Trim(*description).empty()) return;
    if (Upper(*description).find(L"KWB SETUP") != std::wstring::npos) return;
    run.ApplicationTitle = description->size() > 39 ? L"Setup" : *description;
}

void PrepareCommandLine(Setup& setup) {
    auto& run = setup.Run;
    // A failed write here is ignored.
    if (run.WindowsMajor == 6 && run.WindowsMinor == 1 && run.ServicePackMajor == 0)
        (void)setup.Platform.registry->SetDword(platform::Hive::CurrentUser, kCompatibilityAssistantKey,
                                                platform::View::Bits32,
                                                run.EngineFolder + L"\\" + run.EngineName + L".exe", 1);
    // The current folder is read here, before it is changed to the distribution folder at the end
    // of this step.
    ArgumentText args = ReadArgumentText(setup.Platform.processes->CommandLine(), run.EngineName, run.EngineFolder,
                                         setup.Platform.files->CurrentFolder());
    run.SwitchText = args.SwitchText;
    run.DistributionFolder = args.DistributionFolder;
    run.RedirectedEngineFolder = args.RedirectedEngineFolder;
    // The display mode comes from the switches alone; knowing it now keeps every message of start-up from
    // waiting on a window in a very silent run.
    run.Mode = DisplayModeFromSwitches(run.SwitchText);
    (void)setup.Platform.files->SetCurrentFolder(run.DistributionFolder);
}

void ShowHelpAndEnd(Setup& setup) {
    ui::ShowMessageBox(setup, {.Text = HelpText(setup.Run.EngineName),
                               .Caption = std::wstring(kHelpCaption),
                               .SystemModal = true,
                               .Failure = false});
    EndSetup(setup, exitcode::Success);
}

// True only when no redirected engine folder was given and the distribution folder is the temp
// folder or below it; called after InitStandardFolders, so TempFolder is final.
bool DistributionUnpackedToTemp(const RunState& run) {
    return run.RedirectedEngineFolder.empty() && foundation::IsSameOrBelow(run.DistributionFolder, run.TempFolder);
}

void RunDiagnosticAndEnd(Setup& setup) {
    // A log that cannot be created goes to EndWithoutInstallLog; otherwise the full header is
    // written and the log closed before Notepad opens it.
    if (!logging::CreateInstallLog(setup)) pipeline::EndWithoutInstallLog(setup);
    logging::WriteLogHeader(setup, logging::HeaderForm::Full);
    logging::CloseInstallLog(setup);
    std::wstring notepad = setup.Run.SystemFolder + L"\\notepad.exe";
    // Notepad runs only when the system folder is known and holds notepad.exe; the run ends with
    // success either way.
    if (!setup.Run.SystemFolder.empty() && setup.Files.FileExists(notepad)) {
        launch::LaunchRequest request;
        request.Command = notepad;
        request.Arguments = setup.Log.LogPath;
        request.Method = launch::StartMethod::Direct;
        (void)launch::RunProgram(setup, request);
    }
    EndSetup(setup, exitcode::Success);
}

void StartInOrder(Setup& setup) {
    auto& run = setup.Run;
    // Nearly every run asks who is logged on before its first screen; the query is slow, so it runs meanwhile.
    startup::StartLoggedOnUserLookup(setup);
    setup.Files.LongPathsOn = true;
    setup.Files.PlainFormForCallersThatAsk = true;
    startup::FillTempFolder(setup);

    IdentifyWindows(setup);
    // Checked before any language is loaded, so this message is fixed English text.
    if (run.WindowsMajor < 5) {
        setup.Ui->ShowMessage({L"This installer is not able to run on " + run.WindowsName +
                                   L". Please run this installer on a newer version of Windows.",
                               L"Error", ui::Buttons::Ok, ui::Icon::Error, 1, true});
        EndSetup(setup, exitcode::WindowsNotSupported);
    }
    // The automatic language comes first so start-up messages have strings; the definition's or a
    // switch's choice may replace it below.
    LoadLanguageOrEnd(setup, L"");
    ReadEngineFile(setup);
    // 1 only on Windows 5.1 or later with an active theme, else 0.
    run.ThemeActive = (run.WindowsMajor > 5 || (run.WindowsMajor == 5 && run.WindowsMinor >= 1)) &&
                              setup.Platform.version->IsThemeActive()
                          ? 1
                          : 0;
    if (run.WindowsMajor > 4) {
        int policy = setup.Platform.version->DepPolicy();
        // Example: policy 3 gives 1, policy 2 gives 0, policy 5 gives 2.
        run.DepState = (policy == 0 || policy == 2) ? 0 : (policy == 1 || policy == 3) ? 1 : 2;
    }
    ReadApplicationTitle(setup);
    PrepareCommandLine(setup);
    // Switches are known only after PrepareCommandLine, so these checks follow it; help ends the
    // run.
    if (setup.HasSwitch(L"/LANGDIAG")) WriteLanguageDiagnostic(setup);
    if (setup.HasSwitch(L"/?") || setup.HasSwitch(L"/HELP")) ShowHelpAndEnd(setup);

    run.BuilderKeyPresent =
        setup.Platform.registry->KeyExists(platform::Hive::LocalMachine, logging::kBuilderKey, platform::View::Bits32);
    // The builder key is looked up under the local machine in the 32-bit view; when present the
    // log path is published with empty text.
    if (run.BuilderKeyPresent) logging::PublishLogPath(setup, L"");
    SelectRegistryView(setup);

    ReadDefinitionOrEnd(setup);
    LocateSectionsAndRunKeyPass0(setup);
    // A language forced by switch wins and is stored in Settings.UseLanguage; otherwise the
    // definition's choice loads unless empty or "AUTO" in any case, which keeps the automatic
    // language.
    std::wstring forced = LangForceValue(run.SwitchText);
    if (!forced.empty()) {
        LoadLanguageOrEnd(setup, forced);
        setup.Settings.UseLanguage = forced;
    } else if (!setup.Settings.UseLanguage.empty() && Upper(setup.Settings.UseLanguage) != L"AUTO") {
        LoadLanguageOrEnd(setup, setup.Settings.UseLanguage);
    }

    // After the definition, since FindProgramFilesFolders reads Settings.InstallAs64Bit.
    startup::InitStandardFolders(setup);
    run.ViaExeDistribution = DistributionUnpackedToTemp(run);
    if (run.Mode == DisplayMode::Wizard) ShowStartupMessage(setup);
    RecoverFailedUpgrade(setup);
    run.CdDistribution = setup.Files.FileExists(run.DistributionFolder + L"\\cdflag.dat");
    StartAnimationSupport(setup);
    run::ArrangeAudio(setup);
    if (run.Mode == DisplayMode::Wizard && setup.Settings.ShowWelcome) setup.Ui->ShowWelcome(setup);

    // Only HandOver is guarded here; a std::exception from it ends the run with the start-up error
    // code.
    try {
        HandOver(setup);
    } catch (const std::exception&) {
        ui::ShowMessageBox(setup, {.Text = L"ERROR: An unknown serious error occurred which prevents Setup from "
                                           L"launching.  This program cannot be installed on your computer. "
                                           L"Error #: 0."});
        EndSetup(setup, exitcode::StartupError);
    }
}

}  // namespace

void LoadLanguageOrEnd(Setup& setup, const std::wstring& requested) {
    foundation::Result loaded = language::LoadLanguage(setup, requested);
    if (loaded) return;
    // The engine's own box needs the strings that failed to load: the system's box shows it.
    if (setup.VerySilent())
        run::WriteReturnErrorFile(setup, loaded.Description, loaded.Description);
    else
        setup.Ui->ShowMessage({loaded.Description, L"Error", ui::Buttons::Ok, ui::Icon::Error, 1, true});
    // Reached only after a failure was reported; a very silent run wrote its description as both
    // message and reason.
    EndSetup(setup);
}

void ReadDefinitionOrEnd(Setup& setup) {
    if (definition::ReadSetupDefinition(setup)) return;
    setup.Files.CloseFile(-1);
    // The user sees the loaded language's text; the return-error reason is always English.
    ui::ShowMessageBox(setup, {.Text = language::LanguageString(setup, language::stringid::DefinitionUnreadable),
                               .ReturnReason = language::EnglishString(language::stringid::DefinitionUnreadable)});
    EndSetup(setup, exitcode::DefinitionUnreadable);
}

void StartSetup(Setup& setup) {
    try {
        StartInOrder(setup);
    } catch (const run::StepAborted& aborted) {
        EndSetup(setup, aborted.ExitCode);
    }
}

void HandOver(Setup& setup) {
    auto& run = setup.Run;
    startup::InterpretDefinition(setup);
    // A definition typed Patch goes to the patch form in wizard mode or an unattended patch
    // otherwise, skipping the diagnostic check below.
    if (run.RunMode == run::InstallType::Patch) {
        if (run.Mode == DisplayMode::Wizard)
            ShowPatchForm(setup);
        else
            StartInstallWithoutWizard(setup, UnattendedKind::Patch);
        return;
    }
    // An earlier installation's display name decides: found gives Patch, not found gives
    // Application.
    if (run.RunMode == run::InstallType::ApplicationWithUpgradeSupport)
        run.RunMode = EarlierInstallationFound(setup) ? run::InstallType::Patch : run::InstallType::Application;
    // Upgrade-only needs an earlier installation; without one the run ends with
    // NoVersionToUpgrade, with one it becomes Patch.
    if (run.RunMode == run::InstallType::UpgradeOnly) {
        if (!EarlierInstallationFound(setup)) {
            ui::ShowMessageBox(setup,
                               {.Text = language::LanguageString(setup, language::stringid::NoPreviousInstallation),
                                .ReturnReason = language::EnglishString(language::stringid::NoPreviousInstallation)});
            EndSetup(setup, exitcode::NoVersionToUpgrade);
        }
        run.RunMode = run::InstallType::Patch;
    }
    if (IsDiagnosticRun(run.SwitchText)) RunDiagnosticAndEnd(setup);
    bool formLoaded = false;
    if (run.Mode == DisplayMode::Wizard) {
        formLoaded = ShowWizard(setup);
    } else {
        formLoaded = true;
        UnattendedKind kind = UnattendedKind::Install;
        // RunMode is Patch here only when resolved from upgrade support or upgrade-only, and
        // DefinedType tells the two apart.
        if (run.RunMode == run::InstallType::Patch)
            kind = run.DefinedType == run::InstallType::UpgradeOnly ? UnattendedKind::UpgradeOnly
                                                                    : UnattendedKind::UpgradeWithSupport;
        StartInstallWithoutWizard(setup, kind);
    }
    // Unattended runs count as loaded; a wizard that does not load ends the run with success.
    if (!formLoaded) EndSetup(setup, exitcode::Success);
}

void StartInstallWithoutWizard(Setup& setup, UnattendedKind kind) {
    // A Patch kind runs the unattended patch first and then, like every kind, the unattended
    // install.
    if (kind == UnattendedKind::Patch) RunUnattendedPatch(setup);
    RunUnattendedInstall(setup);
}

}  // namespace startup
