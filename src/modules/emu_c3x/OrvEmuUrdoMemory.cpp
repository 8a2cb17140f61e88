// The C3x emulator object's memory: whole words in requests of each family's size, the C3x's extended
// registers and the C54x's sub-addressed registers.

#include "modules/emu_c3x/OrvEmuUrdo.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Word size, address range in words and the largest write per request of each kind.
struct KindTraits {
    unsigned wordSize;
    std::uint64_t range;
    // In bytes, unlike the range, which counts words.
    std::uint32_t writeLimit;
};
// Indexed by kind_, so the rows must follow the order of the family enumeration.
constexpr KindTraits TRAITS[4] = {
    {2, 0x10000, 256}, {2, 0x10000, 8192}, {2, 0x10000, 256}, {4, 0x1000000, 8192}};
// Also in bytes: 128 words of two bytes or 64 of four.
constexpr std::uint32_t READ_LIMIT = 256;

} // namespace

std::uint32_t OrvEmuUrdo::MemRead(std::uint16_t space, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                                  std::uint8_t* buf) {
    return memTransfer(false, space, addr, len, buf);
}

std::uint32_t OrvEmuUrdo::MemWrite(std::uint16_t space, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                                   const std::uint8_t* buf) {
    // The cast only lets both directions share one path; with write set, the buffer is read and
    // not changed.
    return memTransfer(true, space, addr, len, const_cast<std::uint8_t*>(buf));
}

std::uint32_t OrvEmuUrdo::memTransfer(bool write, std::uint16_t space, std::uint32_t addr, std::uint32_t len,
                                      std::uint8_t* buf) {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (running_)
        return ORV_EMU_REFUSED;
    if (len && !buf)
        return ORV_EMU_BAD_ARGUMENT;
    // The two special spaces are taken out before the range check below, which would refuse
    // 0xFF01.
    if (kind_ == C3X && space == 2)
        return extendedRegisters(write, addr, len, buf);
    if (kind_ == C54X && space == 0xFF01)
        return subAddressed(write, addr, len, buf);
    if ((kind_ == C3X || kind_ == C54X) && space > 2)
        return ORV_EMU_BAD_ARGUMENT;
    return rangeTransfer(write, std::uint8_t(space), addr, len, buf);
}

// Address and length count bytes, eight to a register: the low 32 bits sit in an even-numbered
// register, the upper 8 in the odd one after it. Address 16 with length 24 gives first 2 and
// number 3, hence registers 4 to 9.
std::uint32_t OrvEmuUrdo::extendedRegisters(bool write, std::uint32_t addr, std::uint32_t len,
                                            std::uint8_t* buf) {
    const std::uint32_t first = addr / 8, number = len / 8;
    // Address 56 with length 16 would reach a ninth register (7 + 2 = 9) and is refused before
    // anything is transferred.
    if (first > 7 || first + number > 8)
        return ORV_EMU_BAD_ARGUMENT;
    for (std::uint32_t i = 0; i < number; ++i) {
        std::uint8_t* at = buf + 8 * i;
        const auto low = std::uint16_t(2 * (first + i)), high = std::uint16_t(low + 1);
        std::uint32_t a = 0, b = 0;
        if (write) {
            std::memcpy(&a, at, 4); // the host's own byte order, as it lays the registers out
            std::memcpy(&b, at + 4, 4);
            if (writeRegister(low, 32, a) || writeRegister(high, 8, b))
                return ORV_EMU_LINK_FAILED;
        } else {
            if (readRegister(low, 32, a) || readRegister(high, 8, b))
                return ORV_EMU_LINK_FAILED;
            std::memcpy(at, &a, 4);
            std::memcpy(at + 4, &b, 4);
        }
    }
    return ORV_EMU_OK;
}

// The address packs three numbers: 0x382905 means index register 0x38, data register 0x29 and
// first sub-address 5.
std::uint32_t OrvEmuUrdo::subAddressed(bool write, std::uint32_t addr, std::uint32_t len, std::uint8_t* buf) {
    const std::uint32_t indexRegister = (addr >> 16) & 0xFF, dataRegister = (addr >> 8) & 0xFF;
    std::uint16_t sub = std::uint16_t(addr & 0xFF);
    // Only whole two-byte words are moved, so a length of 5 transfers two words.
    for (std::uint32_t done = 0; len - done >= 2; done += 2, ++sub) {
        const std::uint8_t index[2] = {std::uint8_t(sub), std::uint8_t(sub >> 8)};
        // The sub-address is written anew before each word, so the loop does not count on the
        // hardware to advance it.
        if (const std::uint32_t code =
                rangeTransfer(true, 1, indexRegister, 2, const_cast<std::uint8_t*>(index)))
            return code;
        if (const std::uint32_t code = rangeTransfer(write, 1, dataRegister, 2, buf + done))
            return code;
    }
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::rangeTransfer(bool write, std::uint8_t space, std::uint32_t addr, std::uint32_t len,
                                        std::uint8_t* buf) {
    const KindTraits& traits = TRAITS[kind_];
    const unsigned ws = traits.wordSize;
    // Whole words travel; a partial word is read whole and, when written, merged into what it held.
    const std::uint32_t whole = (len + ws - 1) / ws * ws;
    std::vector<std::uint8_t> scratch;
    std::uint8_t* data = buf;
    if (whole != len) {
        scratch.assign(whole, 0);
        data = scratch.data();
        if (write) {
            // With four-byte words, 5 bytes at address 0x100 round up to 8, and the last word is
            // 0x101. It is read into the end of the scratch buffer before the 5 bytes are laid
            // over it, so bytes 5 to 7 keep what memory held. The inner call asks for one whole
            // word and so does not recurse again.
            const std::uint32_t lastWord = addr + whole / ws - 1;
            if (const std::uint32_t code = rangeTransfer(false, space, lastWord, ws, data + whole - ws))
                return code;
            std::memcpy(data, buf, len);
        }
    }
    const std::uint32_t limit = write ? traits.writeLimit : READ_LIMIT;
    // Addresses past the top wrap round: 0x10005 becomes 5 on a family with 0x10000 words.
    std::uint64_t address = addr % traits.range;
    std::uint32_t remaining = whole, offset = 0;
    while (remaining > 0) {
        std::uint32_t n = std::min(remaining, limit);
        // Both the remainder and the limits are multiples of the word size, so no word is split
        // between two requests.
        n = (n + 1) / ws * ws;
        if (n == 0)
            n = ws;
        // Cut at the top of the range: at 0xFFFE with two-byte words, 256 bytes shrink to 4.
        if (address + n / ws > traits.range)
            n = std::uint32_t(traits.range - address) * ws;
        transport_.start(write ? UrdoTransport::MEM_WRITE : UrdoTransport::MEM_READ);
        bool built = transport_.appendU8(space) && transport_.appendU32(std::uint32_t(address)) &&
                     transport_.appendU32(n);
        // A read has to announce its answer's length before the exchange; the bytes are taken
        // afterwards.
        built = built && (write ? transport_.append(data + offset, n) : transport_.expect(n));
        if (!built)
            return ORV_EMU_LINK_FAILED;
        if (const int code = transport_.exchange(); code != 0)
            return std::uint32_t(code);
        if (!write)
            transport_.take(data + offset, n);
        // Leaving here keeps the unsigned remainder from wrapping below zero.
        if (remaining <= n)
            break;
        remaining -= n;
        offset += n;
        // A request that ended at the top of the range goes on at address 0.
        address = (address + n / ws) % traits.range;
    }
    // Only the bytes asked for are copied, so the padding of the last word does not run past the
    // caller's buffer.
    if (!write && data != buf)
        std::memcpy(buf, data, len);
    return ORV_EMU_OK;
}
