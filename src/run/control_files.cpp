#include "run/control_files.h"

#include "foundation/text.h"
#include "run/setup.h"

namespace run {

bool ControlFilesNeedProtection(const Setup& setup) {
    const auto& run = setup.Run;
    if (run.InstallScope == InstallScope::CurrentUser || run.ProgramFolder.empty()) return false;
    for (const std::wstring* protectedFolder : {&run.ProgramFilesFolder, &run.WindowsFolder})
        if (!protectedFolder->empty() && foundation::IsSameOrBelow(run.ProgramFolder, *protectedFolder)) return false;
    return true;
}

void ProtectControlFile(Setup& setup, const std::wstring& path) {
    if (path.empty() || !ControlFilesNeedProtection(setup) || !setup.Files.FileExists(path)) return;
    // Some file systems keep the read-only mark in the same bits as the access list: the file keeps its marks.
    const std::int64_t attributes = setup.Files.GetAttr(path);
    (void)setup.Platform.security->ApplySecurity(path, platform::kProtectedDescriptor);
    if (attributes >= 0) (void)setup.Files.SetAttr(path, static_cast<std::uint32_t>(attributes));
}

}  // namespace run
