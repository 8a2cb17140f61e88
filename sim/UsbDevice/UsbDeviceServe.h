#pragma once
// The main loop of a device program: serve the device until SIGTERM, SIGINT or SIGHUP ends the program.

#include "UsbDeviceSim.h"

#include <string>

namespace sim {

// Starts `device` as `name` below `deviceFolder` and waits for the ending signal; the exit code (1 when
// the device cannot be served, with a line naming `program`).
int serveUntilEnded(UsbDeviceSim& device, const std::string& deviceFolder, const std::string& name,
                    const char* program);

} // namespace sim
