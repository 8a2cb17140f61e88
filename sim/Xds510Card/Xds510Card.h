#pragma once
// The XDS510 card on the processor's I/O ports: an 8990 with its data FIFO at the card's ports and,
// on a card of board type 2, a command processor with its own 64K words of scan memory that runs scan,
// bit-translation, copy and masked-compare blocks. It answers the platform's port access, so a driver
// that reaches the card's ports meets it; faults refuse the ports or leave the processor busy.

#include "Reg8990.h"

#include "platform/IoPorts.h"

#include <cstdint>
#include <vector>

namespace sim {

class Xds510Card : public platform::IoPortBackend {
public:
    explicit Xds510Card(std::uint16_t base, TapChain* chain = nullptr);

    Reg8990& controller() { return reg_; }
    std::uint16_t base() const { return base_; }
    void refusePorts(bool refuse) { refuse_ = refuse; }
    void setProcessorBusy(bool busy) { processorBusy_ = busy; }
    std::vector<std::uint16_t>& boardMemory() { return memory_; }
    // Command-processor blocks run, by their command word.
    const std::vector<std::uint32_t>& blocks() const { return blocks_; }
    // Accesses outside the card's ports that reached it.
    int strayAccesses() const { return stray_; }

    bool grant(const platform::IoPortRange& range) override;
    std::uint16_t read16(std::uint16_t port) override;
    void write16(std::uint16_t port, std::uint16_t value) override;

private:
    struct AddressPort {
        std::uint32_t value = 0;
        bool high = false;
        void put(std::uint16_t word);
    };
    std::uint32_t value32(std::uint32_t address) const;
    std::uint16_t& word(std::uint32_t address) { return memory_[address & 0xFFFF]; }
    void control(std::uint16_t value);
    void runScanBlock(std::uint32_t block);
    void runBlock(std::uint32_t block);

    std::uint16_t base_;
    Reg8990 reg_;
    bool refuse_ = false;
    bool processorBusy_ = false;
    bool compare_ = false;
    std::vector<std::uint16_t> memory_;
    AddressPort readAddress_, writeAddress_, scanStart_, start_;
    std::vector<std::uint32_t> blocks_;
    int stray_ = 0;
};

} // namespace sim
