#include <windows.h>
// after windows.h, whose types it uses
#include <srrestoreptapi.h>

#include <algorithm>

#include "platform/restore.h"

namespace platform {

namespace {

using SetRestorePointFn = decltype(&SRSetRestorePointW);

// System Restore's entry point, looked up once. srclient.dll is absent from some systems, so it is never
// imported. It is loaded by its full path in the system folder, never by bare name: the engine runs from a
// download folder, where a planted DLL of that name would otherwise be loaded into the elevated engine. It
// stays loaded for the rest of the process, because the restore point is closed late in the install, when
// 64-bit redirection may be off and the 32-bit engine could no longer load the library by that path.
SetRestorePointFn SetRestorePoint(Status& error) {
    static Status loadError = kOk;
    static SetRestorePointFn fn = []() -> SetRestorePointFn {
        wchar_t folder[MAX_PATH] = L"";
        UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            loadError = GetLastError();
            return nullptr;
        }
        std::wstring path = std::wstring(folder, length) + L"\\srclient.dll";
        HMODULE module = LoadLibraryW(path.c_str());
        if (!module) {
            loadError = GetLastError();
            return nullptr;
        }
        auto found =
            reinterpret_cast<SetRestorePointFn>(reinterpret_cast<void*>(GetProcAddress(module, "SRSetRestorePointW")));
        if (!found) loadError = GetLastError();
        return found;
    }();
    if (!fn) error = loadError != kOk ? loadError : static_cast<Status>(ERROR_PROC_NOT_FOUND);
    return fn;
}

RestorePointResult Call(std::uint32_t eventType, std::uint32_t pointType, std::int64_t sequence,
                        const std::wstring& description) {
    RestorePointResult result;
    SetRestorePointFn fn = SetRestorePoint(result.Error);
    if (!fn) return result;
    RESTOREPOINTINFOW info{};
    info.dwEventType = eventType;
    info.dwRestorePtType = pointType;
    info.llSequenceNumber = sequence;
    size_t length = std::min<size_t>(description.size(), MAX_DESC_W - 1);
    std::copy_n(description.data(), length, info.szDescription);
    info.szDescription[length] = L'\0';
    STATEMGRSTATUS status{};
    if (fn(&info, &status)) {
        result.Succeeded = true;
        result.Sequence = status.llSequenceNumber;
        return result;
    }
    result.Error = status.nStatus != 0 ? static_cast<Status>(status.nStatus) : static_cast<Status>(GetLastError());
    if (result.Error == kOk) result.Error = ERROR_GEN_FAILURE;
    return result;
}

}  // namespace

RestorePointResult Restore::Begin(const std::wstring& description) {
    return Call(BEGIN_SYSTEM_CHANGE, APPLICATION_INSTALL, 0, description);
}

RestorePointResult Restore::End(std::int64_t sequence) {
    return Call(END_SYSTEM_CHANGE, APPLICATION_INSTALL, sequence, L"");
}

RestorePointResult Restore::Cancel(std::int64_t sequence) {
    return Call(END_SYSTEM_CHANGE, CANCELLED_OPERATION, sequence, L"");
}

Restore& RealRestore() {
    static Restore restore;
    return restore;
}

}  // namespace platform
