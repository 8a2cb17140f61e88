/*
 * Checks how a universe of address spaces turns a typed CPU address into a read or write on a data
 * source. The fixture wires one data space to a recording source twice, once directly and once
 * through a cache, so the list of reads at the source shows which path a request took. The tests
 * go from the byte layout of an address, through registration and lookup of spaces, to reads that
 * also deliver attribute words. In those reads the attributes decide whether a run goes through
 * the cache, straight to the source, or nowhere at all.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDataSrc/KivDataSrcCache.h"
#include "ProgramLogCapture.h"
#include "RecordingDataSrc.h"

namespace {

using Read = RecordingDataSrc::Read;
using Reads = std::vector<Read>;

// The eight bytes are little-endian: a 32-bit offset, then a 16-bit type at 4 and a 16-bit space
// at 6, so 0x12345678 starts with 0x78. The offsetof checks tie the struct to the same layout.
TEST(CpuAddressTest, EightBytesInFieldOrder) {
    const CpuAddress address{0x12345678, CPU_ADDR_REGISTER, CPU_SPACE_REG};
    std::uint8_t bytes[8];
    cpuAddressToBytes(address, bytes);
    const std::uint8_t expected[8] = {0x78, 0x56, 0x34, 0x12, 4, 0, 2, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8), std::vector<std::uint8_t>(expected, expected + 8));
    EXPECT_EQ(cpuAddressFromBytes(bytes), address);
    EXPECT_EQ(offsetof(CpuAddress, type), 4u);
    EXPECT_EQ(offsetof(CpuAddress, space), 6u);
}

// A universe with one space whose source keeps attributes, and a cache in front of it.
class CpuAddressUniverseTest : public ::testing::Test {
protected:
    // The space and the cache both end at the same source, so source.reads collects direct and
    // cached traffic in one list.
    CpuAddressUniverseTest() {
        space.setIndex(CPU_SPACE_DATA);
        space.dataSrc().connect(&source);
        space.cacheDataSrc().connect(&cache);
        cache.sourceGate().connect(&source);
        universe.addSpace(&space);
    }
    // Runs while the members still exist, so every gate lets go of its target before that target
    // is destroyed.
    ~CpuAddressUniverseTest() override {
        cache.sourceGate().disconnect();
        space.dataSrc().disconnect();
        space.cacheDataSrc().disconnect();
    }

    ProgramLogCapture log;
    RecordingDataSrc source{"mem", 1};
    KivDataSrcCache cache{"mem.cache", 0, 1, 0};
    CpuAddressSpace space{"T.Data", "Data"};
    CpuAddressUniverse universe{"T.univ"};
};

TEST_F(CpuAddressUniverseTest, SpacesAreRegisteredByIndex) {
    CpuAddressSpace last("T.last", "AIO4");
    last.setIndex(24);
    EXPECT_TRUE(universe.addSpace(&last));
    // The count is the highest registered index plus one, not the number of spaces: only two are
    // registered here.
    EXPECT_EQ(universe.getSpaceCount(), 25);
    EXPECT_EQ(universe.getSpace(24), &last);
    EXPECT_EQ(universe.getSpace(25), nullptr);
    // Index 5 lies below the count but was never filled, and it gives null just as the index past
    // the end does.
    EXPECT_EQ(universe.getSpace(5), nullptr);

    CpuAddressSpace beyond("T.beyond", "");
    beyond.setIndex(25);
    // Index 25 is one past the highest accepted index. The refusal leaves the count as it was,
    // which the check further down confirms.
    EXPECT_FALSE(universe.addSpace(&beyond));
    EXPECT_TRUE(log.contains("Incorrect address space\n"));
    EXPECT_FALSE(universe.addSpace(nullptr));
    EXPECT_TRUE(log.contains("Address space is NULL\n"));
    EXPECT_EQ(universe.getSpaceCount(), 25);
    EXPECT_EQ(space.dataSrc().name(), "T.Data.dataSrc");
    EXPECT_EQ(space.cacheDataSrc().name(), "T.Data.cacheDataSrc");
}

TEST_F(CpuAddressUniverseTest, BaseUniverseKnowsLinearAddressesOnly) {
    EXPECT_EQ(universe.getDataSrc({0, 0, CPU_SPACE_DATA}, 4), &space.dataSrc());
    // The second argument is the space to use when the address itself carries CPU_SPACE_DEFAULT.
    // If both are the default, as in the next check, no space is left to choose.
    EXPECT_EQ(universe.getCacheDataSrc({0, 0, CPU_SPACE_DEFAULT}, CPU_SPACE_DATA), &space.cacheDataSrc());
    EXPECT_EQ(universe.getDataSrc({0, 0, CPU_SPACE_DEFAULT}, CPU_SPACE_DEFAULT), nullptr);
    // The address names its space, so the fallback is not consulted, and no code space is
    // registered.
    EXPECT_EQ(universe.getDataSrc({0, 0, CPU_SPACE_CODE}, 4), nullptr);
    EXPECT_EQ(universe.getLinearAddress({0x1234, CPU_ADDR_LINEAR, 6}), 0x1234u);
    EXPECT_FALSE(universe.getLinearAddress({0x1234, CPU_ADDR_SEGMENTED, 6}));
    // The offset comes from the first argument and the space from the second; the type of the
    // second is replaced by 0.
    EXPECT_EQ(universe.formatIdsAddress(0x55, {7, CPU_ADDR_SEGMENTED, 3}), (CpuAddress{0x55, 0, 3}));
    CpuAddressFormat format;
    universe.getAddressFormat({0, CPU_ADDR_SEGMENTED, 0}, format);
    EXPECT_EQ(format, (CpuAddressFormat{32, 33, false}));
    universe.getAddressFormat({0, CPU_ADDR_LINEAR, 0}, format);
    EXPECT_EQ(format, (CpuAddressFormat{32, 16, false}));
}

// An address the universe cannot convert is not address 0: nothing is read or written.
TEST_F(CpuAddressUniverseTest, ReadsAndWritesRouteOrFail) {
    std::uint8_t bytes[4] = {};
    // The last argument chooses the path: false reads exactly the requested units from the source,
    // true goes through the cache.
    EXPECT_EQ(universe.readData({0x40, CPU_ADDR_LINEAR, CPU_SPACE_DATA}, 4, bytes, 0, false), 0);
    EXPECT_EQ(source.reads, (Reads{{0x40, 4, 0}}));
    EXPECT_EQ(universe.readData({0x40, CPU_ADDR_LINEAR, CPU_SPACE_DATA}, 4, bytes, 0, true), 0);
    EXPECT_EQ(universe.readData({0x40, CPU_ADDR_LINEAR, CPU_SPACE_DATA}, 4, bytes, 0, true), 0);
    EXPECT_EQ(source.reads.size(), 2u) << "the second cached read did not reach the source";
    EXPECT_EQ(universe.writeData({0x40, CPU_ADDR_LINEAR, CPU_SPACE_DATA}, 2, bytes, 0), 0);
    EXPECT_EQ(source.writes, (Reads{{0x40, 2, 0}}));

    source.reads.clear();
    source.writes.clear();
    // Two ways to fail follow: an address type without a linear form, and a linear address in a
    // space that is not registered.
    EXPECT_EQ(universe.readData({0x40, CPU_ADDR_SEGMENTED, CPU_SPACE_DATA}, 4, bytes, 0, false), -1);
    EXPECT_EQ(universe.writeData({0x40, CPU_ADDR_FRAME, CPU_SPACE_DATA}, 2, bytes, 0), -1);
    EXPECT_EQ(universe.readData({0x40, CPU_ADDR_LINEAR, CPU_SPACE_CODE}, 4, bytes, 0, false), -1);
    std::uint16_t attributes[4];
    EXPECT_EQ(universe.readDataAttr({0x40, CPU_ADDR_SEGMENTED, CPU_SPACE_DATA}, 4, attributes, bytes, 0, 1),
              -1);
    EXPECT_TRUE(log.contains("No data source defined for such address\n"));
    EXPECT_TRUE(source.reads.empty());
    EXPECT_TRUE(source.writes.empty());
    std::string text;
    EXPECT_FALSE(universe.formatCpuAddress(text, {0x40, CPU_ADDR_FRAME, 6}, {0, 0, 6}));
}

TEST_F(CpuAddressUniverseTest, ReadWithAttributesUsesTheCacheOnlyOverOneCacheableWord) {
    const CpuAddress at{0x100, CPU_ADDR_LINEAR, CPU_SPACE_DATA};
    source.attributes.setAttr(0, 0xFFFF, KIV_ATTR_PRESENT | KIV_ATTR_READ);
    std::uint8_t bytes[16];
    std::uint16_t attributes[16];
    EXPECT_EQ(universe.readDataAttr(at, 16, attributes, bytes, 0, CpuAddressUniverse::noPrefetch), 0);
    EXPECT_EQ(source.reads, (Reads{{0x100, 128, 0}})) << "a line of the cache";
    EXPECT_EQ(universe.readDataAttr(at, 16, attributes, bytes, 0, 1), 0);
    EXPECT_EQ(source.reads.size(), 1u);

    source.reads.clear();
    // Adds the volatile bit to the upper half of the request. The 16 units now split into two runs
    // of 8 with different words, and the cache is left out for both.
    source.attributes.setAttr(0x108, 0x10F, KIV_ATTR_VOLATILE);
    EXPECT_EQ(universe.readDataAttr(at, 16, attributes, bytes, 0, 1), 0);
    EXPECT_EQ(source.reads, (Reads{{0x100, 8, 0}, {0x108, 8, 0}})) << "straight from the source, run by run";
    EXPECT_EQ(attributes[8], KIV_ATTR_PRESENT | KIV_ATTR_READ | KIV_ATTR_VOLATILE);
}

TEST_F(CpuAddressUniverseTest, DeviceRunsReadAsZerosWithoutTheTarget) {
    source.attributes.setAttr(0x200, 0x203, KIV_ATTR_DEVICE);
    std::uint8_t bytes[8];
    // The filler differs from 0, so the zeros found later must have been written by the call.
    std::memset(bytes, 0xEE, sizeof bytes);
    std::uint16_t attributes[8];
    EXPECT_EQ(universe.readDataAttr({0x1FC, 0, CPU_SPACE_DATA}, 8, attributes, bytes, 0, 1), 0);
    // The request covers 0x1FC to 0x203. Only the first four units are read; the device run starts
    // at bytes[4].
    EXPECT_EQ(source.reads, (Reads{{0x1FC, 4, 0}}));
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[0], RecordingDataSrc::byteAt(0x1FC));
}

TEST_F(CpuAddressUniverseTest, UnreadablePagesLoseTheirPresentBit) {
    source.attributes.setAttr(0, 0xFFFF, KIV_ATTR_PRESENT);
    source.unreadable = {0x45};
    std::vector<std::uint8_t> bytes(0x100);
    std::uint16_t attributes[0x100];
    // A run over four 64-unit pages, of which the second cannot be read.
    EXPECT_EQ(universe.readDataAttr({0x10, 0, CPU_SPACE_DATA}, 0xC0, attributes, bytes.data(), 0, 0), 0);
    // The whole run is tried first. After it fails it is repeated page by page, cut at multiples
    // of 0x40, with a short first piece (0x10 to 0x3F) and a short last one (0xC0 to 0xCF).
    EXPECT_EQ(source.reads,
              (Reads{{0x10, 0xC0, 0}, {0x10, 0x30, 0}, {0x40, 0x40, 0}, {0x80, 0x40, 0}, {0xC0, 0x10, 0}}));
    // Index 0x2F is address 0x3F, the last before the bad page; 0x30 to 0x6F are 0x40 to 0x7F,
    // which lose the bit; 0x70 is 0x80.
    EXPECT_EQ(attributes[0x2F], KIV_ATTR_PRESENT);
    EXPECT_EQ(attributes[0x30], 0);
    EXPECT_EQ(attributes[0x6F], 0);
    EXPECT_EQ(attributes[0x70], KIV_ATTR_PRESENT);

    source.reads.clear();
    // 0x41 to 0x48 contains the unreadable 0x45 and lies in one page, so there is no smaller piece
    // to retry.
    EXPECT_EQ(universe.readDataAttr({0x41, 0, CPU_SPACE_DATA}, 8, attributes, bytes.data(), 0, 0), -1)
        << "within one page nothing could be read";
    EXPECT_EQ(source.reads.size(), 1u);
    EXPECT_EQ(attributes[0], 0);
}

} // namespace
