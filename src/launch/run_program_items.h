// The run-program phase at the end of the install: the definition's <RUNPROGRAMS> items in their order.
#pragma once

namespace run {
struct Setup;
}

namespace launch {

// Starts every run-program item, logging the way it was started and whether that worked; a failure never
// stops the install.
void RunProgramItems(run::Setup& setup);

}  // namespace launch
