#pragma once
// A memory client reached over JTAG, as the word-oriented access drives it. Instruction 0xC0 selects a
// one-bit register that captures 1 (the connection check), 0xC1 the access stream: a five-bit I/O-mode
// field (bit 4 set, mode in bits 3-0) that comes out one bit late, then, while the client is ready, the
// data bits (a not-ready client shows TDO high); Update-DR carries out a write. Modes: 1 address,
// 4 word (halfword with data width 16), 6 halfword lane, 8 byte lane, 5 read, 7 read of the lanes,
// 2 block write and 3 block read (both move the address on), 11 status, 0 control.

#include "TapChain.h"

#include <cstdint>
#include <map>
#include <vector>

namespace sim {

class IoClient : public TapDevice {
public:
    IoClient();

    void setDataWidth(int bits) { width_ = bits; }
    // Whether the client answers the start-up's status read at once (it should not).
    void setReadyAtStart(bool ready) { readyAtStart_ = ready; }
    void setReady(bool ready) { ready_ = ready; }

    std::uint8_t byte(std::uint32_t address) const;
    void setByte(std::uint32_t address, std::uint8_t value) { memory_[address] = value; }
    std::uint32_t address() const { return address_; }
    // Every mode selected, in order, and every control word written.
    const std::vector<int>& modes() const { return modes_; }
    const std::vector<std::uint32_t>& controls() const { return controls_; }

protected:
    void captureDR(std::uint32_t instruction, Bits& shift) override;
    void updateDR(std::uint32_t instruction, const Bits& shift) override;
    bool streams(std::uint32_t instruction) const override { return instruction == 0xC1; }
    bool streamTdo() const override;
    void streamShift(bool tdi) override;

private:
    bool readyNow() const { return mode_ == 11 ? readyAtStart_ : ready_; }
    std::uint64_t readValue() const;
    void write(std::uint64_t value, int bits);

    int width_ = 32;
    bool ready_ = true;
    bool readyAtStart_ = false;
    std::map<std::uint32_t, std::uint8_t> memory_;
    std::uint32_t address_ = 0;
    std::vector<int> modes_;
    std::vector<std::uint32_t> controls_;

    // The access stream of one Shift-DR.
    int fieldBits_ = 0;
    int field_ = 0;
    bool lastTdi_ = false;
    int mode_ = -1;
    bool data_ = false;
    int dataBits_ = 0;
    std::uint64_t in_ = 0;
    std::uint64_t out_ = 0;
};

} // namespace sim
