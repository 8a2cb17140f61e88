#include "SetJtagClock.h"

namespace {
constexpr int ADAPTIVE = -1;
constexpr int CLOCK_FIXED = 32, CLOCK_ADAPTIVE = 64, CLOCK_ADAPTIVE_NEW = 96;
} // namespace

int queryControllerVersion(IOrvJtagLow& low) {
    low.Cmd0(0x10);
    return low.ReadByte() & 0x0F;
}

JtagDivider jtagDividerOdd(int f, int l, int d, int kHz) {
    const auto clock = [&](int k) { return (l + 2 * k + f + 1) / (l + 2 * k + 2); };
    int k;
    if (kHz >= clock(0))
        k = 0;
    else if (kHz <= clock(d))
        k = d;
    else
        k = (f / kHz - l - 2) / 2;
    if (clock(k) < kHz && k > 0)
        --k;
    if (clock(k) > kHz && k < d)
        ++k;
    return {k, clock(k)};
}

JtagDivider jtagDividerHalf(int f, int d, bool prescaler, int kHz, int version, bool quirks) {
    const int g = f / 2;
    int m = 1, k0 = 0, low = g / (d + 1), high = g;
    if (kHz < low && prescaler) {
        low = g / 16257;
        m = 128;
        d = 127;
        k0 = 1;
        high = g / 129;
    }
    const auto clock = [&](int k) { return g / (k * m + 1); };
    if (quirks && version >= 5 && kHz >= 20000 && kHz < 30000)
        return {0x80, 20000};
    int k;
    if (kHz >= high)
        k = k0;
    else if (kHz <= low)
        k = d;
    else
        k = (g / kHz - 1) / m;
    if (clock(k) < kHz && k > k0)
        --k;
    if (clock(k) > kHz && k < d)
        ++k;
    const int result = clock(k);
    if (quirks && k == 0x80)
        k = 0x81;
    return {m > 1 ? k | 0x80 : k, result};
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
        v = 0;
    } else {
        f = 60000, l = 0, e = 2, d = 127;
        prescaler = true;
    }
    if (kHz == 0)
        return (l + 2 * e + f + 1) / (l + 2 * e + 2);
    bool adaptive = false;
    if (kHz == ADAPTIVE) {
        adaptive = v >= 4;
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
