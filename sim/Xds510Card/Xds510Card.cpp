/*
 * Decodes each port access by its offset from the card's base and sends it to the controller, to
 * board memory or to the command processor. A driver fills memory through the write address and
 * the data port, hands over a block's address in two halves, then writes the control port, which
 * runs that block to its end within the same write. Results are read back through the read address
 * and the data port, or as the compare bit of the control port.
 */
#include "Xds510Card.h"

namespace sim {

namespace {

constexpr std::uint16_t FIFO_READ = 1036, FIFO_WRITE = 1038, CP_START_SCAN = 1040, CP_START = 1044,
                        CP_CONTROL = 1048, BOARD_DATA = 1050, READ_ADDRESS = 1052, WRITE_ADDRESS = 1054;
constexpr std::uint32_t SPAN = 2050;

} // namespace

// Two writes build one 32-bit value, low half first: 0x1234 then 0x0001 gives 0x00011234. The
// first clears the old high half, and only these writes flip the phase, so they must come in
// pairs.
void Xds510Card::AddressPort::put(std::uint16_t word) {
    value = high ? (value & 0xFFFF) | std::uint32_t(word) << 16 : word;
    high = !high;
}

Xds510Card::Xds510Card(std::uint16_t base, TapChain* chain)
    : base_(base), reg_(Reg8990::Board::C3x, chain), memory_(0x10000, 0) {}

// The whole range has to lie within the SPAN ports from the base; a range that only overlaps them
// is refused.
bool Xds510Card::grant(const platform::IoPortRange& range) {
    return !refuse_ && range.first >= base_ && range.last < base_ + SPAN;
}

std::uint16_t Xds510Card::read16(std::uint16_t port) {
    // The mask would turn a port below the base into a large offset, so the port itself is
    // compared with the base as well.
    const std::uint32_t offset = std::uint32_t(port - base_) & 0xFFFF;
    if (port < base_ || offset >= SPAN) {
        ++stray_;
        return 0xFFFF;
    }
    switch (offset) {
    case FIFO_READ:
        return reg_.popWord();
    case CP_CONTROL:
        return std::uint16_t((processorBusy_ ? 0x3030 : 0) | (compare_ ? 0x200 : 0));
    case BOARD_DATA: {
        const std::uint16_t value = word(readAddress_.value);
        // The address steps on after each access, so one address serves a run of words; it wraps
        // from 0xFFFF to 0.
        readAddress_.value = (readAddress_.value + 1) & 0xFFFF;
        return value;
    }
    default:
        return reg_.read(std::uint16_t(offset));
    }
}

void Xds510Card::write16(std::uint16_t port, std::uint16_t value) {
    const std::uint32_t offset = std::uint32_t(port - base_) & 0xFFFF;
    if (port < base_ || offset >= SPAN) {
        ++stray_;
        return;
    }
    switch (offset) {
    case FIFO_WRITE:
        reg_.pushWord(value);
        return;
    case CP_START_SCAN:
        scanStart_.put(value);
        return;
    case CP_START:
        start_.put(value);
        return;
    case CP_CONTROL:
        control(value);
        return;
    case BOARD_DATA:
        word(writeAddress_.value) = value;
        writeAddress_.value = (writeAddress_.value + 1) & 0xFFFF;
        return;
    case READ_ADDRESS:
        readAddress_.put(value);
        return;
    case WRITE_ADDRESS:
        writeAddress_.put(value);
        return;
    default:
        reg_.write(std::uint16_t(offset), value);
        return;
    }
}

std::uint32_t Xds510Card::value32(std::uint32_t address) const {
    return memory_[address & 0xFFFF] | std::uint32_t(memory_[(address + 1) & 0xFFFF]) << 16;
}

// A busy processor drops the command, and a value other than the two start codes does nothing.
void Xds510Card::control(std::uint16_t value) {
    if (processorBusy_)
        return;
    if (value == 0x80C0)
        runScanBlock(scanStart_.value);
    else if (value == 0x90C0)
        runBlock(start_.value);
}

// Block layout in words: code at 0, count less one at 2, source at 4, destination at 6, each 32
// bits with the low word first. Bit 0x40 sends and bit 0x80 receives; with both set, each word
// sent is followed by one read, and an empty FIFO ends the block early.
void Xds510Card::runScanBlock(std::uint32_t block) {
    const std::uint32_t code = value32(block), words = value32(block + 2) + 1;
    std::uint32_t source = value32(block + 4), destination = value32(block + 6);
    blocks_.push_back(code);
    for (std::uint32_t i = 0; i < words; ++i) {
        if (code & 0x40)
            reg_.pushWord(word(source++));
        if (code & 0x80) {
            if (!reg_.wordReady())
                break;
            word(destination++) = reg_.popWord();
        }
    }
}

void Xds510Card::runBlock(std::uint32_t block) {
    const std::uint32_t code = value32(block), count = value32(block + 2) + 1;
    blocks_.push_back(code);
    if (code == 0) {
        const std::uint32_t sourceList = value32(block + 4), destinationList = value32(block + 6);
        // Bit addresses: base word times 16, plus a bit offset, plus the list entry. Base 2,
        // offset 3 and entry 4 give 39, which is word 2, bit 7. They need 64 bits because a 32-bit
        // base times 16 can overflow.
        const std::uint64_t source = std::uint64_t(value32(block + 8)) * 16 + word(block + 13);
        const std::uint64_t destination = std::uint64_t(value32(block + 10)) * 16 + word(block + 15);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t f = source + word(sourceList + i),
                                t = destination + word(destinationList + i);
            const bool bit = word(std::uint32_t(f >> 4)) >> (f & 15) & 1;
            std::uint16_t& target = word(std::uint32_t(t >> 4));
            target = bit ? std::uint16_t(target | 1u << (t & 15)) : std::uint16_t(target & ~(1u << (t & 15)));
        }
    } else if (code == 64) {
        const std::uint32_t source = value32(block + 4), destination = value32(block + 6);
        // Reading everything before writing keeps overlapping ranges intact, such as three words
        // copied from 10 to 11.
        std::vector<std::uint16_t> copy(count);
        for (std::uint32_t i = 0; i < count; ++i)
            copy[i] = word(source + i);
        for (std::uint32_t i = 0; i < count; ++i)
            word(destination + i) = copy[i];
    } else if (code == 140) {
        const std::uint32_t source = value32(block + 4), mask = value32(block + 6),
                            second = value32(block + 8), out = value32(block + 10);
        // The flag gathers differences over the whole block and stays until the next compare.
        // 0x12F4 against 0x1234 differs by 0x00C0, which a mask of 0xFF00 hides.
        compare_ = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            word(out + i) = std::uint16_t((word(source + i) ^ word(second + i)) & word(mask + i));
            compare_ = compare_ || word(out + i) != 0;
        }
    }
}

} // namespace sim
