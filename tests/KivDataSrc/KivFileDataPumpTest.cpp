/*
 * Checks the transfer of files into a data source and of memory back out to a stream. The
 * destination is a memory that logs each access and moves a simulated clock on every write, so the
 * adaptive block size can be tested without waiting. Data blocks are written with notification
 * held back, and one empty write at the end flushes them, also after an abort or a failed
 * verification. The result codes tell apart a bad file, a failed read, a failed stream, a mismatch
 * and a stop by the callback.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "KivDataSrc/KivDataPump.h"
#include "KivDataSrc/KivDataSrcBase.h"
#include "KivDataSrc/KivFileDataPump.h"
#include "TempFolder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The stand-in clock: a block takes as long as the destination says a write takes.
std::int64_t now = 0;
// Time passes only when MemorySource::writeData adds to it; SetUp returns it to 0 for each fixture
// test.
std::int64_t standInClock() {
    return now;
}

// Memory of its own from address 0, recording every write and read.
class MemorySource : public KivDataSrcBase {
public:
    struct Access {
        std::uint32_t address, count, noNotify;
        bool operator==(const Access&) const = default;
    };
    MemorySource(std::uint32_t elementSize, std::size_t units)
        : KivDataSrcBase(elementSize, 0), memory(units * elementSize, 0) {}

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        // Logged before the bounds check, so refused accesses appear in the list too.
        reads.push_back({address, count, 0});
        const std::size_t e = getElementSize();
        // Widened to size_t, so an address near the top of the range cannot wrap and pass the
        // check.
        if ((std::size_t{address} + count) * e > memory.size())
            return -1;
        std::memcpy(buffer, memory.data() + address * e, count * e);
        // Flips one bit in the copy for the caller while the memory keeps the right value. 0 means
        // no corruption, so byte 0 cannot be chosen.
        if (corruptReadBack && count)
            static_cast<std::uint8_t*>(buffer)[corruptReadBack] ^= 1;
        return 0;
    }
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer, std::uint32_t,
                           std::uint32_t noNotify, std::uint32_t) override {
        writes.push_back({address, count, noNotify});
        now += nanosecondsPerWrite;
        const std::size_t e = getElementSize();
        if ((std::size_t{address} + count) * e > memory.size())
            return -1;
        // The flush has count 0 and brings no data to copy.
        if (count)
            std::memcpy(memory.data() + address * e, buffer, count * e);
        return 0;
    }
    // The sizes in order of arrival, with the flush as a 0.
    std::vector<std::uint32_t> writtenCounts() const {
        std::vector<std::uint32_t> counts;
        for (const Access& w : writes)
            counts.push_back(w.count);
        return counts;
    }

    Bytes memory;
    std::vector<Access> writes, reads;
    // Charged per call whatever its size, so a larger block looks like a faster link.
    std::int64_t nanosecondsPerWrite = 0;
    std::size_t corruptReadBack = 0;
};

// The only write with noNotify 0; data blocks carry 1.
const MemorySource::Access flushWrite{0, 0, 0};

class KivFileDataPumpTest : public ::testing::Test {
protected:
    std::string binaryFile(std::size_t size) {
        Bytes data(size);
        // Adding i >> 8 makes successive stretches of 256 bytes differ: i * 7 alone repeats after
        // 256, while here byte 0 is 0 and byte 256 is 1. A block written to the wrong place
        // therefore shows up.
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        const std::string name = folder_.file("image.bin");
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), size);
        return name;
    }
    void SetUp() override { now = 0; }

    TempFolder folder_;
    KivFileDataPump pump_{&standInClock};
};

// The counter starts at 0, so 2 is the third call. The user value carries the address of an int
// that counts the calls.
std::int32_t stopOnThird(std::uint32_t, std::uint32_t counter, std::uintptr_t user) {
    ++*reinterpret_cast<int*>(user);
    return counter == 2 ? 1 : 0;
}

struct Report {
    std::uint32_t address, counter;
};
std::int32_t remember(std::uint32_t address, std::uint32_t counter, std::uintptr_t user) {
    reinterpret_cast<std::vector<Report>*>(user)->push_back({address, counter});
    return 0;
}

TEST(KivDataPump, InterfaceMovesNothing) {
    KivDataPump pump;
    EXPECT_EQ(pump.pumpOutAll(nullptr, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(pump.pumpIn(0, nullptr, 0, 0, nullptr, 0, 0, 0), -1);
}

TEST_F(KivFileDataPumpTest, LoadWritesTheFileAndFlushes) {
    MemorySource memory(1, 0x4000);
    const std::string name = binaryFile(0x1800);
    // Format 4 is refused with the same -5 as a missing file, before the destination is touched.
    EXPECT_EQ(pump_.load(4, name.c_str(), &memory), -5);
    EXPECT_TRUE(memory.writes.empty());
    ASSERT_EQ(pump_.load(1, name.c_str(), &memory), 0);
    std::ifstream input(name, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(input)), {});
    EXPECT_TRUE(std::equal(file.begin(), file.end(), memory.memory.begin()));
    ASSERT_EQ(memory.writes.size(), 3u);
    EXPECT_EQ(memory.writes[0], (MemorySource::Access{0, 0x1000, 1}));
    EXPECT_EQ(memory.writes[1], (MemorySource::Access{0x1000, 0x800, 1}));
    EXPECT_EQ(memory.writes[2], flushWrite);
    EXPECT_FALSE(pump_.startAddressKnown());
    EXPECT_EQ(pump_.load(1, folder_.file("missing.bin").c_str(), &memory), -5);
}

TEST_F(KivFileDataPumpTest, BlockSizeFollowsTheLinkSpeed) {
    struct Case {
        std::int64_t nanosecondsPerWrite;
        std::vector<std::uint32_t> counts;
    } cases[] = {
        {1000, {0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x10000, 0x10000, 0x3000, 0}},
        {1500000000, {0x1000, 0x800, 0x400, 0x200, 0x100, 0x100}},
        {700000000, {0x1000, 0x1000, 0x1000}},
    };
    for (const Case& c : cases) {
        std::uint32_t total = 0;
        // The file is exactly as long as the listed blocks together, so the last entry is whatever
        // remains.
        for (auto n : c.counts)
            total += n;
        MemorySource memory(1, total);
        memory.nanosecondsPerWrite = c.nanosecondsPerWrite;
        const std::string name = binaryFile(total);
        ASSERT_EQ(pump_.transfer("bin", name.c_str(), &memory, 0, 0xFFFFFFFF, 0, KivFileDataPump::Write), 0);
        std::vector<std::uint32_t> expected = c.counts;
        // Only the first list spells out the flush; the others get it here.
        if (expected.back() != 0)
            expected.push_back(0);
        EXPECT_EQ(memory.writtenCounts(), expected) << c.nanosecondsPerWrite;
    }
}

TEST_F(KivFileDataPumpTest, VerifiesTheFirstOrEveryBlock) {
    const std::string name = binaryFile(0x3000);
    for (std::uint32_t flag : {KivFileDataPump::VerifyFirst, KivFileDataPump::VerifyAll}) {
        MemorySource memory(1, 0x3000);
        memory.nanosecondsPerWrite = 700000000; // keeps the blocks at 0x1000
        ASSERT_EQ(
            pump_.transfer("bin", name.c_str(), &memory, 0, 0xFFFFFFFF, 0, KivFileDataPump::Write | flag), 0);
        EXPECT_EQ(memory.reads.size(), flag == KivFileDataPump::VerifyAll ? 3u : 1u);
    }
    // A block that reads back otherwise names the unit of the first differing byte.
    MemorySource memory(2, 0x1800);
    // Byte 5 belongs to unit 5 / 2 = 2 with two-byte units, and that is the address the second
    // report has to name.
    memory.corruptReadBack = 5;
    std::vector<Report> reports;
    pump_.setCallback(&remember, reinterpret_cast<std::uintptr_t>(&reports));
    EXPECT_EQ(pump_.transfer("bin", name.c_str(), &memory, 0, 0xFFFFFFFF, 0, 0x03), -4);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].address, 2u);
    EXPECT_EQ(reports[1].counter, 1u);
    // The flush still follows a failed comparison.
    EXPECT_EQ(memory.writes.back(), flushWrite);
}

TEST_F(KivFileDataPumpTest, CallbackAbortsAfterTwoBlocksAndFlushes) {
    MemorySource memory(1, 0x4000);
    memory.nanosecondsPerWrite = 700000000;
    int calls = 0;
    pump_.setCallback(&stopOnThird, reinterpret_cast<std::uintptr_t>(&calls));
    // The result is the value the callback returned. Three calls but two data writes show that the
    // callback is asked before each block is written.
    EXPECT_EQ(pump_.load(1, binaryFile(0x4000).c_str(), &memory), 1);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(memory.writtenCounts(), (std::vector<std::uint32_t>{0x1000, 0x1000, 0}));
}

TEST_F(KivFileDataPumpTest, ChunkNotWholeElementsFails) {
    MemorySource memory(2, 0x100);
    const std::string name = folder_.file("odd.hex");
    // The record holds three bytes, which do not divide into two-byte units, so the load fails
    // before anything is written.
    std::ofstream(name) << ":03001100010203E6\n:00000001FF\n";
    EXPECT_EQ(pump_.load(2, name.c_str(), &memory), -5);
    EXPECT_TRUE(memory.writes.empty());
    // The same record with whole units loads.
    std::ofstream(name) << ":04001100010203FFE6\n:00000001FF\n";
    EXPECT_EQ(pump_.load(2, name.c_str(), &memory), 0);
    // The record address 0x11 counts units, so the data starts at byte 0x22. Its first two bytes,
    // 01 02, are stored as 02 01.
    EXPECT_EQ(memory.memory[0x22], 2); // swapped into the unit's byte order
}

TEST_F(KivFileDataPumpTest, LoadRecordsTheEntryAddress) {
    MemorySource memory(1, 0x100);
    const std::string name = folder_.file("entry.srec");
    // The S1 record puts AA BB at 0x10 and 0x11. The S9 record has no data, only the entry address
    // 0x20.
    std::ofstream(name) << "S1050010AABB85\nS9030020DC\n";
    ASSERT_EQ(pump_.load(3, name.c_str(), &memory), 0);
    EXPECT_TRUE(pump_.startAddressKnown());
    EXPECT_EQ(pump_.startAddress(), 0x20u);
    EXPECT_EQ(memory.memory[0x11], 0xBB);
}

TEST_F(KivFileDataPumpTest, SavingWritesBlocksAndReportsAFailedStream) {
    MemorySource memory(1, 0x20000);
    for (std::size_t i = 0; i < memory.memory.size(); ++i)
        memory.memory[i] = static_cast<std::uint8_t>(i ^ (i >> 9));
    std::ostringstream out;
    // Both ends are included: 0x100 to 0x180FF is 0x18000 units, read as 0x10000 and then the
    // remaining 0x8000.
    ASSERT_EQ(pump_.copyFromDataSrc(&memory, &out, 0x100, 0x180FF), 0);
    ASSERT_EQ(memory.reads.size(), 2u);
    EXPECT_EQ(memory.reads[0].count, 0x10000u);
    EXPECT_EQ(memory.reads[1].count, 0x8000u);
    EXPECT_EQ(out.str(), std::string(memory.memory.begin() + 0x100, memory.memory.begin() + 0x18100));

    // A stream that takes only the first block.
    struct Full : std::streambuf {
        std::size_t room = 0x10000;
        // Taking fewer characters than offered makes the stream go bad on the second block.
        std::streamsize xsputn(const char*, std::streamsize n) override {
            std::streamsize taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room));
            room -= static_cast<std::size_t>(taken);
            return taken;
        }
        int overflow(int) override { return traits_type::eof(); }
    } full;
    std::ostream limited(&full);
    EXPECT_EQ(pump_.copyFromDataSrc(&memory, &limited, 0, 0x17FFF), -2);
    // A stream without a buffer is bad from the start, so even a small copy reports -2.
    std::ostream broken(nullptr);
    EXPECT_EQ(pump_.copyFromDataSrc(&memory, &broken, 0, 0xFF), -2);
    EXPECT_EQ(pump_.copyFromDataSrc(&memory, &out, 2, 1), -1);
    memory.reads.clear();
    // The last 16 of these 32 units lie past the memory, so the source refuses the read and the
    // result is -3, not a stream error.
    EXPECT_EQ(pump_.copyFromDataSrc(&memory, &out, 0x1FFF0, 0x2000F), -3);
    // Format 2 can be loaded but not saved.
    EXPECT_EQ(pump_.save(2, "x.hex", &memory), -1);
}

TEST_F(KivFileDataPumpTest, TwoByteUnitsLoadAndSaveWhole) {
    MemorySource memory(2, 0x100);
    const std::string name = binaryFile(0x40);
    ASSERT_EQ(pump_.transfer("bin", name.c_str(), &memory, 0, 0xFFFFFFFF, 0x10, KivFileDataPump::Write), 0);
    // The 0x40 bytes of the file are 0x20 units, placed at unit 0x10. Saving 0x10 to 0x2F has to
    // give the same bytes back.
    EXPECT_EQ(memory.writes[0], (MemorySource::Access{0x10, 0x20, 1}));
    std::ostringstream out;
    ASSERT_EQ(pump_.copyFromDataSrc(&memory, &out, 0x10, 0x2F), 0);
    std::ifstream input(name, std::ios::binary);
    EXPECT_EQ(out.str(), std::string((std::istreambuf_iterator<char>(input)), {}));
}

} // namespace
