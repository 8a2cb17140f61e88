#pragma once
// What every road to a TMS320C3x target must show once memory works: registers as the target holds
// them, a step, a run that stops on its breakpoint, and a free run stopped from the host.

#include "C3xScanModel.h"

#include "interfaces/IOrvEmu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace c3xroad {

constexpr std::uint32_t PC = 36 << 8 | 32;
constexpr std::uint32_t R0 = 0 << 8 | 32;
// The stack pointer, the status register and the block size as the emulator module numbers them.
constexpr std::uint32_t SP = 33 << 8 | 32, ST = 34 << 8 | 32, BK = 35 << 8 | 32;

// The words as the host hands them: four bytes each, lowest first.
inline std::vector<std::uint8_t> bytesOf(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(w >> 8 * i));
    return bytes;
}

inline std::uint8_t status(IOrvEmu* emu) {
    std::uint8_t s = 0;
    EXPECT_EQ(emu->CpuStatus(&s), ORV_EMU_OK);
    return s;
}

inline std::uint32_t reg(IOrvEmu* emu, std::uint32_t code) {
    std::uint32_t value = 0;
    EXPECT_EQ(emu->CpuRegListGet(1, &code, &value), ORV_EMU_OK);
    return value;
}

inline void checkRegistersStepAndRuns(IOrvEmu* emu, sim::C3xScanModel& target) {
    target.regs[0] = 0x12345678;
    target.regs[36] = 0x1000;
    EXPECT_EQ(reg(emu, R0), 0x12345678u);
    EXPECT_EQ(reg(emu, PC), 0x1000u);
    const std::uint32_t codes[1] = {R0}, values[1] = {0x0BADCAFE};
    ASSERT_EQ(emu->CpuRegListSet(1, codes, values), ORV_EMU_OK);
    EXPECT_EQ(target.regs[0], 0x0BADCAFEu);

    // A step moves one word on.
    ASSERT_EQ(emu->CpuStep(), ORV_EMU_OK);
    EXPECT_EQ(reg(emu, PC), 0x1001u);

    // A run that stops on its breakpoint's trap word, the word hidden from reads.
    const std::uint32_t breakAt = 0x1004;
    target.memory[breakAt] = 0x08000000;
    ASSERT_EQ(emu->BreakSet(0, 1, &breakAt), ORV_EMU_OK);
    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
    EXPECT_EQ(status(emu) & 0x03, 0x01) << "stopped again";
    EXPECT_EQ(reg(emu, PC), breakAt);
    std::uint8_t opcode[4] = {};
    ASSERT_EQ(emu->MemRead(0, 4, breakAt, 4, opcode), ORV_EMU_OK);
    EXPECT_EQ(opcode[3], 0x08) << "the program's word, not the trap";

    // A free run without a breakpoint in reach, stopped from the host.
    ASSERT_EQ(emu->BreakClr(0, 1, &breakAt), ORV_EMU_OK);
    target.maxRunSteps = 3;
    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
    EXPECT_TRUE(target.running);
    EXPECT_EQ(status(emu) & 0x02, 0x02) << "running";
    ASSERT_EQ(emu->CpuStop(), ORV_EMU_OK);
    EXPECT_FALSE(target.running);
    EXPECT_EQ(status(emu) & 0x03, 0x01) << "stopped";
    EXPECT_EQ(target.memory[breakAt], 0x08000000u);

    // The module's stack pointer, status and block size are whole words of the target's register file.
    const std::uint32_t wide[3] = {SP, ST, BK}, words[3] = {0x809F00, 0x2C01, 0x7FFF00};
    ASSERT_EQ(emu->CpuRegListSet(3, wide, words), ORV_EMU_OK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(target.regs[33 + i], words[i]) << 33 + i;
        EXPECT_EQ(reg(emu, wide[i]), words[i]) << 33 + i;
    }
    // A reset takes the program counter to the reset vector and leaves the stack pointer.
    target.memory[0] = 0x40;
    ASSERT_EQ(emu->CpuReset(), ORV_EMU_OK);
    EXPECT_EQ(reg(emu, PC), 0x40u) << "the vector itself: no instruction ran";
    EXPECT_EQ(reg(emu, SP), 0x809F00u);
}

} // namespace c3xroad
