/*
 * Builds Result values either from a system error number or from a chosen kind and text.
 */
#include "foundation/result.h"

namespace foundation {

namespace {

std::wstring Number(std::uint32_t value) { return std::to_wstring(value); }

}  // namespace

// Groups the listed system error numbers into kinds; 0 means no failure, and any number not listed
// is Other.
ErrorKind KindOfSystemError(std::uint32_t error) {
    switch (error) {
        case 0: return ErrorKind::None;
        case 2:
        case 3:
        case 20:
        case 53:
        case 110:
        case 123:
        case 267: return ErrorKind::NotFound;
        case 5:
        case 12:
        case 19:
        case 29:
        case 65: return ErrorKind::AccessDenied;
        case 183: return ErrorKind::AlreadyExists;
        default: return ErrorKind::Other;
    }
}

Result Result::FromSystem(std::uint32_t error, const std::wstring& source, const std::wstring& prefix) {
    if (error == 0) return Ok();
    // For example, prefix "Move" with error 5 gives the description "Move error 5".
    return {KindOfSystemError(error), error, source, prefix + L" error " + Number(error)};
}

Result Result::Failed(ErrorKind kind, const std::wstring& source, const std::wstring& description) {
    return {kind, 0, source, description};
}

}  // namespace foundation
