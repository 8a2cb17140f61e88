#pragma once
// The time-stamp text of a trace sample, in the display mode and unit the user chose: shared by the
// trace listing and the trace window, so both show a sample's time the same way.

#include <cstdint>
#include <string>

class KivTraceCursor;

// The display flags: the mode in 0x300, the unit in 0xF000.
namespace KivTraceTimeFlags {
constexpr std::uint32_t modeMask = 0x300;
constexpr std::uint32_t absolute = 0x000;
constexpr std::uint32_t relative = 0x100;
constexpr std::uint32_t delta = 0x200;
constexpr std::uint32_t unitMask = 0xF000;
constexpr std::uint32_t cycles = 0x0000;
constexpr std::uint32_t nanoseconds = 0x1000;
constexpr std::uint32_t microseconds = 0x2000;
constexpr std::uint32_t milliseconds = 0x3000;
constexpr std::uint32_t seconds = 0x4000;
} // namespace KivTraceTimeFlags

// The names of the flags' mode and unit: long ("Absolute", "CPU cycles") for the setting, short ("Abs",
// "cyc") for the listing's mode line; "??" for bits that name none.
const char* traceTimeModeName(std::uint32_t flags, bool shortName);
const char* traceTimeUnitName(std::uint32_t flags, bool shortName);

// The field's value in the current sample: 64 bits when the field is wider than 32.
std::uint64_t traceTimeValue(KivTraceCursor& cursor, std::uint32_t field, std::uint32_t bits);

// Writes the time stamp of the field in the current sample into text. In delta mode the cursor looks at
// the next sample and comes back. clockHz is the clock that counts the time stamps; a unit other than
// the five known leaves text as it was.
void formatTraceTime(KivTraceCursor& cursor, std::string& text, std::uint32_t flags, std::uint32_t bits,
                     std::uint32_t field, std::int64_t reference, double clockHz);
