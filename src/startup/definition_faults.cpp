/*
 * Turns what the definition reader returns into message boxes and ends the run on a fault.
 * RunKeyPassOrEnd feeds a key pass into ReportPass, which shows the notices and then ends through
 * EndForDefinitionFault.
 */
#include "startup/definition_faults.h"

#include "log/message_box.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"

namespace startup {

void EndForDefinitionFault(run::Setup& setup, const definition::DefinitionFault& fault) {
    ui::Message m{.Text = fault.Message, .Failure = fault.File == definition::ReturnFile::Write};
    // Every box kind except Engine uses the system box. Only SystemError also gets the "Error"
    // caption and the error icon.
    m.SystemBox = fault.Box != definition::ErrorBox::Engine;
    if (fault.Box == definition::ErrorBox::SystemError) {
        m.Caption = L"Error";
        m.Symbol = ui::Icon::Error;
    }
    ui::ShowMessageBox(setup, m);
    run::EndSetup(setup, exitcode::DefinitionInvalid);
}

void ReportPass(run::Setup& setup, const definition::PassReport& report) {
    for (const std::wstring& notice : report.Notices) ui::ShowMessageBox(setup, {.Text = notice, .Failure = false});
    if (report.Stopped) EndForDefinitionFault(setup, *report.Stopped);
}

void RunKeyPassOrEnd(run::Setup& setup, std::vector<std::wstring>& lines, definition::KeyPass pass,
                     const definition::KeyPassOptions& options) {
    ReportPass(setup, definition::RunKeyPass(setup, lines, pass, options));
}

}  // namespace startup
