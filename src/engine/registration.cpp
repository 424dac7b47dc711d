#include "engine/registration.h"

#include "foundation/text.h"
#include "launch/launcher.h"
#include "privilege/privilege.h"
#include "run/setup.h"

namespace engine {

using run::Setup;

namespace {

using EntryPointRun = platform::Processes::EntryPointRun;

// Redirection as a file of the given bits was placed with, for the length of a scope: off for a 64-bit file,
// on for a 32-bit one; only a 32-bit engine on 64-bit Windows has anything to switch.
class RedirectionForBitsScope {
public:
    RedirectionForBitsScope(Setup& setup, bool is64Bit, bool engineIs32Bit)
        : setup_(setup), wasOff_(setup.Run.RedirectionOff) {
        if (!engineIs32Bit || !setup.Run.Is64BitWindows || wasOff_ == is64Bit) return;
        (void)(is64Bit ? privilege::DisableRedirection(setup_) : privilege::RevertRedirection(setup_));
    }
    ~RedirectionForBitsScope() {
        if (setup_.Run.RedirectionOff == wasOff_) return;
        (void)(wasOff_ ? privilege::DisableRedirection(setup_) : privilege::RevertRedirection(setup_));
    }
    RedirectionForBitsScope(const RedirectionForBitsScope&) = delete;
    RedirectionForBitsScope& operator=(const RedirectionForBitsScope&) = delete;

private:
    Setup& setup_;
    bool wasOff_;
};

bool RunServerEntry(Setup& setup, const std::wstring& path, const char* entry, std::uint32_t timeoutMs) {
    if (!setup.Files.FileExists(path)) return false;
    privilege::RedirectionOnScope scope(setup);
    EntryPointRun run = setup.Platform.processes->RunLibraryEntryPoint(path, entry, timeoutMs);
    return run.Result == EntryPointRun::Outcome::Finished && run.ReturnValue >= 0;
}

// The program is started with redirection on, so a 32-bit engine on 64-bit Windows would get the 32-bit
// regsvr32 from the system folder, which sees the 32-bit system folder in place of the real one: it takes the
// 64-bit one through "Sysnative" (which exists only while redirection is on, hence the scope comes first).
bool RunRegsvr32(Setup& setup, const std::wstring& systemFolder, const std::wstring& arguments) {
    privilege::RedirectionOnScope scope(setup);
    const bool sysnative = setup.Platform.version->RunsUnderWow64() && !setup.Run.WindowsFolder.empty();
    const std::wstring program =
        (sysnative ? setup.Run.WindowsFolder + L"\\Sysnative" : systemFolder) + L"\\regsvr32.exe";
    if (!setup.Files.FileExists(program)) return false;
    launch::LaunchRequest request;
    request.Command = program;
    request.Arguments = arguments;
    request.Wait = true;
    request.ShowMode = platform::show::Hide;
    request.Method = launch::StartMethod::Direct;
    const launch::LaunchResult result = launch::RunProgram(setup, request);
    return result.Succeeded && result.ExitCode == 0;
}

}  // namespace

bool RegisterServer32(Setup& setup, const std::wstring& path, std::uint32_t timeoutMs) {
    return RunServerEntry(setup, path, "DllRegisterServer", timeoutMs);
}

bool UnregisterServer32(Setup& setup, const std::wstring& path, std::uint32_t timeoutMs) {
    return RunServerEntry(setup, path, "DllUnregisterServer", timeoutMs);
}

bool RegisterServer64(Setup& setup, const std::wstring& systemFolder, const std::wstring& path) {
    return RunRegsvr32(setup, systemFolder, L"/s \"" + path + L"\"");
}

bool UnregisterServer64(Setup& setup, const std::wstring& systemFolder, const std::wstring& path) {
    return RunRegsvr32(setup, systemFolder, L"/u /s \"" + path + L"\"");
}

int CountSharedDll(Setup& setup, const std::wstring& path, bool is64Bit, SharedDllMode mode, bool existedBefore) {
    // The count's view follows the file's registration bits.
    run::RegistryViewScope view(setup, is64Bit ? run::kRegistryView64 : run::kRegistryView32);
    const auto root = platform::Hive::LocalMachine;
    privilege::RegistryData old;
    (void)privilege::ReadRegistryValueStatus(setup, root, kSharedDllsKey, path, old);
    const bool present = old.Type == privilege::RegistryData::Kind::Number;
    const std::int64_t count = present ? old.Number : 0;
    if (!privilege::RegistryKeyExists(setup, root, kSharedDllsKey) &&
        privilege::CreateRegistryKey(setup, root, kSharedDllsKey) != platform::kOk)
        return kSharedCountFailed;

    if (mode == SharedDllMode::Install) {
        const std::int64_t next = count + ((!present && existedBefore) ? 2 : 1);
        return privilege::SetRegistryValue(setup, root, kSharedDllsKey, path,
                                           privilege::RegistryData::OfNumber(static_cast<std::uint32_t>(next))) ==
                       platform::kOk
                   ? kSharedCountWritten
                   : kSharedCountFailed;
    }
    const std::int64_t next = count <= 0 ? 0 : count - 1;
    if (next <= 0) {
        if (old.Type != privilege::RegistryData::Kind::Absent)
            (void)privilege::DeleteRegistryValue(setup, root, kSharedDllsKey, path);
        return kSharedCountRemoved;
    }
    return privilege::SetRegistryValue(setup, root, kSharedDllsKey, path,
                                       privilege::RegistryData::OfNumber(static_cast<std::uint32_t>(next))) ==
                   platform::kOk
               ? kSharedCountWritten
               : kSharedCountFailed;
}

std::wstring SharedCountPath(const run::RunState& run, const std::wstring& path, bool is64Bit, bool engineIs32Bit) {
    if (!engineIs32Bit || is64Bit || !run.Is64BitWindows || run.SystemFolder.empty() || run.SysWow64Folder.empty())
        return path;
    const size_t at = foundation::FindNoCase(path, run.SystemFolder);
    if (at == std::wstring::npos) return path;
    return path.substr(0, at) + run.SysWow64Folder + path.substr(at + run.SystemFolder.size());
}

bool ReleaseSharedFile(Setup& setup, const std::wstring& path, bool is64Bit, bool registered, bool engineIs32Bit) {
    if (CountSharedDll(setup, SharedCountPath(setup.Run, path, is64Bit, engineIs32Bit), is64Bit,
                       SharedDllMode::Decrement, false) != kSharedCountRemoved)
        return false;
    // The path names the file as the engine reached it when placing it, with redirection matching its bits.
    RedirectionForBitsScope view(setup, is64Bit, engineIs32Bit);
    if (registered) {
        if (is64Bit)
            (void)UnregisterServer64(setup, setup.Run.SystemFolder, path);
        else
            (void)UnregisterServer32(setup, path);
    }
    (void)setup.Files.SetAttr(path, platform::attr::Normal);
    return static_cast<bool>(setup.Files.UniRemoveFile(path));
}

}  // namespace engine
