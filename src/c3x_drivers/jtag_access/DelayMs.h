#pragma once
// The millisecond pause of the JTAG access objects.

// Pauses `ms` (16 bits) milliseconds; 0 returns at once. 0.
int DelayMs(int ms);
