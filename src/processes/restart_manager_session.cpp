/*
 * Wraps the platform's Restart Manager behind one RmSession record that every call reads and
 * updates. StartRmSession resets and opens it, RegisterRmFiles hands it the install's files,
 * GetRmConflicts fills Affected and the reboot-reason text, ShutdownRmProcesses stops the affected
 * programs, and EndRmSession closes it. Each later call returns a neutral result while Open is
 * false, and shutdown refuses an empty Affected list, so a query must come before it. Each failed
 * platform call is logged with its status.
 */
#include "processes/restart_manager_session.h"

#include <array>
#include <utility>

#include "log/install_log.h"
#include "run/setup.h"

namespace processes {

using platform::kOk;
using run::Setup;

namespace {

// A failed call is noted in the log with the system's error: on systems whose Restart Manager is missing or
// a stub, the log shows why it found nothing.
void NoteFailure(Setup& setup, const wchar_t* call, platform::Status status) {
    logging::Step(setup, std::wstring(L"Note: ") + call + L" failed with error " + std::to_wstring(status));
}

}  // namespace

// Example: reasons 5 (bits 1 and 4) gives the permission text followed at once by the
// critical-process text. Bits outside the five listed are ignored, and 0 gives an empty string.
std::wstring RebootReasonText(std::uint32_t reasons) {
    static constexpr std::array<std::pair<std::uint32_t, const wchar_t*>, 5> kReasons = {{
        {1, L"Permission Denied/Insufficient user rights."},
        {2, L"One or more processes are running in another session."},
        {4, L"One or more processes are critical processes and cannot be stopped."},
        {8, L"One or more services are critical services and cannot be stopped."},
        {16, L"The current process (self) must be shutdown."},
    }};
    std::wstring text;
    for (const auto& [bit, reason] : kReasons)
        if (reasons & bit) text += reason;
    return text;
}

bool StartRmSession(Setup& setup, RmSession& session) {
    // Resetting first means a failed start leaves Open false and no Affected list or key left from
    // an earlier session.
    session = {};
    const platform::Status status = setup.Platform.restartManager->StartSession(session.Handle, session.Key);
    if (status != kOk) {
        NoteFailure(setup, L"RmStartSession", status);
        return false;
    }
    session.Open = true;
    return true;
}

bool RegisterRmFiles(Setup& setup, RmSession& session, const std::vector<std::wstring>& files) {
    if (!session.Open) return false;
    const platform::Status status = setup.Platform.restartManager->RegisterFiles(session.Handle, files);
    if (status != kOk) NoteFailure(setup, L"RmRegisterResources", status);
    return status == kOk;
}

RmConflicts GetRmConflicts(Setup& setup, RmSession& session) {
    if (!session.Open) return RmConflicts::None;
    // Cleared before the query, so a failed or empty query never leaves the previous list or
    // reason text behind.
    session.Affected.clear();
    session.RebootReasonText.clear();
    std::uint32_t reasons = 0;
    const platform::Status status =
        setup.Platform.restartManager->AffectedApps(session.Handle, session.Affected, reasons);
    if (status != kOk) {
        NoteFailure(setup, L"RmGetList", status);
        // Emptied again in case the platform filled part of the list before failing;
        // ShutdownRmProcesses then refuses to act.
        session.Affected.clear();
        return RmConflicts::None;
    }
    if (session.Affected.empty()) return RmConflicts::None;
    // Programs found with no reason bits return Found; any set bit fills the reason text for the
    // caller and returns FoundWithRebootReasons.
    if (reasons == 0) return RmConflicts::Found;
    session.RebootReasonText = RebootReasonText(reasons);
    return RmConflicts::FoundWithRebootReasons;
}

RmShutdownResult ShutdownRmProcesses(Setup& setup, RmSession& session, bool force) {
    if (!session.Open || session.Affected.empty()) return RmShutdownResult::Failed;
    const platform::Status status = setup.Platform.restartManager->Shutdown(session.Handle, force);
    if (status == kOk) return RmShutdownResult::Succeeded;
    NoteFailure(setup, L"RmShutdown", status);
    // Only the platform's FailShutdown status becomes FailedToShutDown; any other error is a plain
    // Failed.
    return status == platform::error::FailShutdown ? RmShutdownResult::FailedToShutDown : RmShutdownResult::Failed;
}

bool EndRmSession(Setup& setup, RmSession& session) {
    if (!session.Open) return false;
    const platform::Status status = setup.Platform.restartManager->EndSession(session.Handle);
    if (status != kOk) {
        NoteFailure(setup, L"RmEndSession", status);
        return false;
    }
    // Open stays true when ending fails, so EndRmSession can be called again.
    session.Open = false;
    return true;
}

}  // namespace processes
