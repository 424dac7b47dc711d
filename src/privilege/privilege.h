// Privilege contexts: impersonation of the logged-on user, the registry primitives that send
// HKEY_CURRENT_USER to that user's hive, the 64-bit file-system redirection switch and the elevation state.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "platform/status.h"

namespace run {
struct Setup;
}

namespace privilege {

// Impersonation of the logged-on user with the token kept at load time.
// Failure is logged and shown, then aborts the step (run::StepAborted with exit code 30) for the stage to end
// the run, except in a diagnostic run ("/DIAG"), which goes on. The result is the system's status, 0 when the
// thread now acts as that user.
platform::Status BeginImpersonation(run::Setup& setup);
// Back to the engine's own account; failure aborts the step as above.
platform::Status EndImpersonation(run::Setup& setup);

// A registry value as the engine uses it: text (string and expandable string, never expanded), a number
// (DWORD), or a value of another type that is not read.
struct RegistryData {
    enum class Kind { Absent, Text, Number, Other };
    Kind Type = Kind::Absent;
    std::wstring Text;
    std::uint32_t Number = 0;
    // Text only: the stored string held a NUL before its end, and Text stops at that NUL.
    bool CutAtNul = false;

    static RegistryData OfText(std::wstring text) { return {Kind::Text, std::move(text), 0}; }
    static RegistryData OfNumber(std::uint32_t number) { return {Kind::Number, {}, number}; }
};

// The registry primitives. Each works in the current registry view of the run (read access for reads and
// tests, write access for changes). While impersonation mode is on, HKEY_CURRENT_USER is the logged-on
// user's hive, reached by impersonating that user for the length of the call; when that hive cannot be
// opened the call fails rather than touch the engine's own account's hive. Each result is the system's
// status (0 success) or, for the two tests, whether the key or a readable value is there.
bool RegistryKeyExists(run::Setup& setup, platform::Hive root, const std::wstring& path);
bool ReadRegistryValue(run::Setup& setup, platform::Hive root, const std::wstring& path, const std::wstring& name,
                       RegistryData& data);
platform::Status ReadRegistryValueStatus(run::Setup& setup, platform::Hive root, const std::wstring& path,
                                         const std::wstring& name, RegistryData& data);
platform::Status CreateRegistryKey(run::Setup& setup, platform::Hive root, const std::wstring& path);
// The names of a key's subkeys, in the system's order.
platform::Status ListRegistrySubkeys(run::Setup& setup, platform::Hive root, const std::wstring& path,
                                     std::vector<std::wstring>& names);
// Writes into a key that exists already (never creates it): text as a string, or as an expandable string
// when it holds two percent signs; a number as a DWORD.
platform::Status SetRegistryValue(run::Setup& setup, platform::Hive root, const std::wstring& path,
                                  const std::wstring& name, const RegistryData& data);
// Deletes a key that has no subkeys.
platform::Status DeleteRegistryKey(run::Setup& setup, platform::Hive root, const std::wstring& path);
platform::Status DeleteRegistryValue(run::Setup& setup, platform::Hive root, const std::wstring& path,
                                     const std::wstring& name);

// 64-bit file-system redirection, with one saved value for the whole engine. True when redirection is off
// (or back on) afterwards. A disable while redirection is off already changes nothing and reports true, so
// the saved value is never overwritten; a 64-bit engine has nothing to switch and always succeeds.
bool DisableRedirection(run::Setup& setup);
bool RevertRedirection(run::Setup& setup);

// Redirection off for one operation: disabled on construction, reverted when the scope ends. A scope that
// finds redirection off already leaves it alone on both ends, so scopes never nest.
class RedirectionOffScope {
public:
    explicit RedirectionOffScope(run::Setup& setup);
    ~RedirectionOffScope();
    RedirectionOffScope(const RedirectionOffScope&) = delete;
    RedirectionOffScope& operator=(const RedirectionOffScope&) = delete;

    // The disable's result.
    bool Disabled() const { return disabled_; }
    // Turns redirection back on now, when this scope turned it off; the revert's result (true when this
    // scope had nothing to revert).
    bool Revert();

private:
    run::Setup& setup_;
    bool owns_ = false;
    bool disabled_ = false;
};

// Redirection back on for one call that loads libraries or starts a program (which must see the system
// folder the process's bitness expects), when the run keeps it off; off again when the scope ends.
class RedirectionOnScope {
public:
    explicit RedirectionOnScope(run::Setup& setup);
    ~RedirectionOnScope();
    RedirectionOnScope(const RedirectionOnScope&) = delete;
    RedirectionOnScope& operator=(const RedirectionOnScope&) = delete;

private:
    run::Setup& setup_;
    bool reverted_ = false;
};

// The user-account-control switch: 0 off, 1 on, 2 unknown (the policy value "EnableLUA" cannot be read).
int UacSwitchSetting(run::Setup& setup);
// Administrator rights in effect for this process: 1 yes, 0 no, 2 unknown. Decided by the token's elevation
// where the system reports it (Windows Vista and later), else by the shell's administrator test.
int ProcessHasAdminRights(run::Setup& setup);
// 3 x switch + rights, with unknown rights taken as 1 when the Program Files folder is writable; -1 when
// both stay unknown.
std::int16_t CombineUacAndRights(run::Setup& setup, int uacSwitch, int rights);
// Computes and stores the run's ElevationState: -1 before Windows Vista, else CombineUacAndRights.
std::int16_t ComputeElevationState(run::Setup& setup);

}  // namespace privilege
