#include <gtest/gtest.h>

#include <string>

#include "KivLo/KivState.h"
#include "ProgramLogCapture.h"
#include "RecordingDataSrc.h"
#include "StubLoCpu.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"

namespace {

using Universe = CpuAddressUniverseOrvEmu;

// Bank areas as a bank manager splits them: one area [0xE000, 0xFFFF] of 8 KB banks, linear offsets
// of the banks one after another.
class StandInBanks : public CpuAddressBanks {
public:
    std::uint32_t getAreaCount() override { return areas; }
    // Takes two forms of address. A value with bits above bit 19 is already packed, with the area
    // in bits 28 to 31 and the bank in bits 20 to 27. A smaller one is linear: 0x12010 lies 0x4010
    // past first, which is bank 2 with working address 0xE010.
    bool splitAddress(std::uint32_t address, std::uint32_t* area, std::uint32_t* bank,
                      std::uint32_t* offset) override {
        if (offset != nullptr)
            *offset = address;
        if (areas == 0)
            return false;
        std::uint32_t working = address;
        if ((address >> 20) != 0) {
            *area = address >> 28;
            *bank = (address >> 20) & 0xFF;
        } else {
            *area = 0;
            // Addresses below first are common to the banks. The caller gets false, with offset
            // already holding the unchanged address and bank not written.
            if (address < first)
                return false;
            *bank = (address - first) / size;
            working = (address - first) % size + first;
        }
        // Removes the area and bank bits, then adds the banks that lie before this one: packed
        // 0x0030E000 becomes 0xE000 + 3 * 0x2000 = 0x14000. Offsets below first are not moved.
        if (offset != nullptr) {
            *offset = working & 0xFFFFF;
            if (*offset >= first)
                *offset += size * *bank;
        }
        return true;
    }
    CpuAddress makeBankedAddress(std::uint32_t address, std::uint32_t area, std::uint32_t bank) override {
        // A linear address beyond 64 KB is folded back into the bank window before packing:
        // 0x10010 becomes 0xE010, and with bank 1 the result is 0x0010E010.
        if ((address >> 16) != 0)
            address = (address - first) % size + first;
        return CpuAddress{(((area << 8) | bank) << 20) | (address & 0xFFFFF), CPU_ADDR_BANKED,
                          CPU_SPACE_CODE};
    }

    std::uint32_t areas = 1;
    std::uint32_t first = 0xE000;
    std::uint32_t size = 0x2000;
};

class Frames : public KivServer, public CpuAddressFrames {
public:
    explicit Frames(std::string_view name) : KivServer(name) {}
    ~Frames() { shutdown(); }
    // Three different answers, so that the sum in a frame test reveals which method was used:
    // 0xC166 + 8 gives 0xC16E, while 0xFFF0 + 0x20 overflows 16 bits and must come out as 0x0010.
    std::uint32_t currentFrameWord() override { return 0xC166; }
    std::uint32_t frameBase() override { return 0x20000000; }
    std::uint32_t frameWord16() override { return 0xFFF0; }
};

// The odd rows fix the matching rules: "ARM-C166" contains two known names and takes the C166
// style, lower-case "tricore" does not match, and an empty name gives the plain style.
TEST(CpuAddressUniverseOrvEmuTest, StyleFollowsTheCpuName) {
    struct Case {
        const char* cpu;
        Universe::Style style;
    } cases[] = {
        {"", Universe::STYLE_PLAIN},          {"TOLK186", Universe::STYLE_I186},
        {"C50", Universe::STYLE_WORD},        {"2xlp", Universe::STYLE_WORD},
        {"TMS320C2x", Universe::STYLE_WORD},  {"CR32A", Universe::STYLE_CR32},
        {"C3x", Universe::STYLE_C3X},         {"CR16C", Universe::STYLE_CR16},
        {"Tricore", Universe::STYLE_TRICORE}, {"Z8Encore", Universe::STYLE_Z8},
        {"ARM7TDMI", Universe::STYLE_ARM},    {"C166", Universe::STYLE_C166},
        {"ARM-C166", Universe::STYLE_C166},   {"tricore", Universe::STYLE_PLAIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Universe::styleOf(c.cpu), c.style) << c.cpu;
}

class UniverseFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Spaces 3 and 4 stay null on purpose: make() skips them, and the lookup test needs space
        // 4 to be unregistered.
        for (std::uint16_t index : {0, 1, 2, 5, 6}) {
            spaces[index] = std::make_unique<CpuAddressSpace>("T.space" + std::to_string(index), "");
            spaces[index]->setIndex(index);
        }
    }
    // A universe of the style with spaces 0, 1, 2, 5 and 6 registered.
    std::unique_ptr<Universe> make(const char* cpu) {
        // The universe gets plain pointers while the fixture keeps ownership, so a universe must
        // not outlive the test body.
        auto universe = std::make_unique<Universe>(cpu, "T.univ");
        for (auto& space : spaces)
            if (space)
                universe->addSpace(space.get());
        return universe;
    }

    ProgramLogCapture log;
    std::unique_ptr<CpuAddressSpace> spaces[7];
};

// Space 0 and space 4 both mean "use the default", and a default of 4 is served by space 5; that
// is why {0, 4} ends at 5 although a space 0 is registered. Space 7 folds to 6. A served value of
// -1 stands for no space.
TEST_F(UniverseFixture, SpacesFoldForLookup) {
    auto universe = make("ARM7");
    struct Case {
        std::uint16_t space;
        std::uint32_t defaultSpace;
        int served;
    } cases[] = {{4, 4, 5}, {0, 4, 5}, {7, 4, 6}, {6, 4, 6}, {4, 6, 6}, {4, 1, 1}, {2, 4, 2}, {8, 4, -1}};
    for (const Case& c : cases) {
        KivGate<KivDataSrc>* gate = universe->getDataSrc({0, 0, c.space}, c.defaultSpace);
        KivGate<KivDataSrc>* cache = universe->getCacheDataSrc({0, 0, c.space}, c.defaultSpace);
        // Has to leave the loop body here, as served is used as an array index below.
        if (c.served < 0) {
            EXPECT_EQ(gate, nullptr) << c.space;
            continue;
        }
        EXPECT_EQ(gate, &spaces[c.served]->dataSrc()) << c.space << " " << c.defaultSpace;
        EXPECT_EQ(cache, &spaces[c.served]->cacheDataSrc()) << c.space << " " << c.defaultSpace;
    }
}

TEST_F(UniverseFixture, LinearAddresses) {
    // An empty linear value means the address has no linear form. Worked rows: segmented
    // 0x10000020 is 0x1000 * 16 + 0x20 = 0x10020; C3x register 7 is 7 * 0x200 + 0x20 = 0xE20, a
    // formula that registers 19 to 21 do not follow; Tricore register 3 is 0x2FFFFF00 + 3 * 4;
    // banked 0x00312345 on C50 joins bank 3 with the low 16 bits to 0x00032345. An unknown type
    // such as 12 passes the value through.
    struct Case {
        const char* cpu;
        CpuAddress address;
        std::optional<std::uint32_t> linear;
    } cases[] = {
        {"ARM7", {0x1234, CPU_ADDR_LINEAR, 5}, 0x1234},
        {"ARM7", {0x10000020, CPU_ADDR_SEGMENTED, 5}, 0x10020},
        {"ARM7", {0x8, CPU_ADDR_FRAME, 6}, 0x20000008}, // the unwinder's frame base
        {"C166", {0x8, CPU_ADDR_FRAME, 6}, 0xC16E},     // its current frame word
        {"C50", {0x20, CPU_ADDR_FRAME, 6}, 0x0010},     // its 16-bit frame word, 16 bits
        {"CR16C", {0x8, CPU_ADDR_FRAME, 6}, 0x1008},    // the stack pointer
        {"ARM7", {0x0A, CPU_ADDR_REGISTER, 2}, 0x0A},
        {"C3x", {0, CPU_ADDR_REGISTER, 2}, 0x20},
        {"C3x", {7, CPU_ADDR_REGISTER, 2}, 0xE20},
        {"C3x", {8, CPU_ADDR_REGISTER, 2}, 0x1020},
        {"C3x", {19, CPU_ADDR_REGISTER, 2}, 0x2320},
        {"C3x", {20, CPU_ADDR_REGISTER, 2}, 0x2120},
        {"C3x", {21, CPU_ADDR_REGISTER, 2}, 0x2220},
        {"C3x", {16, CPU_ADDR_REGISTER, 2}, std::nullopt}, // no such register
        {"C3x", {32, CPU_ADDR_REGISTER, 2}, std::nullopt},
        {"C3x", {40, CPU_ADDR_REGISTER, 2}, 40},
        {"Tricore", {3, CPU_ADDR_REGISTER, 2}, 0x2FFFFF0C},
        {"Tricore", {17, CPU_ADDR_REGISTER, 2}, 0x2FFFFF84},
        {"Tricore", {33, CPU_ADDR_REGISTER, 2}, 0x2FFFFF04},
        {"Tricore", {50, CPU_ADDR_REGISTER, 2}, 50},
        {"ARM7", {0x80312345, CPU_ADDR_BANKED, 5}, 0x00312345},
        {"C50", {0x00312345, CPU_ADDR_BANKED, 5}, 0x00032345},
        {"ARM7", {0xFF, 12, 5}, 0xFF},
    };
    StubLoCpu cpu("T.cpu");
    cpu.sp = 0x1000;
    Frames frames("T.frames");
    for (const Case& c : cases) {
        auto universe = make(c.cpu);
        universe->cpuGate().connect(&cpu);
        universe->stackGate().connect(&frames);
        EXPECT_EQ(universe->getLinearAddress(c.address), c.linear)
            << c.cpu << " " << std::hex << c.address.value;
        universe->cpuGate().disconnect();
        universe->stackGate().disconnect();
    }
}

// Walks through the fallbacks in order: no CPU gives the bare value, a CPU without a stack pointer
// gives no address, and a known stack pointer gives 0x400 + 8.
TEST_F(UniverseFixture, FrameAddressesWithoutUnwinderOrCpu) {
    StubLoCpu cpu("T.cpu");
    auto universe = make("ARM7");
    EXPECT_EQ(universe->getLinearAddress({0x8, CPU_ADDR_FRAME, 6}), 0x8u) << "without the CPU: the value";
    universe->cpuGate().connect(&cpu);
    EXPECT_FALSE(universe->getLinearAddress({0x8, CPU_ADDR_FRAME, 6})) << "no stack pointer";
    cpu.sp = 0x400;
    EXPECT_EQ(universe->getLinearAddress({0x8, CPU_ADDR_FRAME, 6}), 0x408u)
        << "no unwinder: the stack pointer";
    universe->cpuGate().disconnect();
}

TEST_F(UniverseFixture, BankedAddressesThroughTheBankManager) {
    StandInBanks banks;
    auto universe = make("Z8");
    universe->setBanks(&banks);
    EXPECT_EQ(universe->getLinearAddress({0x00308000 | 0xE000, CPU_ADDR_BANKED, 5}), 0xE000u + 3 * 0x2000);
    EXPECT_EQ(universe->formatIdsAddress(0xE010 + 0x2000, {0, CPU_ADDR_BANKED, 5}),
              (CpuAddress{0x0010E010, CPU_ADDR_BANKED, 5}));
    EXPECT_EQ(universe->formatIdsAddress(0x100, {0, CPU_ADDR_BANKED, 5}),
              (CpuAddress{0x100, CPU_ADDR_BANKED, 5}));
    std::string text;
    // 0x12010 falls in bank 2, so the text has a bank prefix. The common address 0x100 gets blanks
    // in its place, and the data space gets neither.
    EXPECT_TRUE(universe->formatAddress(text, 0xE010 + 0x4000, {0, CPU_ADDR_LINEAR, 5}));
    EXPECT_EQ(text, " 2:0x20E010");
    EXPECT_TRUE(universe->formatAddress(text, 0x100, {0, CPU_ADDR_LINEAR, 5}));
    EXPECT_EQ(text, "   0x0100");
    EXPECT_TRUE(universe->formatAddress(text, 0xE010, {0, CPU_ADDR_LINEAR, CPU_SPACE_DATA}));
    EXPECT_EQ(text, "0xE010");
    // Without bank areas the upper 12 bits come from the reference address and the lower 20 from
    // the value: 0x7F3 and 0x12345 give 0x7F312345.
    banks.areas = 0;
    EXPECT_EQ(universe->formatIdsAddress(0x12345, {0x7F300000, CPU_ADDR_BANKED, 5}),
              (CpuAddress{0x7F312345, CPU_ADDR_BANKED, 5}));
}

TEST_F(UniverseFixture, Display) {
    struct Case {
        const char* cpu;
        std::uint32_t value;
        std::uint16_t type;
        const char* text;
    } cases[] = {
        {"ARM7", 10, CPU_ADDR_REGISTER, "R10"},
        {"ARM7", 13, CPU_ADDR_REGISTER, "R13 (SP)"},
        {"ARM7", 14, CPU_ADDR_REGISTER, "R14 (LR)"},
        {"ARM7", 15, CPU_ADDR_REGISTER, "R15 (PC)"},
        {"ARM7", 0x80010000, CPU_ADDR_REGISTER, "R1,R0"},
        {"C166", 10, CPU_ADDR_REGISTER, "0x0A"},
        {"ARM7", 0x00308000, CPU_ADDR_BANKED, " 3:0x8000"},
        {"ARM7", 0x00008000, CPU_ADDR_BANKED, "0x00008000"},
        {"ARM7", 0x1234, CPU_ADDR_LINEAR, "0x00001234"},
        {"TOLK186", 0x1234, CPU_ADDR_LINEAR, "0x01234"},
        {"CR16C", 0x1234, CPU_ADDR_LINEAR, "0x01234"},
        {"C50", 0x1234, CPU_ADDR_LINEAR, "0x1234"},
        {"Z8", 0x1234, CPU_ADDR_LINEAR, "0x1234"},
        {"C3x", 0x1234, CPU_ADDR_LINEAR, "0x001234"},
        {"C166", 0x1234, CPU_ADDR_LINEAR, "0x001234"},
        {"ARM7", 0x1234, CPU_ADDR_16BIT, "0x1234"},
        {"ARM7", 0x12, CPU_ADDR_8BIT, "0x12"},
        {"TOLK186", 0x12345, CPU_ADDR_SEGMENTED, "0x1000:0x2345"},
        {"ARM7", 0x12345, CPU_ADDR_SEGMENTED, "0x00012345"},
    };
    for (const Case& c : cases) {
        auto universe = make(c.cpu);
        std::string text;
        // The reference carries segment 0x1000, which shows in the TOLK186 row: 0x12345 - 0x10000
        // leaves offset 0x2345. The pair value 0x80010000 names R1 in its upper half, without the
        // top bit, and R0 in its lower half.
        EXPECT_TRUE(universe->formatAddress(text, c.value, {0x10000000, c.type, 5})) << c.text;
        EXPECT_EQ(text, c.text);
    }
    std::string text;
    EXPECT_FALSE(make("ARM7")->formatAddress(text, 1, {0, 11, 5}));
}

TEST_F(UniverseFixture, InverseAndNumberFormats) {
    auto universe = make("ARM7");
    EXPECT_EQ(universe->formatIdsAddress(0x55, {0, CPU_ADDR_REGISTER, 2}), (CpuAddress{0x55, 0, 2}));
    EXPECT_EQ(universe->formatIdsAddress(0x55, {0, CPU_ADDR_FRAME, 5}), (CpuAddress{0x55, 0, 6}));
    // The reference's segment 0x2000 would start at 0x20000, above the value, and the result uses
    // segment 0x1000 instead: 0x10000 + 0x2345.
    EXPECT_EQ(universe->formatIdsAddress(0x12345, {0x20000000, CPU_ADDR_SEGMENTED, 5}),
              (CpuAddress{0x10002345, CPU_ADDR_SEGMENTED, 5}));
    EXPECT_EQ(universe->formatIdsAddress(0x55, {0, CPU_ADDR_DATA_OFFSET, 5}), CpuAddress{});
    EXPECT_TRUE(log.contains("Wrong call to formatIdsAddress\n"));
    CpuAddressFormat format;
    // The first number agrees with the digits that Display expects: 20 for the five digits of
    // TOLK186, 24 for the six of C3x.
    struct Case {
        const char* cpu;
        std::uint16_t type;
        CpuAddressFormat format;
    } cases[] = {
        {"TOLK186", 0, {20, 16, true}}, {"C50", 0, {16, 16, true}},  {"C3x", 0, {24, 16, true}},
        {"ARM7", 0, {32, 16, true}},    {"ARM7", 1, {32, 33, true}}, {"ARM7", 3, {32, 16, false}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(make(c.cpu)->getAddressFormat({0, c.type, 5}, format));
        EXPECT_EQ(format, c.format) << c.cpu << " " << c.type;
    }
}

} // namespace
