// The install's progress bar, advanced by the pipeline and file placement.
#pragma once

namespace run {
struct Setup;
}

namespace ui {

// One advance of the progress bar (5 percent), when the definition shows one; counted either way.
void UpdateProgBar(run::Setup& setup);
// Lets pending window messages run.
void LetMessagesRun(run::Setup& setup);

}  // namespace ui
