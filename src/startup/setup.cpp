/*
 * Answers whether the run's switch text holds a given switch.
 */
#include "setup.h"

#include "command_line.h"

namespace startup {

bool Setup::HasSwitch(std::wstring_view literal) const { return SwitchPresent(Run.SwitchText, literal); }

}  // namespace startup
