/*
 * Forwards progress and message pumping to the setup's Ui; the bar advances only when enabled.
 */
#include "progress.h"

#include "../startup/setup.h"
#include "ui.h"

namespace ui {

void UpdateProgBar(startup::Setup& setup) {
    if (setup.Settings.ShowProgressBar) setup.Ui->AdvanceProgress();
}

void LetMessagesRun(startup::Setup& setup) { setup.Ui->PumpMessages(); }

}  // namespace ui
