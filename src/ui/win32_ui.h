// The engine's windows on the real desktop.
#pragma once

#include "ui.h"

namespace ui {

class Win32Ui : public Ui {
public:
    Answer ShowMessage(const MessageRequest& request) override;
};

}  // namespace ui
