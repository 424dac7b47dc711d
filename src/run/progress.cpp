/*
 * Counts each progress-bar advance in the run state, passes it on to the run's Ui when the bar is
 * shown, and lets the Ui pump window messages.
 */
#include "run/progress.h"

#include "run/setup.h"
#include "run/ui.h"

namespace ui {

void UpdateProgBar(run::Setup& setup) {
    ++setup.Run.ProgressAdvances;
    if (setup.Settings.ShowProgressBar) setup.Ui->AdvanceProgress();
}

void LetMessagesRun(run::Setup& setup) { setup.Ui->PumpMessages(); }

}  // namespace ui
