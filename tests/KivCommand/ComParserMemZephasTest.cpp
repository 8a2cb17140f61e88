// The memory set's listing and assembler over the C30 assembler module Zephas.so, loaded from the program
// folder by export names as the debugger loads it, on a word-addressed big-endian memory whose words were
// assembled by hand from the instruction formats.

#include <gtest/gtest.h>

#include "MemoryFakes.h"

namespace {

void storeWords(MemoryRig& rig, std::uint32_t address, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t word : words) {
        const std::uint8_t bytes[] = {std::uint8_t(word >> 24), std::uint8_t(word >> 16),
                                      std::uint8_t(word >> 8), std::uint8_t(word)};
        std::memcpy(rig.memory.at(address++), bytes, sizeof bytes);
    }
}

} // namespace

TEST(ComParserMemZephas, ListsAndAssemblesC30Code) {
    MemoryRig rig(4, 1);
    ModuleAsm assembler("Zephas.so", KIV_BIN_DIR);
    ASSERT_TRUE(assembler.module.IsLoaded());
    rig.set.asmGate.disconnect();
    rig.set.asmGate.connect(&assembler);
    // LDP 809800h,DP; LDI *+AR3(5),R0; BU back to the first word; a word no instruction has.
    storeWords(rig, 0x9800, {0x08700080, 0x08400305, 0x6A00FFFD, 0xFFFFFFFF});
    EXPECT_EQ(rig.run("L 0x9800 L 3"), row(0x9800, "08700080   LDP      0800000h,DP") +
                                           row(0x9801, "08400305   LDI      *+AR3(5),R0") +
                                           row(0x9802, "6a00fffd   BU       09800h"));

    EXPECT_EQ(rig.run("A 0x9803 \"MPYF3 *AR0++(1),*AR1,R0 || ADDF3 R5,R6,R2\""), "");
    EXPECT_EQ(rig.result, 1);
    EXPECT_EQ(rig.memory.bytes(0x9803, 4), (std::vector<std::uint8_t>{0x80, 0x2E, 0x20, 0xC1}));
    // A branch out of the signed 16-bit reach is refused and nothing is written.
    EXPECT_EQ(rig.run("A 0x9804 \"BU 1000h\""), "ERROR: - cannot assembly!\n");
    EXPECT_EQ(rig.run("A 0x9804 \"BU 9800h\""), "");
    EXPECT_EQ(rig.run("L 0x9803 L 2"),
              row(0x9803, "802e20c1   MPYF3    *AR0++(1),*AR1,R0 || ADDF3 R5,R6,R2") +
                  row(0x9804, "6a00fffb   BU       09800h"));
    rig.set.asmGate.disconnect();
}
