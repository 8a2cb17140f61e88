#pragma once
// The clock arithmetic of the controller versions: which divider family a version has, its default,
// lowest and highest clocks, and the divider code for a requested clock. Clocks are kHz.

struct JtagClockFamily {
    int f;          // base clock
    int l, e;       // terms of the odd-divider formula and of the default clock
    int d;          // largest divider
    bool odd;       // (l + 2k + f + 1) / (l + 2k + 2) rather than (f/2) / (o·k + 1)
    bool prescaler; // a divider of 128 more for slow clocks

    int defaultClock() const { return (l + 2 * e + f + 1) / (l + 2 * e + 2); }
    int lowestClock() const;
    int highestClock() const;
};

JtagClockFamily jtagClockFamily(int version);

// The divider code that gives the fastest clock not above `kHz` (more than 0), and that clock.
struct JtagClockChoice {
    int code;
    int kHz;
};
JtagClockChoice jtagClockChoice(int version, int kHz);
