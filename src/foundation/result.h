// The one shape of a failure above the platform seam: what kind of failure it was, the system's error when
// the system reported one, the step that failed and the text that describes it for the log.
#pragma once

#include <cstdint>
#include <string>

namespace foundation {

// SizeMismatch: a copy was made but its size differs from the source's (the copy's verification failed).
// LimitReached: the engine's own limit (such as the most folders it handles) stopped the step.
enum class ErrorKind { None, NotFound, AccessDenied, AlreadyExists, WriteFailed, SizeMismatch, LimitReached, Other };

// Low layers return a Result; the stage that owns the step logs it, shows or returns the message and decides
// whether the run ends.

struct [[nodiscard]] Result {
    ErrorKind Kind = ErrorKind::None;
    std::uint32_t SystemError = 0;
    std::wstring Source;       // the step: an operation name, e.g. "OpenForOutput"
    std::wstring Description;  // e.g. "OpenForOutput error 5"

    explicit operator bool() const { return Kind == ErrorKind::None; }
    static Result Ok() { return {}; }
    static Result FromSystem(std::uint32_t error, const std::wstring& source, const std::wstring& prefix);
    static Result Failed(ErrorKind kind, const std::wstring& source, const std::wstring& description);
};

ErrorKind KindOfSystemError(std::uint32_t error);

}  // namespace foundation
