// The patch form's work, shared by the form on screen and the unattended runs that load it hidden: the test
// whether this patch is already installed or has nothing to patch, the texts the form shows, and its Next
// (the install into the patched product's folder) and Cancel buttons.
#pragma once

#include <cstdint>
#include <string>

namespace run {
struct Setup;
}  // namespace run

namespace startup {

using run::Setup;

enum class PatchTarget { Ready, AlreadyInstalled, NothingToPatch };

// What the patch form shows.
struct PatchFormContent {
    PatchTarget Target = PatchTarget::Ready;
    std::wstring Title;  // the patch's name with its version part; also the window's caption
    std::wstring DescriptionTitle;
    bool DescriptionTitleVisible = true;
    bool DescriptionTitleUnderlined = true;
    std::wstring Info;
    std::wstring Instructions;
    // Without a target, or with the patch already there, only Cancel shows, at Next's place.
    bool OnlyCancel = false;
};

// The patch's name: NAME and the version part.
std::wstring PatchName(const Setup& setup);

// The Add/Remove Programs entry of this patch exists, or the patched product's record lists it.
bool PatchAlreadyInstalled(Setup& setup);

// The form's load: in the passive and very silent runs an installed patch ends the run with exit code 24 and a
// missing target with 25; otherwise it gives what the form shows.
PatchFormContent LoadPatchForm(Setup& setup);

// The form's Next: installs the patch into the patched product's folder and ends the run (0, 3010, or the
// code of the failure: 23 for an error nobody expected).
[[noreturn]] void ApplyPatch(Setup& setup);

// The form's Cancel (or its close box) before the install started: exit code 22.
[[noreturn]] void CancelPatch(Setup& setup);

// The passive and very silent runs: the form loaded hidden and its Next performed.
[[noreturn]] void RunUnattendedPatch(Setup& setup);

// How long the success message waits after an install that was over too quickly to be seen.
std::uint32_t PostInstallPauseMs(std::uint32_t installMs, bool skipPause);

inline constexpr const wchar_t* kPatchAlreadyInstalledReason = L"This update patch appears to already be installed.";

}  // namespace startup
