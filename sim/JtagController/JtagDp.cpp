/*
 * Models a debug port whose DPACC and APACC scans are pipelined. updateDR() carries out an access
 * and leaves a read's answer in result_, and the next capture under either instruction sends that
 * answer out above the acknowledge bits, so a read takes two scans. A write leaves result_ as it
 * was. Other instructions fall through to the plain registers of TapDevice.
 */
#include "JtagDp.h"

namespace sim {

JtagDp::JtagDp(std::uint32_t idcode) : TapDevice(4, idcode) {
    // The base class also puts a non-zero idcode under instruction 1 and selects that at reset, so
    // the same value can be read under 1 and 0xE.
    addRegister(0xE, 32, idcode);
    setReadOnly(0xE);
}

std::uint32_t JtagDp::word(std::uint32_t address) const {
    const auto it = memory_.find(address & ~3u);
    return it == memory_.end() ? 0 : it->second;
}

void JtagDp::captureDR(std::uint32_t instruction, Bits& shift) {
    if (instruction != 0xA && instruction != 0xB) {
        TapDevice::captureDR(instruction, shift);
        return;
    }
    // Acknowledge in bits 0 to 2, data in bits 3 to 34: ack 2 with result 1 gives binary 1010.
    shift = bitsOf(std::uint64_t(ack_) | std::uint64_t(result_) << 3, 35);
}

void JtagDp::updateDR(std::uint32_t instruction, const Bits& shift) {
    if (instruction != 0xA && instruction != 0xB) {
        TapDevice::updateDR(instruction, shift);
        return;
    }
    if (ack_ != ACK_OK)
        return; // the access is not taken
    const std::uint64_t word = valueOf(shift);
    const bool read = word & 1;
    // Bits 1 and 2 are the register address divided by four, so low bits 101 mean a read of
    // register 0x8.
    const int reg = int(word >> 1 & 3) << 2;
    const std::uint32_t data = std::uint32_t(word >> 3);
    if (instruction == 0xA) {
        if (read)
            result_ = reg == 0x4 ? ctrlStat_ : reg == 0x8 ? select_ : reg == 0xC ? rdbuff_ : 0;
        else {
            writes_.push_back({0xA, reg, data});
            // Bits 28 and 30 are copied to 29 and 31: writing 0x50000000 reads back as 0xF0000000.
            if (reg == 0x4)
                ctrlStat_ = data | (data & 0x50000000) << 1; // power-up requests are acknowledged
            else if (reg == 0x8)
                select_ = data;
        }
        return;
    }
    // The MEM-AP answers on access port 0 and above; the port number does not change it here. Its
    // last register bank holds the identification and the debug base address.
    const bool identification = (select_ >> 4 & 0xF) == 0xF;
    if (read && identification) {
        const std::uint32_t value = reg == 0xC ? IDR : reg == 0x8 ? BASE : 0;
        rdbuff_ = value;
        result_ = value;
    } else if (read) {
        // this-> is needed because the local word hides the method. tar_ does not advance after an
        // access.
        std::uint32_t value = reg == 0x0 ? csw_ : reg == 0x4 ? tar_ : reg == 0xC ? this->word(tar_) : 0;
        rdbuff_ = value;
        result_ = value;
    } else if (!identification) {
        writes_.push_back({0xB, reg, data});
        if (reg == 0x0)
            csw_ = data;
        else if (reg == 0x4)
            tar_ = data;
        else if (reg == 0xC)
            setWord(tar_, data);
    }
}

} // namespace sim
