#pragma once
// The "icp." commands of the JTAG command language: a TI ICEPICK TAP router in the chain, found by a
// marker scan, identified, connected, and its TAP registers routed, enabled and disabled.

#include "interfaces/IOrvJtagAcc.h"

#include <cstdint>
#include <ostream>

// 0 success; 1 or 2 an error written to `display`; -1 no device answered the marker scan.
int icepickCommand(IOrvJtagAcc* access, const char* text, std::ostream* display);
void printIcepickId(std::ostream* display, std::uint32_t code);
void printIcepickHelp(std::ostream& out);
