// The remedies for a failed prerequisite: stop, the download web page, the Internet update module, or the
// distribution's own installers (at once from the dialog, or at the start of the install).
#pragma once

#include <cstddef>
#include <string>

namespace run {
struct Setup;
}

namespace prereq {

// Works through the failed prerequisites; returns when each was dealt with, else the run ends (a step
// abort with exit code 17, 18, 19 or 30).
void HandleFailedPrerequisites(run::Setup& setup);
void PrepareMissingRequirement(run::Setup& setup, std::size_t index);
void ShowMissingRequirement(run::Setup& setup);
// The installers left for the install, run at its start (after the restore point).
void RunPreinstallPrerequisites(run::Setup& setup);

// The update module this run may start: the distribution's own copy, when it carries one. Never a file of a
// fixed name in the shared temporary folder, which anyone may have put there.
void FindUpdateModule(run::Setup& setup);

struct Connection {
    bool Connected = false;
    std::wstring Kind;  // "LAN", "Modem", "Proxy", "Offline" or empty
};
Connection ConnectionState(run::Setup& setup);

// Opens a web page in the browser. Only an http or https address without blanks, quotes or control
// characters is opened, and as the desktop's user when the engine runs elevated; anything else is never
// handed to the shell. onlyWhenOnline: nothing happens without a connection. True when a browser was started.
bool OpenWebLink(run::Setup& setup, const std::wstring& address, bool onlyWhenOnline);
bool IsSafeWebAddress(const std::wstring& address);

// "kwbiuinterproc.dat" in the temporary folder: the update module's argument text for an elevated start.
bool WriteInterprocFile(run::Setup& setup, const std::wstring& text);

inline constexpr const wchar_t* kUpdateModuleName = L"KWBInternetUpdater.exe";

}  // namespace prereq
