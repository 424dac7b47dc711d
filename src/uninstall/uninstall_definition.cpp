#include "uninstall/uninstall_definition.h"

#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "run/setup.h"
#include "uninstall/uninstall_grammar.h"

namespace uninstall {

using foundation::EqualsNoCase;
using foundation::Trim;
using run::Setup;

using logging::Blank;
using logging::Step;

namespace {

constexpr std::wstring_view kStarLine = grammar::kStarLine;
constexpr std::wstring_view kTitleLine = L"*UNINSTALL DEFINITION FILE                                     *";
static_assert(kStarLine.size() == 64 && kTitleLine.size() == 64);
// Any fixed text will do here; the upgrade reader only takes the version in front of it.
constexpr const wchar_t* kMakerWebAddress = L"www.example.com";
constexpr int kLastDefinitionNumber = 999;
constexpr const wchar_t* kMaskedPasswordValue = L"********";

std::wstring CandidateName(int n) { return n == 0 ? L"KWBun.dat" : L"KWBun" + std::to_wstring(n) + L".dat"; }

bool IsPatch(const run::RunState& run) {
    return run.RunMode == run::InstallType::Patch && run.DefinedType == run::InstallType::Patch;
}
bool IsUpgrade(const run::RunState& run) {
    return run.RunMode == run::InstallType::Patch && run.DefinedType != run::InstallType::Patch;
}

bool UpgradeIntoOldFolder(const run::RunState& run) {
    return IsUpgrade(run) && EqualsNoCase(foundation::WithoutTrailingBackslash(run.ProgramFolder),
                                          foundation::WithoutTrailingBackslash(run.OldInstallFolder));
}

// The boxed title line: blanks up to 63 characters, then the closing star; a longer text keeps one blank.
std::wstring BoxedLine(const std::wstring& text) {
    if (text.size() >= 64) return text + L" *";
    return text + std::wstring(63 - text.size(), L' ') + L"*";
}

std::wstring Flag(bool on) { return on ? L"1" : L"0"; }

std::wstring SixtyFourBitMode(const Setup& setup) {
    if (!setup.Settings.InstallAs64Bit || !setup.Run.Is64BitWindows) return L"0";
    return setup.Settings.ProcessRegistryAs64Bit ? L"1" : L"2";
}

bool AdminRequired(const run::RunState& run) {
    if (run.InstallScope == run::InstallScope::Machine) return true;
    return run.TreatingAdminAsNonAdmin && !run.NonAdminBaseFolder.empty() &&
           EqualsNoCase(foundation::WithoutTrailingBackslash(run.NonAdminBaseFolder),
                        foundation::WithoutTrailingBackslash(run.ProgramFilesFolder));
}

// Tasks the uninstaller creates, runs or deletes. A task the uninstaller must create keeps its password line
// (listed in passwordLines: the file is written with it only where nobody but administrators can read it, masked
// otherwise, and the uninstaller then reports the task); the run and delete records, which never read one, lose
// it.
void AddTaskBlocks(Setup& setup, std::vector<std::wstring>& out, std::vector<size_t>& passwordLines) {
    if (setup.Run.WindowsMajor < 6) return;
    for (const auto& task : setup.Items.Tasks) {
        std::wstring kind = foundation::Upper(Trim(task.Name));
        if (kind != L"UNINSTALLCREATE" && kind != L"UNINSTALLRUN" && kind != L"UNINSTALLDELETE") continue;
        out.push_back(L"");
        out.push_back(grammar::kTaskBlock + kind);
        for (const auto& line : foundation::SplitCrLfLines(task.TaskText)) {
            if (!IsPasswordLine(line)) {
                out.push_back(line);
            } else if (kind == L"UNINSTALLCREATE") {
                passwordLines.push_back(out.size());
                out.push_back(line);
            }
        }
        out.push_back(grammar::kTaskBlockEnd);
    }
}

void AddProgramInfo(Setup& setup, std::vector<std::wstring>& out) {
    const auto& run = setup.Run;
    const auto& settings = setup.Settings;
    out.push_back(grammar::kProgramInfo);
    out.push_back(L"NAME:" + settings.Name);
    out.push_back(L"VERSION:" + Trim(settings.Version));
    out.push_back(std::wstring(L"TYPE:") + run::InstallTypeText(run.DefinedType));
    out.push_back(std::wstring(L"MANUALUNINSTALLSUPPORT:") + (run.UninstallerFileName.empty() ? L"NO" : L"YES"));
    out.push_back(L"REMPROGFOLDER:" + Flag(run.ProgramFolderCreated || UpgradeIntoOldFolder(run)));
    if (UpgradeIntoOldFolder(run)) out.push_back(L"OLDREMOVEDSAMEFOLDER:1");
    out.push_back(L"ADMINREQ:" + Flag(AdminRequired(run)));
    out.push_back(L"USEDINSTALLMODE:" + std::to_wstring(static_cast<int>(run.InstallMode)));
    out.push_back(L"INSTALLED_UNDER_USER:" + Trim(run.RunningAccount));
    out.push_back(L"LOGGEDON_USER_ACCOUNT:" + Trim(run.LoggedOnUser));
    out.push_back(L"64BITMODE:" + SixtyFourBitMode(setup));
    if (!run.OfficeFirstRunAdded.empty()) out.push_back(L"ACCESSOFFICEFIRSTRUNADDED:" + run.OfficeFirstRunAdded);
    out.push_back(L"INSTALLEDPATH:" + run.ProgramFolder);
    out.push_back(grammar::kProgramInfoEnd);
}

void AddMiscellaneous(Setup& setup, std::vector<std::wstring>& out, std::vector<size_t>& passwordLines) {
    const auto& run = setup.Run;
    const auto& settings = setup.Settings;
    out.push_back(grammar::kMiscellaneous);
    out.push_back(L"LANGUAGE:" + std::to_wstring(run.LanguageSeries));
    out.push_back(L"LANGUAGENAME:" + run.LanguageName);
    std::wstring named = Trim(settings.UseLanguage);
    if (!named.empty() && !EqualsNoCase(named, L"AUTO") && EqualsNoCase(named, run.LanguageName))
        out.push_back(L"LANGUAGEFORCE:" + run.LanguageName);
    out.push_back(L"PROCESSCLOSEMODE:" + std::to_wstring(settings.ProcessCloseMode));
    out.push_back(L"DISPLAYVERSION:" + std::to_wstring(settings.DisplayVersion));
    if (!settings.SetInstalledPatch.empty()) out.push_back(grammar::kPatchesIncluded + settings.SetInstalledPatch);
    if (!settings.UninstDiag.empty()) out.push_back(L"UNINSTDIAG:" + settings.UninstDiag);
    if (run.OverwriteCount > 0 && run.OverwriteSetNumber != 0)
        out.push_back(grammar::kOverwriteSet + std::to_wstring(run.OverwriteSetNumber));
    // A system set whose files were all put back was removed again.
    if (run.SystemBackupCount > 0 && run.SystemSetNumber != 0)
        out.push_back(L"SFBFOLDERNUM:" + std::to_wstring(run.SystemSetNumber));
    if (IsPatch(run) && !run.AddedAutorunUninstallTo.empty())
        out.push_back(grammar::kAddedAutorunUninstallTo + run.AddedAutorunUninstallTo);
    if (settings.AutoKeepExtraFiles == 1) out.push_back(L"AUTOKEEPEXTRAFILES:1");
    if (!settings.OpenProgram.empty()) out.push_back(L"MAINPROG:" + settings.OpenProgram);
    out.push_back(L"REQUIRESELEVATEDADMIN:" + Flag(settings.RequiresElevatedAdmin));
    out.push_back(L"UNINSTALLSHELLREFRESH:" + std::to_wstring(settings.UninstallShellRefresh));
    if (settings.NoVirtualStoreProcess) out.push_back(L"NOVIRTUALSTOREPROCESS:1");
    if (!settings.OpenUrlUninstall.empty()) out.push_back(L"OPENURLUNINSTALL:" + settings.OpenUrlUninstall);
    for (const auto& change : setup.Items.RightsChanges) {
        if (change.Account.empty()) continue;  // nothing was changed, so nothing to undo
        out.push_back(L"MODIFYRIGHTS:" + change.Account + L"<TYPE>" + (change.Add ? L"ADD" : L"REMOVE") + L"<RIGHT>" +
                      change.RightName);
    }
    AddTaskBlocks(setup, out, passwordLines);
    // Restores undo the changes in reverse, so the first change is restored last.
    const auto& acl = setup.Items.AclItems;
    for (auto it = acl.rbegin(); it != acl.rend(); ++it)
        if (EqualsNoCase(Trim(it->When), L"RESTORE")) out.push_back(L"ACLCUSTOMLINE:" + it->CustomLine);
    for (const auto& item : acl)
        if (EqualsNoCase(Trim(item.When), L"UNINSTALL")) out.push_back(L"ACLCUSTOMLINE:" + item.CustomLine);
    out.push_back(grammar::kMiscellaneousEnd);
}

void AddFiles(Setup& setup, std::vector<std::wstring>& out) {
    const auto& run = setup.Run;
    out.push_back(grammar::kFiles);
    // Newest first: the uninstaller removes what was placed last before what it may depend on.
    for (auto it = run.UninstallFileList.rbegin(); it != run.UninstallFileList.rend(); ++it)
        if (!IsNoUninstall(setup, *it)) out.push_back(*it);
    if (run.DefinedType != run::InstallType::Patch && !run.UninstallerFileName.empty())
        out.push_back(run.InstalledUninstallerPath);
    for (const auto& line : setup.Items.UninstallRemoveLines)
        if (!IsNoUninstall(setup, line)) out.push_back(line);
    if (setup.HasSwitch(L"/SHOWLOG") || setup.Log.KeepLog)
        out.push_back(run.ProgramFolder +
                      (IsPatch(run) ? L"\\KWBLastInstallLog-Patch.txt" : L"\\KWBLastInstallLog.txt"));
    if (!run.CreatedFolderList.empty()) {
        out.push_back(grammar::kCreatedFoldersFlag);
        // Children before their parents, so each folder is empty when its turn comes.
        for (auto it = run.CreatedFolderList.rbegin(); it != run.CreatedFolderList.rend(); ++it) out.push_back(*it);
    }
    out.push_back(grammar::kFilesEnd);
}

void AddBlock(std::vector<std::wstring>& out, const wchar_t* open, const wchar_t* close,
              const std::vector<std::wstring>& lines) {
    if (lines.empty()) return;
    out.push_back(open);
    out.insert(out.end(), lines.begin(), lines.end());
    out.push_back(close);
}

std::vector<std::wstring> DefinitionLines(Setup& setup, std::vector<size_t>& passwordLines) {
    const auto& run = setup.Run;
    const std::wstring product = setup.Settings.Name + setup.Settings.Version;  // the version keeps its blank
    std::vector<std::wstring> out;
    out.emplace_back(kStarLine);
    out.emplace_back(kTitleLine);
    out.push_back(BoxedLine(L"*For " + product));
    out.push_back(L"*(Created with KWB Setup " + logging::EngineVersionText(setup, true) + L" - " + kMakerWebAddress +
                  L")" + L"               *");
    out.emplace_back(kStarLine);
    out.push_back(L"");
    if (!run.UninstallerFileName.empty()) out.push_back(grammar::kUninstallerFileName + run.UninstallerFileName);
    if (!run.InstalledUninstallerPath.empty())
        out.push_back(grammar::kUninstallerFullPath + run.InstalledUninstallerPath);
    out.push_back(L"");
    AddProgramInfo(setup, out);
    AddMiscellaneous(setup, out, passwordLines);
    AddFiles(setup, out);
    out.push_back(grammar::kRegistry);
    out.insert(out.end(), run.OldRegistryStatements.begin(), run.OldRegistryStatements.end());
    out.insert(out.end(), setup.Items.UninstallRegistryStatements.begin(),
               setup.Items.UninstallRegistryStatements.end());
    out.push_back(grammar::kRegistryEnd);
    AddBlock(out, grammar::kRunPrograms, grammar::kRunProgramsEnd, setup.Items.UninstallRunLines);
    AddBlock(out, grammar::kProgramFolders, grammar::kProgramFoldersEnd, run.WizardCreatedFolders);
    out.push_back(grammar::kTrailerStart + product + L"*****");
    return out;
}

bool ReportFailure(Setup& setup, const std::wstring& logText) {
    Step(setup, logText);
    setup.Run.MessageText = kDefinitionErrorText;
    ui::ShowMessageBox(setup, {.Text = setup.Run.MessageText});
    return false;
}

bool WriteDefinitionFile(Setup& setup) {
    foundation::FileLayer& files = setup.Files;
    const std::wstring& path = setup.Run.UninstallDefinitionPath;
    if (path.empty())
        return ReportFailure(setup,
                             L"ERROR: No free name was found for the uninstall information file, so it was not "
                             L"written");
    std::vector<size_t> passwordLines;
    const std::vector<std::wstring> lines = DefinitionLines(setup, passwordLines);
    std::vector<std::wstring> masked = lines;
    for (size_t at : passwordLines) masked[at] = MaskedPasswordLine(lines[at]);
    auto write = [&](const std::vector<std::wstring>& text, bool append) {
        foundation::NumberedFile output(files);
        const int number = output.Number();
        if (number == 0)
            return foundation::Result::Failed(foundation::ErrorKind::Other, L"OpenForOutput",
                                              L"no file number is free");
        const int encoding = setup.Run.DefinitionEncoding;
        foundation::Result result = append ? files.OpenForAppend(path, number, encoding, true)
                                           : files.OpenForOutput(path, number, encoding, true);
        if (result) {
            for (const std::wstring& line : text)
                if (!(result = files.WriteLine(number, line))) break;
            // What was written stays on disk even when a later line failed.
            foundation::Result flushed = files.Flush(number);
            if (result) result = flushed;
        }
        return result;
    };
    // A password the uninstaller needs goes in only once the file is closed to everybody but administrators
    // (a machine-wide install, whose uninstaller runs as one): the file is made empty, closed, and then
    // written to in place, so that it keeps that access list. Anywhere else the password is masked.
    auto& run = setup.Run;
    run.UninstallDefinitionHoldsPassword = false;
    foundation::Result result;
    if (!passwordLines.empty() && run.InstallScope != run::InstallScope::CurrentUser &&
        PrepareFileForSecrets(setup, path, run.DefinitionEncoding)) {
        result = write(lines, true);
        run.UninstallDefinitionHoldsPassword = static_cast<bool>(result);
    }
    if (!run.UninstallDefinitionHoldsPassword) result = write(masked, false);
    if (!result)
        return ReportFailure(
            setup, L"ERROR: Writing the uninstall information file " + path + L" failed: " + result.Description);
    // Hidden and read-only, so that users do not edit or delete it by accident.
    (void)files.SetAttr(path, platform::attr::Hidden | platform::attr::ReadOnly);
    return true;
}

}  // namespace

bool IsPasswordLine(const std::wstring& line) {
    size_t colon = line.find(L':');
    return colon != std::wstring::npos && EqualsNoCase(Trim(std::wstring_view(line).substr(0, colon)), L"PW");
}

bool IsClearPasswordLine(const std::wstring& line) {
    if (!IsPasswordLine(line)) return false;
    const std::wstring value = Trim(std::wstring_view(line).substr(line.find(L':') + 1));
    return !value.empty() && value != kMaskedPasswordValue;
}

std::wstring MaskedPasswordLine(const std::wstring& line) {
    return line.substr(0, line.find(L':') + 1) + kMaskedPasswordValue;
}

bool PrepareFileForSecrets(Setup& setup, const std::wstring& path, int encoding) {
    {
        foundation::NumberedFile empty(setup.Files);
        if (empty.Number() == 0 || !setup.Files.OpenForOutput(path, empty.Number(), encoding, true)) return false;
    }
    return setup.Platform.security->ApplySecurity(path, platform::kSecretDescriptor) == platform::kOk;
}

bool ChooseUninstallDefinitionPath(Setup& setup) {
    auto& run = setup.Run;
    Step(setup, L"BEGIN Getting the Uninstall File Path");
    run.UninstallDefinitionPath.clear();
    run.UninstallDefinitionNumber.clear();
    // A name that exists belongs to some install, even when it cannot be read right now: never take it.
    for (int n = 0; n <= kLastDefinitionNumber; ++n) {
        std::wstring candidate = run.ProgramFolder + L"\\" + CandidateName(n);
        if (setup.Files.FileExists(candidate)) continue;
        run.UninstallDefinitionPath = candidate;
        run.UninstallDefinitionNumber = std::to_wstring(n);
        break;
    }
    if (run.UninstallDefinitionPath.empty())
        Step(setup, L"ERROR: Every uninstall information file name from KWBun.dat to KWBun999.dat is already used in " +
                        run.ProgramFolder + L" - none of them will be replaced");
    Step(setup, L"END Getting the Uninstall File Path");
    Blank(setup);
    return !run.UninstallDefinitionPath.empty();
}

bool WriteUninstallDefinition(Setup& setup) {
    Step(setup, L"BEGIN Writing Uninstall Info File");
    bool written = WriteDefinitionFile(setup);
    Step(setup, L"END Writing Uninstall Info File");
    Blank(setup);
    return written;
}

bool IsNoUninstall(Setup& setup, const std::wstring& entry) {
    const std::wstring trimmed = Trim(entry);
    // A name without tags keeps the file whatever tags its entry carries: keeping is the safe direction.
    const std::wstring path = Trim(trimmed.substr(0, trimmed.find(L'<')));
    for (const auto& keep : setup.Items.KeepFiles) {
        const std::wstring kept = Trim(keep);
        if (!EqualsNoCase(trimmed, kept) && !EqualsNoCase(path, kept)) continue;
        Step(setup,
             L"WARNING: The following file was specified by the creator of this installer to NOT be "
             L"uninstalled and will not be added to be uninstalled: " +
                 entry);
        return true;
    }
    return false;
}

}  // namespace uninstall
