#pragma once
// Programming the flash device of a Strovik emulator's ETM trace board: the emulator's checks over its
// link, the programming module playing the working SVF file on the board's chain, and the board's power
// cycle.

#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvCom.h"

#include <functional>
#include <ostream>

namespace sondrel {

// The pauses between the link steps; tests count them instead of waiting.
using WaitMs = std::function<void(int ms)>;

// 1 when the board was programmed and power-cycled, or when programming is skipped for a reason the
// log gives; 0 on failure, with the reason in the log.
int programTraceBoard(const char* workingFile, IOrvCom* link, IOrvAPI* broker, std::ostream* log,
                      void* parentWindow, const WaitMs& wait = {});

} // namespace sondrel
