#pragma once
// The two small exchanges that learn the firmware version of the emulator's main module: switching the
// firmware into a mode, and asking the module's version in it. They talk to the link directly, below
// any protocol.

#include "diag/Sondrel/legacy/LegacyClock.h"

#include <cstdint>
#include <ostream>
#include <string>

class IOrvCom;

namespace sondrel {

// Resets the link and switches the firmware into `mode`; with `version`, also reads the module version
// (in mode 0 from the version register where the module has one). Empty on success, else the failure.
std::string setModuleMode(IOrvCom* link, int mode, std::uint8_t* version,
                          LegacyClock& clock = LegacyClock::system());

// The version of the main module for a hardware model (2, 3, 5, 6 in mode 0; the HOZ51 models 1 and 4
// in mode 4), the firmware put back into its working mode afterwards. Other models: true, nothing sent,
// `version` untouched. A failure is written to `log` with a line end.
bool readModuleVersion(IOrvCom* link, std::ostream* log, std::uint16_t model, std::uint16_t& version,
                       LegacyClock& clock = LegacyClock::system());

} // namespace sondrel
