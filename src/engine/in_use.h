// Files that cannot be replaced because a running program holds them.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace engine {

struct InUseFile {
    std::wstring SourcePath;
    std::wstring TargetPath;
    bool SystemOrDll = false;
    bool Is64Bit = false;
    bool NoRegistration = false;
};

// Hands a file in use to the restart-time processing. True when the new file will reach its place at the
// next restart. The staging of restart-time work is not part of this engine yet: the call logs that and
// reports the file as not handled, so placement treats it as the error it then is.
bool ProcessInUseFile(run::Setup& setup, int inUseNumber, const InUseFile& file);

}  // namespace engine
