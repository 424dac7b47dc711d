/*
 * Expands the tokens of the setup definition in two stages. ExpandLoadTimeTokens runs one
 * LoadTimePass over the definition or upgrade-file lines in order, replacing folder, date and
 * time, user, registry, environment and special-folder tokens. The pass keeps section flags, a
 * single clock reading and a write-test cache across lines, so its lines must come from one list
 * in sequence. ExpandInstallTimeTokens later replaces the program, upgrade and Access folder
 * tokens in the parsed items and then settles the 32-bit and 64-bit system folder markers. Both
 * turn exceptions into a failed Result instead of letting them escape.
 */
#include "definition/folder_tokens.h"

#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text.h"
#include "log/install_log.h"
#include "privilege/privilege.h"
#include "run/setup.h"

namespace definition {

using foundation::EqualsNoCase;
using foundation::Upper;
using run::Setup;
namespace csidl = platform::csidl;

namespace {

constexpr size_t npos = std::wstring::npos;

// Numbers for failures that bring no system error of their own.
constexpr std::uint32_t kOutOfMemory = platform::error::NotEnoughMemory;
constexpr std::uint32_t kInternalError = 1359;  // ERROR_INTERNAL_ERROR

// What the medium-integrity launcher answers when it could not read a value.
constexpr const wchar_t* kLauncherFailure = L"-999999999";

// A failure of a pass: number is the system or run-time error number its message shows (0 stays 0).
foundation::Result PassFailure(std::uint32_t number, const wchar_t* step, std::wstring description) {
    // A number with no known kind is reported as Other, so a failure never carries the None kind,
    // even when its number is 0.
    const foundation::ErrorKind kind = foundation::KindOfSystemError(number);
    return {kind == foundation::ErrorKind::None ? foundation::ErrorKind::Other : kind, number, step,
            std::move(description)};
}

// Replaces every occurrence of token, in any case, by value. The inserted text is not searched again.
bool ReplaceEvery(std::wstring& text, std::wstring_view token, std::wstring_view value) {
    // Every token handled here starts with "<", so a text without one cannot match and is returned
    // untouched without being upper-cased.
    if (text.find(L'<') == npos) return false;
    const std::wstring upper = Upper(text);
    const std::wstring wanted = Upper(token);
    // Matching is done on an upper-cased copy, and the positions found there are used to copy from
    // the text itself: "a<tempfolder>b" with the value "C:\T" becomes "aC:\Tb".
    size_t at = upper.find(wanted);
    if (at == npos) return false;
    std::wstring out;
    size_t from = 0;
    while (at != npos) {
        out.append(text, from, at - from);
        out.append(value);
        from = at + wanted.size();
        at = upper.find(wanted, from);
    }
    out.append(text, from, npos);
    text = std::move(out);
    return true;
}

// Replaces every opener ... closer token by what resolve makes of the text between them (original case).
// The closer is the first one after the opener; an opener without a closer is left as it stands, and so is
// everything after it.
template <typename Resolve>
void ReplaceEnclosed(std::wstring& text, std::wstring_view opener, std::wstring_view closer, Resolve resolve) {
    const std::wstring upper = Upper(text);
    const std::wstring open = Upper(opener);
    const std::wstring close = Upper(closer);
    size_t at = upper.find(open);
    if (at == npos) return;
    std::wstring out;
    size_t from = 0;
    while (at != npos) {
        size_t inner = at + open.size();
        size_t end = upper.find(close, inner);
        // Breaking here copies the rest from the end of the last replacement, so an unclosed
        // opener and all text after it stay as written. If the first opener has no closer, the
        // text is unchanged.
        if (end == npos) break;
        out.append(text, from, at - from);
        // The text between the markers keeps its own case, because registry paths, environment
        // names and hex digits are taken from it.
        out.append(resolve(text.substr(inner, end - inner)));
        from = end + close.size();
        at = upper.find(open, from);
    }
    out.append(text, from, npos);
    text = std::move(out);
}

// A value that holds "<", ">", CR or LF cannot be a path, and pasted into a definition line it would read as
// item syntax (another target, further flags, another program to run).
bool Unusable(std::wstring_view value) { return value.find_first_of(L"<>\r\n") != npos; }

std::wstring TwoDigits(unsigned value) {
    std::wstring text = std::to_wstring(value);
    // Pads to two digits for the standard date and time tokens: 7 becomes "07" and 12 stays "12".
    return text.size() < 2 ? L"0" + text : text;
}

std::optional<int> ParseHex(std::wstring_view text) {
    // Accepts one to eight hex digits of either case and nothing else. "1A" gives 26, while an
    // empty text, "1G" or nine digits give no value, and the token then becomes the not-found
    // folder.
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (wchar_t c : text) {
        std::uint32_t digit;
        if (c >= L'0' && c <= L'9')
            digit = static_cast<std::uint32_t>(c - L'0');
        else if (c >= L'A' && c <= L'F')
            digit = static_cast<std::uint32_t>(c - L'A' + 10);
        else if (c >= L'a' && c <= L'f')
            digit = static_cast<std::uint32_t>(c - L'a' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return static_cast<int>(value);
}

// In a per-user install a shortcut goes to the user's own folder, never to the all-users one.
int UserFolderFor(int number) {
    switch (number) {
        case csidl::CommonDesktop: return csidl::Desktop;
        case csidl::CommonStartMenu: return csidl::StartMenu;
        case csidl::CommonPrograms: return csidl::Programs;
        case csidl::CommonStartup: return csidl::Startup;
        case csidl::CommonFavorites: return csidl::Favorites;
        case csidl::CommonDocuments: return csidl::Documents;
        case csidl::CommonTemplates: return csidl::Templates;
        case csidl::CommonAppData: return csidl::AppData;
        // Any folder number without an all-users counterpart passes through unchanged.
        default: return number;
    }
}

struct HiveName {
    const wchar_t* Name;
    platform::Hive Hive;
};
// A hive name counts only as a whole path segment. A path without one of these prefixes is read
// from HKEY_LOCAL_MACHINE.
constexpr HiveName kHives[] = {{L"HKEY_LOCAL_MACHINE", platform::Hive::LocalMachine},
                               {L"HKEY_CURRENT_USER", platform::Hive::CurrentUser},
                               {L"HKEY_CLASSES_ROOT", platform::Hive::ClassesRoot},
                               {L"HKEY_USERS", platform::Hive::Users}};

// "%name%" in a registry value becomes "<%name%>", which the environment step then fills.
std::wstring MarkEnvironmentReferences(const std::wstring& value) {
    std::wstring out;
    size_t from = 0;
    for (;;) {
        size_t open = value.find(L'%', from);
        size_t close = open == npos ? npos : value.find(L'%', open + 1);
        if (close == npos) break;
        out.append(value, from, open - from);
        // An empty pair "%%" is kept as it stands, and a lone trailing "%" is copied as text:
        // "50%% of %TEMP%" becomes "50%% of <%TEMP%>".
        if (close == open + 1) {
            out.append(L"%%");
        } else {
            out.append(L"<");
            out.append(value, open, close - open + 1);
            out.append(L">");
        }
        from = close + 1;
    }
    out.append(value, from, npos);
    return out;
}

// The environment of the logged-on user is read by the medium-integrity launcher, which this build does not
// have yet: the answer is the launcher's failure value, so such variables count as not set.
std::wstring ReadEnvironmentAsLoggedOnUser(Setup&, const std::wstring&) { return kLauncherFailure; }

// Expands the load-time tokens of one list, line by line. An instance lives for one pass, so its
// clock reading, section flags and write-test cache are shared only by the lines of that list.
class LoadTimePass {
public:
    explicit LoadTimePass(Setup& setup) : setup_(setup), run_(setup.Run), settings_(setup.Settings) {}

    foundation::Result Expand(std::wstring& line) {
        // A line without "<" holds no token, so it skips the upper-casing, the section tracking
        // and every replacement.
        if (line.find(L'<') == npos) return foundation::Result::Ok();
        upper_ = Upper(line);
        // Section markers are tracked before any replacement, so the flags follow the line as
        // written. No token on a line inside the prerequisites or miscellaneous section marks the
        // run as needing admin folders.
        TrackSections();
        const bool exempt = inPrerequisites_ || inMiscellaneous_;
        // A line holding "<LOCATION>" is a shortcut line, whose special folders switch to per-user
        // ones in a per-user install. This is tested before any replacement, so an inserted value
        // cannot change the outcome.
        const bool linkLine = Has(L"<LOCATION>");

        if (Replace(line, L"<WINDOWSFOLDER>", [this] { return run_.WindowsFolder; }) && !exempt)
            run_.NeedsAdminFolders = true;
        if (Replace(line, L"<SYSTEMFOLDER>", [this] { return run_.SystemFolder; }) && !exempt)
            run_.NeedsAdminFolders = true;
        Replace(line, L"<SETUPFOLDER>", [this] {
            return run_.RedirectedEngineFolder.empty() ? run_.DistributionFolder : run_.RedirectedEngineFolder;
        });
        Replace(line, L"<TEMPFOLDER>", [this] { return run_.TempFolder; });
        // The private work folder is made only when a line asks for it, and a failure to make it
        // stops the whole pass.
        if (Has(L"<TEMPFOLDERDESIGNATED>")) {
            if (foundation::Result made = MakeDesignatedFolder(); !made) return made;
            Replace(line, L"<TEMPFOLDERDESIGNATED>", [this] { return run_.RemoveAtExitFolder; });
        }
        Replace(line, L"<FUNCTION:DATE>",
                [this] { return foundation::Trim(setup_.Platform.clock->ShortDateText(Now())); });
        Replace(line, L"<FUNCTION:DATESTD>", [this] {
            const auto& t = Now();
            return std::to_wstring(t.Year) + L"-" + TwoDigits(t.Month) + L"-" + TwoDigits(t.Day);
        });
        Replace(line, L"<FUNCTION:TIME>", [this] { return foundation::Trim(setup_.Platform.clock->TimeText(Now())); });
        Replace(line, L"<FUNCTION:TIMESTD>", [this] { return ClockText(L":"); });
        Replace(line, L"<FUNCTION:TIMESTD2>", [this] { return ClockText(L"."); });
        Replace(line, L"<CURRENTUSER>", [this] { return Checked(L"<CURRENTUSER>", run_.RunningAccount); });
        Replace(line, L"<LOUSER>", [this] { return Checked(L"<LOUSER>", run_.LoggedOnUser); });
        if (Has(L"<ROOTDRIVE>")) ReplaceRootDrive(line);

        // Order matters here. Registry values are read first, so that a "%name%" in them, marked
        // as "<%name%>", is filled by the environment steps below on the same line. "<&H%" must
        // come before "<&H", which would otherwise take "%name%" as a failed hex number.
        if (Has(L"<REGVAL:"))
            ReplaceEnclosed(line, L"<REGVAL:", L">",
                            [this](const std::wstring& inner) { return RegistryToken(inner); });
        ReplaceEnclosed(line, L"<&H%", L"%>", [this](const std::wstring& name) { return EnvironmentToken(name); });
        ReplaceEnclosed(line, L"<%", L"%>", [this](const std::wstring& name) { return EnvironmentToken(name); });
        ReplaceEnclosed(line, L"<&H", L">", [this, linkLine, exempt](const std::wstring& hex) {
            return SpecialFolderToken(hex, linkLine, exempt);
        });
        return foundation::Result::Ok();
    }

private:
    // Tokens are written upper-case here; upper_ is the line upper-cased, kept in step with every replacement.
    bool Has(std::wstring_view token) const { return upper_.find(token) != npos; }

    template <typename Value>
    bool Replace(std::wstring& line, std::wstring_view token, Value value) {
        // The value callback runs only when the token is present, so the clock and the folder
        // lookups are consulted only on demand.
        if (!Has(token)) return false;
        ReplaceEvery(line, token, value());
        // The line is upper-cased again after each replacement, so later Has checks see the
        // inserted values and no longer see the replaced token.
        upper_ = Upper(line);
        return true;
    }

    // Both markers may sit on one line. The closing test runs last, so a line holding both leaves
    // the section closed.
    void TrackSections() {
        if (Has(L"<PREREQUISITES>")) inPrerequisites_ = true;
        if (Has(L"</PREREQUISITES>")) inPrerequisites_ = false;
        if (Has(L"<MISCELLANEOUS>")) inMiscellaneous_ = true;
        if (Has(L"</MISCELLANEOUS>")) inMiscellaneous_ = false;
    }

    // One moment for the whole pass, so that every date and time token of a definition agrees.
    const platform::LocalTime& Now() {
        if (!now_) now_ = setup_.Platform.clock->Now();
        return *now_;
    }

    std::wstring ClockText(const wchar_t* separator) {
        const auto& t = Now();
        return TwoDigits(t.Hour) + separator + TwoDigits(t.Minute) + separator + TwoDigits(t.Second);
    }

    std::wstring Checked(const std::wstring& token, const std::wstring& value) {
        // A value with path-breaking characters is replaced rather than dropped, and the warning
        // names the token it came from.
        if (!Unusable(value)) return value;
        logging::LogStep(setup_, L"Warning: The value for " + token +
                                     L" holds characters that cannot be part of a path (<, >, CR or LF); " +
                                     kFolderNotFound + L" is used instead.");
        return kFolderNotFound;
    }

    // The drive of the Windows folder; a token that ends the line stands for the drive's root.
    void ReplaceRootDrive(std::wstring& line) {
        static constexpr std::wstring_view token = L"<ROOTDRIVE>";
        const std::wstring& windows = run_.WindowsFolder;
        // The drive is the Windows folder up to its first backslash, or "C:" when that part is
        // empty. With "D:\Windows", "<ROOTDRIVE>\Data" becomes "D:\Data", and a line ending in
        // "<ROOTDRIVE>" ends in "D:\".
        std::wstring drive = windows.substr(0, windows.find(L'\\'));
        if (drive.empty()) drive = L"C:";
        std::wstring tail;
        if (line.size() >= token.size() &&
            EqualsNoCase(std::wstring_view(line).substr(line.size() - token.size()), token)) {
            line.resize(line.size() - token.size());
            tail = drive + L"\\";
        }
        ReplaceEvery(line, token, drive);
        line += tail;
        upper_ = Upper(line);
    }

    // The private work folder: made by this run under the temporary folder, never one that was there before,
    // and removed with its contents at exit.
    foundation::Result MakeDesignatedFolder() {
        // RemoveAtExitFolder is run state, so every later pass and list of the run reuses the
        // folder made first.
        if (!run_.RemoveAtExitFolder.empty()) return foundation::Result::Ok();
        if (run_.TempFolder.empty())
            return PassFailure(platform::error::PathNotFound, L"CreateWorkFolder", L"No temporary folder");
        std::uint32_t last = kInternalError;
        // Numbered names are tried from 1 upward: if names 1 and 2 already exist, the folder made
        // ends in 3. Any other error ends the search at once. If every name is taken, the failure
        // carries the already-exists error.
        for (int n = 1; n <= kMaxWorkFolders; ++n) {
            std::wstring folder = run_.TempFolder + L"\\" + kWorkFolderPrefix + std::to_wstring(n);
            // Creating is the test: "already exists" means the name is taken, by us or by anyone else.
            foundation::Result created = setup_.Files.UniCreateFolder(folder);
            if (created) {
                run_.RemoveAtExitFolder = std::move(folder);
                return foundation::Result::Ok();
            }
            last = created.SystemError;
            if (last != platform::error::AlreadyExists && last != platform::error::FileExists) break;
        }
        return PassFailure(last, L"CreateWorkFolder", L"No private work folder could be created");
    }

    std::wstring RegistryToken(const std::wstring& inner) {
        std::wstring path = inner;
        std::optional<std::wstring> fallback;
        // Text after the first "|" is the fallback, used when the value cannot be read or is
        // empty. Without a fallback, the token becomes the not-found folder.
        if (size_t bar = inner.find(L'|'); bar != npos) {
            path = inner.substr(0, bar);
            fallback = inner.substr(bar + 1);
        }
        platform::Hive hive = platform::Hive::LocalMachine;
        const std::wstring upper = Upper(path);
        for (const HiveName& h : kHives) {
            const std::wstring_view name = h.Name;
            if (upper.compare(0, name.size(), name) != 0) continue;
            // The character after the hive name must be a backslash or the end, so "HKEY_USERSX"
            // is not taken as HKEY_USERS. For example, "HKEY_CURRENT_USER\Software\App\Path" reads
            // the value "Path" of the key "Software\App".
            if (upper.size() == name.size() || upper[name.size()] == L'\\') {
                hive = h.Hive;
                path.erase(0, std::min(path.size(), name.size() + 1));
                break;
            }
        }
        // The part after the last backslash names the value. A path without any backslash reads
        // that value name at the hive's root.
        size_t slash = path.rfind(L'\\');
        const std::wstring key = slash == npos ? std::wstring() : path.substr(0, slash);
        const std::wstring valueName = slash == npos ? path : path.substr(slash + 1);

        std::wstring value = ReadValueText(hive, key, valueName);
        if (value.empty()) return fallback ? *fallback : std::wstring(kFolderNotFound);
        // Values with path-breaking characters are logged and replaced by Checked without marking.
        // Only usable values get their environment references marked.
        if (Unusable(value)) return Checked(L"<REGVAL:" + inner + L">", value);
        return MarkEnvironmentReferences(value);
    }

    // Through the registry primitives, so that HKEY_CURRENT_USER is the logged-on user's own in impersonation
    // mode; the view is the run's current one.
    std::wstring ReadValueText(platform::Hive hive, const std::wstring& key, const std::wstring& name) {
        privilege::RegistryData data;
        if (!privilege::ReadRegistryValue(setup_, hive, key, name, data)) return {};
        // Numeric values are written in decimal. A failed read gives an empty text, which
        // RegistryToken treats like an empty value.
        return data.Type == privilege::RegistryData::Kind::Number ? std::to_wstring(data.Number) : data.Text;
    }

    std::wstring EnvironmentValue(const std::wstring& name) {
        if (!run_.ImpersonationMode) return setup_.Platform.processes->EnvironmentValue(name);
        std::wstring value = ReadEnvironmentAsLoggedOnUser(setup_, name);
        // The launcher's failure answer counts as not set, so the token falls back like any
        // missing variable.
        return value == kLauncherFailure ? std::wstring() : value;
    }

    std::wstring EnvironmentToken(const std::wstring& name) {
        std::wstring value = EnvironmentValue(name);
        // Windows before Vista has no PUBLIC; its all-users profile is the nearest thing.
        if (value.empty() && run_.WindowsMajor < 6 && EqualsNoCase(name, L"PUBLIC"))
            value = EnvironmentValue(L"ALLUSERSPROFILE");
        // An unset or empty variable becomes the not-found folder instead of vanishing from the
        // path.
        if (value.empty()) return kFolderNotFound;
        return Checked(L"<%" + name + L"%>", value);
    }

    std::wstring SpecialFolderToken(const std::wstring& hex, bool linkLine, bool exempt) {
        std::optional<int> parsed = ParseHex(hex);
        if (!parsed) return kFolderNotFound;
        // Per-user means AllowNonAdmin is exactly 1 and the run is not admin. Only then are
        // shortcut folders redirected and folders write-tested.
        const bool perUser = settings_.AllowNonAdmin == 1 && !run_.IsAdmin;
        const int number = linkLine && perUser ? UserFolderFor(*parsed) : *parsed;
        std::wstring folder = ResolveSpecialFolder(number);
        if (folder.empty()) return kFolderNotFound;
        // An unwritable folder marks the run as needing admin folders, unless checks are bypassed
        // or the line lies in an exempt section.
        if (perUser && !settings_.NaBypassChecks && !exempt && !Writable(folder)) run_.NeedsAdminFolders = true;
        return folder;
    }

    std::wstring ResolveSpecialFolder(int number) {
        const std::wstring& programFiles = run_.ProgramFilesFolder;
        const std::wstring& commonFiles = run_.CommonFilesFolder;
        const std::wstring programCommon = programFiles.empty() ? std::wstring() : programFiles + L"\\Common Files";
        // The run's own Program Files and Common Files folders win over the system lookup. The
        // fixed fallbacks below apply only when that lookup returns nothing.
        if (number == csidl::ProgramFiles && !programFiles.empty()) return programFiles;
        if (number == csidl::ProgramFilesCommon && !commonFiles.empty()) return commonFiles;
        std::wstring folder = run::SpecialFolderPath(setup_, number);
        if (!folder.empty()) return folder;
        switch (number) {
            case csidl::ProgramFilesCommon: return programCommon;
            case csidl::ProgramFilesX86: return programFiles;
            case csidl::ProgramFilesCommonX86: return commonFiles.empty() ? programCommon : commonFiles;
            // For the 32-bit system folder, the SysWOW64 folder is used when known, else the
            // system folder.
            case csidl::SystemX86: return run_.SysWow64Folder.empty() ? run_.SystemFolder : run_.SysWow64Folder;
            case csidl::Documents: return L"C:\\My Documents";
            // Pictures falls back to "C:\My Pictures" when that folder exists, else to a "My
            // Pictures" folder under Documents.
            case csidl::Pictures: {
                if (setup_.Files.FolderExists(L"C:\\My Pictures")) return L"C:\\My Pictures";
                std::wstring documents = run::SpecialFolderPath(setup_, csidl::Documents);
                return (documents.empty() ? std::wstring(L"C:\\My Documents") : documents) + L"\\My Pictures";
            }
            default: return {};
        }
    }

    // The write test of a per-user install, once per folder and pass.
    bool Writable(const std::wstring& folder) {
        // When FontNonAdmin is set, the fonts folder counts as writable without a probe.
        if (settings_.FontNonAdmin && EqualsNoCase(folder, run_.FontsFolder)) return true;
        // Results are cached under the upper-cased path, so folders that differ only in case are
        // probed once.
        const std::wstring key = Upper(folder);
        auto known = writable_.find(key);
        if (known != writable_.end()) return known->second;
        bool ok = setup_.Files.CanWriteToFolder(folder, foundation::WriteProbe::FolderAndFile);
        writable_.emplace(key, ok);
        return ok;
    }

    Setup& setup_;
    run::RunState& run_;
    const ProgramSettings& settings_;
    // These flags carry over from line to line, so a section spanning many lines stays exempt
    // until its closing marker.
    bool inPrerequisites_ = false;
    bool inMiscellaneous_ = false;
    std::optional<platform::LocalTime> now_;
    std::map<std::wstring, bool> writable_;
    std::wstring upper_;
};

// Every text of the parsed items that may name the program, upgrade or Access folder.
template <typename Visit>
void ForEachInstallText(Setup& setup, Visit visit) {
    // Each text is visited by reference so the callback can rewrite it in place. The OpenProgram,
    // OpenReadme and ArpIcon settings are included as well.
    DefinitionItems& items = setup.Items;
    for (auto& item : items.Files) visit(item.TargetPath);
    for (auto& item : items.UpgradeFiles) {
        visit(item.OldPath);
        visit(item.NewPath);
    }
    for (auto& item : items.Links) {
        visit(item.Target);
        visit(item.Arguments);
        visit(item.IconFile);
    }
    for (auto& item : items.RunPrograms) visit(item.Command);
    for (auto& line : items.UninstallRunLines) visit(line);
    for (auto& item : items.DeleteValues) visit(item.ValueName);
    for (auto& item : items.SetValues) {
        visit(item.ValueName);
        visit(item.Data);
        visit(item.Condition);
        visit(item.UsingText);
    }
    for (auto& name : items.KeepFiles) visit(name);
    for (auto& line : items.UninstallRemoveLines) visit(line);
    for (auto& line : items.UninstallRegistryStatements) visit(line);
    for (auto& item : items.Tasks) visit(item.TaskText);
    for (auto& item : items.AclItems) visit(item.Object);
    visit(setup.Settings.OpenProgram);
    visit(setup.Settings.OpenReadme);
    visit(setup.Settings.ArpIcon);
}

// The uninstaller removes these paths in the view their marker names; a permission item needs the folder as
// this engine's process reaches it.
void SettleSystemFolderTokens(Setup& setup) {
    const auto& run = setup.Run;
    const auto& settings = setup.Settings;
    for (auto& line : setup.Items.UninstallRemoveLines) {
        // A line holding both markers gets both view markers, "<64BIT>" first.
        bool wide = ReplaceEvery(line, L"<SYSTEMFOLDER64BIT>", run.SystemFolder);
        bool narrow = ReplaceEvery(line, L"<SYSTEMFOLDER32BIT>", run.SystemFolder);
        if (wide) line += L"<64BIT>";
        if (narrow) line += L"<32BIT>";
    }
    // Without permission items, the view choice below is not needed.
    if (setup.Items.AclItems.empty()) return;
    // Only a 32-bit process on 64-bit Windows needs "Sysnative" to reach the 64-bit system folder.
    const bool sysnative = run.Is64BitWindows && setup.Platform.version->RunsUnderWow64() && !settings.AclForce64Use &&
                           (!settings.InstallAs64Bit || settings.ProcessRegistryAs64Bit);
    // When Sysnative is not needed, the 64-bit marker becomes the system folder the process
    // already sees.
    const std::wstring system64 = sysnative ? run.WindowsFolder + L"\\Sysnative" : run.SystemFolder;
    // The 32-bit marker uses the SysWOW64 folder only on 64-bit Windows where that folder is
    // known.
    const std::wstring system32 =
        run.Is64BitWindows && !run.SysWow64Folder.empty() ? run.SysWow64Folder : run.SystemFolder;
    for (auto& item : setup.Items.AclItems) {
        ReplaceEvery(item.Object, L"<SYSTEMFOLDER64BIT>", system64);
        ReplaceEvery(item.Object, L"<SYSTEMFOLDER32BIT>", system32);
    }
}

}  // namespace

foundation::Result ExpandLoadTimeTokens(Setup& setup, LineList list) {
    std::vector<std::wstring>& lines =
        list == LineList::Definition ? setup.Run.DefinitionLines : setup.Run.UpgradeFileLines;
    // A failure on one line returns at once: lines before it keep their expansions and later lines
    // stay unexpanded.
    try {
        LoadTimePass pass(setup);
        for (std::wstring& line : lines)
            if (foundation::Result expanded = pass.Expand(line); !expanded) return expanded;
        return foundation::Result::Ok();
    } catch (const std::bad_alloc&) {
        return PassFailure(kOutOfMemory, L"ExpandLoadTimeTokens", L"Out of memory");
    } catch (const std::exception& e) {
        return PassFailure(kInternalError, L"ExpandLoadTimeTokens", foundation::ToWide(e.what()));
    }
}

// Runs once per token group. Any token other than the program folder whose value is empty is not
// registered, so it stays in the texts untouched.
foundation::Result ExpandInstallTimeTokens(Setup& setup, InstallTokenGroup group, const InstallTokenValues& values) {
    std::uint32_t failure = kInternalError;
    std::wstring description;
    try {
        std::vector<std::pair<const wchar_t*, const std::wstring*>> tokens;
        if (group == InstallTokenGroup::ProgramFolders) {
            tokens.emplace_back(L"<PROGRAMFOLDER>", &values.ProgramFolder);
            if (!values.UpgradeFolder.empty()) tokens.emplace_back(L"<UPGRADEFOLDER>", &values.UpgradeFolder);
        } else {
            if (!values.AccessFolder.empty()) tokens.emplace_back(L"<ACCESSFOLDER>", &values.AccessFolder);
            if (!values.AccessBits.empty()) tokens.emplace_back(L"<FUNCTION:ACCNUMBIT>", &values.AccessBits);
        }
        for (const auto& [token, value] : tokens)
            ForEachInstallText(setup, [&](std::wstring& text) { ReplaceEvery(text, token, *value); });
        // This runs on every call. Once the system folder markers are replaced they no longer
        // match, so a second call appends no further view markers.
        SettleSystemFolderTokens(setup);
        return foundation::Result::Ok();
    } catch (const std::bad_alloc&) {
        failure = kOutOfMemory;
        description = L"Out of memory";
    } catch (const std::exception& e) {
        description = foundation::ToWide(e.what());
    }
    // Reached only through the catch blocks. A non-allocation exception keeps the internal error
    // number and passes on its message.
    return PassFailure(failure, L"ExpandInstallTimeTokens", description);
}

}  // namespace definition
