#pragma once
// The specification of an open link, as the history, the specification file and GetConnectSpec keep it.

#include "interfaces/IOrvCom.h"

#include <string>

namespace brevoc {

// "Emu=" the emulator kind, then the port (and mode, speed) by the link module's class name; empty for
// no link. Parallel-port base addresses are not written: this build counts as the NT family.
std::string buildConnectSpec(IOrvCom* link, const std::string& emulatorName);

} // namespace brevoc
