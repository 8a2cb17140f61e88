#pragma once
// An ARM debug interface v5 JTAG debug port with one memory access port, as a TAP of the chain:
// IR 4 bits, DPACC (0xA) and APACC (0xB) 35-bit scans whose result comes back in the next scan,
// IDCODE (0xE). The DP keeps CTRL/STAT, SELECT and RDBUFF; the MEM-AP CSW, TAR and DRW over a word
// memory, and its identification and base address in bank 0xF. Faults: every access answered WAIT or FAULT.

#include "TapChain.h"

#include <cstdint>
#include <map>
#include <vector>

namespace sim {

class JtagDp : public TapDevice {
public:
    static constexpr int ACK_OK = 2, ACK_WAIT = 1, ACK_FAULT = 4;
    // The MEM-AP's identification (an AHB-AP) and a debug base address that names no ROM table.
    static constexpr std::uint32_t IDR = 0x24770011, BASE = 0xFFFFFFFF;

    explicit JtagDp(std::uint32_t idcode = 0x4BA00477);

    void setAck(int ack) { ack_ = ack; }
    std::uint32_t word(std::uint32_t address) const;
    void setWord(std::uint32_t address, std::uint32_t value) { memory_[address & ~3u] = value; }
    // Every DP and AP write as (instruction, register, value), in order.
    struct Write {
        int instruction, reg;
        std::uint32_t value;
    };
    const std::vector<Write>& writes() const { return writes_; }
    std::uint32_t select() const { return select_; }

protected:
    void captureDR(std::uint32_t instruction, Bits& shift) override;
    void updateDR(std::uint32_t instruction, const Bits& shift) override;

private:
    int ack_ = ACK_OK;
    std::uint32_t result_ = 0;
    std::uint32_t ctrlStat_ = 0, select_ = 0, rdbuff_ = 0, csw_ = 0, tar_ = 0;
    std::map<std::uint32_t, std::uint32_t> memory_;
    std::vector<Write> writes_;
};

} // namespace sim
