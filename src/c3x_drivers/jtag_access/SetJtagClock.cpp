/*
 * Chooses a clock source and divider range from the controller's version, then programs the
 * divider through parameter 0.
 */
#include "SetJtagClock.h"

namespace {
constexpr int ADAPTIVE = -1;
constexpr int CLOCK_FIXED = 32, CLOCK_ADAPTIVE = 64, CLOCK_ADAPTIVE_NEW = 96;
} // namespace

int queryControllerVersion(IOrvJtagLow& low) {
    low.Cmd0(0x10);
    return low.ReadByte() & 0x0F;
}

int SetJtagClock(IOrvJtagLow* low, int kHz) {
    if (!low)
        return 0;
    int v = queryControllerVersion(*low);
    int f, l, e, d;
    bool prescaler = false;
    if (v <= 2) {
        f = 40000, l = 1, e = 1, d = 254;
    } else if (v == 15) {
        f = 600, l = 0, e = 0, d = 254;
        // Version 15 goes on as 0, which selects jtagDividerOdd and skips the 0x1C commands.
        v = 0;
    } else {
        f = 60000, l = 0, e = 2, d = 127;
        prescaler = true;
    }
    // Versions up to 2 give 40004 / 5 = 8000, version 15 gives 601 / 2 = 300.
    if (kHz == 0)
        return (l + 2 * e + f + 1) / (l + 2 * e + 2);
    bool adaptive = false;
    if (kHz == ADAPTIVE) {
        adaptive = v >= 4;
        // The 1 kHz only serves to choose a divider; older versions get a fixed 3750 instead.
        kHz = adaptive ? 1 : 3750;
    } else if (v >= 4)
        low->Cmd1(0x1C, CLOCK_FIXED);
    const JtagDivider chosen =
        v < 2 ? jtagDividerOdd(f, l, d, kHz) : jtagDividerHalf(f, d, prescaler, kHz, v, true);
    low->Cmd1(0x18, 0);
    low->Cmd1(0x19, chosen.divider);
    if (adaptive)
        low->Cmd1(0x1C, v >= 6 ? CLOCK_ADAPTIVE_NEW : CLOCK_ADAPTIVE);
    low->Execute();
    return chosen.kHz;
}
