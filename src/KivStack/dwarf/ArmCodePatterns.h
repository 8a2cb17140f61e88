#pragma once
// The few ARM and Thumb instruction shapes that the unwinder recognises where the frame information is
// missing or known to be wrong: returns through a register, plain branches, register saves (pushes) and
// register restores or stack releases (pops). Each word is one instruction of its instruction set.

#include <cstdint>

namespace armcode {

// Return through a register (BX Rn): the register, or -1.
inline int returnRegister(std::uint32_t word, bool thumb) {
    if (thumb)
        return (word & 0xFF87) == 0x4700 ? static_cast<int>((word >> 3) & 0xF) : -1;
    return (word & 0x0FF000F0) == 0x01200010 ? static_cast<int>(word & 0xF) : -1;
}

// An unconditional (or, in Thumb, conditional) branch at `address`: its target.
inline bool branchTarget(std::uint32_t word, bool thumb, std::uint32_t address, std::uint32_t& target) {
    if (thumb) {
        if ((word & 0xF000) == 0xD000) {
            const auto field = static_cast<std::int32_t>(static_cast<std::int8_t>(word & 0xFF));
            target = address + 4 + static_cast<std::uint32_t>(2 * field);
            return true;
        }
        if ((word & 0xF800) == 0xE000) {
            std::int32_t field = static_cast<std::int32_t>(word & 0x7FF);
            if (field & 0x400)
                field -= 0x800;
            target = address + 4 + static_cast<std::uint32_t>(2 * field);
            return true;
        }
        return false;
    }
    if ((word & 0xFF000000) == 0xEA000000) {
        std::int32_t field = static_cast<std::int32_t>(word & 0xFFFFFF);
        if (field & 0x800000)
            field -= 0x1000000;
        target = address + 8 + static_cast<std::uint32_t>(4 * field);
        return true;
    }
    return false;
}

// A push of registers: the bit list of the registers saved (bit 14 the link register), or 0.
inline std::uint32_t savedRegisters(std::uint32_t word, bool thumb) {
    if (thumb)
        return (word & 0xFE00) == 0xB400 ? (word & 0xFF) | ((word & 0x100) ? 0x4000u : 0u) : 0;
    return (word & 0xFFFF0000) == 0xE92D0000 ? word & 0xFFFF : 0;
}

// A pop or a stack release: the registers restored (bit list, 0 for a release alone) and the bytes
// taken off the stack. False for any other instruction. A Thumb pop's extra bit is counted as the link
// register, as for a push: the return-sequence fix only looks for the register a BX returns through.
inline bool restoredRegisters(std::uint32_t word, bool thumb, std::uint32_t& list, std::uint32_t& bytes) {
    if (thumb) {
        if ((word & 0xFE00) == 0xBC00) {
            list = (word & 0xFF) | ((word & 0x100) ? 0x4000u : 0u);
            bytes = 4 * static_cast<std::uint32_t>(__builtin_popcount(list));
            return true;
        }
        if ((word & 0xFF80) == 0xB000) {
            list = 0;
            bytes = 4 * (word & 0x7F);
            return true;
        }
        return false;
    }
    if ((word & 0xFFFF0000) == 0xE8BD0000) {
        list = word & 0xFFFF;
        bytes = 4 * static_cast<std::uint32_t>(__builtin_popcount(list));
        return true;
    }
    if ((word & 0xFFFFF000) == 0xE28DD000) {
        list = 0;
        bytes = word & 0xFFF;
        return true;
    }
    if ((word & 0xFFFF0000) == 0xE49D0000) {
        list = 1u << ((word >> 12) & 0xF);
        bytes = word & 0xFFF;
        return true;
    }
    return false;
}

} // namespace armcode
