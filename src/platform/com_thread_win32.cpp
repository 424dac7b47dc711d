#include <windows.h>
#include <objbase.h>

#include "platform/shell_links.h"

namespace platform {

namespace {

// One per thread: the apartment is entered once and left when the thread ends, never per call, so that
// objects made by one call stay usable by the next and nothing is uninitialised under a caller's feet.
class ComApartment {
public:
    ComApartment() {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // A thread that entered another apartment kind itself can still use COM, but must not be left here.
        usable_ = SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
        owns_ = SUCCEEDED(hr);
    }
    ~ComApartment() {
        if (owns_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool Usable() const { return usable_; }

private:
    bool usable_ = false;
    bool owns_ = false;
};

}  // namespace

bool EnsureComOnThisThread() {
    thread_local ComApartment apartment;
    return apartment.Usable();
}

}  // namespace platform
