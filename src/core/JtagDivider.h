#pragma once
// The dividers of the JTAG controllers' clock, shared by every layer that programs one.

// A divider and the clock it gives, in kHz.
struct JtagDivider {
    int divider = 0;
    int kHz = 0;
};

// Odd dividers of a base clock f with odd term l: F(k) = (l + 2k + f + 1) / (l + 2k + 2), k up to d.
JtagDivider jtagDividerOdd(int f, int l, int d, int kHz);
// Dividers of half the base clock, g / (k x m + 1), with a prescaler of 128 for slow clocks where
// `prescaler` says the controller has one; bit 7 of the divider marks its use. `quirks` adds the two
// special cases of the newer controllers: 20000 to 29999 kHz gives divider 0x80 (20000) on version 5
// and later, and a computed divider of 0x80 becomes 0x81.
JtagDivider jtagDividerHalf(int f, int d, bool prescaler, int kHz, int version, bool quirks);
