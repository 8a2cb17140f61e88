#pragma once
// A simulated JTAG controller with a chain of TAPs behind the link the chain layer speaks, and the
// packet object on it.

#include "JtagControllerLink.h"
#include "OrvJtag/JtagLowPacket.h"

#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

namespace jtagchain {

using Bytes = std::vector<std::uint8_t>;

struct ChainBench {
    sim::TapChain chain;
    sim::JtagController controller{chain};
    sim::JtagControllerLink link{controller};
    JtagLowPacket low{&link};

    explicit ChainBench(int version = 5) {
        controller.setVersion(version);
        controller.setPartialTdoLow(true);
        controller.setTargetPower(true);
        // Chain objects on this link share their state only with those of the same test.
        static int benches = 0;
        link.setProduct(("bench-" + std::to_string(getpid()) + "-" + std::to_string(++benches)).c_str());
    }
    // Devices from TDI, each with its IR length and, when not 0, its IDCODE.
    void addDevices(const std::vector<int>& irLengths, const std::vector<std::uint32_t>& idcodes = {}) {
        for (std::size_t i = 0; i < irLengths.size(); ++i)
            chain.add(std::make_unique<sim::TapDevice>(irLengths[i], i < idcodes.size() ? idcodes[i] : 0));
    }
    // Every byte sent since the last clear.
    Bytes sent() const { return link.stream(); }
};

} // namespace jtagchain
