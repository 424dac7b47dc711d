#include "engine/folders_fonts.h"

#include <optional>
#include <vector>

#include "foundation/text.h"
#include "log/install_log.h"
#include "privilege/privilege.h"
#include "run/setup.h"

namespace engine {

namespace {

constexpr run::RegistryViewState kView32 = run::kRegistryView32;
constexpr run::RegistryViewState kView64 = run::kRegistryView64;

constexpr const wchar_t* kFontWarning =
    L"WARNING: Font could not be added to the HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS "
    L"NT\\CURRENTVERSION\\Fonts registry key. If you are not an Admin user, make sure you have the necessary "
    L"rights to modify this key. Because of this failure, this font may not be available after a reboot.";
constexpr const wchar_t* kFontUndo =
    L"DELETEVALUE:HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\Fonts<VALUE>";
constexpr const wchar_t* kFontRestore =
    L"SETKEYVALUE:HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\Fonts<VALUE>";

// The path and each of its shorter forms cut at a backslash, shortest first.
std::vector<std::wstring> Prefixes(const std::wstring& path) {
    std::vector<std::wstring> prefixes;
    for (size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        prefixes.push_back(path.substr(0, at));
    prefixes.push_back(path);
    return prefixes;
}

// How the uninstaller undoes the entry: removes it when this install made it, puts the former file name back
// when another font of the same name was registered before (removing it would take that font from the system),
// and leaves it alone when the former value cannot be written back as a statement.
struct FontEntry {
    bool Written = false;
    std::optional<std::wstring> Undo;
};

std::optional<std::wstring> UndoFor(const std::wstring& name, const std::optional<privilege::RegistryData>& before) {
    if (!before) return kFontUndo + name;
    const privilege::RegistryData& old = *before;
    if (old.Type != privilege::RegistryData::Kind::Text || old.CutAtNul ||
        old.Text.find_first_of(L"\r\n<") != std::wstring::npos || old.Text.find(L'\0') != std::wstring::npos)
        return std::nullopt;
    return kFontRestore + name + L"<TO>" + old.Text;
}

// The value of that name in the view given before this install writes it.
std::optional<privilege::RegistryData> ReadFontEntry(run::Setup& setup, const run::RegistryViewState& view,
                                                     const std::wstring& name) {
    setup.Run.RegistryView = view;
    if (privilege::RegistryData old;
        privilege::ReadRegistryValue(setup, platform::Hive::LocalMachine, kFontsKey, name, old))
        return old;
    return std::nullopt;
}

// Writes the entry in the view given and reads it back: written when the registry holds it as written. Both
// views are read before either is written, since the two views may be one shared key.
FontEntry WriteFontEntry(run::Setup& setup, const run::RegistryViewState& view, const std::wstring& name,
                         const std::wstring& data, const std::optional<privilege::RegistryData>& before) {
    setup.Run.RegistryView = view;
    (void)privilege::SetRegistryValue(setup, platform::Hive::LocalMachine, kFontsKey, name,
                                      privilege::RegistryData::OfText(data));
    privilege::RegistryData back;
    FontEntry entry;
    entry.Written = privilege::ReadRegistryValue(setup, platform::Hive::LocalMachine, kFontsKey, name, back) &&
                    back.Type == privilege::RegistryData::Kind::Text && back.Text == data;
    if (entry.Written) entry.Undo = UndoFor(name, before);
    return entry;
}

}  // namespace

foundation::Result CreateFolderPath(run::Setup& setup, const std::wstring& path, const FolderOptions& options) {
    const bool skipErrors = options.IgnoreErrors || options.ItemErrorMode == 0;
    const std::vector<std::wstring> prefixes = Prefixes(foundation::WithoutTrailingBackslash(path));
    size_t first = 0;  // the first prefix to create
    for (size_t i = prefixes.size(); i > 0; --i) {
        if (!prefixes[i - 1].empty() && setup.Files.FolderExists(prefixes[i - 1])) {
            first = i;
            break;
        }
    }
    auto& created = setup.Run.CreatedFolderList;
    for (size_t i = first; i < prefixes.size(); ++i) {
        const std::wstring& folder = prefixes[i];
        if (auto made = setup.Files.UniCreateFolder(folder); !made) {
            if (!skipErrors) return made;
            continue;
        }
        if (options.Attributes) {
            if (auto set = setup.Files.SetAttr(folder, *options.Attributes); !set && !skipErrors) return set;
        }
        if (options.DoNotRecord) continue;
        if (created.size() >= kMaxFolders) {
            if (!skipErrors)
                return foundation::Result::Failed(foundation::ErrorKind::LimitReached, kCreateFolderSource,
                                                  kTooManyFoldersText);
            continue;
        }
        created.push_back(folder);
    }
    return foundation::Result::Ok();
}

FontOutcome InstallFont(run::Setup& setup, const std::wstring& fontPath, const std::wstring& fileName) {
    platform::Fonts& fonts = *setup.Platform.fonts;
    if (!fonts.FontFileDescription(fontPath).empty()) return FontOutcome::AlreadyPresent;
    const int added = fonts.AddFontFile(fontPath);

    std::wstring name = fonts.FontFileDescription(fontPath);
    if (name.empty()) name = fileName.substr(0, fileName.find(L'.'));
    if (foundation::ContainsNoCase(fontPath, L".TTF") && !foundation::ContainsNoCase(name, L"(TRUETYPE)"))
        name += L" (TrueType)";

    auto& statements = setup.Items.UninstallRegistryStatements;
    const bool is64 = setup.Run.Is64BitWindows;
    const auto before64 = is64 ? ReadFontEntry(setup, kView64, name) : std::nullopt;
    const auto before32 = ReadFontEntry(setup, kView32, name);
    if (is64) {
        if (const FontEntry entry = WriteFontEntry(setup, kView64, name, fileName, before64); entry.Undo)
            statements.push_back(L"[64BIT]" + *entry.Undo);
    }
    const FontEntry entry = WriteFontEntry(setup, kView32, name, fileName, before32);
    if (!entry.Written) {
        logging::LogStep(setup, kFontWarning);
        return FontOutcome::NotAdded;
    }
    if (entry.Undo) statements.push_back((is64 ? std::wstring(L"[32BIT]") : std::wstring()) + *entry.Undo);
    return added > 0 ? FontOutcome::Added : FontOutcome::NotAdded;
}

}  // namespace engine
