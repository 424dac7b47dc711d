/*
 * Shows a definition fault in a message box and then ends the run with the definition-invalid exit
 * code. Only the system-error kind changes the caption and icon, and Write marks the message as a
 * failure.
 */
#include "definition/definition_error.h"

#include "log/message_box.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"

namespace definition {

void FailDefinition(run::Setup& setup, const std::wstring& message, ErrorBox box, ReturnFile returnFile) {
    ui::Message m{.Text = message, .Failure = returnFile == ReturnFile::Write};
    if (box == ErrorBox::SystemError) {
        m.Caption = L"Error";
        m.Symbol = ui::Icon::Error;
    }
    ui::ShowMessageBox(setup, m);
    run::EndSetup(setup, exitcode::DefinitionInvalid);
}

}  // namespace definition
