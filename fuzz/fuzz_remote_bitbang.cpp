// What a remote_bitbang client sends the simulated chain: pin settings, TDO reads, resets and any
// other character, in any order.

#include "RemoteBitbang.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::TapChain chain;
    chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F));
    chain.add(std::make_unique<sim::TapDevice>(5)).addRegister(0x15, 8, 0x3C);
    std::mutex lock;
    sim::RemoteBitbang bitbang(chain, lock);
    for (std::size_t i = 0; i < size; ++i)
        bitbang.command(char(data[i]));
    return 0;
}
