/*
 * Classifies one Thumb instruction by matching its bits against the encodings that change the flow
 * of control; what matches none stays Linear. thumbInstrInfo finds the length, presets a linear
 * result and hands it to decode16 or decode32, which overwrite it through branchTo, inRegister or
 * a bare Special kind. It then fills in the successor where no target was decoded. The result
 * depends on the bytes and the address alone.
 */
#include "KivAsm/ThumbInstrInfo.h"

#include <cstring>

#include "core/LittleEndian.h"

namespace {

constexpr std::uint32_t pcRegister = 15;
constexpr std::uint32_t lrRegister = 14;
constexpr std::uint32_t spRegister = 13;

// Flips the sign bit and subtracts it, wrapping in unsigned arithmetic: with 9 bits 0x1FC becomes
// 0x0FC, then 0xFFFFFFFC, which is -4. The value must have no bits above the given width.
std::uint32_t signExtend(std::uint32_t value, int bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    return (value ^ sign) - sign;
}

// A successor only the running CPU knows: the stepping must single-step it.
void inRegister(KivInstrInfo& info, std::uint32_t kind, std::uint32_t reg) {
    info.kind = kind;
    info.flags = 1;
    info.reg = reg;
}

// Leaves flags at 0, which keeps thumbInstrInfo from replacing the target with the next address.
void branchTo(KivInstrInfo& info, std::uint32_t kind, std::uint32_t target) {
    info.kind = kind;
    info.addr2 = target;
}

void decode16(std::uint32_t hw, std::uint32_t address, KivInstrInfo& info) {
    // The PC reads as the instruction's address plus 4 in both instruction lengths.
    const std::uint32_t pc = address + 4;
    if ((hw & 0xFF00) == 0x4700) { // BX, BLX register
        const std::uint32_t rm = (hw >> 3) & 0xF;
        if ((hw & 0x0080) != 0)
            inRegister(info, KivInstrInfo::Call, rm);
        else
            inRegister(info, rm == lrRegister ? KivInstrInfo::Ret : KivInstrInfo::Jump, rm);
    } else if ((hw & 0xFD00) == 0x4400) { // ADD, MOV of high registers
        // The register's top bit sits apart, in bit 7. For 0x46F7 (MOV PC, LR) that gives 8 | 7 =
        // 15 for rd and 14 for rm, hence a return.
        const std::uint32_t rd = ((hw >> 4) & 8) | (hw & 7);
        const std::uint32_t rm = (hw >> 3) & 0xF;
        if (rd == pcRegister)
            inRegister(info, (hw & 0x0200) != 0 && rm == lrRegister ? KivInstrInfo::Ret : KivInstrInfo::Jump,
                       rm);
    } else if ((hw & 0xFF00) == 0xBD00) { // POP with the PC
        inRegister(info, KivInstrInfo::Ret, spRegister);
    } else if ((hw & 0xF000) == 0xD000) {
        // Offsets count halfwords from pc: 0xD0FE holds 0xFE << 1 = 0x1FC, or -4, so at 0x100 the
        // target is 0x104 - 4 = 0x100, the branch itself.
        const std::uint32_t condition = (hw >> 8) & 0xF;
        if (condition >= 0xE) // UDF, SVC
            info.kind = KivInstrInfo::Special;
        else
            branchTo(info, KivInstrInfo::Jump, pc + signExtend((hw & 0xFF) << 1, 9));
    } else if ((hw & 0xF800) == 0xE000) { // B
        branchTo(info, KivInstrInfo::Jump, pc + signExtend((hw & 0x7FF) << 1, 12));
    } else if ((hw & 0xF500) == 0xB100) { // CBZ, CBNZ
        // This offset is not sign-extended: these branches only go forward, by 0 to 64 + 62 = 126
        // bytes from pc.
        branchTo(info, KivInstrInfo::Jump, pc + (((hw >> 9) & 1) << 6 | ((hw >> 3) & 0x1F) << 1));
    } else if ((hw & 0xFF00) == 0xBE00) { // BKPT
        info.kind = KivInstrInfo::Special;
    }
}

void decode32(std::uint32_t hw1, std::uint32_t hw2, std::uint32_t address, KivInstrInfo& info) {
    const std::uint32_t pc = address + 4;
    if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0x8000) != 0) { // branches and miscellaneous control
        const std::uint32_t s = (hw1 >> 10) & 1;
        const std::uint32_t j1 = (hw2 >> 13) & 1;
        const std::uint32_t j2 = (hw2 >> 11) & 1;
        // Bit 13 is left out of the mask because it is j1, part of the offset.
        switch (hw2 & 0xD000) {
        case 0xD000:   // BL
        case 0x9000: { // B.W
            // The two upper offset bits are stored combined with the sign. In F7FF FFFE s, j1 and
            // j2 are 1, so i1 and i2 are 1 and the offset is -4.
            const std::uint32_t i1 = ~(j1 ^ s) & 1;
            const std::uint32_t i2 = ~(j2 ^ s) & 1;
            const std::uint32_t offset =
                s << 24 | i1 << 23 | i2 << 22 | (hw1 & 0x3FF) << 12 | (hw2 & 0x7FF) << 1;
            branchTo(info, (hw2 & 0x4000) != 0 ? KivInstrInfo::Call : KivInstrInfo::Jump,
                     pc + signExtend(offset, 25));
            break;
        }
        case 0x8000:
            // Condition values 0xE and 0xF are no conditions but mark other control instructions,
            // which stay Linear except for UDF.W. The conditional form takes j1 and j2 unchanged,
            // with j2 the higher bit.
            if ((hw1 & 0x0380) != 0x0380) { // B<cond>.W
                const std::uint32_t offset =
                    s << 20 | j2 << 19 | j1 << 18 | (hw1 & 0x3F) << 12 | (hw2 & 0x7FF) << 1;
                branchTo(info, KivInstrInfo::Jump, pc + signExtend(offset, 21));
            } else if ((hw1 & 0xFFF0) == 0xF7F0 && (hw2 & 0xF000) == 0xA000) { // UDF.W
                info.kind = KivInstrInfo::Special;
            }
            break;
        default: // BLX to ARM code, which these cores cannot run
            info.kind = KivInstrInfo::Special;
            break;
        }
        return;
    }
    // A load of the PC through the stack pointer counts as a return, through another base as a
    // jump. The register reported is the base, not the loaded value.
    const std::uint32_t rn = hw1 & 0xF;
    if ((hw1 & 0xFE50) == 0xE810 && (hw2 & 0x8000) != 0) { // LDM, POP.W with the PC
        inRegister(info, rn == spRegister ? KivInstrInfo::Ret : KivInstrInfo::Jump, rn);
    } else if ((hw1 & 0xFF70) == 0xF850 && (hw2 >> 12) == pcRegister) { // LDR into the PC
        inRegister(info, rn == spRegister ? KivInstrInfo::Ret : KivInstrInfo::Jump, rn);
    } else if ((hw1 & 0xFFF0) == 0xE8D0 && (hw2 & 0xFFE0) == 0xF000) { // TBB, TBH
        inRegister(info, KivInstrInfo::Jump, rn);
    }
}

} // namespace

void thumbInstrInfo(const std::uint8_t* code, std::uint32_t address, KivInstrInfo& info) {
    const std::uint32_t hw1 = getLe16(code);
    const std::uint32_t top = hw1 >> 11;
    // Top five bits of 11101, 11110 or 11111 start a 32-bit instruction; 0xE000 gives 0x1C and is
    // the 16-bit B.
    const bool wide = top == 0x1D || top == 0x1E || top == 0x1F;
    // Clears flags and reg left by an earlier query, since the decoders set them only for register
    // successors.
    info = {};
    info.kind = KivInstrInfo::Linear;
    info.length = wide ? 4 : 2;
    info.addr1 = address + info.length;
    if (wide)
        decode32(hw1, getLe16(code + 2), address, info);
    else
        decode16(hw1, address, info);
    // A successor the instruction does not name is the next one.
    if (info.kind == KivInstrInfo::Linear || info.flags != 0 || info.kind == KivInstrInfo::Special)
        info.addr2 = info.addr1;
}
