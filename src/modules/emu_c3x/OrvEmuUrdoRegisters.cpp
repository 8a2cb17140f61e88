// The C3x emulator object's registers: each read and written by number and width, and the C54x's codes 0
// and 1 as two 16-bit registers each.

#include "modules/emu_c3x/OrvEmuUrdo.h"

// Sends number and width and expects four bytes back, whatever the width. `value` is written only
// when the exchange returns 0, so a failed read leaves the caller's variable as it was.
std::uint32_t OrvEmuUrdo::readRegister(std::uint16_t number, std::uint8_t width, std::uint32_t& value) {
    transport_.start(UrdoTransport::REG_READ);
    if (!transport_.appendU16(number) || !transport_.appendU8(width) || !transport_.expect(4))
        return ORV_EMU_LINK_FAILED;
    const int code = transport_.exchange();
    if (code == 0)
        value = transport_.takeU32();
    return std::uint32_t(code);
}

std::uint32_t OrvEmuUrdo::writeRegister(std::uint16_t number, std::uint8_t width, std::uint32_t value) {
    // On the C54x, register 0xD2 at 32 bits is the program counter (see pcCode), and its write is
    // sent twice. The second round is skipped if the first fails.
    const bool twice = kind_ == C54X && number == 0xD2 && width == 32;
    // Writing the program counter is itself the resynchronisation that syncPipeline performs, so
    // no steps remain to be counted down.
    if (twice)
        syncState_ = 0;
    int code = 0;
    for (int round = 0; round < (twice ? 2 : 1); ++round) {
        transport_.start(UrdoTransport::REG_WRITE);
        if (!transport_.appendU16(number) || !transport_.appendU32(value) || !transport_.appendU8(width))
            return ORV_EMU_LINK_FAILED;
        code = transport_.exchange();
        if (code != 0)
            break;
    }
    return std::uint32_t(code);
}

std::uint32_t OrvEmuUrdo::regAccess(bool write, std::uint8_t count, const std::uint32_t* indexList,
                                    std::uint32_t* buf) {
    if (!linkOpen_)
        return ORV_EMU_LINK_FAILED;
    if (!accessible_ || running_)
        return ORV_EMU_REFUSED;
    std::uint32_t pc = 0;
    // Without a list the single register meant is the program counter, so a count above 1 has no
    // meaning here.
    if (!indexList) {
        if (count > 1)
            return ORV_EMU_BAD_ARGUMENT;
        pc = pcCode();
        indexList = &pc;
    }
    if (count && !buf)
        return ORV_EMU_BAD_ARGUMENT;
    for (std::uint8_t i = 0; i < count; ++i) {
        const std::uint32_t code = indexList[i];
        std::uint32_t result = 0;
        // Codes 0 and 1 carry no number and width. Each stands for two 16-bit registers: for code
        // 0, register 0x04 holding 0x5678 and 0x05 holding 0x1234 read as 0x12345678.
        if (kind_ == C54X && (code == 0 || code == 1)) {
            const std::uint16_t low = code == 0 ? 0x04 : 0x07, high = code == 0 ? 0x05 : 0x08;
            if (write) {
                result = writeRegister(low, 16, buf[i] & 0xFFFF);
                if (result == 0)
                    result = writeRegister(high, 16, buf[i] >> 16);
            } else {
                std::uint32_t lo = 0, hi = 0;
                result = readRegister(low, 16, lo);
                if (result == 0)
                    result = readRegister(high, 16, hi);
                if (result == 0)
                    buf[i] = (lo & 0xFFFF) + (hi & 0xFFFF) * 65536u;
            }
        } else {
            // Other codes pack the register number above an 8-bit width: 0x2420 is register 0x24
            // at 32 bits.
            const auto number = std::uint16_t(code >> 8);
            const auto width = std::uint8_t(code & 0xFF);
            result = write ? writeRegister(number, width, buf[i]) : readRegister(number, width, buf[i]);
        }
        // The first failure ends the list, and the registers before it stay read or written.
        if (result != 0)
            return result;
    }
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::CpuRegListGet(std::uint8_t count, const std::uint32_t* indexList,
                                        std::uint32_t* buf) {
    return regAccess(false, count, indexList, buf);
}

std::uint32_t OrvEmuUrdo::CpuRegListSet(std::uint8_t count, const std::uint32_t* indexList,
                                        const std::uint32_t* buf) {
    // The cast is sound because regAccess only reads from the buffer when `write` is true.
    return regAccess(true, count, indexList, const_cast<std::uint32_t*>(buf));
}
