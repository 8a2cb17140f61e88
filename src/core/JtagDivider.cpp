/*
 * Both functions estimate the divider k by integer division and then correct it by at most one
 * step each way. The clock falls as k grows, so the result is the fastest clock at or below the
 * request, where the range of k allows one.
 */
#include "core/JtagDivider.h"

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
    // With the prescaler k stays within 1 to 127, which keeps bit 7 free for its mark; the slowest
    // clock divides by 127 x 128 + 1 = 16257.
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
