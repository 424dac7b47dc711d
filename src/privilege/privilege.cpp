/*
 * Routes registry work and account switches for the engine. Each registry primitive hands its
 * operation to AtRoot, which runs it against the hive as given or, in impersonation mode for
 * HKEY_CURRENT_USER, inside a UserHiveScope that impersonates the logged-on user, opens that
 * user's hive and undoes both afterwards. Values cross the platform boundary as raw bytes and are
 * converted to and from RegistryData. Shared run flags (ImpersonationActive, RedirectionOff)
 * record the thread's account and the redirection state, and a failed switch of account throws
 * run::StepAborted. The file ends with the elevation state, built from the UAC policy value and
 * the process's rights.
 */
#include "privilege/privilege.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "foundation/text.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"

namespace privilege {

using foundation::Trim;
using foundation::Upper;
using foundation::WithoutTrailingBackslash;

using platform::Hive;
using platform::KeyRoot;
using platform::kOk;
using platform::OwnedKey;
using platform::RedirectionCall;
using platform::Status;
using run::Setup;

namespace {

constexpr const wchar_t* kImpersonationFailureText =
    L"ERROR: An unexpected error occurred trying to install as an Administrator under your Non-Admin (i.e. "
    L"Standard) account.  Please re-run Setup from within an actual Administrator account.  (";
constexpr const wchar_t* kAdminRequiredReason = L"Administrator account required to install this. (";
constexpr const wchar_t* kPolicySystemKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// Access rights of the run's registry view without its view flag; the registry group adds the flag.
constexpr std::uint32_t kViewFlags = platform::keyaccess::ViewFlags;
// Mask example: a read mask that carries a view flag loses it here, and the view is passed
// separately through ViewOf to each registry call.
std::uint32_t ReadAccess(const Setup& setup) { return setup.Run.RegistryView.ReadMask & ~kViewFlags; }
std::uint32_t WriteAccess(const Setup& setup) { return setup.Run.RegistryView.WriteMask & ~kViewFlags; }
platform::View ViewOf(const Setup& setup) { return setup.Run.RegistryView.Bits; }

void LogWhileInstalling(Setup& setup, const wchar_t* text) {
    // Steps are logged only while the installation runs; earlier calls stay out of the log.
    if (setup.Run.InstallRunning) logging::LogStep(setup, text);
}

// A failed switch of account ends the run, since per-user work would land in the wrong account. It happens
// deep inside registry primitives whose callers cannot carry it back, so after reporting it the step aborts.
void RefuseAfterImpersonationFailure(Setup& setup, const wchar_t* call, Status error) {
    // Unlike the system-requirement check, the switch text is not trimmed here. In a diagnostic
    // run the failure returns to the caller with its status.
    if (Upper(setup.Run.SwitchText) == L"/DIAG") return;
    const std::wstring text =
        std::wstring(kImpersonationFailureText) + call + L" error: " + std::to_wstring(error) + L")";
    // Logged only when a log file is open. A blank line sets the failure apart from the step
    // before it.
    if (setup.Log.LogHandle != 0) {
        logging::LogLine(setup, L"");
        logging::LogStep(setup, text);
    }
    // A very silent run cannot show a box, so the reason goes to the return-error file instead.
    if (setup.VerySilent())
        run::WriteReturnErrorFile(setup, std::wstring(kAdminRequiredReason) + call + L" error under non-admin account)",
                                  L"");
    else
        ui::ShowMessageBox(setup, {.Text = text, .Failure = false});
    throw run::StepAborted{exitcode::AdminRequired};
}

// The logged-on user's hive for one primitive: impersonates the user (unless a caller already does), opens
// the hive, and at Finish closes it and ends the impersonation. Left without Finish (an exception), it
// reverts quietly so that the thread never stays in the other account.
class UserHiveScope {
public:
    UserHiveScope(Setup& setup, std::uint32_t access) : setup_(setup) {
        auto& run = setup.Run;
        // When a caller already impersonates, the scope only opens the hive.
        if (!run.ImpersonationActive) {
            LogWhileInstalling(setup, L"Starting Impersonation");
            status_ = BeginImpersonation(setup);
            // A success that did not set the flag is treated as access denied, so that the hive
            // opened below is never the engine's own.
            if (status_ == kOk && !run.ImpersonationActive) status_ = platform::error::AccessDenied;
            if (status_ != kOk) return;  // a diagnostic run goes on, but never in the engine's own hive
        }
        status_ = setup.Platform.security->OpenCurrentUserHive(access, *setup.Platform.registry, hive_);
        // A success with no handle counts as a missing hive, so operation never runs against a
        // null root, which would mean HKEY_CURRENT_USER of the engine's account.
        if (status_ == kOk && !hive_.Get()) status_ = platform::error::FileNotFound;
    }
    ~UserHiveScope() {
        // Errors of this revert are ignored, because a destructor run during an exception must not
        // throw another abort.
        if (finished_ || !setup_.Run.ImpersonationActive) return;
        (void)setup_.Platform.security->Revert();
        setup_.Run.ImpersonationActive = false;
    }
    UserHiveScope(const UserHiveScope&) = delete;
    UserHiveScope& operator=(const UserHiveScope&) = delete;

    Status Opened() const { return status_; }
    KeyRoot Root() const { return KeyRoot{Hive::CurrentUser, hive_.Get()}; }

    void Finish() {
        finished_ = true;
        // The hive is closed first, while the thread still acts as the user who owns it.
        // EndImpersonation may then throw.
        hive_.Reset();
        if (setup_.Run.ImpersonationActive) {
            LogWhileInstalling(setup_, L"Ending Impersonation");
            (void)EndImpersonation(setup_);
        }
    }

private:
    Setup& setup_;
    OwnedKey hive_;
    Status status_ = kOk;
    bool finished_ = false;
};

// Runs one registry operation from the right root: the hive as given, or the logged-on user's hive.
template <typename Operation>
Status AtRoot(Setup& setup, Hive root, std::uint32_t access, Operation operation) {
    // A null handle in KeyRoot means the predefined hive itself. Every other hive, or a run
    // without impersonation mode, skips the scope.
    if (!(setup.Run.ImpersonationMode && root == Hive::CurrentUser)) return operation(KeyRoot{root, nullptr});
    UserHiveScope hive(setup, access);
    Status rc = hive.Opened();
    if (rc == kOk) rc = operation(hive.Root());
    // Finish is called even when opening failed, so an impersonation begun by the scope is always
    // ended on this path.
    hive.Finish();
    return rc;
}

RegistryData FromRaw(const platform::RawValue& raw) {
    RegistryData data;
    if (raw.Type == platform::regtype::String || raw.Type == platform::regtype::ExpandString) {
        // An odd trailing byte is dropped by the division.
        std::wstring text(raw.Bytes.size() / sizeof(wchar_t), L'\0');
        if (!text.empty()) std::memcpy(text.data(), raw.Bytes.data(), text.size() * sizeof(wchar_t));
        // Example: the stored characters "ab", NUL, "cd", NUL, NUL give stored 5 and a cut length
        // of 2, so CutAtNul is set. Empty data gives 0 for both.
        const size_t stored = text.find_last_not_of(L'\0') + 1;  // without the terminators (npos + 1 is 0)
        text.resize(std::wcslen(text.c_str()));
        data.CutAtNul = text.size() < stored;
        data.Type = RegistryData::Kind::Text;
        data.Text = std::move(text);
    } else if (raw.Type == platform::regtype::Dword && raw.Bytes.size() >= sizeof(std::uint32_t)) {
        data.Type = RegistryData::Kind::Number;
        std::memcpy(&data.Number, raw.Bytes.data(), sizeof data.Number);
    } else {
        data.Type = RegistryData::Kind::Other;
    }
    return data;
}

platform::RawValue ToRaw(const RegistryData& data) {
    platform::RawValue raw;
    if (data.Type == RegistryData::Kind::Number) {
        raw.Type = platform::regtype::Dword;
        raw.Bytes.resize(sizeof data.Number);
        std::memcpy(raw.Bytes.data(), &data.Number, sizeof data.Number);
        return raw;
    }
    // Example: "%TEMP%\x" has two percent signs and is written as an expandable string; "50%" is
    // written as a plain string.
    raw.Type = std::count(data.Text.begin(), data.Text.end(), L'%') >= 2 ? platform::regtype::ExpandString
                                                                         : platform::regtype::String;
    // The size includes the terminating NUL that c_str supplies.
    raw.Bytes.resize((data.Text.size() + 1) * sizeof(wchar_t));
    std::memcpy(raw.Bytes.data(), data.Text.c_str(), raw.Bytes.size());
    return raw;
}

}  // namespace

Status BeginImpersonation(Setup& setup) {
    // Uses the user token kept in the privilege state. RefuseAfterImpersonationFailure throws
    // unless the run is diagnostic, so the return after it is reached only in that case.
    Status rc = setup.Platform.security->Impersonate(setup.Privilege.UserToken.Get());
    if (rc == kOk) {
        setup.Run.ImpersonationActive = true;
        return kOk;
    }
    RefuseAfterImpersonationFailure(setup, L"Impersonate", rc);
    return rc;
}

Status EndImpersonation(Setup& setup) {
    Status rc = setup.Platform.security->Revert();
    if (rc == kOk) {
        setup.Run.ImpersonationActive = false;
        return kOk;
    }
    RefuseAfterImpersonationFailure(setup, L"Revert", rc);
    return rc;
}

bool RegistryKeyExists(Setup& setup, Hive root, const std::wstring& path) {
    auto& registry = *setup.Platform.registry;
    return AtRoot(setup, root, ReadAccess(setup), [&](const KeyRoot& at) {
               OwnedKey key;
               return registry.OpenKeyHandle(at, path, ViewOf(setup), ReadAccess(setup), key);
           }) == kOk;
}

Status ReadRegistryValueStatus(Setup& setup, Hive root, const std::wstring& path, const std::wstring& name,
                               RegistryData& data) {
    auto& registry = *setup.Platform.registry;
    // Reset first, so any failure leaves data Absent rather than holding a previous value.
    data = RegistryData{};
    return AtRoot(setup, root, ReadAccess(setup), [&](const KeyRoot& at) {
        OwnedKey key;
        Status rc = registry.OpenKeyHandle(at, path, ViewOf(setup), ReadAccess(setup), key);
        if (rc != kOk) return rc;
        platform::RawValue raw;
        rc = registry.ReadValue(key.Get(), name, raw);
        if (rc == kOk) data = FromRaw(raw);
        return rc;
    });
}

bool ReadRegistryValue(Setup& setup, Hive root, const std::wstring& path, const std::wstring& name,
                       RegistryData& data) {
    if (ReadRegistryValueStatus(setup, root, path, name, data) != kOk) return false;
    // Success alone is not enough: a value of another type was read but is not usable, so the test
    // reports it as not there.
    return data.Type == RegistryData::Kind::Text || data.Type == RegistryData::Kind::Number;
}

Status ListRegistrySubkeys(Setup& setup, Hive root, const std::wstring& path, std::vector<std::wstring>& names) {
    auto& registry = *setup.Platform.registry;
    names.clear();
    return AtRoot(setup, root, ReadAccess(setup), [&](const KeyRoot& at) {
        OwnedKey key;
        Status rc = registry.OpenKeyHandle(at, path, ViewOf(setup), ReadAccess(setup), key);
        if (rc != kOk) return rc;
        return registry.ListSubkeys(key.Get(), names);
    });
}

Status CreateRegistryKey(Setup& setup, Hive root, const std::wstring& path) {
    auto& registry = *setup.Platform.registry;
    return AtRoot(setup, root, WriteAccess(setup), [&](const KeyRoot& at) {
        OwnedKey key;
        return registry.CreateKeyHandle(at, path, ViewOf(setup), WriteAccess(setup), key);
    });
}

Status SetRegistryValue(Setup& setup, Hive root, const std::wstring& path, const std::wstring& name,
                        const RegistryData& data) {
    if (data.Type != RegistryData::Kind::Text && data.Type != RegistryData::Kind::Number)
        return platform::error::InvalidParameter;
    auto& registry = *setup.Platform.registry;
    return AtRoot(setup, root, WriteAccess(setup), [&](const KeyRoot& at) {
        OwnedKey key;
        Status rc = registry.OpenKeyHandle(at, path, ViewOf(setup), WriteAccess(setup), key);
        if (rc != kOk) return rc;
        return registry.WriteValue(key.Get(), name, ToRaw(data));
    });
}

Status DeleteRegistryKey(Setup& setup, Hive root, const std::wstring& path) {
    auto& registry = *setup.Platform.registry;
    // Example: "Software\A\B\" gives parent "Software\A" and child "B". A path with no backslash
    // is deleted directly from the root.
    const std::wstring subkey = WithoutTrailingBackslash(path);
    const size_t slash = subkey.find_last_of(L'\\');
    return AtRoot(setup, root, WriteAccess(setup), [&](const KeyRoot& at) {
        if (slash == std::wstring::npos) return registry.DeleteKey(at, subkey, ViewOf(setup));
        OwnedKey parent;
        Status rc = registry.OpenKeyHandle(at, subkey.substr(0, slash), ViewOf(setup), WriteAccess(setup), parent);
        if (rc != kOk) return rc;
        // The child is deleted relative to the opened parent, so the parent needs write access and
        // the child's name has no backslash.
        return registry.DeleteKey(KeyRoot{root, parent.Get()}, subkey.substr(slash + 1), ViewOf(setup));
    });
}

Status DeleteRegistryValue(Setup& setup, Hive root, const std::wstring& path, const std::wstring& name) {
    auto& registry = *setup.Platform.registry;
    return AtRoot(setup, root, WriteAccess(setup), [&](const KeyRoot& at) {
        OwnedKey key;
        Status rc = registry.OpenKeyHandle(at, path, ViewOf(setup), WriteAccess(setup), key);
        if (rc != kOk) return rc;
        return registry.DeleteValue(key.Get(), name);
    });
}

bool DisableRedirection(Setup& setup) {
    auto& run = setup.Run;
    // The saved value belongs to the first disable; overwriting it would lose the state to
    // restore.
    if (run.RedirectionOff) return true;  // a second disable would overwrite the one saved value
    switch (setup.Platform.security->DisableFsRedirection(setup.Privilege.SavedRedirection)) {
        case RedirectionCall::Switched:
        case RedirectionCall::NotApplicable: run.RedirectionOff = true; return true;
        // Unavailable leaves the flag set even though false is returned, so a later revert still
        // runs and clears it.
        case RedirectionCall::Unavailable: run.RedirectionOff = true; return false;
        // A failed call changes neither the flag nor the saved value.
        case RedirectionCall::Failed: break;
    }
    return false;
}

bool RevertRedirection(Setup& setup) {
    auto& run = setup.Run;
    switch (setup.Platform.security->RevertFsRedirection(setup.Privilege.SavedRedirection)) {
        case RedirectionCall::Switched:
        case RedirectionCall::NotApplicable: run.RedirectionOff = false; return true;
        case RedirectionCall::Unavailable: run.RedirectionOff = false; return false;
        case RedirectionCall::Failed: break;
    }
    return false;
}

RedirectionOffScope::RedirectionOffScope(Setup& setup) : setup_(setup) {
    // Redirection that was already off belongs to someone else: the scope reports it as disabled
    // but never reverts it.
    if (setup.Run.RedirectionOff) {
        disabled_ = true;
        return;
    }
    disabled_ = DisableRedirection(setup);
    // Ownership follows the flag rather than the result, so an Unavailable disable is still
    // cleared by this scope.
    owns_ = setup.Run.RedirectionOff;
}

RedirectionOffScope::~RedirectionOffScope() {
    if (owns_) (void)RevertRedirection(setup_);
}

bool RedirectionOffScope::Revert() {
    // A second call after a revert does nothing and returns true.
    if (!owns_) return true;
    owns_ = false;
    return RevertRedirection(setup_);
}

// Only a run that keeps redirection off is switched back on, and only then is it disabled again at
// the end, which saves a new value.
RedirectionOnScope::RedirectionOnScope(Setup& setup) : setup_(setup), reverted_(setup.Run.RedirectionOff) {
    if (reverted_) (void)RevertRedirection(setup);
}

RedirectionOnScope::~RedirectionOnScope() {
    if (reverted_) (void)DisableRedirection(setup_);
}

int UacSwitchSetting(Setup& setup) {
    // A missing key or an unreadable value gives 2 (unknown).
    if (!RegistryKeyExists(setup, Hive::LocalMachine, kPolicySystemKey)) return 2;
    RegistryData value;
    if (!ReadRegistryValue(setup, Hive::LocalMachine, kPolicySystemKey, L"EnableLUA", value)) return 2;
    if (value.Type == RegistryData::Kind::Number) return value.Number != 0 ? 1 : 0;
    // A text value counts when it is a number.
    const std::wstring text = Trim(value.Text);
    wchar_t* end = nullptr;
    const long number = std::wcstol(text.c_str(), &end, 10);
    // Examples: " 1 " gives 1, "0" gives 0, while "" and "1a" give 2.
    if (text.empty() || *end != L'\0') return 2;
    return number != 0 ? 1 : 0;
}

int ProcessHasAdminRights(Setup& setup) {
    auto& security = *setup.Platform.security;
    // A filtered administrator token still carries the Administrators group; its elevation tells whether the
    // rights are in effect.
    bool elevated = false;
    // The elevation query is tried first. The shell test is used only when that query fails, and
    // if it gives no answer the result is 2.
    if (security.ProcessElevation(elevated) == kOk) return elevated ? 1 : 0;
    const auto shellSays = security.ShellAdminTest();
    if (!shellSays) return 2;
    return *shellSays ? 1 : 0;
}

std::int16_t CombineUacAndRights(Setup& setup, int uacSwitch, int rights) {
    // The probe runs only when rights are unknown: being able to write a folder and a file in
    // Program Files counts as administrator rights.
    if (rights == 2 &&
        setup.Files.CanWriteToFolder(setup.Run.ProgramFilesFolder, foundation::WriteProbe::FolderAndFile))
        rights = 1;
    if (uacSwitch == 2 && rights == 2) return -1;
    // Values range from 0 to 8. Example: switch on (1) with no rights (0) gives 3; an unknown
    // switch (2) with a writable Program Files gives 3 × 2 + 1 = 7.
    return static_cast<std::int16_t>(3 * uacSwitch + rights);
}

std::int16_t ComputeElevationState(Setup& setup) {
    auto& run = setup.Run;
    // Systems with a major version below 6 always get -1 without reading the policy or the token.
    run.ElevationState = run.WindowsMajor < 6
                             ? std::int16_t{-1}
                             : CombineUacAndRights(setup, UacSwitchSetting(setup), ProcessHasAdminRights(setup));
    return run.ElevationState;
}

}  // namespace privilege
