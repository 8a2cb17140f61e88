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

// The whole step of a firmware update: the working SVF file made from the trace-board file, the board
// programmed from it, and the working file removed again whatever the outcome. The result is the
// programming's; 0 when the file is refused.
int programTraceBoardFile(unsigned model, const char* traceBoardFile, IOrvCom* link, IOrvAPI* broker,
                          std::ostream* log, void* parentWindow, const WaitMs& wait = {});

} // namespace sondrel
