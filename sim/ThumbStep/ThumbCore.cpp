/*
 * Interprets Thumb code one instruction per step, over a register array and a map of memory pages.
 * step fetches a halfword at the PC and hands it to step16, or with a second halfword to step32;
 * these decode it, change registers and memory, and write the PC last. Arithmetic goes through
 * addWithCarry, which leaves its flags in the top bits of XPSR, where condition reads them for a
 * later branch. Code must be written to memory and the PC and SP set before stepping, since reset
 * leaves both at zero.
 */
#include "ThumbStep/ThumbCore.h"

namespace {

constexpr std::uint32_t N = 1u << 31, Z = 1u << 30, C = 1u << 29, V = 1u << 28;
// The Thumb state bit, always set on these cores.
constexpr std::uint32_t T = 1u << 24;

// Flipping the sign bit and subtracting it again carries it into the upper bits: for 9 bits, 0x1FE
// becomes 0x0FE, then 0xFFFFFFFE, or -2. The value must have no bits set above the given width.
std::uint32_t signExtend(std::uint32_t value, int bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    return (value ^ sign) - sign;
}

} // namespace

// Memory is kept, so a program already written survives a reset.
void ThumbCore::reset() {
    regs_.fill(0);
    regs_[XPSR] = T;
}

bool ThumbCore::setReg(std::uint32_t number, std::uint32_t value) {
    if (number >= REGISTER_COUNT)
        return false;
    // Bit 0 of a code address only marks Thumb state; 0x101 is stored as 0x100 so that fetches
    // stay on halfwords.
    regs_[number] = number == PC ? value & ~1u : value;
    return true;
}

std::uint8_t ThumbCore::readByte(std::uint32_t address) const {
    const auto page = pages_.find(address / PAGE);
    return page == pages_.end() ? 0 : page->second[address % PAGE];
}

void ThumbCore::writeByte(std::uint32_t address, std::uint8_t value) {
    // A new page starts zero-filled, so its other bytes still read as they did before the write.
    pages_.try_emplace(address / PAGE).first->second[address % PAGE] = value;
}

std::uint32_t ThumbCore::readWord(std::uint32_t address) const {
    return readHalf(address) | readHalf(address + 2) << 16;
}

void ThumbCore::writeWord(std::uint32_t address, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i)
        writeByte(address + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

// Built from single bytes, low byte first, so an unaligned or page-crossing address needs no
// special case.
std::uint32_t ThumbCore::readHalf(std::uint32_t address) const {
    return readByte(address) | static_cast<std::uint32_t>(readByte(address + 1)) << 8;
}

void ThumbCore::setFlags(std::uint32_t result, bool carry, bool overflow) {
    std::uint32_t psr = regs_[XPSR] & ~(N | Z | C | V);
    psr |= (result & N) | (result == 0 ? Z : 0) | (carry ? C : 0) | (overflow ? V : 0);
    regs_[XPSR] = psr;
}

// Subtraction comes in as a + ~b + 1, so carry means "no borrow": 5 - 3 gives 2 with carry set, 3
// - 5 gives 0xFFFFFFFE with it clear. Overflow is set when both operands differ in sign from the
// result, as in 0x7FFFFFFF + 1.
std::uint32_t ThumbCore::addWithCarry(std::uint32_t a, std::uint32_t b, bool carryIn, bool flags) {
    const std::uint64_t unsignedSum = std::uint64_t{a} + b + (carryIn ? 1 : 0);
    const auto result = static_cast<std::uint32_t>(unsignedSum);
    if (flags)
        setFlags(result, (unsignedSum >> 32) != 0, ((a ^ result) & (b ^ result) & N) != 0);
    return result;
}

bool ThumbCore::condition(std::uint32_t code) const {
    const std::uint32_t psr = regs_[XPSR];
    const bool n = psr & N, z = psr & Z, c = psr & C, v = psr & V;
    switch (code) {
    case 0x0:
        return z;
    case 0x1:
        return !z;
    case 0x2:
        return c;
    case 0x3:
        return !c;
    case 0x4:
        return n;
    case 0x5:
        return !n;
    case 0x6:
        return v;
    case 0x7:
        return !v;
    case 0x8:
        return c && !z;
    case 0x9:
        return !c || z;
    case 0xA:
        // Signed order needs both flags: comparing 0x80000000 with 1 leaves 0x7FFFFFFF, N clear
        // but V set, so N != V still reports "less".
        return n == v;
    case 0xB:
        return n != v;
    case 0xC:
        return !z && n == v;
    case 0xD:
        return z || n != v;
    default:
        return true;
    }
}

bool ThumbCore::step() {
    const std::uint32_t pc = regs_[PC];
    const std::uint32_t hw1 = readHalf(pc);
    const std::uint32_t top = hw1 >> 11;
    // These three values of the top five bits mark the first half of a 32-bit instruction.
    if (top == 0x1D || top == 0x1E || top == 0x1F)
        return step32(hw1, readHalf(pc + 2), pc);
    return step16(hw1, pc);
}

bool ThumbCore::step16(std::uint32_t hw, std::uint32_t pc) {
    // Branches replace this default. It reaches the PC register only at the end, so an unknown
    // encoding returns with everything unchanged.
    std::uint32_t next = pc + 2;
    // The value an instruction reads as the PC.
    const std::uint32_t pcValue = pc + 4;
    const std::uint32_t rd = hw & 7;
    const std::uint32_t rn = (hw >> 3) & 7;
    const std::uint32_t imm8 = hw & 0xFF;
    const std::uint32_t rd8 = (hw >> 8) & 7;
    if ((hw & 0xF800) == 0x2000) { // MOVS Rd, #imm8
        regs_[rd8] = imm8;
        // A move has no carry or overflow of its own, so C and V are passed through.
        setFlags(imm8, (regs_[XPSR] & C) != 0, (regs_[XPSR] & V) != 0);
    } else if ((hw & 0xF800) == 0x2800) { // CMP Rn, #imm8
        addWithCarry(regs_[rd8], ~imm8, true, true);
    } else if ((hw & 0xF800) == 0x3000) { // ADDS Rdn, #imm8
        regs_[rd8] = addWithCarry(regs_[rd8], imm8, false, true);
    } else if ((hw & 0xF800) == 0x3800) { // SUBS Rdn, #imm8
        regs_[rd8] = addWithCarry(regs_[rd8], ~imm8, true, true);
    } else if ((hw & 0xFE00) == 0x1800) { // ADDS Rd, Rn, Rm
        regs_[rd] = addWithCarry(regs_[rn], regs_[(hw >> 6) & 7], false, true);
    } else if ((hw & 0xFE00) == 0x1A00) { // SUBS Rd, Rn, Rm
        regs_[rd] = addWithCarry(regs_[rn], ~regs_[(hw >> 6) & 7], true, true);
    } else if ((hw & 0xFFC0) == 0x4280) { // CMP Rn, Rm
        addWithCarry(regs_[rd], ~regs_[rn], true, true);
    } else if ((hw & 0xFD00) == 0x4400) { // ADD, MOV of high registers
        // Bit 7 is the top bit of the destination number: 0x4685 gives 8 + 5 = 13, a move from R0
        // to SP. No flags change here.
        const std::uint32_t d = ((hw >> 4) & 8) | rd;
        const std::uint32_t m = (hw >> 3) & 0xF;
        const std::uint32_t value = m == PC ? pcValue : regs_[m];
        const std::uint32_t result = (hw & 0x0200) != 0 ? value : (d == PC ? pcValue : regs_[d]) + value;
        if (d == PC)
            next = result & ~1u;
        else
            regs_[d] = result;
    } else if ((hw & 0xFF00) == 0x4700) { // BX, BLX register
        // Read before LR is overwritten, so a BLX through LR still jumps to the old value.
        const std::uint32_t target = regs_[(hw >> 3) & 0xF];
        if ((hw & 0x0080) != 0)
            regs_[LR] = next | 1;
        next = target & ~1u;
    } else if ((hw & 0xF800) == 0x4800) { // LDR Rt, [PC, #imm8]
        // The base is rounded down to a word: at 0x102 the PC reads as 0x106 and the literals
        // count from 0x104.
        regs_[rd8] = readWord((pcValue & ~3u) + imm8 * 4);
    } else if ((hw & 0xF000) == 0x6000) { // STR, LDR Rt, [Rn, #imm5]
        const std::uint32_t address = regs_[rn] + ((hw >> 6) & 0x1F) * 4;
        if ((hw & 0x0800) != 0)
            regs_[rd] = readWord(address);
        else
            writeWord(address, regs_[rd]);
    } else if ((hw & 0xF000) == 0x9000) { // STR, LDR Rt, [SP, #imm8]
        const std::uint32_t address = regs_[SP] + imm8 * 4;
        if ((hw & 0x0800) != 0)
            regs_[rd8] = readWord(address);
        else
            writeWord(address, regs_[rd8]);
    } else if ((hw & 0xF800) == 0xA800) { // ADD Rd, SP, #imm8
        regs_[rd8] = regs_[SP] + imm8 * 4;
    } else if ((hw & 0xFF00) == 0xB000) { // ADD, SUB SP, #imm7
        const std::uint32_t amount = (hw & 0x7F) * 4;
        regs_[SP] += (hw & 0x0080) != 0 ? -amount : amount;
    } else if ((hw & 0xFE00) == 0xB400) { // PUSH
        std::uint32_t list = imm8 | ((hw & 0x0100) != 0 ? 1u << LR : 0);
        std::uint32_t address = regs_[SP];
        // The first pass only finds the new SP; the second stores upwards, lowest register at the
        // lowest address. Pushing R7 and LR from SP 0x2000 puts R7 at 0x1FF8 and LR at 0x1FFC.
        for (std::uint32_t r = 0; r < 16; ++r)
            if ((list & (1u << r)) != 0)
                address -= 4;
        regs_[SP] = address;
        for (std::uint32_t r = 0; r < 16; ++r)
            if ((list & (1u << r)) != 0) {
                writeWord(address, regs_[r]);
                address += 4;
            }
    } else if ((hw & 0xFE00) == 0xBC00) { // POP
        std::uint32_t address = regs_[SP];
        for (std::uint32_t r = 0; r < 8; ++r)
            if ((imm8 & (1u << r)) != 0) {
                regs_[r] = readWord(address);
                address += 4;
            }
        // The return address lies above the low registers, where PUSH stored LR, so it is read
        // last.
        if ((hw & 0x0100) != 0) {
            next = readWord(address) & ~1u;
            address += 4;
        }
        regs_[SP] = address;
    } else if (hw == 0xBF00) {                                       // NOP
    } else if ((hw & 0xF000) == 0xD000 && ((hw >> 8) & 0xF) < 0xE) { // B<cond>
        // The offset counts halfwords from pc + 4: imm8 0xFE gives -4, a branch to itself.
        if (condition((hw >> 8) & 0xF))
            next = pcValue + signExtend(imm8 << 1, 9);
    } else if ((hw & 0xF800) == 0xE000) { // B
        next = pcValue + signExtend((hw & 0x7FF) << 1, 12);
    } else {
        return false;
    }
    regs_[PC] = next;
    return true;
}

bool ThumbCore::step32(std::uint32_t hw1, std::uint32_t hw2, std::uint32_t pc) {
    if ((hw1 & 0xF800) != 0xF000 || (hw2 & 0xD000) != 0xD000) // only BL
        return false;
    const std::uint32_t s = (hw1 >> 10) & 1;
    // The two high offset bits are stored inverted against the sign: with s = 0, stored ones mean
    // zeros. For 0xF7FF 0xFFFE all three are 1 and the offset is -4, a call to itself.
    const std::uint32_t i1 = ~(((hw2 >> 13) & 1) ^ s) & 1;
    const std::uint32_t i2 = ~(((hw2 >> 11) & 1) ^ s) & 1;
    const std::uint32_t offset = s << 24 | i1 << 23 | i2 << 22 | (hw1 & 0x3FF) << 12 | (hw2 & 0x7FF) << 1;
    // Bit 0 marks the return address as Thumb; BX and POP strip it again.
    regs_[LR] = (pc + 4) | 1;
    regs_[PC] = pc + 4 + signExtend(offset, 25);
    return true;
}
