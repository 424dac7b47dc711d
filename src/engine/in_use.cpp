#include "engine/in_use.h"

#include "log/install_log.h"
#include "run/setup.h"

namespace engine {

bool ProcessInUseFile(run::Setup& setup, int inUseNumber, const InUseFile& file) {
    (void)logging::LogStep(setup, L"In-use file #" + std::to_wstring(inUseNumber) + L" not handled: " +
                                      file.TargetPath + L" (replacing files at restart is not available)");
    return false;
}

}  // namespace engine
