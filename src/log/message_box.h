// ShowMessageBox: every message of the engine goes through here. In very silent runs nothing is shown:
// the text goes to the install log (when one is open) and, for failures, to the return-error file.
#pragma once

#include <string>

#include "run/ui.h"

namespace run {
struct Setup;
}

namespace ui {

struct Message {
    std::wstring Text;
    std::wstring Caption;  // empty: the application title
    Buttons Choice = Buttons::Ok;
    Icon Symbol = Icon::None;
    int DefaultButton = 1;
    bool SystemModal = false;
    bool SwapYesNo = false;
    bool SystemBox = false;     // the system's box instead of the engine's own
    bool Failure = true;        // a very silent run records it in the return-error file
    std::wstring ReturnReason;  // the fixed English reason for that file; empty: the text itself
};

Answer ShowMessageBox(run::Setup& setup, const Message& message);

}  // namespace ui
