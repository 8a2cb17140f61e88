#pragma once
// The ETM trace board's own JTAG chain, which the emulator's JTAG controller reaches once the board's
// programming bus is enabled. From TDI: the "ETM Flash" device (IR 8, with an IDCODE) and the FPGA
// (IR 6). The board's power and bus steps decide whether the controller sees the board powered; every
// clock is recorded, so a test reads what was scanned.

#include "JtagControllerLink.h"
#include "ScanRecorder.h"

#include <cstdint>

namespace sim {

struct StrovikTraceBoardChain {
    static constexpr std::uint32_t FLASH_IDCODE = 0x0A5F00D1;
    static constexpr int FLASH_IR_LENGTH = 8;
    static constexpr int FPGA_IR_LENGTH = 6;

    StrovikTraceBoardChain();
    StrovikTraceBoardChain(const StrovikTraceBoardChain&) = delete;
    StrovikTraceBoardChain& operator=(const StrovikTraceBoardChain&) = delete;

    TapChain chain;
    ScanRecorder recorder;
    JtagController controller{chain};
    // The controller's side of the emulator's link while the board is programmed.
    JtagControllerLink link{controller};
};

} // namespace sim
