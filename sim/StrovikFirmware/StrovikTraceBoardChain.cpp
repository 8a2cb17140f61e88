#include "StrovikTraceBoardChain.h"

#include <memory>
#include <string>
#include <unistd.h>

namespace sim {

StrovikTraceBoardChain::StrovikTraceBoardChain() {
    chain.add(std::make_unique<TapDevice>(FLASH_IR_LENGTH, FLASH_IDCODE));
    chain.addBypassDevice(FPGA_IR_LENGTH);
    chain.setRecorder(&recorder);
    controller.setVersion(5);
    controller.setPartialTdoLow(true);
    // Unpowered until the firmware enables the programming bus of a powered board.
    controller.setTargetPower(false);
    // Chain objects share their state by the link's product: each board keeps its own.
    static int boards = 0;
    link.setProduct(
        ("strovik-trace-board-" + std::to_string(getpid()) + "-" + std::to_string(++boards)).c_str());
}

} // namespace sim
