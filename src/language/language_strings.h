// Texts of the language table by string id: the loaded language's text, or the built-in English one while
// no table has been loaded.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace language {

// The ids the engine asks for by name; the language table numbers its texts by them.
namespace stringid {
inline constexpr int InsufficientRights = 8;  // only an administrator account can install this
inline constexpr int Installing = 20;         // "Installing %1."
inline constexpr int PleaseWait = 21;
inline constexpr int RerunWithoutAdmin = 26;    // an administrator run from a standard account: re-run as that user
inline constexpr int RunFromAdminAccount = 27;  // an administrator run from a standard account: use an admin account
inline constexpr int DefinitionUnreadable = 34;
inline constexpr int NoUninstaller = 35;  // the package has no uninstaller
inline constexpr int FilesExist = 36;     // files to install already exist in the chosen folder
inline constexpr int InstallError = 37;
inline constexpr int LinksNotCreated = 38;         // one or more shortcuts could not be created
inline constexpr int LinksSuspended = 39;          // link processing stopped; the install goes on
inline constexpr int NoPreviousInstallation = 52;  // an upgrade-only package found nothing to upgrade
inline constexpr int WindowsNotSupported = 53;
inline constexpr int AdminRequired = 64;
}  // namespace stringid

// The text of a string id in the run's language; empty for an id that has no text.
std::wstring LanguageString(const run::Setup& setup, int id);

// The built-in English text of a string id; empty when there is none.
std::wstring EnglishString(int id);

}  // namespace language
