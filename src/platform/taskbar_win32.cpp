/*
 * Implements the taskbar progress on Windows by wrapping an ITaskbarList3 object in the single
 * instance that RealTaskbar returns. Open must succeed before SetProgress or ClearProgress do
 * anything; until then they answer E_POINTER. The base methods answer E_NOTIMPL for fakes or
 * systems without the object.
 */
#include <windows.h>
// after windows.h, whose types it uses
#include <shobjidl.h>

#include "platform/com_ptr.h"
#include "platform/shell_links.h"
#include "platform/taskbar.h"

namespace platform {

namespace {

class Win32Taskbar : public Taskbar {
public:
    ComResult Open() override {
        // Reset first so that a failed reopen leaves no earlier object behind.
        list_.Reset();
        if (!EnsureComOnThisThread()) return CO_E_NOTINITIALIZED;
        HRESULT created =
            CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, list_.PutVoid());
        if (FAILED(created)) return created;
        const HRESULT ready = list_->HrInit();
        // Drop an object whose HrInit failed so the setters refuse it, but still return that
        // failure.
        if (FAILED(ready)) list_.Reset();
        return ready;
    }
    ComResult SetProgress(void* window, std::uint64_t done, std::uint64_t total) override {
        if (!list_) return E_POINTER;
        return list_->SetProgressValue(static_cast<HWND>(window), done, total);
    }
    ComResult ClearProgress(void* window) override {
        if (!list_) return E_POINTER;
        return list_->SetProgressState(static_cast<HWND>(window), TBPF_NOPROGRESS);
    }

private:
    ComPtr<ITaskbarList3> list_;
};

}  // namespace

ComResult Taskbar::Open() { return E_NOTIMPL; }
ComResult Taskbar::SetProgress(void*, std::uint64_t, std::uint64_t) { return E_NOTIMPL; }
ComResult Taskbar::ClearProgress(void*) { return E_NOTIMPL; }

Taskbar& RealTaskbar() {
    // Built on the first call and shared by every later caller.
    static Win32Taskbar taskbar;
    return taskbar;
}

}  // namespace platform
