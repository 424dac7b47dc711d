/*
 * Implements RestartManager by calling rstrtmgr.dll functions, each looked up by name when its
 * method runs. If the lookup fails, the method returns ProcNotFound without calling anything. The
 * calls follow the library's order: StartSession yields the session number, RegisterFiles names
 * the files, AffectedApps lists their holders, Shutdown closes them and EndSession ends the
 * session. Each method only forwards the session number it is given and keeps no state of its own.
 */
#include <windows.h>
#include <restartmanager.h>

#include "platform/handle_traits_win32.h"
#include "platform/restart_manager.h"

namespace platform {

namespace {

template <typename Fn>
Fn RmExport(const char* name) {
    return SystemExport<Fn>(L"rstrtmgr.dll", name);
}

}  // namespace

Status RestartManager::StartSession(std::uint32_t& session, std::wstring& key) {
    using StartFn = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
    auto start = RmExport<StartFn>("RmStartSession");
    if (!start) return error::ProcNotFound;
    // The buffer is zeroed and one character longer than the key, so the text handed to key.assign
    // stays terminated.
    WCHAR buffer[CCH_RM_SESSION_KEY + 1] = {};
    DWORD handle = 0;
    const DWORD rc = start(&handle, 0, buffer);
    // On failure, session and key are left as they were.
    if (rc != ERROR_SUCCESS) return rc;
    session = handle;
    key.assign(buffer);
    return kOk;
}

Status RestartManager::RegisterFiles(std::uint32_t session, const std::vector<std::wstring>& files) {
    using RegisterFn = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR[], UINT, RM_UNIQUE_PROCESS[], UINT, LPCWSTR[]);
    auto registerFiles = RmExport<RegisterFn>("RmRegisterResources");
    if (!registerFiles) return error::ProcNotFound;
    std::vector<LPCWSTR> names;
    names.reserve(files.size());
    for (const auto& file : files) names.push_back(file.c_str());
    // Only files are registered, with no processes or services. The pointers stay valid because
    // files outlives the call. An empty list passes a count of zero.
    return registerFiles(session, static_cast<UINT>(names.size()), names.data(), 0, nullptr, 0, nullptr);
}

Status RestartManager::AffectedApps(std::uint32_t session, std::vector<RmAffectedApp>& apps,
                                    std::uint32_t& rebootReasons) {
    apps.clear();
    rebootReasons = 0;
    using GetListFn = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO[], LPDWORD);
    auto getList = RmExport<GetListFn>("RmGetList");
    if (!getList) return error::ProcNotFound;
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = 0;
    // The first call has no room for records and reports how many there are in needed.
    // ERROR_MORE_DATA is the normal answer when any program holds a file.
    DWORD rc = getList(session, &needed, &count, nullptr, &reasons);
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return rc;
    // With no holders, the result is an empty list and zero reasons, both set at the top.
    if (needed == 0) return kOk;
    std::vector<RM_PROCESS_INFO> records(needed);
    // count tells the second call how much room it has. For example, needed 3 gives three records
    // and a count of 3. If more holders appear between the calls, this call fails and its status
    // is returned.
    count = needed;
    rc = getList(session, &needed, &count, records.data(), &reasons);
    if (rc != ERROR_SUCCESS) return rc;
    rebootReasons = reasons;
    // Bounded by both the count and the vector size, so records are never read past their end.
    for (UINT i = 0; i < count && i < records.size(); ++i) {
        RmAffectedApp app;
        app.AppName = records[i].strAppName;
        app.ProcessId = records[i].Process.dwProcessId;
        apps.push_back(std::move(app));
    }
    return kOk;
}

Status RestartManager::Shutdown(std::uint32_t session, bool force) {
    using ShutdownFn = DWORD(WINAPI*)(DWORD, ULONG, RM_WRITE_STATUS_CALLBACK);
    auto shutdown = RmExport<ShutdownFn>("RmShutdown");
    if (!shutdown) return error::ProcNotFound;
    // force maps to RmForceShutdown; otherwise no flags are passed. No progress callback is given.
    return shutdown(session, force ? RmForceShutdown : 0, nullptr);
}

Status RestartManager::EndSession(std::uint32_t session) {
    using EndFn = DWORD(WINAPI*)(DWORD);
    auto end = RmExport<EndFn>("RmEndSession");
    if (!end) return error::ProcNotFound;
    return end(session);
}

RestartManager& RealRestartManager() {
    static RestartManager manager;
    return manager;
}

}  // namespace platform
