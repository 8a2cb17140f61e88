/*
 * Picks the divider arithmetic for a controller version and derives its clock range and divider
 * codes. jtagClockChoice fetches the family first and hands its terms to the odd or the half
 * divider search.
 */
#include "JtagClock.h"

#include "core/JtagDivider.h"

JtagClockFamily jtagClockFamily(int version) {
    if (version == 0 || version == 1)
        return {40000, 1, 1, 254, true, false};
    if (version == 15)
        return {600, 0, 0, 254, true, false};
    if (version == 2)
        return {40000, 1, 1, 254, false, false};
    return {60000, 0, 2, 127, false, true};
}

int JtagClockFamily::lowestClock() const {
    // Adding one less than the divisor rounds up: 40000 over 511 gives 79, not 78.
    if (odd)
        return (l + 2 * d + f + 1) / (l + 2 * d + 2);
    return prescaler ? (f / 2) / (128 * 127 + 1) : (f / 2) / (d + 1);
}

int JtagClockFamily::highestClock() const {
    return odd ? (l + f + 1) / (l + 2) : f / 2;
}

JtagClockChoice jtagClockChoice(int version, int kHz) {
    const JtagClockFamily family = jtagClockFamily(version);
    const JtagDivider chosen =
        family.odd ? jtagDividerOdd(family.f, family.l, family.d, kHz)
                   : jtagDividerHalf(family.f, family.d, family.prescaler, kHz, version, true);
    return {chosen.divider & 0xFF, chosen.kHz};
}
