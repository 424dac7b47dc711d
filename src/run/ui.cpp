/*
 * Gives the answer a message box would return if its default button (numbered from 1) were
 * pressed, for runs where nobody can press one.
 */
#include "run/ui.h"

namespace ui {

Answer DefaultAnswer(Buttons choice, int defaultButton) {
    switch (choice) {
        case Buttons::Ok: return Answer::Ok;
        case Buttons::OkCancel: return defaultButton == 2 ? Answer::Cancel : Answer::Ok;
        case Buttons::YesNoCancel:
            return defaultButton == 3 ? Answer::Cancel : defaultButton == 2 ? Answer::No : Answer::Yes;
        case Buttons::YesNo: return defaultButton == 2 ? Answer::No : Answer::Yes;
    }
    // Reached only for a Buttons value outside the enum.
    return Answer::Ok;
}

}  // namespace ui
