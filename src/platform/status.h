// Results of system calls: the Win32 error code, 0 meaning success.
#pragma once

#include <cstdint>

namespace platform {

using Status = std::uint32_t;
inline constexpr Status kOk = 0;

// Win32 error codes the engine acts on by number.
namespace error {
inline constexpr Status FileNotFound = 2;
inline constexpr Status PathNotFound = 3;
inline constexpr Status AccessDenied = 5;
inline constexpr Status NotEnoughMemory = 8;
inline constexpr Status SharingViolation = 32;
inline constexpr Status LockViolation = 33;
inline constexpr Status FileExists = 80;
inline constexpr Status InvalidParameter = 87;
inline constexpr Status AlreadyExists = 183;
inline constexpr Status NotAllAssigned = 1300;
}  // namespace error

}  // namespace platform
