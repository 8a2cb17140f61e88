// The disassembly line cache: moving forward and backward over instructions of varying length, cutting
// at synchronisation points, lines without code, the window's capacity, and rebuilding after changes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CodeFixtures.h"
#include "ImageDataSrc.h"
#include "KivCode/KivCodeDisas.h"
#include "ProgramLogCapture.h"

namespace {

struct CacheRig {
    explicit CacheRig(bool withSymbols = false)
        : memory("Cache.memory"), assembler("Cache.asm"), cpu("Cache.cpu"), gates("Cache") {
        memory.load(0x100, std::vector<std::uint8_t>(0x1000, 0));
        gates.dataSrc.connect(&memory);
        gates.asmServer.connect(&assembler);
        gates.cpuServer.connect(&cpu);
        if (withSymbols) {
            symbols =
                std::make_unique<ConvertedSymbols>(std::string(KIV_TEST_DATA_DIR) + "/kivcode/points.oxf");
            memory.load(0x1000, std::vector<std::uint8_t>(0x100, 0));
            gates.symServer.connect(&symbols->server);
        }
        cache = std::make_unique<KivCodeDisas>(gates);
    }
    ~CacheRig() {
        cache.reset();
        gates.symServer.disconnect();
    }
    std::uint32_t address() { return cache->getAddress().value; }
    // The addresses of the next count lines, the current one first; the cache moves along.
    std::vector<std::uint32_t> walk(int count) {
        std::vector<std::uint32_t> addresses{address()};
        for (int i = 1; i < count && cache->move(1) == 1; ++i)
            addresses.push_back(address());
        return addresses;
    }

    ImageDataSrc memory;
    TableAsm assembler;
    PcCpu cpu;
    KivCodeGates gates;
    std::unique_ptr<ConvertedSymbols> symbols;
    std::unique_ptr<KivCodeDisas> cache;
};

CpuAddress at(std::uint32_t value) {
    return {value, CPU_ADDR_LINEAR, CPU_SPACE_CODE};
}

TEST(KivCodeDisasTest, MovesForwardAndBackOverLinesOfVaryingLength) {
    CacheRig rig;
    rig.assembler.lengths = {{0x200, 4}, {0x204, 6}, {0x20A, 1}};
    rig.cache->gotoAddress(at(0x200));
    EXPECT_EQ(rig.address(), 0x200u);
    EXPECT_STREQ(rig.cache->getText(), "op 200");
    EXPECT_EQ(rig.cache->getLength(), 4u);
    EXPECT_EQ(rig.walk(5), (std::vector<std::uint32_t>{0x200, 0x204, 0x20A, 0x20B, 0x20D}));
    EXPECT_EQ(rig.cache->move(-4), -4);
    EXPECT_EQ(rig.address(), 0x200u);
    EXPECT_EQ(rig.cache->move(0), 0);

    // Far back, in steps of a hundred lines, each landing on the lines the table makes.
    rig.cache->gotoAddress(at(0x600));
    EXPECT_EQ(rig.cache->move(-150), -150);
    EXPECT_EQ(rig.address(), 0x600u - 2 * 150);
    EXPECT_EQ(rig.cache->move(150), 150);
    EXPECT_EQ(rig.address(), 0x600u);

    // At the bottom of the code range nothing lies above.
    rig.cache->gotoAddress(at(0x104));
    EXPECT_EQ(rig.cache->move(-5), -2);
    EXPECT_EQ(rig.address(), 0x100u);
}

// A length above 255 units, more than the backward search can hold, counts as an undecodable
// instruction: one unit long and marked, moving either way.
TEST(KivCodeDisasTest, ALengthTheBackwardSearchCannotHoldIsAnInvalidOpcode) {
    CacheRig rig;
    rig.assembler.lengths = {{0x200, 300}};
    rig.cache->gotoAddress(at(0x200));
    EXPECT_EQ(rig.cache->getLength(), 1u);
    EXPECT_NE(std::string(rig.cache->getText()).find("INVALID OPCODE"), std::string::npos)
        << rig.cache->getText();
    EXPECT_EQ(rig.walk(3), (std::vector<std::uint32_t>{0x200, 0x201, 0x203}));
    EXPECT_EQ(rig.cache->move(-2), -2);
    EXPECT_EQ(rig.address(), 0x200u);
    EXPECT_EQ(rig.cache->move(-1), -1);
    EXPECT_EQ(rig.address(), 0x1FEu);
}

TEST(KivCodeDisasTest, TheLineAboveALabelStartsAtTheLabel) {
    CacheRig rig(true);
    ASSERT_EQ(rig.symbols->opened, 0);
    // Decoded from 0x100E an instruction would run over the label at 0x1010 and still end at 0x1012.
    rig.assembler.lengths = {{0x100E, 4}, {0x100F, 3}};
    rig.cache->gotoAddress(at(0x1012));
    ASSERT_EQ(rig.address(), 0x1012u);
    EXPECT_EQ(rig.cache->move(-1), -1);
    EXPECT_EQ(rig.address(), 0x1010u);
    EXPECT_TRUE(rig.cache->hasLabel());
    EXPECT_FALSE(rig.cache->hasLine());
    EXPECT_EQ(rig.cache->getLabelRecord(), rig.symbols->symbolNamed("twin_b"));
    EXPECT_EQ(rig.cache->move(-1), -1);
    EXPECT_EQ(rig.address(), 0x100Eu);
    EXPECT_EQ(rig.cache->getLength(), 2u) << "cut to end at the label";
    EXPECT_STREQ(rig.cache->getText(), "; PADDING");
}

// The program counter inside an instruction cuts it: the line before the counter shows its bytes as
// padding, whether the window reached it going down or going up from the counter.
TEST(KivCodeDisasTest, ALineTheProgramCounterCutsKeepsItsBytesAsPaddingEitherWay) {
    CacheRig rig(true);
    ASSERT_EQ(rig.symbols->opened, 0);
    // The label twin_b at 0x1010 begins an instruction of three bytes; the counter stands on its second.
    rig.memory.load(0x1010, {0xB8, 0x34, 0x12, 0x90});
    rig.assembler.lengths = {{0x1010, 3}};
    rig.cpu.pc = 0x1011;
    const auto atCutLine = [&](const char* how) {
        SCOPED_TRACE(how);
        ASSERT_EQ(rig.address(), 0x1010u);
        EXPECT_EQ(rig.cache->getLength(), 1u);
        EXPECT_STREQ(rig.cache->getText(), "; PADDING");
        const std::uint8_t* bytes = rig.cache->getBytes();
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes[0], 0xB8);
    };
    rig.cache->gotoAddress(at(0x100C));
    EXPECT_EQ(rig.walk(4), (std::vector<std::uint32_t>{0x100C, 0x100E, 0x1010, 0x1011}));
    EXPECT_EQ(rig.cache->move(-1), -1);
    atCutLine("filled going down");
    rig.cache->gotoAddress(at(0x1011));
    EXPECT_EQ(rig.cache->move(-1), -1);
    atCutLine("filled going up");
}

TEST(KivCodeDisasTest, OptionsChooseWhereInstructionsAreCut) {
    CacheRig rig(true);
    ASSERT_EQ(rig.symbols->opened, 0);
    // 0x1006 runs over the line record at 0x1008, 0x100E over the label at 0x1010.
    rig.assembler.lengths = {{0x1006, 4}, {0x100E, 4}, {0x1016, 4}};
    const struct {
        std::uint32_t options;
        std::vector<std::uint32_t> lines;
    } cases[] = {
        {255, {0x1004, 0x1006, 0x1008, 0x100A, 0x100C, 0x100E, 0x1010, 0x1012, 0x1014, 0x1016, 0x1018}},
        {KivCodeDisas::CutAtLabels, {0x1004, 0x1006, 0x100A, 0x100C, 0x100E, 0x1010, 0x1012, 0x1014, 0x1016}},
        {KivCodeDisas::CutAtLines, {0x1004, 0x1006, 0x1008, 0x100A, 0x100C, 0x100E, 0x1012, 0x1014, 0x1016}},
    };
    rig.cpu.pc = 0x1018;
    for (const auto& c : cases) {
        rig.cache->option(1, c.options);
        EXPECT_EQ(rig.cache->option(-1, 0), c.options);
        rig.cache->gotoAddress(at(0x1004));
        // The program counter always cuts.
        EXPECT_EQ(rig.walk(static_cast<int>(c.lines.size())), c.lines) << c.options;
    }
    EXPECT_EQ(rig.cache->option(0, 7), 7u);
    EXPECT_EQ(rig.cache->option(-1, 0), 255u);
    EXPECT_EQ(rig.cache->option(5, 9), 9u);
}

TEST(KivCodeDisasTest, AFullWindowMovingForwardDropsItsFirstLine) {
    CacheRig rig;
    rig.cache->gotoAddress(at(0x200));
    EXPECT_EQ(rig.cache->move(KivCodeDisas::capacity), static_cast<std::int32_t>(KivCodeDisas::capacity));
    ASSERT_EQ(rig.cache->lines().size(), KivCodeDisas::capacity);
    const std::uint32_t first = rig.cache->lines().front().address.value;
    EXPECT_EQ(rig.cache->move(1), 1);
    EXPECT_EQ(rig.cache->lines().size(), KivCodeDisas::capacity);
    EXPECT_EQ(rig.cache->lines().front().address.value, first + 2);
    EXPECT_EQ(rig.cache->current(), KivCodeDisas::capacity - 1);
    // More lines than the window holds are counted, not kept.
    EXPECT_EQ(rig.cache->move(600), 600);
    EXPECT_EQ(rig.address(), 0x200u + 2 * (KivCodeDisas::capacity + 1 + 600));
}

TEST(KivCodeDisasTest, MemoryWithoutCode) {
    CacheRig rig;
    rig.memory.unreadable = {0x304};
    rig.memory.load(0x1100, std::vector<std::uint8_t>(0x10, 0), KIV_ATTR_PRESENT);
    rig.memory.load(0x1110, std::vector<std::uint8_t>(0x10, 0), ImageDataSrc::mapped | KIV_ATTR_DEVICE);
    rig.cache->gotoAddress(at(0x2FE));
    // The instructions before unreadable memory still decode; the line at it does not, and the next one
    // starts one unit later.
    EXPECT_EQ(rig.walk(6), (std::vector<std::uint32_t>{0x2FE, 0x300, 0x302, 0x304, 0x305, 0x307}));
    rig.cache->move(-2);
    EXPECT_EQ(rig.cache->getLength(), 1u);
    EXPECT_EQ(rig.cache->getBytes(), nullptr);
    EXPECT_STREQ(rig.cache->getText(), "????");
    char text[KivAsm::textSize] = {};
    EXPECT_EQ(rig.cache->decode(nullptr, at(0x304), text, nullptr, 0), -1);
    EXPECT_STREQ(text, "; CANNOT READ MEMORY");

    const struct {
        std::uint32_t address;
        const char* text;
    } cases[] = {
        {0x1104, "; No code - MAPPED AS 'none'"},
        {0x1114, "; No code - MAPPED AS 'device'"},
        {0x2000, "; No code - CPU is running"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.cache->decode(nullptr, at(c.address), text, nullptr, 0), 4) << c.text;
        EXPECT_STREQ(text, c.text);
    }
    rig.gates.asmServer.disconnect();
    EXPECT_EQ(rig.cache->decode(nullptr, at(0x200), text, nullptr, 0), 1);
    EXPECT_STREQ(text, "DB 0x00 ; NO ASSEMBLER SPECIFIED");
}

TEST(KivCodeDisasTest, AnAddressAboveTheCodeLandsOnItsHighestAddress) {
    CacheRig rig;
    rig.cache->gotoAddress(at(0x5000));
    EXPECT_EQ(rig.address(), 0x10FFu);
    EXPECT_EQ(rig.cache->getLength(), 1u);
    EXPECT_EQ(rig.cache->move(1), 0);
    rig.cache->gotoAddress(at(0x10));
    EXPECT_EQ(rig.address(), 0x100u);
}

TEST(KivCodeDisasTest, LinesThatNoLongerMeetAreDropped) {
    ProgramLogCapture log;
    CacheRig rig;
    rig.cache->gotoAddress(at(0x310));
    ASSERT_EQ(rig.cache->move(-1), -1);
    ASSERT_EQ(rig.address(), 0x30Eu);
    // The program counter is a point below the window; from it the instruction before the window now
    // runs past the window's first line.
    rig.cpu.pc = 0x306;
    rig.assembler.lengths[0x30C] = 6;
    EXPECT_EQ(rig.cache->move(-1), -1);
    EXPECT_NE(log.text().find("  CACHE CUT"), std::string::npos);
    EXPECT_EQ(rig.cache->lines().back().address.value, 0x30Cu);
    EXPECT_EQ(rig.cache->lines().back().length, 6u);
}

TEST(KivCodeDisasTest, NewMemoryOrServersRebuildTheWindow) {
    CacheRig rig;
    rig.cache->gotoAddress(at(0x200));
    rig.cache->move(3);
    const int decoded = rig.assembler.calls;
    rig.cache->move(-1);
    EXPECT_EQ(rig.address(), 0x204u);
    rig.memory.age = 2;
    EXPECT_EQ(rig.address(), 0x204u) << "the current line stays";
    EXPECT_GT(rig.assembler.calls, decoded);

    TableAsm other("Cache.other");
    other.lengths[0x204] = 4;
    rig.gates.asmServer.connect(&other);
    EXPECT_EQ(rig.cache->getLength(), 4u);
    rig.gates.asmServer.disconnect();
}

TEST(KivCodeDisasTest, ReferencesCutLikeTheProgramCounterAndTheOldestGoes) {
    CacheRig rig;
    rig.assembler.lengths = {{0x200, 4}};
    for (std::uint32_t i = 0; i < 11; ++i)
        rig.cache->addReference(at(0x202 + 0x100 * i));
    rig.cache->gotoAddress(at(0x200));
    EXPECT_EQ(rig.walk(2), (std::vector<std::uint32_t>{0x200, 0x204})) << "the oldest reference was dropped";
    rig.cache->clearReferences();
    rig.cache->addReference(at(0x202));
    rig.cache->rebind();
    rig.cache->gotoAddress(at(0x200));
    EXPECT_EQ(rig.walk(2), (std::vector<std::uint32_t>{0x200, 0x202}));
}

} // namespace
