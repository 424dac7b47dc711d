#include "engine/folders_fonts.h"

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

// The path and each of its shorter forms cut at a backslash, shortest first.
std::vector<std::wstring> Prefixes(const std::wstring& path) {
    std::vector<std::wstring> prefixes;
    for (size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        prefixes.push_back(path.substr(0, at));
    prefixes.push_back(path);
    return prefixes;
}

// Writes the entry in the view given and reads it back: true when the registry holds it as written.
bool WriteFontEntry(run::Setup& setup, const run::RegistryViewState& view, const std::wstring& name,
                    const std::wstring& data) {
    setup.Run.RegistryView = view;
    (void)privilege::SetRegistryValue(setup, platform::Hive::LocalMachine, kFontsKey, name,
                                      privilege::RegistryData::OfText(data));
    privilege::RegistryData back;
    return privilege::ReadRegistryValue(setup, platform::Hive::LocalMachine, kFontsKey, name, back) &&
           back.Type == privilege::RegistryData::Kind::Text && back.Text == data;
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
    if (is64 && WriteFontEntry(setup, kView64, name, fileName))
        statements.push_back(std::wstring(L"[64BIT]") + kFontUndo + name);
    if (!WriteFontEntry(setup, kView32, name, fileName)) {
        logging::LogStep(setup, kFontWarning);
        return FontOutcome::NotAdded;
    }
    statements.push_back((is64 ? std::wstring(L"[32BIT]") : std::wstring()) + kFontUndo + name);
    return added > 0 ? FontOutcome::Added : FontOutcome::NotAdded;
}

}  // namespace engine
