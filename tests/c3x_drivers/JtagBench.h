#pragma once
// A JTAG controller over a chain of simulated TAPs, reached raw on a link or through the network box.

#include "JtagController.h"
#include "JtagControllerLink.h"
#include "QvtJtagBox.h"
#include "TapChain.h"

#include "core/ComProtocolDummy.h"

#include "C3xTarget.h"

#include <memory>
#include <vector>

namespace jtagtest {

using Bytes = std::vector<unsigned char>;

constexpr std::uint32_t IDCODE = 0x1234567F;
constexpr std::uint32_t LONG_INSTRUCTION = 0x10; // selects a 100-bit data register

// One device with an 8-bit instruction register: IDCODE (instruction 1, selected by reset), a
// 100-bit register and a 16-bit register; BYPASS for the rest.
inline std::unique_ptr<sim::TapDevice> makeDevice() {
    auto device = std::make_unique<sim::TapDevice>(8, IDCODE);
    sim::Bits longValue(100);
    for (std::size_t i = 0; i < longValue.size(); ++i)
        longValue[i] = (i * 7 + 3) % 5 < 2;
    device->addRegister(LONG_INSTRUCTION, longValue);
    device->addRegister(0x20, 16, 0xBEEF);
    return device;
}

// The controller raw on a link, as a Strovik pod presents it, with a pass-through protocol over it.
struct RawBench {
    sim::TapChain chain;
    sim::JtagController controller{chain};
    sim::JtagControllerLink link{controller};
    ComProtocolDummy protocol;
    unsigned char buffer[2048] = {};

    RawBench() {
        chain.add(makeDevice());
        protocol.SetBuffer(buffer, sizeof buffer, -1);
        protocol.Attach(&link);
    }
};

// The controller behind the network box, reached through the framed protocol.
struct BoxBench {
    sim::TapChain chain;
    sim::JtagController controller{chain};
    sim::C3xTarget target;
    sim::QvtJtagBox box{target, controller};

    BoxBench() {
        chain.add(makeDevice());
        box.Open();
    }
};

} // namespace jtagtest
