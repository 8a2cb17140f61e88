#pragma once
// JTAG clocks as the pages show them: "Adaptive/RTCK", "7.5MHz", "500KHz"; kHz inside, 0 adaptive.

#include <string>

// -1 for a text that is no clock; 0 for a text beginning with "a" (adaptive).
int parseClockText(const char* text);
// The fewest decimals that show the value in MHz, whole kHz below 1 MHz.
std::string formatClockText(const char* prefix, int kHz);
