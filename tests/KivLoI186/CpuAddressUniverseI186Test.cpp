/*
 * Checks how the I186 address universe maps addresses to data sources and converts between linear
 * and segment forms. The space of an address picks the gate of a data source; its type decides how
 * the value becomes linear, and the register-relative types need a connected CPU for that.
 * formatIdsAddress and formatAddress go the other way, from a linear value to the form of a
 * reference address.
 */
#include <gtest/gtest.h>

#include <string>

#include "KivLoI186/CpuAddressUniverseI186.h"
#include "ProgramLogCapture.h"
#include "RecordingDataSrc.h"
#include "StubLoCpu186.h"

namespace {

class CpuAddressUniverseI186Test : public ::testing::Test {
protected:
    CpuAddressUniverseI186Test() {
        // Segment registers hold the base divided by 16, so DS 0x2000 stands for 0x20000. The
        // three segments differ so that a wrong register shows in the result.
        cpu.registers = {{KivLoCpu186::BP, 0x0010},
                         {KivLoCpu186::CS, 0xF000},
                         {KivLoCpu186::SS, 0x3000},
                         {KivLoCpu186::DS, 0x2000}};
        universe.cpuGate().connect(&cpu);
    }
    ~CpuAddressUniverseI186Test() override { universe.cpuGate().disconnect(); }

    ProgramLogCapture log;
    StubLoCpu186 cpu{"T.cpu"};
    RecordingDataSrc memory{"mem", 1};
    RecordingDataSrc cache{"mem.cache", 1};
    RecordingDataSrc io{"io", 1};
    RecordingDataSrc pcb{"pcb", 1};
    RecordingDataSrc registers{"reg", 2};
    // Declared last because it takes pointers to the sources above; it is also destroyed before
    // them.
    CpuAddressUniverseI186 universe{"T.univ", &memory, &cache, &io, &pcb, &registers};
};

TEST_F(CpuAddressUniverseI186Test, FourSpacesOfItsOwn) {
    EXPECT_EQ(universe.getSpaceCount(), 4);
    struct Case {
        int index;
        const char* name;
        KivDataSrc* source;
        KivDataSrc* cache;
    } cases[] = {{0, "CpuAddressI186", &memory, &cache},
                 {1, "CpuAddressI186_IO", &io, &io},
                 {2, "CpuAddressI186_Reg", &registers, &registers},
                 {3, "CpuAddressI186_Pcb", &pcb, &pcb}};
    for (const Case& c : cases) {
        CpuAddressSpace* space = universe.getSpace(c.index);
        ASSERT_NE(space, nullptr);
        // Only the start of the name is compared; whatever follows it is left open.
        EXPECT_EQ(space->name().substr(0, std::string(c.name).size()), c.name);
        EXPECT_EQ(space->dataSrc().server(), c.source);
        EXPECT_EQ(space->cacheDataSrc().server(), c.cache);
    }
    EXPECT_EQ(universe.getSpace(1)->getDescription(), "_IO");
    EXPECT_EQ(universe.cpuGate().name(), "T.univ-cpu");
}

TEST_F(CpuAddressUniverseI186Test, SpacesFoldToMemory) {
    // Space numbers 4 to 7 lead to memory when the second argument is 4, while the argument 1
    // sends an address of space 4 to I/O. Number 8 has no source and gives null.
    KivGate<KivDataSrc>* memoryGate = &universe.getSpace(0)->dataSrc();
    EXPECT_EQ(universe.getDataSrc({0, 0, 4}, 4), memoryGate);
    EXPECT_EQ(universe.getDataSrc({0, 0, 6}, 4), memoryGate);
    EXPECT_EQ(universe.getDataSrc({0, 0, 5}, 4), memoryGate);
    EXPECT_EQ(universe.getDataSrc({0, 0, 7}, 4), memoryGate);
    EXPECT_EQ(universe.getDataSrc({0, 0, 4}, 1), &universe.getSpace(1)->dataSrc());
    EXPECT_EQ(universe.getCacheDataSrc({0, 0, 6}, 4), &universe.getSpace(0)->cacheDataSrc());
    EXPECT_EQ(universe.getDataSrc({0, 0, 8}, 4), nullptr);
}

TEST_F(CpuAddressUniverseI186Test, LinearAddresses) {
    struct Case {
        CpuAddress address;
        std::optional<std::uint32_t> linear;
    } cases[] = {
        {{0x12345, CPU_ADDR_LINEAR, 4}, 0x12345},
        {{0x10002345, CPU_ADDR_SEGMENTED, 4}, 0x12345},
        {{0xFFF8, CPU_ADDR_FRAME, 4}, 0x30008},        // (SS << 4) + ((value + BP) & 0xFFFF)
        {{0x12345, CPU_ADDR_DATA_OFFSET, 4}, 0x22345}, // DS
        {{0x0100, CPU_ADDR_CODE_OFFSET, 4}, 0xF0100},  // CS
        {{0x80, CPU_ADDR_16BIT, 1}, 0x80},
        {{0x05, CPU_ADDR_REGISTER, 2}, 0x05},
        {{0x1000, CPU_ADDR_BANKED, 4}, std::nullopt},
        {{0x1000, 11, 4}, std::nullopt},
    };
    // Offsets are cut to 16 bits before the base is added: 0x12345 with DS gives 0x20000 + 0x2345.
    // FRAME wraps likewise, 0xFFF8 + 0x10 becoming 0x0008 in the stack segment. SEGMENTED carries
    // the segment in its upper half: 0x1000 * 16 + 0x2345.
    for (const Case& c : cases)
        EXPECT_EQ(universe.getLinearAddress(c.address), c.linear) << c.address.type;

    universe.cpuGate().disconnect();
    // Without a CPU the result is empty rather than 0, because 0 is itself a linear address that a
    // caller could go on to read.
    EXPECT_FALSE(universe.getLinearAddress({0, CPU_ADDR_FRAME, 4}));
    EXPECT_TRUE(log.contains("No key to CPU\n"));
    std::uint8_t byte = 0;
    EXPECT_EQ(universe.readData({0, CPU_ADDR_DATA_OFFSET, 4}, 1, &byte, 0, false), -1);
    EXPECT_TRUE(memory.reads.empty()) << "no read at address 0";
}

TEST_F(CpuAddressUniverseI186Test, SegmentedInverseMovesTheSegment) {
    struct Case {
        std::uint32_t linear;
        CpuAddress reference;
        CpuAddress result;
    } cases[] = {
        {0x12345, {0x00000000, CPU_ADDR_SEGMENTED, 0}, {0x10002345, CPU_ADDR_SEGMENTED, 4}},
        {0x12345, {0x20000000, CPU_ADDR_SEGMENTED, 0}, {0x10002345, CPU_ADDR_SEGMENTED, 4}},
        {0x12345, {0x12000000, CPU_ADDR_SEGMENTED, 0}, {0x12000345, CPU_ADDR_SEGMENTED, 4}},
        {0x22345, {0, CPU_ADDR_DATA_OFFSET, 0}, {0x20002345, CPU_ADDR_SEGMENTED, 4}},
        {0x12345, {0, CPU_ADDR_REGISTER, 2}, {0x12345, CPU_ADDR_LINEAR, 4}},
        {0x12345, {0, CPU_ADDR_BANKED, 0}, {0, 0, 4}},
    };
    // The reference segment is kept when the linear address lies within 64 KB above its base:
    // 0x12345 - 0x12000 = 0x345. From the bases 0 and 0x20000 it is out of reach, so the segment
    // becomes 0x1000, and the low 16 bits are the offset. A DATA_OFFSET reference comes back as
    // SEGMENTED with DS.
    for (const Case& c : cases)
        EXPECT_EQ(universe.formatIdsAddress(c.linear, c.reference), c.result)
            << std::hex << c.reference.value;
    EXPECT_TRUE(log.contains("Wrong call to formatIdsAddress\n"));
}

TEST_F(CpuAddressUniverseI186Test, Display) {
    struct Case {
        std::uint32_t value;
        std::uint16_t type;
        const char* text;
    } cases[] = {
        {0x12345, CPU_ADDR_LINEAR, "0x12345"},
        {0x12345, CPU_ADDR_SEGMENTED, "0x1000:0x2345"},
        {0x22345, CPU_ADDR_DATA_OFFSET, "0x2000:0x2345"},
        {0x80, CPU_ADDR_16BIT, "0x0080"},
        {0x5, CPU_ADDR_REGISTER, "0x05"},
        {0x7, CPU_ADDR_8BIT, "0x07"},
    };
    // The value passed in is linear for the segment forms too: 0x22345 against DS 0x2000 shows the
    // offset 0x2345.
    for (const Case& c : cases) {
        std::string text;
        EXPECT_TRUE(universe.formatAddress(text, c.value, {0, c.type, 0})) << c.text;
        EXPECT_EQ(text, c.text);
    }
    std::string text;
    EXPECT_FALSE(universe.formatAddress(text, 1, {0, CPU_ADDR_BANKED, 0}));
    CpuAddressFormat format;
    universe.getAddressFormat({0, CPU_ADDR_LINEAR, 0}, format);
    EXPECT_EQ(format, (CpuAddressFormat{20, 16, true}));
    // The same object is reused, so each call has to set the fields that differ from the result
    // before it.
    universe.getAddressFormat({0, CPU_ADDR_CODE_OFFSET, 0}, format);
    EXPECT_EQ(format, (CpuAddressFormat{32, 33, true}));
    universe.getAddressFormat({0, CPU_ADDR_16BIT, 0}, format);
    EXPECT_EQ(format, (CpuAddressFormat{32, 16, false}));
}

} // namespace
