// The install's progress bar, advanced by the pipeline and file placement.
#pragma once

namespace startup {
struct Setup;
}

namespace ui {

// One advance of the progress bar (5 percent), when the definition shows one.
void UpdateProgBar(startup::Setup& setup);
// Lets pending window messages run.
void LetMessagesRun(startup::Setup& setup);

}  // namespace ui
