/*
 * Reads the keyed settings of a definition's sections into setup.Settings, in either a start-up
 * pass or a load-time pass. RunKeyPass finds the sections, resets the settings to defaults and
 * walks <PROGRAMINFO>, <PREREQUISITES>, <GUI>, the message blocks and <MISCELLANEOUS> in that
 * order through ReadSection. ReadSection matches each trimmed, upper-cased line against the kKeys
 * table and hands the value to ApplyKey or to a rule's own reader; multi-line blocks go to the
 * item parser's block readers. The load-time pass then checks NAME:, derives the uninstaller name
 * and ends in ParseItemSections. Without a FaultCollector the first fault stops the pass; with
 * one, each fault is recorded at its line and reading goes on.
 */
#include "definition/key_reader.h"

#include <functional>
#include <limits>
#include <random>
#include <variant>

#include "definition/definition_error.h"
#include "definition/definition_numbers.h"
#include "definition/item_parser.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "run/setup.h"
#include "run/switches.h"

namespace definition {

using foundation::Trim;
using foundation::Upper;
using run::Setup;

namespace {

constexpr size_t npos = std::wstring::npos;
// Cap on PATCHTHIS: and UPGRADETHIS: entries together: 149 are kept, and the 150th is a fault.
constexpr int kMaxEarlierVersions = 149;

// ApplyKey reads the form only to decide whether a text field is upper-cased; number and flag
// parsing follows the member type held in Field.
enum class Form { Text, TextUpper, Number, Switch };

using Field = std::variant<std::monostate, std::wstring ProgramSettings::*, std::int16_t ProgramSettings::*,
                           bool ProgramSettings::*>;

// Handed to every reader. pass decides which rules apply, and a null collect means stop at the
// first fault.
struct PassState {
    Setup& setup;
    KeyPass pass;
    FaultCollector* collect = nullptr;
};

// The fault to stop at; while collecting, the fault is recorded at its line and the reading goes on.
Fault StopOrRecord(FaultCollector* collect, size_t line, Fault fault) {
    // With no fault, or no collector, the fault goes back unchanged. Otherwise it is recorded and
    // the caller gets nothing, so it keeps reading.
    if (!fault || !collect) return fault;
    collect->Add(line, std::move(*fault));
    return std::nullopt;
}

// A key with its own rule instead of a plain field.
using Special = Fault (*)(PassState&, const std::wstring& value);

// One table entry. A non-null special takes precedence over field in ApplyKey. A rule with pass0
// false is skipped in the start-up pass.
struct KeyRule {
    Section section;
    std::wstring_view key;
    Form form;
    Field field;
    Special special = nullptr;
    bool pass0 = true;  // read in the start-up pass too
};

// A size or speed: a number followed by one of the unit letters.
bool HasUnit(const std::wstring& upperValue, std::wstring_view units) {
    // Skips spaces, dots and digits, then requires the next character to be one of the units. "512
    // MB" stops at 'M' and passes for "BKMG"; "512" runs to the end and fails; "-5G" stops at '-'
    // and fails.
    size_t i = 0;
    while (i < upperValue.size() &&
           (upperValue[i] == L' ' || upperValue[i] == L'.' || (upperValue[i] >= L'0' && upperValue[i] <= L'9')))
        ++i;
    return i < upperValue.size() && units.find(upperValue[i]) != std::wstring_view::npos;
}

std::wstring WithoutLeadingBackslash(const std::wstring& text) {
    // Drops one leading backslash unless the text starts with two: "\bin\app.exe" becomes
    // "bin\app.exe", while a path starting "\\" is kept whole.
    if (!text.empty() && text[0] == L'\\' && text.rfind(L"\\\\", 0) != 0) return text.substr(1);
    return text;
}

Fault ReadType(PassState& s, const std::wstring& value) {
    // Matching is case-insensitive. An unknown word leaves Type at the default it was reset to.
    std::wstring upper = Upper(value);
    auto& type = s.setup.Settings.Type;
    using run::InstallType;
    if (upper == L"PATCH")
        type = InstallType::Patch;
    else if (upper == L"APPLICATION")
        type = InstallType::Application;
    else if (upper == L"APPWITHUPGRADE")
        type = s.setup.HasSwitch(L"/UO") ? InstallType::UpgradeOnly : InstallType::ApplicationWithUpgradeSupport;
    else if (upper == L"UPGRADEONLY")
        type = InstallType::UpgradeOnly;
    return std::nullopt;
}

Fault AddEarlierVersion(PassState& s, const std::wstring& entry, const std::wstring& command) {
    auto& settings = s.setup.Settings;
    // The check comes before the push, so the lists never exceed kMaxEarlierVersions entries.
    if (static_cast<int>(settings.PatchThis.size()) >= kMaxEarlierVersions)
        return DefinitionFault{
            L"KWBset.dat error: You specified more than 149 PATCHTHIS: and UPGRADETHIS: "
            L"statements in the <PROGRAMINFO> section."};
    // Both lists grow together, so index i of PatchThis pairs with index i of UpgradeThisCommands;
    // PATCHTHIS: entries get an empty command.
    settings.PatchThis.push_back(entry);
    settings.UpgradeThisCommands.push_back(command);
    return std::nullopt;
}

Fault ReadPatchThis(PassState& s, const std::wstring& value) { return AddEarlierVersion(s, Trim(value), L""); }

Fault ReadUpgradeThis(PassState& s, const std::wstring& value) {
    // Splits at a case-insensitive "<RUN>": "1.0 <RUN> \setup.exe /q" gives entry "1.0" and
    // command "setup.exe /q". The 5 skips the tag.
    size_t run = foundation::FindNoCase(value, L"<RUN>");
    if (run == npos) return AddEarlierVersion(s, Trim(value), L"");
    return AddEarlierVersion(s, Trim(value.substr(0, run)), WithoutLeadingBackslash(Trim(value.substr(run + 5))));
}

Fault ReadUpgradeFolderMode(PassState& s, const std::wstring& value) {
    std::int16_t mode = 0;
    if (Fault fault = Number16(value, mode)) return fault;
    // A non-number is a fault from Number16; a number outside 1..3 silently becomes 1.
    s.setup.Settings.UpgradeFolderMode = (mode >= 1 && mode <= 3) ? mode : 1;
    return std::nullopt;
}

Fault ReadSize(const std::wstring& value, std::wstring& field, const wchar_t* key) {
    // The upper-cased value is stored before the unit check, so it stays in the field even when
    // the fault is returned.
    field = Upper(value);
    if (!HasUnit(field, L"BKMG"))
        return DefinitionFault{
            std::wstring(key) +
                L" setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number",
            ErrorBox::SystemError};
    return std::nullopt;
}
Fault ReadHd(PassState& s, const std::wstring& v) { return ReadSize(v, s.setup.Settings.Hd, L"HD:"); }
Fault ReadRam(PassState& s, const std::wstring& v) { return ReadSize(v, s.setup.Settings.Ram, L"RAM:"); }

Fault ReadSpeed(const std::wstring& value, std::wstring& field, const wchar_t* key) {
    field = Upper(value);
    if (!HasUnit(field, L"MG"))
        return DefinitionFault{
            std::wstring(key) + L" setting must specify M or G (for megahertz or gigahertz) after number",
            ErrorBox::SystemError};
    return std::nullopt;
}
Fault ReadCpu(PassState& s, const std::wstring& v) { return ReadSpeed(v, s.setup.Settings.Cpu, L"CPU:"); }
Fault ReadCpuAll(PassState& s, const std::wstring& v) {
    if (Fault fault = ReadSpeed(v, s.setup.Settings.CpuAll, L"CPUALL:")) return fault;
    // Set only after the unit check passes, so a malformed CPUALL: leaves CpuCombined at its
    // default.
    s.setup.Settings.CpuCombined = true;
    return std::nullopt;
}

Fault ReadVideoRes(PassState& s, const std::wstring& value) {
    // Splits at the first 'x' in either case: "1024x768" gives 1024 and 768. If either side lacks
    // a leading number, the result is MissingValues and both fields stay unchanged.
    size_t x = Upper(value).find(L'X');
    if (x == npos)
        return DefinitionFault{L"VIDEORES: setting must be in format like 800x600, etc.", ErrorBox::SystemError};
    auto width = LeadingNumber16(value.substr(0, x));
    auto height = LeadingNumber16(value.substr(x + 1));
    if (!width || !height) return MissingValues();
    s.setup.Settings.VideoResWidth = *width;
    s.setup.Settings.VideoResHeight = *height;
    return std::nullopt;
}

Fault ReadImage(PassState& s, const std::wstring& value, std::wstring& field) {
    std::wstring name = Upper(value);
    // The name is upper-cased and joined onto the distribution folder, with a backslash added
    // unless the name starts with one: "logo.bmp" becomes DistributionFolder + "\LOGO.BMP".
    field = s.setup.Run.DistributionFolder + (!name.empty() && name[0] == L'\\' ? L"" : L"\\") + name;
    return std::nullopt;
}
Fault ReadLeftImage(PassState& s, const std::wstring& v) { return ReadImage(s, v, s.setup.Settings.WizardLeftImage); }
Fault ReadSmallImage(PassState& s, const std::wstring& v) { return ReadImage(s, v, s.setup.Settings.WizardSmallImage); }

Fault ReadShowAnimation(PassState& s, const std::wstring& value) {
    // Only the exact text "1" turns animation on; any other value turns it off. When animation is
    // unavailable, the setting is not touched at all.
    if (!s.setup.Run.AnimationUnavailable) s.setup.Settings.ShowAnimation = value == L"1";
    return std::nullopt;
}

Fault ReadOpenItem(const std::wstring& value, std::wstring& field, bool& checked) {
    std::wstring text = Trim(value);
    // "<UNCHECKED>" anywhere in the value, in any case, clears the checkbox and cuts the text at
    // the tag: "app.exe <UNCHECKED>" gives "app.exe" with checked false.
    size_t unchecked = foundation::FindNoCase(text, L"<UNCHECKED>");
    checked = unchecked == npos;
    field = checked ? text : Trim(text.substr(0, unchecked));
    return std::nullopt;
}
Fault ReadOpenProgram(PassState& s, const std::wstring& v) {
    return ReadOpenItem(v, s.setup.Settings.OpenProgram, s.setup.Settings.OpenProgramChecked);
}
Fault ReadOpenReadme(PassState& s, const std::wstring& v) {
    return ReadOpenItem(v, s.setup.Settings.OpenReadme, s.setup.Settings.OpenReadmeChecked);
}

Fault ReadOpenUrlInstall(PassState& s, const std::wstring& value) {
    auto& url = s.setup.Settings.OpenUrlInstall;
    // Without "<RANDOM>" the whole value is the address. With "<RANDOM>n", the text before the tag
    // is kept, and the 8 skips the tag to reach n.
    size_t random = foundation::FindNoCase(value, L"<RANDOM>");
    if (random == npos) {
        url = value;
        return std::nullopt;
    }
    url = value.substr(0, random);
    std::int16_t n = 0;
    if (Fault fault = Number16(value.substr(random + 8), n)) return fault;
    if (n > 0) {
        // Opened for one install in n.
        std::random_device device;
        // Draws from 1..n and keeps the address only on 1. With "<RANDOM>4", about one run in four
        // opens it; n of 0 or less always keeps it.
        std::uniform_int_distribution<int> draw(1, n);
        if (draw(device) != 1) url.clear();
    }
    return std::nullopt;
}

Fault ReadAlwaysRegister(PassState& s, const std::wstring& value) {
    std::int16_t n = 0;
    if (Fault fault = Number16(value, n)) return fault;
    // Values other than 0 and 1 parse without a fault but leave AlwaysRegister as it was.
    if (n == 0) s.setup.Settings.AlwaysRegister = false;
    if (n == 1) s.setup.Settings.AlwaysRegister = true;
    return std::nullopt;
}

Fault ReadAutoKeepExtraFiles(PassState& s, const std::wstring& value) {
    std::wstring text = Trim(value);
    bool digits = !text.empty();
    // Allows one leading sign followed by digits only. A lone "+" or an empty value fails because
    // start then equals the size.
    size_t start = (!text.empty() && (text[0] == L'-' || text[0] == L'+')) ? 1 : 0;
    if (start == text.size()) digits = false;
    for (size_t i = start; i < text.size(); ++i) digits = digits && text[i] >= L'0' && text[i] <= L'9';
    // Ten characters at most keeps the text within what std::stoll can hold.
    if (!digits || text.size() > 10) return MissingValues();
    s.setup.Settings.AutoKeepExtraFiles = static_cast<std::int32_t>(std::stoll(text));
    return std::nullopt;
}

Fault ReadVersion(PassState& s, const std::wstring& value) {
    // A non-blank version is stored untrimmed behind one added space. The patch-format branch in
    // RunKeyPass trims it again when the version becomes the name.
    s.setup.Settings.Version = Trim(value).empty() ? L"" : L" " + value;
    return std::nullopt;
}

Fault ReadInitialFolder(PassState& s, const std::wstring& value) {
    // Only one leading backslash is dropped, even when the value starts with two.
    s.setup.Settings.InitialFolder = !value.empty() && value[0] == L'\\' ? value.substr(1) : value;
    return std::nullopt;
}

Fault ReadInitialBasePath(PassState& s, const std::wstring& value) {
    s.setup.Settings.InitialBasePath = foundation::WithoutTrailingBackslash(value);
    return std::nullopt;
}

DefinitionFault ObsoleteKey(const std::wstring& key) {
    // Any value of the three retired keys is a fault. The message names the key without its colon.
    return {key +
            L" is no longer supported in KWB Setup. Its functionality is implemented "
            L"elsewhere. Please read the Version Changes section of KWB Setup Help for v6.0."};
}
Fault ReadDotNet(PassState&, const std::wstring&) { return ObsoleteKey(L"DOTNETVERSION"); }
Fault ReadIe(PassState&, const std::wstring&) { return ObsoleteKey(L"IEVERSION"); }
Fault ReadFlash(PassState&, const std::wstring&) { return ObsoleteKey(L"FLASHOCXVERSION"); }

using S = ProgramSettings;
using P = Section;

// Every key, in the order each section's lines are tested against them.
const KeyRule kKeys[] = {
    {P::ProgramInfo, L"NAME:", Form::Text, &S::Name},
    {P::ProgramInfo, L"VERSION:", Form::Text, {}, ReadVersion},
    {P::ProgramInfo, L"INITIALFOLDER:", Form::Text, {}, ReadInitialFolder},
    {P::ProgramInfo, L"INITIALBASEPATH:", Form::Text, {}, ReadInitialBasePath},
    {P::ProgramInfo, L"UNINSTALLSUPPORT:", Form::Number, &S::UninstallSupport},
    {P::ProgramInfo, L"TYPE:", Form::Text, {}, ReadType},
    {P::ProgramInfo, L"PATCHINFO:", Form::Text, &S::PatchInfo},
    {P::ProgramInfo, L"PATCHTHIS:", Form::Text, {}, ReadPatchThis},
    {P::ProgramInfo, L"UPGRADETHIS:", Form::Text, {}, ReadUpgradeThis},
    {P::ProgramInfo, L"PATCHNOUNINSTALLLINK:", Form::Switch, &S::PatchNoUninstallLink},
    {P::ProgramInfo, L"UPGRADEFORCECOPY:", Form::Switch, &S::UpgradeForceCopy},
    {P::ProgramInfo, L"UPGRADELEAVEOLD:", Form::Switch, &S::UpgradeLeaveOld},
    {P::ProgramInfo, L"UPGRADELEAVEOLDREGISTRY:", Form::Switch, &S::UpgradeLeaveOldRegistry},
    {P::ProgramInfo, L"UPGRADEREMOVEOFB:", Form::Switch, &S::UpgradeRemoveOfb},
    {P::ProgramInfo, L"UPGRADEFOLDERMODE:", Form::Number, {}, ReadUpgradeFolderMode},
    {P::ProgramInfo, L"INSTALLAS64BIT:", Form::Switch, &S::InstallAs64Bit},
    {P::ProgramInfo, L"PROCESSREGISTRYAS64BIT:", Form::Switch, &S::ProcessRegistryAs64Bit},
    {P::ProgramInfo, L"PATCH5XFORMATFLAG:", Form::Switch, &S::Patch5xFormatFlag},
    {P::ProgramInfo, L"LONGPATHINSTALL:", Form::Switch, &S::LongPathInstall},
    {P::ProgramInfo, L"ALLOWMULTIPLEVERSIONS:", Form::Switch, &S::AllowMultipleVersions},
    {P::ProgramInfo, L"PROGRAMFOLDEROVERWRITE:", Form::Switch, &S::ProgramFolderOverwrite},

    {P::Prerequisites, L"BYPASSADMINCHECK:", Form::Switch, &S::BypassAdminCheck},
    {P::Prerequisites, L"ALLOWNONADMIN:", Form::Number, &S::AllowNonAdmin},
    {P::Prerequisites, L"ADMINBYNONADMIN:", Form::Number, &S::AdminByNonAdmin},
    {P::Prerequisites, L"ADMINBYNONADMINBACKUP:", Form::Number, &S::AdminByNonAdminBackup},
    {P::Prerequisites, L"TREATADMINASNONADMIN:", Form::Switch, &S::TreatAdminAsNonAdmin},
    {P::Prerequisites, L"REQUIRESELEVATEDADMIN:", Form::Switch, &S::RequiresElevatedAdmin},
    {P::Prerequisites, L"NOINSTALLOS:", Form::Text, &S::NoInstallOs},
    {P::Prerequisites, L"PROVIDEDURLMAIN:", Form::Text, &S::ProvidedUrlMain},
    {P::Prerequisites, L"PROVIDEDURLACCESS:", Form::Text, &S::ProvidedUrlAccess},
    {P::Prerequisites, L"PROVIDEDURLACCESSWEBROOT:", Form::Text, &S::ProvidedUrlAccessWebRoot},
    {P::Prerequisites, L"PROVIDEDURLWEBROOT:", Form::Text, &S::ProvidedUrlWebRoot},
    {P::Prerequisites, L"HD:", Form::TextUpper, {}, ReadHd},
    {P::Prerequisites, L"RAM:", Form::TextUpper, {}, ReadRam},
    {P::Prerequisites, L"CPU:", Form::TextUpper, {}, ReadCpu},
    {P::Prerequisites, L"CPUALL:", Form::TextUpper, {}, ReadCpuAll},
    {P::Prerequisites, L"CPUCOUNT:", Form::Number, &S::CpuCount},
    {P::Prerequisites, L"VIDEORES:", Form::Text, {}, ReadVideoRes},
    {P::Prerequisites, L"VIDEOBIT:", Form::Number, &S::VideoBit},
    {P::Prerequisites, L"NOLIMITOS:", Form::Switch, &S::NoLimitOs},
    {P::Prerequisites, L"DOTNETVERSION:", Form::Text, {}, ReadDotNet},
    {P::Prerequisites, L"IEVERSION:", Form::Text, {}, ReadIe},
    {P::Prerequisites, L"FLASHOCXVERSION:", Form::Text, {}, ReadFlash},

    {P::Gui, L"GUITYPE:", Form::TextUpper, &S::GuiType},
    {P::Gui, L"WIZARDLEFTIMAGE:", Form::TextUpper, {}, ReadLeftImage},
    {P::Gui, L"WIZARDSMALLIMAGE:", Form::TextUpper, {}, ReadSmallImage},
    {P::Gui, L"PROGRAMSCHECKVISIBLE:", Form::Switch, &S::ProgramsCheckVisible},
    {P::Gui, L"PROGRAMSCHECKVALUE:", Form::Switch, &S::ProgramsCheckValue},
    {P::Gui, L"DESKTOPCHECKVISIBLE:", Form::Switch, &S::DesktopCheckVisible},
    {P::Gui, L"DESKTOPCHECKVALUE:", Form::Switch, &S::DesktopCheckValue},
    {P::Gui, L"STARTMENUCHECKVISIBLE:", Form::Switch, &S::StartMenuCheckVisible},
    {P::Gui, L"STARTMENUCHECKVALUE:", Form::Switch, &S::StartMenuCheckValue},
    {P::Gui, L"SHOWLINKCHANGEOPTION:", Form::Switch, &S::ShowLinkChangeOption},
    {P::Gui, L"SHOWWELCOME:", Form::Switch, &S::ShowWelcome},
    {P::Gui, L"WELCOMEVERSION:", Form::Switch, &S::WelcomeVersion},
    {P::Gui, L"HIRESOLUTIONSCALE:", Form::Number, &S::HiResolutionScale},
    {P::Gui, L"DISPLAYVERSION:", Form::Number, &S::DisplayVersion},
    {P::Gui, L"USELANGUAGE:", Form::Text, &S::UseLanguage},
    {P::Gui, L"SHOWANIMATION:", Form::Text, {}, ReadShowAnimation},
    {P::Gui, L"SHOWPROGRESSBAR:", Form::Switch, &S::ShowProgressBar},
    {P::Gui, L"FORCEOLDPROGRESSBAR:", Form::Switch, &S::ForceOldProgressBar},
    {P::Gui, L"SHOWTASKPROGRESSBAR:", Form::Switch, &S::ShowTaskProgressBar},
    {P::Gui, L"MSGONFOLDERCHANGE:", Form::Text, &S::MsgOnFolderChange},
    {P::Gui, L"MSGONSTARTUP:", Form::Text, &S::MsgOnStartup},
    {P::Gui, L"MSGONSUCCESSEND:", Form::Text, &S::MsgOnSuccessEnd},

    {P::Miscellaneous, L"AUDIOLOOP:", Form::Switch, &S::AudioLoop},
    {P::Miscellaneous, L"AUDIOPLAY:", Form::Switch, &S::AudioPlay},
    {P::Miscellaneous, L"FONTNONADMIN:", Form::Switch, &S::FontNonAdmin},
    {P::Miscellaneous, L"NABYPASSCHECKS:", Form::Switch, &S::NaBypassChecks},
    {P::Miscellaneous, L"OSDIAG:", Form::Text, &S::OsDiag},
    {P::Miscellaneous, L"OPENPROGRAM:", Form::Text, {}, ReadOpenProgram, false},
    {P::Miscellaneous, L"OPENREADME:", Form::Text, {}, ReadOpenReadme, false},
    {P::Miscellaneous, L"OPENURLINSTALL:", Form::Text, {}, ReadOpenUrlInstall, false},
    {P::Miscellaneous, L"OPENURLUNINSTALL:", Form::Text, &S::OpenUrlUninstall, nullptr, false},
    {P::Miscellaneous, L"SETINSTALLEDPATCH:", Form::Text, &S::SetInstalledPatch, nullptr, false},
    {P::Miscellaneous, L"SETINSTALLEDPATCHIFEXIST:", Form::Text, &S::SetInstalledPatchIfExist, nullptr, false},
    {P::Miscellaneous, L"KEEPLOGFILE:", Form::Switch, &S::KeepLogFile, nullptr, false},
    {P::Miscellaneous, L"SHOWSUCCESSFUL:", Form::Switch, &S::ShowSuccessful, nullptr, false},
    {P::Miscellaneous, L"LINKUACADMIN:", Form::Switch, &S::LinkUacAdmin, nullptr, false},
    {P::Miscellaneous, L"LINKUACMETHOD:", Form::Number, &S::LinkUacMethod, nullptr, false},
    {P::Miscellaneous, L"NANOUPGRADEADMIN:", Form::Switch, &S::NaNoUpgradeAdmin, nullptr, false},
    {P::Miscellaneous, L"ALWAYSREGISTER:", Form::Number, {}, ReadAlwaysRegister, false},
    {P::Miscellaneous, L"ACCESSTL:", Form::Text, &S::AccessTl, nullptr, false},
    {P::Miscellaneous, L"ACCESSOFFICEFIRSTRUN:", Form::Switch, &S::AccessOfficeFirstRun, nullptr, false},
    {P::Miscellaneous, L"ACCESSOFFICEFIRSTRUNONUPG:", Form::Switch, &S::AccessOfficeFirstRunOnUpg, nullptr, false},
    {P::Miscellaneous, L"NOWRITEKWBFILES:", Form::Switch, &S::NoWriteKwbFiles, nullptr, false},
    {P::Miscellaneous, L"AUTOKEEPEXTRAFILES:", Form::Text, {}, ReadAutoKeepExtraFiles, false},
    {P::Miscellaneous, L"ALLOWINSTALLFILEMOVES:", Form::Number, &S::AllowInstallFileMoves, nullptr, false},
    {P::Miscellaneous, L"INSTDIAG:", Form::TextUpper, &S::InstDiag, nullptr, false},
    {P::Miscellaneous, L"UNINSTDIAG:", Form::Text, &S::UninstDiag, nullptr, false},
    {P::Miscellaneous, L"REBOOT:", Form::Number, &S::Reboot, nullptr, false},
    {P::Miscellaneous, L"FORCESHELLUPDATE:", Form::Switch, &S::ForceShellUpdate, nullptr, false},
    {P::Miscellaneous, L"DISABLEKWBPROG:", Form::Switch, &S::DisableKwbProg, nullptr, false},
    {P::Miscellaneous, L"DISABLEKWBPROGB:", Form::Switch, &S::DisableKwbProgB, nullptr, false},
    {P::Miscellaneous, L"OVERRIDEOPERATION:", Form::Switch, &S::OverrideOperation, nullptr, false},
    {P::Miscellaneous, L"ARPICON:", Form::Text, &S::ArpIcon, nullptr, false},
    {P::Miscellaneous, L"UPDATECLOSEPROCESS:", Form::Text, &S::UpdateCloseProcess, nullptr, false},
    {P::Miscellaneous, L"PROCESSCLOSEALL:", Form::Switch, &S::ProcessCloseAll, nullptr, false},
    {P::Miscellaneous, L"PROCESSCLOSEMODE:", Form::Number, &S::ProcessCloseMode, nullptr, false},
    {P::Miscellaneous, L"UNINSTALLSHELLREFRESH:", Form::Number, &S::UninstallShellRefresh, nullptr, false},
    {P::Miscellaneous, L"NOVIRTUALSTOREPROCESS:", Form::Switch, &S::NoVirtualStoreProcess, nullptr, false},
    {P::Miscellaneous, L"NOSYSTEMRESTORE:", Form::Switch, &S::NoSystemRestore, nullptr, false},
    {P::Miscellaneous, L"INSTALLIU:", Form::Switch, &S::InstallIu, nullptr, false},
    {P::Miscellaneous, L"INSTALLINTERMEDIARY:", Form::Switch, &S::InstallIntermediary, nullptr, false},
    {P::Miscellaneous, L"ACLNOAUTORESTORE:", Form::Switch, &S::AclNoAutoRestore, nullptr, false},
    {P::Miscellaneous, L"ACLSHOWERROR:", Form::Switch, &S::AclShowError, nullptr, false},
    {P::Miscellaneous, L"ACLFORCE64USE:", Form::Switch, &S::AclForce64Use, nullptr, false},
};

Fault ApplyKey(PassState& s, const KeyRule& rule, const std::wstring& value) {
    // The value is the rest of the trimmed line after the key, in its original case, with any
    // spaces after the colon. A rule with neither special nor field stores nothing.
    if (rule.special) return rule.special(s, value);
    ProgramSettings& settings = s.setup.Settings;
    if (auto text = std::get_if<std::wstring ProgramSettings::*>(&rule.field))
        settings.*(*text) = rule.form == Form::TextUpper ? Upper(value) : value;
    else if (auto number = std::get_if<std::int16_t ProgramSettings::*>(&rule.field))
        return Number16(value, settings.*(*number));
    else if (auto flag = std::get_if<bool ProgramSettings::*>(&rule.field))
        return Flag16(value, settings.*(*flag));
    return std::nullopt;
}

enum class BlockKind { None, CustomPrerequisite, Task, Acl };

// A substring match anywhere in the upper-cased line, honoured only in the block's own section:
// CUSTOMPREREQUISITE: counts only in <PREREQUISITES>, and the other two only in <MISCELLANEOUS>.
BlockKind BlockAt(Section section, const std::wstring& upper) {
    if (section == Section::Prerequisites && upper.find(L"CUSTOMPREREQUISITE:") != npos)
        return BlockKind::CustomPrerequisite;
    if (section == Section::Miscellaneous && upper.find(L"TASKSCHEDULERITEM:") != npos) return BlockKind::Task;
    if (section == Section::Miscellaneous && upper.find(L"ACLITEM:") != npos) return BlockKind::Acl;
    return BlockKind::None;
}

Fault ReadBlock(Setup& setup, BlockKind block, const std::vector<std::wstring>& lines, const SectionRange& range,
                size_t& line) {
    // start is captured first because line doubles as the block reader's close output and may
    // change.
    const size_t start = line;
    switch (block) {
        case BlockKind::CustomPrerequisite: return ReadCustomPrerequisiteBlock(setup, lines, start, range, line);
        case BlockKind::Task: return ReadTaskBlock(setup, lines, start, range, line);
        case BlockKind::Acl: return ReadAclBlock(setup, lines, start, range, line);
        case BlockKind::None: break;
    }
    return std::nullopt;
}

// Reads the key lines of one section; multi-line items are handed to the item reader.
Fault ReadSection(PassState& s, const std::vector<std::wstring>& lines, const SectionMap& sections, Section section) {
    const SectionRange& range = sections[section];
    // A section that is absent or empty adds nothing and is not a fault.
    if (range.Empty()) return std::nullopt;
    for (size_t i = range.FirstLine(); i < range.EndLine; ++i) {
        // Values are cut from trimmed, keeping their case; matching uses upper, so keys match in
        // any case.
        std::wstring trimmed = Trim(lines[i]);
        std::wstring upper = Upper(trimmed);
        if (const BlockKind block = BlockAt(section, upper); block != BlockKind::None) {
            // The loop resumes after the block's closing line (while collecting: after an unclosed opening line).
            const size_t start = i;
            // On success, i becomes the closing line and the loop's ++i moves past it.
            Fault fault = ReadBlock(s.setup, block, lines, range, i);
            // An unclosed block would take the rest of the section as its lines.
            const size_t last = fault ? range.EndLine - 1 : i;
            if (fault) i = start;
            if (Fault stop = StopOrRecord(s.collect, start, std::move(fault))) return stop;
            if (s.collect)
                for (size_t k = start; k <= last; ++k) s.collect->ReadLines.push_back(k);
            continue;
        }
        // FILETYPEASSOCIATE: and MODIFYRIGHTS: lines are read only at load time. Nothing skips the
        // key rules below, so such a line is still tested against them.
        if (section == Section::Miscellaneous && s.pass == KeyPass::LoadTime) {
            const bool association = upper.find(L"FILETYPEASSOCIATE:") != npos;
            const bool rights = upper.find(L"MODIFYRIGHTS:") != npos;
            if (association)
                if (Fault fault = StopOrRecord(s.collect, i, ReadFileAssociation(s.setup, trimmed))) return fault;
            if (rights)
                if (Fault fault = StopOrRecord(s.collect, i, ReadRightsChange(s.setup, trimmed))) return fault;
            if (s.collect && (association || rights)) s.collect->ReadLines.push_back(i);
        }
        // The loop does not stop at the first match, so a line whose value text holds another key
        // of this section applies that key too.
        for (const KeyRule& rule : kKeys) {
            if (rule.section != section || (s.pass == KeyPass::Startup && !rule.pass0)) continue;
            // GUITYPE: is read only at start-up; the load-time pass keeps the start-up value
            // carried over in RunKeyPass.
            if (section == Section::Gui && rule.key == L"GUITYPE:" && s.pass != KeyPass::Startup) continue;
            size_t at = FindKey(upper, rule.key);
            if (at == npos) continue;
            if (s.collect) {
                s.collect->Keys.push_back({section, rule.key, i});
                s.collect->ReadLines.push_back(i);
            }
            if (Fault fault = StopOrRecord(s.collect, i, ApplyKey(s, rule, trimmed.substr(at + rule.key.size()))))
                return fault;
        }
        // Checked after every <PREREQUISITES> line, so a bad value is caught at the line that set
        // it.
        if (section == Section::Prerequisites) {
            std::int16_t& backup = s.setup.Settings.AdminByNonAdminBackup;
            if (backup != 0 && backup != 2 && backup != 3) {
                Fault fault = DefinitionFault{
                    L"KWBSet.dat error: The ADMINBYNONADMINBACKUP setting can only be a 0, 2, or 3. "
                    L"See help for further info.",
                    ErrorBox::SystemError};
                if (!s.collect) return fault;
                // Recorded once, at the line that set it.
                StopOrRecord(s.collect, i, std::move(fault));
                // Resetting to the default keeps later lines of the section from recording the
                // same fault again.
                backup = ProgramSettings{}.AdminByNonAdminBackup;
            }
        }
    }
    return std::nullopt;
}

// The three message blocks: start line's text after the key, then each further line trimmed, joined by CR LF.
void ReadMessageBlocks(Setup& setup, const std::vector<std::wstring>& lines, const SectionMap& sections) {
    // Each message has its own section; its start line holds the key and its first text.
    struct Block {
        Section section;
        std::wstring_view key;
        std::wstring ProgramSettings::*field;
    };
    const Block blocks[] = {{Section::MsgOnStartup, L"MSGONSTARTUP:", &ProgramSettings::MsgOnStartup},
                            {Section::MsgOnFolderChange, L"MSGONFOLDERCHANGE:", &ProgramSettings::MsgOnFolderChange},
                            {Section::MsgOnSuccessEnd, L"MSGONSUCCESSEND:", &ProgramSettings::MsgOnSuccessEnd}};
    for (const Block& block : blocks) {
        const SectionRange& range = sections[block.section];
        // Absent sections are skipped, and so are ranges whose end lies before their start.
        if (!range.Present || range.EndLine < range.StartLine) continue;
        std::wstring start = Trim(lines[range.StartLine]);
        size_t at = Upper(start).find(block.key);
        // Trimming comes before the key is cut, so "MSGONSTARTUP: Hello" followed by the line
        // "world" gives " Hello\r\nworld". EndLine is exclusive.
        std::wstring message = start.substr(at + block.key.size());
        for (size_t i = range.StartLine + 1; i < range.EndLine; ++i) message += L"\r\n" + Trim(lines[i]);
        // Runs after <GUI> is read, so a present message block replaces any one-line value the
        // matching <GUI> key set.
        setup.Settings.*(block.field) = message;
    }
}

void ResolveWizardStyle(Setup& setup) {
    auto& run = setup.Run;
    std::wstring style = setup.Settings.GuiType;
    // All three look flags are cleared first, so only the look chosen here survives.
    run.WizardLook4 = run.WizardLook5 = run.WizardLook6 = false;
    if (style == L"CLASSIC") style = L"AUTO";
    if (style == L"WIZARD") style = L"WIZARD1";
    if (style == L"WIZARD4") {
        style = L"WIZARD3";
        run.WizardLook4 = true;
    } else if (style == L"WIZARD5") {
        style = L"WIZARD3";
        run.WizardLook5 = true;
    } else if (style == L"WIZARD6") {
        style = L"WIZARD3";
        run.WizardLook6 = true;
    }
    if (style != L"AUTO" && style != L"WIZARD1" && style != L"WIZARD2" && style != L"WIZARD3") {
        // A mistyped style still gets a wizard: a run that showed nothing would tell its caller it installed.
        run.UnknownGuiType = setup.Settings.GuiType;
        style = L"AUTO";
    }
    // Both "AUTO" and an unknown style end here as WIZARD3. The look comes from the Windows
    // version: major 6 or above with minor 0 gives look 6, any other minor gives look 4, and a
    // major below 6 gives no look flag.
    if (style == L"AUTO") {
        style = L"WIZARD3";
        if (run.WindowsMajor >= 6 && run.WindowsMinor != 0) run.WizardLook4 = true;
        if (run.WindowsMajor >= 6 && run.WindowsMinor == 0) run.WizardLook6 = true;
    }
    run.WizardStyle = style;
}

// Returns the first <MISCELLANEOUS> line holding ACLITEM: in any case, or kNoLine when there is
// none or the section is empty.
size_t FirstAclItemLine(const std::vector<std::wstring>& lines, const SectionMap& sections) {
    const SectionRange& range = sections[Section::Miscellaneous];
    if (range.Empty()) return kNoLine;
    for (size_t i = range.FirstLine(); i < range.EndLine; ++i)
        if (Upper(lines[i]).find(L"ACLITEM:") != npos) return i;
    return kNoLine;
}

}  // namespace

std::optional<std::int16_t> LeadingNumber16(std::wstring_view value) {
    // Bounds the parse to the int16_t range. An empty result from LeadingNumber passes through as
    // nullopt.
    auto n = LeadingNumber(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
    if (!n) return std::nullopt;
    return static_cast<std::int16_t>(*n);
}

std::vector<KeyName> DefinitionKeys() {
    // One entry per table rule, in table order, with the section each key belongs to.
    std::vector<KeyName> keys;
    for (const KeyRule& rule : kKeys) keys.push_back({rule.section, rule.key});
    return keys;
}

size_t FindKey(std::wstring_view upperTrimmedLine, std::wstring_view key) {
    // NAME: and VERSION: count only at the start of the line, since keys such as WELCOMEVERSION:
    // and DISPLAYVERSION: end with them.
    if (key == L"NAME:" || key == L"VERSION:") return upperTrimmedLine.rfind(key, 0) == 0 ? 0 : npos;
    size_t at = upperTrimmedLine.find(key);
    // "INSTDIAG:" is part of "UNINSTDIAG:"; only a key of its own counts.
    if (key == L"INSTDIAG:")
        while (at != npos && at >= 2 && upperTrimmedLine.substr(at - 2, 2) == L"UN")
            at = upperTrimmedLine.find(key, at + 1);
    return at;
}

Fault LocateRequiredSections(const std::vector<std::wstring>& lines, SectionMap& sections) {
    // sections is filled even when the fault below is returned.
    sections = LocateSections(lines);
    if (!sections[Section::ProgramInfo].Present || !sections[Section::Install].Present)
        return DefinitionFault{
            L"Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> "
            L"sections.  Setup aborted."};
    return std::nullopt;
}

PassReport RunKeyPass(Setup& setup, std::vector<std::wstring>& lines, KeyPass pass, const KeyPassOptions& options) {
    auto& settings = setup.Settings;
    auto& run = setup.Run;
    PassState state{setup, pass, options.Collect};
    PassReport report;
    // Stores the fault as the report's stop, and says whether the pass must end.
    auto stopped = [&report](Fault fault) {
        report.Stopped = std::move(fault);
        return report.Stopped.has_value();
    };
    SectionMap sections;
    if (stopped(LocateRequiredSections(lines, sections))) return report;

    // Blanks, in the caller's own lines, every line mentioning <UPGRADEFOLDER> in the three keyed
    // sections, before any of them is read.
    if (pass == KeyPass::LoadTime && options.BlankUpgradeFolderLines) {
        for (Section section : {Section::Prerequisites, Section::Gui, Section::Miscellaneous}) {
            const SectionRange& range = sections[section];
            if (range.Empty()) continue;
            for (size_t i = range.FirstLine(); i < range.EndLine; ++i)
                if (foundation::ContainsNoCase(lines[i], L"<UPGRADEFOLDER>")) lines[i].clear();
        }
    }

    // Defaults at the start of every pass; the wizard style is read at start-up only.
    ProgramSettings defaults;
    // The load-time pass never reads GUITYPE:, so the start-up value is carried over the reset.
    if (pass == KeyPass::LoadTime) defaults.GuiType = settings.GuiType;
    // Each pass starts from defaults and empty items, so a second pass does not add to the
    // PATCHTHIS: lists or the item lists.
    settings = defaults;
    setup.Items = {};

    if (stopped(ReadSection(state, lines, sections, Section::ProgramInfo))) return report;
    // For a patch in the 5.x format, the VERSION: value becomes the name, trimmed of the space
    // ReadVersion added, and the version is cleared.
    if (settings.Type == run::InstallType::Patch && settings.Patch5xFormatFlag) {
        settings.Name = Trim(settings.Version);
        settings.Version.clear();
    }
    // A 64-bit install always processes the registry as 64-bit, whatever PROCESSREGISTRYAS64BIT:
    // said.
    if (settings.InstallAs64Bit) settings.ProcessRegistryAs64Bit = true;
    run.DefinedType = settings.Type;
    // RunMode is taken from the definition only at start-up; the load-time pass leaves it as it
    // was.
    if (pass == KeyPass::Startup) run.RunMode = run.DefinedType;

    run.Mode = run::DisplayModeFromSwitches(run.SwitchText);
    // Read before the remaining sections, so the file-path settings hold while they are read.
    if (settings.LongPathInstall) {
        setup.Files.LongPathsOn = true;
        setup.Files.PlainFormForCallersThatAsk = false;
    }
    if (stopped(ReadSection(state, lines, sections, Section::Prerequisites))) return report;
    if (stopped(ReadSection(state, lines, sections, Section::Gui))) return report;
    // When both checkboxes would show, the start-menu one wins and the programs one is hidden.
    if (settings.ProgramsCheckVisible && settings.StartMenuCheckVisible) settings.ProgramsCheckVisible = false;
    if (pass == KeyPass::Startup) ResolveWizardStyle(setup);
    // Read in both passes, after <GUI>, so message blocks override the one-line message keys.
    ReadMessageBlocks(setup, lines, sections);

    // The start-up pass ends after <MISCELLANEOUS>, reading only pass0 keys there; any fault is
    // left in report.Stopped.
    if (pass == KeyPass::Startup) {
        stopped(ReadSection(state, lines, sections, Section::Miscellaneous));
        return report;
    }

    // NAME: is required only at load time. The fault is placed at the <PROGRAMINFO> start line,
    // and while collecting the pass goes on.
    if (Trim(settings.Name).empty()) {
        Fault noName = DefinitionFault{
            L"KWBset.dat error: You are missing the required NAME statement in the <PROGRAMINFO> section."};
        if (stopped(StopOrRecord(options.Collect, sections[Section::ProgramInfo].StartLine, std::move(noName))))
            return report;
    }
    settings.SafeProductName = SafeProductName(settings.Name);
    // Only UNINSTALLSUPPORT: 1 names an uninstaller: a safe name "MyApp" gives
    // "Uninstall-MyApp.exe". Any other value leaves the name empty.
    run.UninstallerFileName =
        settings.UninstallSupport == 1 ? L"Uninstall-" + settings.SafeProductName + L".exe" : std::wstring();
    // A non-patch run without uninstall support yields language string 35 as a notice, which a
    // collector also records at the <PROGRAMINFO> start line.
    if (settings.UninstallSupport != 1 && run.RunMode != run::InstallType::Patch) {
        report.Notices.push_back(language::LanguageString(setup, 35));
        if (options.Collect)
            options.Collect->Notices.push_back({sections[Section::ProgramInfo].StartLine, report.Notices.back()});
    }

    if (stopped(ReadSection(state, lines, sections, Section::Miscellaneous))) return report;
    setup.Log.KeepLog = settings.KeepLogFile;
    // ACLITEM: needs uninstall support unless the run is a patch. The fault points at the first
    // ACLITEM: line.
    if (const size_t acl = FirstAclItemLine(lines, sections);
        acl != kNoLine && settings.UninstallSupport != 1 && run.RunMode != run::InstallType::Patch) {
        Fault aclFault = DefinitionFault{
            L"KWBSET.DAT ERROR: You must enable Uninstall Support in order to use ACLITEM "
            L"(Security Permissions).",
            ErrorBox::SystemError};
        if (stopped(StopOrRecord(options.Collect, acl, std::move(aclFault)))) return report;
    }
    // Called without impersonation. Its notices follow this pass's own, and its stop becomes the
    // report's, since any earlier stop has already returned.
    PassReport items = ParseItemSections(setup, lines, sections, false, options.Collect);
    report.Notices.insert(report.Notices.end(), items.Notices.begin(), items.Notices.end());
    report.Stopped = std::move(items.Stopped);
    return report;
}

}  // namespace definition
