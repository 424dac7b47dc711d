#include "log/message_box.h"

#include "log/install_log.h"
#include "run/end_setup.h"
#include "run/setup.h"

namespace ui {

Answer ShowMessageBox(run::Setup& setup, const Message& message) {
    // A message may be the last thing a run does: what the log holds is written before it.
    logging::CommitLog(setup);
    if (setup.VerySilent()) {
        // Unattended deployments must never wait on a window nobody will see.
        if (setup.Log.LogHandle != 0) logging::LogStep(setup, message.Text);
        if (message.Failure)
            run::WriteReturnErrorFile(setup, message.ReturnReason.empty() ? message.Text : message.ReturnReason,
                                      message.Text);
        return DefaultAnswer(message.Choice, message.DefaultButton);
    }
    MessageRequest request{
        message.Text,          message.Caption.empty() ? setup.Run.ApplicationTitle : message.Caption,
        message.Choice,        message.Symbol,
        message.DefaultButton, message.SystemModal,
        message.SwapYesNo,     message.SystemBox};
    return setup.Ui->ShowMessage(request);
}

}  // namespace ui
