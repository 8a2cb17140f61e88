// The start address of a loaded program, and what a Cortex-M program's vector table says of itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KivManager/KivTargetOrvEmu.h"
#include "StubLoCpu.h"

namespace {

const KivTargetKind startPcKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// A vector table as the cross linker lays it out: stack word, reset and fault vectors, little-endian.
std::vector<std::uint8_t> vectorTable(std::uint32_t base, std::uint32_t sp, std::uint32_t reset,
                                      std::uint32_t words = 16) {
    // Each word starts as an odd address near the base, for example 0x08000101 for flash, so the
    // fault vectors have the Thumb bit set. Words 0 and 1 are then overwritten, so at least two
    // words are required.
    std::vector<std::uint32_t> table(words, (base + 0x101) | 1);
    table[0] = sp;
    table[1] = reset;
    std::vector<std::uint8_t> bytes;
    // Low byte first: 0x20005000 becomes 00 50 00 20.
    for (std::uint32_t w : table)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return bytes;
}

// An aligned stack word is needed for any score. A full table at a 16 MB boundary then gives 3,
// even when reset is not the start. Otherwise a reset vector that matches the start gives 1, with
// the Thumb bit ignored: 0x341 matches 0x340.
TEST(CortexVectorScore, TableAndStackWord) {
    constexpr std::uint32_t flash = 0x08000000;
    constexpr std::uint32_t start = flash + 0x141;
    struct Case {
        const char* what;
        std::uint32_t base;
        std::vector<std::uint8_t> block;
        std::uint32_t startPc;
        std::uint32_t score;
    } cases[] = {
        {"table at a 16 MB boundary, reset is the start", flash, vectorTable(flash, 0x20005000, start | 1),
         start, 3},
        {"table elsewhere: only the stack word", 0x200, vectorTable(0x200, 0x20005000, 0x341), 0x340, 1},
        {"misaligned stack word", flash, vectorTable(flash, 0x20005002, start | 1), start, 0},
        {"misaligned stack word, table elsewhere", 0x200, vectorTable(0x200, 0x20005001, 0x341), 0x340, 0},
        {"reset is not the start", flash, vectorTable(flash, 0x20005000, flash + 0x201), start, 3},
        {"ARM-state fault vector", flash,
         [] {
             // Byte 12 is the low byte of word 3: 0x08000101 becomes 0x08000100, which clears the
             // Thumb bit and leaves only the stack word's point.
             auto t = vectorTable(flash, 0x20005000, start | 1);
             t[3 * 4] &= 0xFE;
             return t;
         }(),
         start, 1},
        {"fault vector in another region", flash,
         [] {
             // Byte 19 is the top byte of word 4, so that vector becomes 0x10000101, outside the
             // table's region.
             auto t = vectorTable(flash, 0x20005000, start | 1);
             t[4 * 4 + 3] = 0x10;
             return t;
         }(),
         start, 1},
        {"too short for a table", flash, vectorTable(flash, 0x20005000, start | 1, 13), start, 1},
        {"shorter than two words", flash,
         [] {
             // Seven bytes remain, so the reset vector is incomplete.
             auto t = vectorTable(flash, 0x20005000, start | 1, 2);
             t.pop_back();
             return t;
         }(),
         start, 0},
        {"nothing matches", 0x200, vectorTable(0x200, 0x20005000, 0x501), 0x340, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            cortexVectorScore(c.block.data(), static_cast<std::uint32_t>(c.block.size()), c.base, c.startPc),
            c.score)
            << c.what;
}

TEST(KivTargetLoadStartPc, WithoutSymbolsThePcStays) {
    KivTargetOrvEmu target("Start", startPcKind);
    EXPECT_FALSE(target.loadStartPc()); // neither CPU layer nor symbols
    StubLoCpuOf<KivLoCpu> cpu("Start.cpu");
    target.parts().loCpu = &cpu;
    // A CPU layer alone is not enough while the target has no symbols.
    EXPECT_FALSE(target.loadStartPc());
    // The stub is destroyed before the target, which was declared first, so the borrowed pointer
    // has to be cleared here.
    target.parts().loCpu = nullptr;
}

} // namespace
