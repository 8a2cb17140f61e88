/*
 * Drives the 8990 through port reads and writes at a base plus offset, and keeps no copy of any
 * register. Changes to single bits are therefore read-modify-write sequences on the port, and
 * status reads first send the latch command. Where a routine switches CNTL1 to choose what another
 * register shows, the order of its accesses matters.
 */
#include "Ctl8990.h"

namespace c3x {

void Ctl8990::setBits(std::uint16_t base, std::uint16_t offset, std::uint16_t bits, bool on) {
    const std::uint16_t value = in(base, offset);
    out(base, offset, on ? std::uint16_t(value | bits) : std::uint16_t(value & ~bits));
}

void Ctl8990::setPortOptions(std::uint16_t base, std::uint16_t bits, bool on) {
    // Setting an option clears the register bits that stand for it; clearing it restores them.
    if (bits & 0x1)
        setBits(base, CNTL(3), on ? 0x0400 : 0x0700, !on);
    if (bits & 0x2)
        setBits(base, CNTL(4), 0x0800, !on);
    if (bits & 0x10)
        setBits(base, CNTL(4), 0x0020, !on);
}

// CNTL1 is borrowed for the one read of STAT3 and then put back, so the check leaves it as found.
int Ctl8990::portCheck(std::uint16_t base) {
    const std::uint16_t saved = in(base, CNTL(1));
    out(base, CNTL(1), 5);
    const int type = in(base, layout_.stat3) & 0xF;
    out(base, CNTL(1), saved);
    return type;
}

std::uint16_t Ctl8990::regRead(std::uint16_t base, std::uint16_t offset) {
    out(base, MINOR_CMD, STATUS_LATCH);
    return in(base, offset);
}

void Ctl8990::regWrite(std::uint16_t base, std::uint16_t offset, std::uint16_t value) {
    if (offset == 0x1000) {
        // The pseudo-register of the clock selection: CNTL4's low five bits.
        out(base, CNTL(4), std::uint16_t((in(base, CNTL(4)) & ~0x1F) | (value & 0x1F)));
        return;
    }
    out(base, offset, value);
}

// Events 0 and 1 share CNTL6, 2 and 3 share CNTL7, with the odd one in the high byte. For k = 3
// and flags 0x12, CNTL7 becomes 0x12 followed by its old low byte. Flags must fit in eight bits,
// or an even event would disturb its neighbour.
void Ctl8990::eventEnable(std::uint16_t base, int k, std::uint16_t flags) {
    k &= 3;
    setBits(base, CNTL(0), std::uint16_t(1u << k), true);
    const std::uint16_t reg = CNTL(k < 2 ? 6 : 7);
    const std::uint16_t value = in(base, reg);
    out(base, reg,
        k % 2 == 0 ? std::uint16_t((value & 0xFF00) | flags)
                   : std::uint16_t((value & 0x00FF) | (flags << 8)));
}

void Ctl8990::eventDisable(std::uint16_t base, int k) {
    k &= 3;
    setBits(base, CNTL(0), std::uint16_t(1u << k), false);
    const std::uint16_t reg = CNTL(k < 2 ? 6 : 7);
    setBits(base, reg, k % 2 == 0 ? 0x00FF : 0xFF00, false);
}

// The old capture is read into locals before the new value goes out, because words serves as both
// input and output. CNTL1 is left at 0, not restored.
void Ctl8990::cnt2rw(std::uint16_t base, std::uint16_t flags, int k, std::uint16_t* words) {
    out(base, CNTL(1), 10);
    const std::uint16_t low = in(base, layout_.captLow);
    const std::uint16_t high = in(base, layout_.captHigh);
    out(base, CNTL(1), 0);
    out(base, CNT2_LOW, words[0]);
    out(base, CNT2_HIGH, words[1]);
    static constexpr std::uint16_t edge[4] = {0, 0x40, 0x80, 0xC0};
    out(base, CNTL(9), std::uint16_t((flags == 64 ? 0x628 : 0x608) | edge[k & 3]));
    out(base, MINOR_CMD, 0x6030);
    words[0] = low;
    words[1] = high;
}

std::uint16_t Ctl8990::status(std::uint16_t base, bool board) {
    out(base, MINOR_CMD, STATUS_LATCH);
    const std::uint16_t stat0 = in(base, layout_.stat0);
    const std::uint16_t stat1 = in(base, layout_.stat1);
    std::uint16_t word = 0;
    if (stat1 & 0x4000)
        word |= 0x1;
    if (stat1 & 0x8000)
        word |= 0x2;
    if (stat0 & 0xF)
        word |= 0x8;
    // The four low STAT0 bits land in bits 5-8: 0x5 gives 0xA0, plus the 0x8 summary bit set
    // above.
    word = std::uint16_t(word | (stat0 & 0xF) << 5);
    if (!board)
        return std::uint16_t(word | 0x10);
    const std::uint16_t b = in(base, layout_.board);
    if (b & BOARD_RESET)
        word |= 0x4;
    if (!(b & BOARD_BUSY))
        word |= 0x10;
    return word;
}

std::uint16_t Ctl8990::boardRevision(std::uint16_t base) {
    // Bits 5-7 reading 101 invert to 010, giving revision 3.
    return std::uint16_t((~in(base, layout_.board) >> 5 & 7) + 1);
}

void Ctl8990::modify(std::uint16_t base, std::uint32_t flags, const std::uint32_t (&bits)[3]) {
    out(base, MINOR_CMD, STATUS_LATCH);
    if (!(in(base, layout_.stat1) & 0x8000))
        return;
    static constexpr std::uint16_t commands[3] = {0x5001, 0x5002, 0x5004};
    // Array order decides when several flags are set: only the first match is sent.
    for (int i = 0; i < 3; ++i)
        if (flags & bits[i]) {
            out(base, MINOR_CMD, commands[i]);
            return;
        }
}

} // namespace c3x
