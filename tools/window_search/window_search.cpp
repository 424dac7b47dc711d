/*
 * Finds another process's visible top-level window that holds a visible control with a given id,
 * by enumerating windows; WaitForForm polls this until a readiness check passes or the time runs
 * out.
 */
#include "window_search.h"

namespace window_search {

namespace {

struct Search {
    DWORD ProcessId;
    int ControlId;
    HWND Found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->ProcessId || !IsWindowVisible(window)) return TRUE;
    if (search->ControlId != 0 && !ControlVisible(window, search->ControlId)) return TRUE;
    search->Found = window;
    // Returning FALSE stops EnumWindows at the first match.
    return FALSE;
}

}  // namespace

bool ControlVisible(HWND form, int controlId) {
    HWND control = GetDlgItem(form, controlId);
    return control && IsWindowVisible(control);
}

HWND FindFormWithControl(DWORD processId, int controlId) {
    Search search{processId, controlId};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND WaitForForm(DWORD processId, int controlId, DWORD timeoutMs, const std::function<bool(HWND)>& ready) {
    const DWORD started = GetTickCount();
    for (;;) {
        HWND form = FindFormWithControl(processId, controlId);
        if (form && (!ready || ready(form))) return form;
        // Unsigned subtraction keeps this right when the tick count wraps after about 49.7 days.
        if (GetTickCount() - started >= timeoutMs) return nullptr;
        // Polls faster once the form exists, since only ready is still pending.
        Sleep(form ? 20 : 50);
    }
}

}  // namespace window_search
