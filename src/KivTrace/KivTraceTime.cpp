/*
 * Turns a sample's time-stamp field into display text. The flags are split into a mode and a unit:
 * the mode decides which count is shown (the stamp itself, its distance from a reference, or the
 * distance to the next sample), and the unit decides how that count is scaled and printed.
 * formatTraceTime gets its stamps from traceTimeValue, and in delta mode it reads two, moving the
 * shared cursor between them. The name functions use the same masks on small tables.
 */
#include "KivTrace/KivTraceTime.h"

#include <cinttypes>
#include <cstdio>

#include "KivTrace/KivTraceCursor.h"

namespace {

constexpr std::uint64_t counterWrap = 0x100000000ull;

struct FlagName {
    std::uint32_t bits;
    const char* longName;
    const char* shortName;
};

constexpr FlagName modeNames[] = {
    {KivTraceTimeFlags::absolute, "Absolute", "Abs"},
    {KivTraceTimeFlags::relative, "Relative", "Rel"},
    {KivTraceTimeFlags::delta, "Delta", "Del"},
};
constexpr FlagName unitNames[] = {
    {KivTraceTimeFlags::cycles, "CPU cycles", "cyc"},
    {KivTraceTimeFlags::nanoseconds, "nanoseconds", "nsec"},
    {KivTraceTimeFlags::microseconds, "microseconds", "usec"},
    {KivTraceTimeFlags::milliseconds, "milliseconds", "msec"},
    {KivTraceTimeFlags::seconds, "seconds", "sec"},
};

// The caller masks bits first, since entries are compared for equality: flags 0x2100 match nothing
// as a whole, while 0x100 gives "Relative" and 0x2000 "microseconds".
template <std::size_t N> const char* nameOf(const FlagName (&names)[N], std::uint32_t bits, bool shortName) {
    for (const FlagName& name : names)
        if (name.bits == bits)
            return shortName ? name.shortName : name.longName;
    return "??";
}

} // namespace

const char* traceTimeModeName(std::uint32_t flags, bool shortName) {
    return nameOf(modeNames, flags & KivTraceTimeFlags::modeMask, shortName);
}

const char* traceTimeUnitName(std::uint32_t flags, bool shortName) {
    return nameOf(unitNames, flags & KivTraceTimeFlags::unitMask, shortName);
}

std::uint64_t traceTimeValue(KivTraceCursor& cursor, std::uint32_t field, std::uint32_t bits) {
    if (bits <= 32)
        return cursor.getFieldValue(field);
    std::uint8_t bytes[8] = {};
    // A cursor copies (bits + 7) / 8 bytes; anything wider than 64 bits is read as its low 64.
    if (bits <= 64) {
        cursor.getFieldBytes(field, bytes);
    } else {
        // A 72-bit field copies 9 bytes, one more than the 8-byte array holds, so it goes through
        // a buffer of its own size.
        std::string wide((bits + 7) / 8, '\0');
        cursor.getFieldBytes(field, reinterpret_cast<std::uint8_t*>(wide.data()));
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<std::uint8_t>(wide[static_cast<std::size_t>(i)]);
    }
    // The lowest byte comes first in the field, so the value is built from byte 7 down to byte 0.
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    // Clears bits above the field: a 40-bit field keeps its low 40. Full 64-bit values skip this,
    // because shifting by 64 is undefined.
    if (bits < 64)
        value &= (std::uint64_t{1} << bits) - 1;
    return value;
}

void formatTraceTime(KivTraceCursor& cursor, std::string& text, std::uint32_t flags, std::uint32_t bits,
                     std::uint32_t field, std::int64_t reference, double clockHz) {
    using namespace KivTraceTimeFlags;
    const std::uint64_t here = traceTimeValue(cursor, field, bits);
    const std::uint32_t mode = flags & modeMask;
    std::int64_t value = static_cast<std::int64_t>(here);
    if (mode == relative) {
        // Subtracting as unsigned avoids signed overflow; the cast brings back the sign, so stamp
        // 100 against reference 150 gives -50.
        value = static_cast<std::int64_t>(here - static_cast<std::uint64_t>(reference));
    } else if (mode == delta) {
        // The last sample has no successor to measure to, so its delta stays 0.
        value = 0;
        if (cursor.move(1) != 0) {
            std::uint64_t next = traceTimeValue(cursor, field, bits);
            // A following stamp below this one means the counter wrapped once.
            if (next < here)
                next += counterWrap;
            // For stamp 0xFFFFFFF0 followed by 0x10, next has become 0x100000010 and the delta is
            // 0x20, or 32 cycles.
            value = static_cast<std::int64_t>(next - here);
            cursor.move(-1);
        }
    }

    char buffer[64];
    const std::uint32_t unit = flags & unitMask;
    if (unit == cycles) {
        if (mode == absolute)
            std::snprintf(buffer, sizeof buffer, "%10" PRIu64, static_cast<std::uint64_t>(value));
        else
            std::snprintf(buffer, sizeof buffer, "%+10" PRId64, value);
        text = buffer;
        return;
    }
    if (unit != nanoseconds && unit != microseconds && unit != milliseconds && unit != seconds)
        return;
    // Tested after the cycles branch, so plain counts still show without a clock; the other units
    // would divide by zero.
    if (clockHz == 0.0) {
        text = "CPU clock not set";
        return;
    }
    // 250 cycles at 100 MHz are 2.5e-6 seconds, printed as 2500.0 in nanoseconds or 2.5 in
    // microseconds.
    const double time = static_cast<double>(value) / clockHz;
    if (unit == nanoseconds)
        std::snprintf(buffer, sizeof buffer, "%15.1f", time * 1e9);
    else if (unit == microseconds)
        std::snprintf(buffer, sizeof buffer, "%12.1f", time * 1e6);
    else if (unit == milliseconds)
        std::snprintf(buffer, sizeof buffer, "%11.3f", time * 1e3);
    else
        std::snprintf(buffer, sizeof buffer, "%8.3f", time);
    text = buffer;
}
