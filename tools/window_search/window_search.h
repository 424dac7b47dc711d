// Finding another process's forms as a person sees them: its visible top-level window that holds a visible
// control with a given id. Shared by the end-to-end tests, the screenshot walker and the wizard benchmark.
#pragma once

#include <windows.h>

#include <functional>

namespace window_search {

// The process's visible form holding a visible control with this id (any visible top-level window for id 0);
// nullptr when none.
HWND FindFormWithControl(DWORD processId, int controlId);
// Waits for that form, and until ready(form) holds when given; nullptr after the time limit.
HWND WaitForForm(DWORD processId, int controlId, DWORD timeoutMs, const std::function<bool(HWND)>& ready = {});
bool ControlVisible(HWND form, int controlId);

}  // namespace window_search
