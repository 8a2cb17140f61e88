#pragma once
// The "dap." commands of the JTAG command language: reads and writes through the JTAG debug port and a
// memory access port of an ARM debug interface, and raw DP and AP scans.

#include "interfaces/IOrvJtagAcc.h"

#include <cstdint>
#include <ostream>

// 0 on success; otherwise the error was written to `display` (which may be null).
int dapCommand(IOrvJtagAcc* access, const char* text, std::ostream* display);

// The access port that reads and writes select; process-wide, 1 at first.
int dapPort();
