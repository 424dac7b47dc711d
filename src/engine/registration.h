// Self-registration of COM servers and the system's shared-DLL reference counts.
#pragma once

#include <cstdint>
#include <string>

namespace run {
struct Setup;
struct RunState;
}  // namespace run

namespace engine {

// How long an in-process registration may take before it counts as failed.
inline constexpr std::uint32_t kRegistrationTimeoutMs = 10000;

// In-process registration: the library's own entry point on a worker thread. True only when it returned
// within the time limit and reported success (a failure result is a failed registration).
bool RegisterServer32(run::Setup& setup, const std::wstring& path, std::uint32_t timeoutMs = kRegistrationTimeoutMs);
bool UnregisterServer32(run::Setup& setup, const std::wstring& path, std::uint32_t timeoutMs = kRegistrationTimeoutMs);
// Registration through the system's 64-bit regsvr32 in the given system folder (a 32-bit engine on 64-bit
// Windows reaches it through "Sysnative"), hidden, waited for; true only when it ran and ended with exit code 0.
bool RegisterServer64(run::Setup& setup, const std::wstring& systemFolder, const std::wstring& path);
bool UnregisterServer64(run::Setup& setup, const std::wstring& systemFolder, const std::wstring& path);

inline constexpr const wchar_t* kSharedDllsKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

enum class SharedDllMode { Install, Decrement };
inline constexpr int kSharedCountWritten = 1;
inline constexpr int kSharedCountRemoved = 2;
inline constexpr int kSharedCountFailed = 0;

// Raises (install) or lowers (decrement) the shared count of the file in the 64-bit or 32-bit view. A file
// that was on disk before without a count gets 2: an earlier program used it without counting.
int CountSharedDll(run::Setup& setup, const std::wstring& path, bool is64Bit, SharedDllMode mode, bool existedBefore);

// This engine's own bitness: a 32-bit engine on 64-bit Windows sees the 32-bit system folder in place of the
// real one while file-system redirection is on; a 64-bit engine always sees the real one.
inline constexpr bool kEngineIs32Bit = sizeof(void*) == 4;

// The name a placed file's shared count is kept under. A system file is placed with redirection matching its
// bits, so on 64-bit Windows a 32-bit engine puts a 32-bit one into SysWOW64 through the system folder's path:
// its count names SysWOW64. Any other file counts under its own path.
std::wstring SharedCountPath(const run::RunState& run, const std::wstring& path, bool is64Bit,
                             bool engineIs32Bit = kEngineIs32Bit);

// Lowers the shared count of a placed DLL/OCX; a file nobody else counts any more is unregistered (when it was
// registered) and removed, in the file-system view of its bits. True when the count reached zero and the file
// was removed.
bool ReleaseSharedFile(run::Setup& setup, const std::wstring& path, bool is64Bit, bool registered,
                       bool engineIs32Bit = kEngineIs32Bit);

}  // namespace engine
