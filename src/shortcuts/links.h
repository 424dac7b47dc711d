// The product's shortcuts: shell links (".lnk") and Internet shortcuts (".url") in the desktop, Start Menu,
// Programs and Startup folders of the user or of all users, or in any folder a token named. Every link this
// run created is recorded for the uninstaller; a foreign link of the same name is never replaced.
#pragma once

#include <cstdint>
#include <string>

namespace run {
struct Setup;
}

namespace shortcuts {

// Handles every link item in item order; reports through the log and at most one message box.
void CreateLinks(run::Setup& setup);

// Patch installs: adds the link that uninstalls the update, into the product's group under "Installed Updates".
void AddUninstallUpdateLink(run::Setup& setup);

// Writes one link file: a ".url" text file for a web address (isUrl), else a shell link. False when it was
// not written.
bool InternetShortcut(run::Setup& setup, const std::wstring& linkFile, const std::wstring& exeFile,
                      const std::wstring& workDir, const std::wstring& exeArgs, const std::wstring& iconFile,
                      const std::wstring& iconIdx, const std::wstring& showCmd, bool isUrl);
bool CreateShellLink(run::Setup& setup, const std::wstring& linkFile, const std::wstring& exeFile,
                     const std::wstring& workDir, const std::wstring& exeArgs, const std::wstring& iconFile,
                     std::int32_t iconIdx, std::int32_t showCmd);

// A target is a web address when it starts with "HTTP" or "WWW." in any case.
bool IsWebAddress(const std::wstring& target);

// The literal that stands for the product's uninstaller in a link's target and icon.
inline constexpr const wchar_t* kUninstallProgram = L"<UNINSTALLPROGRAM>";

}  // namespace shortcuts
