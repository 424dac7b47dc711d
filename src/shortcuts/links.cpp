/*
 * Creates the definition's shortcuts and records each one made for the uninstaller. CreateLinks
 * runs a LinkRun inside an exception guard. The run first counts the Programs keywords over all
 * links, then handles each link in turn. For each link it substitutes the uninstaller target,
 * checks the target and the name, and resolves the folder from the keyword table, impersonating
 * the logged-on user where needed. It may add a product group folder, finds a free file name, and
 * writes a ".lnk" through the shell or a ".url" profile file. AddUninstallUpdateLink only appends
 * to the same Links list, so it must run before CreateLinks for its link to be made.
 */
#include "shortcuts/links.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "engine/folders_fonts.h"
#include "foundation/encoding.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "privilege/privilege.h"
#include "run/progress.h"
#include "run/setup.h"

namespace shortcuts {

using foundation::ContainsNoCase;
using foundation::EqualsNoCase;
using foundation::Trim;
using foundation::Upper;
using logging::Blank;
using logging::Step;
using run::Setup;

namespace {

namespace csidl = platform::csidl;

// The wizard check box that can decline a keyword's links; None for the startup keywords, which no
// box declines.
enum class Box { None, Desktop, StartMenu, Programs };

struct Keyword {
    const wchar_t* Word;
    const wchar_t* LogText;
    // The shell folder number the keyword stands for, tried first.
    int Folder;
    int UserFolder;         // the user's folder tried first for an all-users keyword; -1 for none
    const wchar_t* Suffix;  // after the Windows folder when no special folder is found
    Box Governs;
    // Marks a Programs-menu folder, where a link given no subfolder may be put into a product
    // group folder.
    bool Programs;
};

// In the order they are tested: a later match replaces an earlier one.
constexpr Keyword kKeywords[] = {
    {L"DESKTOPUSER", L"Link is for DesktopUser", csidl::Desktop, -1, L"\\Desktop", Box::Desktop, false},
    {L"DESKTOPALL", L"Link is for DesktopALL", csidl::CommonDesktop, csidl::Desktop, L"\\Desktop", Box::Desktop, false},
    {L"STARTMENUUSER", L"Link is for StartMenuUser", csidl::StartMenu, -1, L"\\Start Menu", Box::StartMenu, false},
    {L"STARTMENUALL", L"Link is for StartMenuALL", csidl::CommonStartMenu, csidl::StartMenu, L"\\Start Menu",
     Box::StartMenu, false},
    {L"PROGRAMSUSER", L"Link is for ProgramsUser", csidl::Programs, -1, L"\\Start Menu\\Programs", Box::Programs, true},
    {L"PROGRAMSALL", L"Link is for ProgramsALL", csidl::CommonPrograms, csidl::Programs, L"\\Start Menu\\Programs",
     Box::Programs, true},
    {L"STARTUPUSER", L"Link is for StartupUser", csidl::Startup, -1, L"\\Start Menu\\Programs\\Startup", Box::None,
     false},
    {L"STARTUPALL", L"Link is for StartupALL", csidl::CommonStartup, csidl::Startup, L"\\Start Menu\\Programs\\Startup",
     Box::None, false},
};

// Marker left in a location whose special-folder code could not be resolved; such a link counts as
// an error.
constexpr const wchar_t* kFolderNotFound = L"<FOLDERNOTFOUND>";
// Characters a file name cannot hold: a link name with one would land elsewhere or nowhere.
constexpr std::wstring_view kNotInFileNames = L"\\/:*?\"<>|";

// Every keyword is tested and a later match replaces an earlier one, so with two keywords in one
// location the later table entry wins. Its position is measured in the trimmed text, which is also
// how One cuts the subfolder.
const Keyword* FindKeyword(const std::wstring& location, size_t* at) {
    const std::wstring upper = Upper(Trim(location));
    const Keyword* found = nullptr;
    for (const auto& keyword : kKeywords) {
        const size_t position = upper.find(keyword.Word);
        if (position == std::wstring::npos) continue;
        found = &keyword;
        if (at) *at = position;
    }
    return found;
}

// A box declines only when it is shown and unticked; a hidden box never does. Programs links are
// also declined by an unticked Start Menu box.
bool BoxUnticked(const Setup& setup, Box box) {
    const auto& s = setup.Settings;
    switch (box) {
        case Box::Desktop: return s.DesktopCheckVisible && !s.DesktopCheckValue;
        case Box::StartMenu: return s.StartMenuCheckVisible && !s.StartMenuCheckValue;
        case Box::Programs:
            return (s.ProgramsCheckVisible && !s.ProgramsCheckValue) ||
                   (s.StartMenuCheckVisible && !s.StartMenuCheckValue);
        case Box::None: return false;
    }
    return false;
}

// A location without a keyword is governed by the boxes its words name.
bool DeclinedWithoutKeyword(const Setup& setup, const std::wstring& location) {
    // E.g. "...\Start Menu\Programs\Tools" is judged by the Programs boxes, "...\Start Menu" by
    // the Start Menu box, "...\Desktop" by the Desktop box; any other folder is never declined.
    const std::wstring upper = Upper(location);
    if (upper.find(L"START MENU") != std::wstring::npos)
        return BoxUnticked(setup, upper.find(L"PROGRAMS") != std::wstring::npos ? Box::Programs : Box::StartMenu);
    if (upper.find(L"DESKTOP") != std::wstring::npos) return BoxUnticked(setup, Box::Desktop);
    return false;
}

// The user's context for per-user folders, when shortcuts are made for another (logged-on) user.
class UserContext {
public:
    // Impersonates only when the run works in the logged-on user's name and is not impersonating
    // already. Otherwise entered_ stays false, so the destructor leaves an outer impersonation in
    // place.
    explicit UserContext(Setup& setup) : setup_(setup) {
        if (!setup.Run.ImpersonationMode || setup.Run.ImpersonationActive) return;
        Step(setup, L"Starting Impersonation");
        entered_ = privilege::BeginImpersonation(setup) == platform::kOk;
    }
    ~UserContext() {
        if (!entered_) return;
        (void)privilege::EndImpersonation(setup_);
        Step(setup_, L"Ending Impersonation");
    }
    UserContext(const UserContext&) = delete;
    UserContext& operator=(const UserContext&) = delete;

private:
    Setup& setup_;
    bool entered_ = false;
};

// Falls back in turn: the keyword's folder, then for an all-users keyword the user's own folder,
// then the Windows folder plus the suffix. E.g. with neither desktop found, DESKTOPALL gives
// WindowsFolder + "\Desktop".
std::wstring KeywordFolder(Setup& setup, const Keyword& keyword) {
    std::wstring folder = run::SpecialFolderPath(setup, keyword.Folder);
    if (folder.empty() && keyword.UserFolder >= 0) folder = run::SpecialFolderPath(setup, keyword.UserFolder);
    if (folder.empty()) folder = setup.Run.WindowsFolder + keyword.Suffix;
    return folder;
}

// Non-ASCII characters become '?', so they make parsing fail. Empty text, a leading '+', inner
// spaces, trailing text or a value outside int32 all give the fallback; e.g. " 3 " gives 3 and
// "3a" gives the fallback.
std::int32_t NumberOr(const std::wstring& text, std::int32_t fallback) {
    const std::wstring trimmed = Trim(text);
    std::string narrow;
    for (wchar_t c : trimmed) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (error != std::errc() || end != narrow.data() + narrow.size()) return fallback;
    return value;
}

// Both must be Patch: an upgrade of a found earlier version also runs with RunMode Patch, but it
// is a patch here only if its definition is one too.
bool IsPatchInstall(const Setup& setup) {
    return setup.Run.RunMode == run::InstallType::Patch && setup.Run.DefinedType == run::InstallType::Patch;
}

// The name the installed version gave itself (its uninstall definition's NAME:), which names its Programs group.
const std::wstring& InstalledName(const Setup& setup) { return setup.Run.OldProductName; }

// error_ records whether any link failed, so one message can be shown at the end. The counters
// hold how many links name each Programs keyword; they are filled before the first link is made.
class LinkRun {
public:
    explicit LinkRun(Setup& setup) : setup_(setup) {}
    void Run();

private:
    void One(definition::LinkItem& link);
    Setup& setup_;
    bool error_ = false;
    size_t programsUser_ = 0;
    size_t programsAll_ = 0;
};

void LinkRun::Run() {
    auto& links = setup_.Items.Links;
    if (links.empty()) return;
    // Counting comes first because a Programs link without a subfolder goes straight into Programs
    // when it is alone, but into a product-named folder when two or more share its keyword.
    for (const auto& link : links) {
        const std::wstring upper = Upper(link.Location);
        if (upper.find(L"PROGRAMSUSER") != std::wstring::npos) ++programsUser_;
        if (upper.find(L"PROGRAMSALL") != std::wstring::npos) ++programsAll_;
    }
    for (auto& link : links) {
        One(link);
        // Messages are pumped after each link so the window keeps repainting through a long list.
        ui::LetMessagesRun(setup_);
    }
    if (!error_) return;
    Blank(setup_);
    Step(setup_, L"An error occurred trying to set one or more links so show message to user and then continue");
    // A patch run with a defined type shows the message even when very silent; other very silent
    // runs only log the failure.
    const bool showAnyway =
        setup_.Run.RunMode == run::InstallType::Patch && setup_.Run.DefinedType != run::InstallType::None;
    if (!setup_.VerySilent() || showAnyway)
        ui::ShowMessageBox(
            setup_, {.Text = language::LanguageString(setup_, language::stringid::LinksNotCreated), .Failure = false});
}

void LinkRun::One(definition::LinkItem& link) {
    auto& run = setup_.Run;
    Blank(setup_);
    Step(setup_, L"Processing link: " + link.Target + L"<TO>" + link.Location);

    // The uninstaller target is replaced by the installed uninstaller, with the uninstall
    // definition as its argument. Its icon is replaced too when it names the uninstaller. Window
    // state 5 is the same value InternetShortcut falls back to.
    const bool forUninstaller = EqualsNoCase(Trim(link.Target), kUninstallProgram);
    if (forUninstaller) {
        Step(setup_, L"Link item points to the Uninstall program");
        if (!run.UninstallerFileName.empty()) {
            link.Target = run.InstalledUninstallerPath;
            link.Arguments = run.UninstallDefinitionPath;
            if (EqualsNoCase(Trim(link.IconFile), kUninstallProgram)) {
                link.IconFile = run.InstalledUninstallerPath;
                link.IconIndex = L"0";
            }
            link.WindowState = L"5";
        } else {
            Step(setup_, L"Uninstall support is not enabled so we can't create this link");
        }
    }
    // Web targets skip the existence check; IsWebAddress looks only at the first four characters.
    const bool web = IsWebAddress(link.Target);
    if (!web && !setup_.Files.FileExists(link.Target)) {
        Step(setup_, L"ERROR: Link path is not valid - link not created");
        error_ = true;
        return;
    }
    // A name of blanks only is refused as well as one holding a character that file names cannot
    // hold.
    if (link.Name.find_first_of(kNotInFileNames) != std::wstring::npos || Trim(link.Name).empty()) {
        Step(setup_, L"ERROR: Link name is not a valid file name - link not created: " + link.Name);
        error_ = true;
        return;
    }
    Step(setup_, L"Preparing to create link");
    if (!link.Arguments.empty()) Step(setup_, L"Link arguments: " + link.Arguments);

    size_t keywordAt = 0;
    const Keyword* keyword = FindKeyword(link.Location, &keywordAt);
    if (keyword) Step(setup_, keyword->LogText);
    // The not-found marker is tested before the boxes' decision: it counts as an error, whereas a
    // declined link is skipped without setting error_.
    const bool notFound = ContainsNoCase(link.Location, kFolderNotFound);
    const bool declined =
        keyword ? BoxUnticked(setup_, keyword->Governs) : DeclinedWithoutKeyword(setup_, link.Location);
    if (notFound) {
        error_ = true;
        Step(setup_,
             L"Link not created because the special folder code (i.e. <&Hx> ) location couldn't be located on this "
             L"computer");
        return;
    }
    if (declined) {
        Step(setup_, L"Link not created because the user chose not to allow links to this location");
        return;
    }

    std::wstring base, subfolder;
    if (!keyword) {
        Step(setup_, L"Link is for non-predefined/<&Hx> location");
        // A location without a keyword is taken as the folder itself.
        base = Trim(link.Location);
    } else {
        {
            // The scope closes right after the lookup, so only resolving the folder runs in the
            // user's name; the folder and link below are created as the engine.
            UserContext context(setup_);
            base = KeywordFolder(setup_, *keyword);
        }
        // Text before the keyword is dropped; e.g. "ProgramsALL\Tools\" leaves "\Tools\", whose
        // last backslash goes next and whose leading one joins it to base.
        subfolder = Trim(link.Location).substr(keywordAt + std::wstring_view(keyword->Word).size());
    }
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    if (subfolder.size() > 1 && subfolder.back() == L'\\') subfolder.pop_back();

    // Only a Programs keyword given no subfolder can get a group folder.
    if (subfolder.empty() && keyword && keyword->Programs) {
        const auto& settings = setup_.Settings;
        if (!IsPatchInstall(setup_)) {
            // E.g. two ProgramsUser links each go to Programs\<Name>, or Programs\<Name><Version>
            // when multiple versions or keeping the old one is allowed; a single one goes into
            // Programs.
            const size_t using_ = keyword->Folder == csidl::Programs ? programsUser_ : programsAll_;
            if (using_ > 1)
                base += L"\\" + settings.Name +
                        (settings.AllowMultipleVersions || settings.UpgradeLeaveOld ? settings.Version : L"");
        } else {
            // A patch joins the installed product's group: the first existing folder under base
            // named by the found display name, then by the installed NAME:. The uninstaller link
            // goes into "Installed Updates" inside it; without a group, base stays Programs.
            std::wstring group;
            const std::wstring candidates[] = {run.OldDisplayName, InstalledName(setup_)};
            for (const auto& name : candidates) {
                if (name.empty() || !group.empty()) continue;
                if (setup_.Files.FolderExists(base + L"\\" + name)) group = base + L"\\" + name;
            }
            if (!group.empty()) base = group + (forUninstaller ? L"\\Installed Updates" : L"");
        }
    }

    const std::wstring folder = base + subfolder;
    // Creation errors are ignored here; a folder that still cannot hold the link shows up when the
    // link file is missing after writing.
    if (!setup_.Files.FolderExists(folder)) {
        Step(setup_, L"Folder does not exist so creating it: " + folder);
        (void)engine::CreateFolderPath(setup_, folder, {.IgnoreErrors = true});
    }
    const std::wstring extension = web ? L".url" : L".lnk";
    std::wstring path = folder + L"\\" + link.Name + extension;
    auto& files = setup_.Files;
    // An existing link whose name contains the product name is taken as this product's own and
    // replaced. Any other is kept, and this link takes the first free " (n)" name; e.g. "Help"
    // becomes "Help (2)", or "Help (3)" if that exists too.
    if (files.FileExists(path)) {
        if (ContainsNoCase(link.Name, setup_.Settings.Name)) {
            Step(setup_, L"Link already exists but it contains the program name so it will be overwritten");
            (void)files.SetAttr(path, platform::attr::Normal);
            (void)files.UniRemoveFile(path);
            if (files.FileExists(path)) Step(setup_, L"Removal of existing link failed.");
        } else {
            // After 500 taken names the path is unchanged and still exists, so the check below
            // refuses the link.
            for (int n = 2; n <= 500; ++n) {
                const std::wstring name = link.Name + L" (" + std::to_wstring(n) + L")";
                const std::wstring candidate = folder + L"\\" + name + extension;
                if (files.FileExists(candidate)) continue;
                link.Name = name;
                path = candidate;
                Step(setup_, L"Link already exists so this one has been renamed to: " + name);
                break;
            }
        }
    }
    // Reached with an existing file when removing the old link failed or every numbered name was
    // taken.
    if (files.FileExists(path)) {
        // A foreign link stays as it is and is not recorded: the uninstaller must never remove it.
        error_ = true;
        Step(setup_, L"Link cannot be created because a link with the same name already exists");
        return;
    }
    Step(setup_, L"Ready to create link");
    (void)InternetShortcut(setup_, path, link.Target, L"", link.Arguments, link.IconFile, link.IconIndex,
                           link.WindowState, web);
    // Success is judged by the file being there, not by InternetShortcut's result.
    if (!files.FileExists(path)) {
        error_ = true;
        Step(setup_,
             L"ERROR: The link was supposed to be created, but an error occurred and it was not. Full link path: " +
                 path);
        return;
    }
    Step(setup_, L"Link created successfully");
    // Recorded for the uninstaller only once the file is confirmed, with the name as finally
    // chosen.
    setup_.Items.UninstallRemoveLines.push_back(path);
}

// Cuts the file name at the first ".LNK" in any case; e.g. "Tool.lnk" gives "Tool", and a name
// without it is kept whole.
std::wstring DescriptionOf(const std::wstring& linkFile) {
    std::wstring name = foundation::NameOf(linkFile);
    const size_t cut = Upper(name).find(L".LNK");
    if (cut != std::wstring::npos) name.resize(cut);
    return name;
}

}  // namespace

bool IsWebAddress(const std::wstring& target) {
    const std::wstring head = Upper(std::wstring_view(target).substr(0, 4));
    return head == L"HTTP" || head == L"WWW.";
}

bool CreateShellLink(Setup& setup, const std::wstring& linkFile, const std::wstring& exeFile,
                     const std::wstring& workDir, const std::wstring& exeArgs, const std::wstring& iconFile,
                     std::int32_t iconIdx, std::int32_t showCmd) {
    // Nothing is written when either the link path or the target is empty.
    if (linkFile.empty() || exeFile.empty()) return false;
    platform::ShellLinkData data;
    data.Target = exeFile;
    // Without a working folder the target's own folder is used; e.g. "C:\App\a.exe" gives
    // "C:\App".
    data.WorkingFolder =
        workDir.empty() ? foundation::WithoutTrailingBackslash(foundation::FolderOf(exeFile)) : workDir;
    data.Arguments = exeArgs;
    data.IconFile = iconFile;
    data.IconIndex = iconIdx;
    data.Description = DescriptionOf(linkFile);
    data.ShowCommand = showCmd;
    const platform::Status rc = setup.Platform.shellLinks->Save(linkFile, data);
    // The status is logged as eight hex digits; e.g. a status of 5 logs "0x00000005".
    if (rc != platform::kOk) {
        wchar_t code[16];
        std::swprintf(code, 16, L"0x%08X", static_cast<unsigned>(rc));
        Step(setup, L"The shell link could not be written (" + std::wstring(code) + L")");
    }
    return rc == platform::kOk;
}

bool InternetShortcut(Setup& setup, const std::wstring& linkFile, const std::wstring& exeFile,
                      const std::wstring& workDir, const std::wstring& exeArgs, const std::wstring& iconFile,
                      const std::wstring& iconIdx, const std::wstring& showCmd, bool isUrl) {
    // Shell links take the icon index and window state as numbers: a non-numeric index becomes 0
    // and a non-numeric state 5.
    if (!isUrl)
        return CreateShellLink(setup, linkFile, exeFile, workDir, exeArgs, iconFile, NumberOr(iconIdx, 0),
                               NumberOr(showCmd, 5));
    auto& files = setup.Files;
    // The ".url" file is written in the definition's own encoding.
    const int codePage = setup.Run.DefinitionEncoding;
    // The shell reads Internet shortcuts as profile files: a UTF-16 mark is understood there, an 8-bit one is not.
    const bool mark = foundation::IsUtf16(codePage) || foundation::IsUtf32(codePage);
    foundation::NumberedFile output(files);
    const int number = output.Number();
    // False is returned without opening anything when no file number was supplied.
    if (number == 0) return false;
    foundation::Result result = files.OpenForOutput(linkFile, number, codePage, mark);
    // The section header and URL are always written; IconIndex and IconFile are added only when
    // given, in that order.
    std::vector<std::wstring> lines = {L"[InternetShortcut]", L"URL=" + exeFile};
    if (!iconIdx.empty()) lines.push_back(L"IconIndex=" + iconIdx);
    if (!iconFile.empty()) lines.push_back(L"IconFile=" + iconFile);
    // Each step runs only while every earlier one succeeded, so the first failure is the result
    // returned.
    for (const auto& line : lines)
        if (result) result = files.WriteLine(number, line);
    if (result) result = files.Flush(number);
    // The file is closed before any removal below.
    output.Close();
    // Half a shortcut is no shortcut.
    if (!result) (void)files.UniRemoveFile(linkFile);
    return static_cast<bool>(result);
}

void CreateLinks(Setup& setup) {
    // A std::exception ends the remaining links but not the install; links made before it stay
    // recorded for the uninstaller.
    try {
        LinkRun(setup).Run();
    } catch (const std::exception& error) {
        // Link processing stops here; the install itself goes on.
        (void)logging::LogLine(setup, L"**MAJOR LINK ERROR ENCOUNTERED!**");
        (void)logging::LogLine(setup, L"ERROR NUMBER: 0");
        (void)logging::LogLine(setup, L"ERROR DESCRIPTION: " + foundation::ToWide(error.what()));
        Blank(setup);
        Step(setup, L"Link processing suspended - Installation will now continue.");
        ui::ShowMessageBox(
            setup, {.Text = language::LanguageString(setup, language::stringid::LinksSuspended), .Failure = false});
    }
}

// Appends an "Uninstall Update" link that points to the uninstaller. Nothing is added when the
// setting forbids it, or when neither Programs folder holds a group named by the found display
// name or the installed NAME:.
void AddUninstallUpdateLink(Setup& setup) {
    const auto& settings = setup.Settings;
    if (settings.PatchNoUninstallLink) return;
    std::wstring userPrograms, allPrograms;
    {
        UserContext context(setup);
        // Indices 4 and 5 are PROGRAMSUSER and PROGRAMSALL in the keyword table's order.
        userPrograms = KeywordFolder(setup, kKeywords[4]);
        allPrograms = KeywordFolder(setup, kKeywords[5]);
    }
    const std::wstring& found = setup.Run.OldDisplayName;
    const std::wstring& installed = InstalledName(setup);
    auto exists = [&](const std::wstring& base, const std::wstring& name) {
        return !name.empty() && setup.Files.FolderExists(base + L"\\" + name);
    };
    const bool inAll = exists(allPrograms, found) || exists(allPrograms, installed);
    const bool inUser = exists(userPrograms, found) || exists(userPrograms, installed);
    if (!inAll && !inUser) return;
    definition::LinkItem link;
    // The all-users group wins when both exist. For a patch install, One later finds the same
    // group again and puts this link into its "Installed Updates" folder.
    link.Location = inAll ? L"ProgramsALL" : L"ProgramsUser";
    link.Target = kUninstallProgram;
    // Name and version are joined without a separator; e.g. Name "App" and Version "2.1" give
    // "Uninstall Update - App2.1".
    link.Name = L"Uninstall Update - " + settings.Name + settings.Version;
    link.IconFile = kUninstallProgram;
    link.IconIndex = L"0";
    link.WindowState = L"5";
    setup.Items.Links.push_back(std::move(link));
}

}  // namespace shortcuts
