#include "definition_error.h"

#include "../startup/end_setup.h"
#include "../startup/exit_codes.h"
#include "../startup/setup.h"
#include "../ui/message_box.h"

namespace definition {

void FailDefinition(startup::Setup& setup, const std::wstring& message, ErrorBox box, ReturnFile returnFile) {
    ui::Message m{.Text = message, .Failure = returnFile == ReturnFile::Write};
    if (box == ErrorBox::SystemError) {
        m.Caption = L"Error";
        m.Symbol = ui::Icon::Error;
    }
    ui::ShowMessageBox(setup, m);
    startup::EndSetup(setup, exitcode::DefinitionInvalid);
}

}  // namespace definition
