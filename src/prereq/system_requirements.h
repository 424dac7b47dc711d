// System requirements: memory, processor speed and count, display and free disk space, measured through the
// hardware group and tested against the definition's RAM:, CPU:, CPUALL:, CPUCOUNT:, VIDEORES:, VIDEOBIT:
// and HD: values.
#pragma once

#include <cstdint>
#include <string>

namespace run {
struct Setup;
}

namespace prereq {

// 1 met, 0 not met, -1 undetermined (a figure the system did not give); only 0 refuses.
enum class TestResult : std::int16_t { Undetermined = -1, NotMet = 0, Met = 1 };

enum class MemoryKind { Total, Available };

// Each test also records its measurements in the run state for the log header.
TestResult TestMemory(run::Setup& setup, const std::wstring& required, MemoryKind which);
// A "." in required becomes the system's decimal separator, and the caller sees the changed text.
TestResult TestFreeSpace(run::Setup& setup, wchar_t drive, std::wstring& required);
TestResult TestCpuSpeed(run::Setup& setup, const std::wstring& required);
// Bits per pixel of the desktop, or -1.
int ColourDepth(run::Setup& setup);
wchar_t DecimalSeparator(run::Setup& setup);

// The load-time check: a computer short of a requirement is refused with its message and exit code (31 to 34).
// A diagnostic run measures and goes on.
void CheckSystemRequirements(run::Setup& setup);

// The disk space refusal of the chosen program folder's drive: nothing when there is space (or no HD:
// requirement, or figures the system did not give); otherwise the message, and in a wizard false, so that
// the wizard stays on its screen. Unattended runs end with exit code 14.
bool CheckDiskSpace(run::Setup& setup, const std::wstring& folder);

}  // namespace prereq
