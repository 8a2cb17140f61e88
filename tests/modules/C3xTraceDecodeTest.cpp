// The trace board's data decoded against hand-computed buffers: stamps, records, their index, widened
// samples and compiled queries.

#include "modules/emu_c3x/TraceDecode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A binary bit is the exclusive-or of the Gray bits at its place and above, so a lone high bit
// runs down through the rest: 0x8000 gives 0xFFFF. In 0xC000 the second bit cancels the first,
// which leaves 0x8000, written here as 0x0000FFFF ^ 0x7FFF.
TEST(C3xTraceDecode, GrayCode) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x0000, 0x0000},        {0x0001, 0x0001}, {0x0003, 0x0002},
        {0x0002, 0x0003},        {0x8000, 0xFFFF}, {0xC000, 0x0000FFFF ^ 0x7FFF},
        {0x80000000, 0xFFFFFFFF}};
    for (const auto& [gray, binary] : cases)
        EXPECT_EQ(grayToBinary32(gray), binary) << std::hex << gray;
}

// `at` stands one past the next byte and moves down. The top two bits of the first byte give the
// length: 0x05 is the number itself; 0x42 has 0x40 set, gives 2 as the high part and takes 0x01
// below it, making 0x0201; 0xC1 has both set and takes three more bytes.
TEST(C3xTraceDecode, RecordNumbersReadDownwards) {
    const std::uint8_t bytes[] = {0x01, 0x42, 0x05};
    std::size_t at = 3;
    std::uint32_t t = 0, n = 0;
    ASSERT_TRUE(TimeStampIndex::readNumber(bytes, 0, at, t));
    ASSERT_TRUE(TimeStampIndex::readNumber(bytes, 0, at, n));
    EXPECT_EQ(t, 5u);
    EXPECT_EQ(n, 0x0201u);
    EXPECT_EQ(at, 0u);
    const std::uint8_t wide[] = {0x9F, 0x04, 0x03, 0x02, 0xC1};
    at = 5;
    ASSERT_TRUE(TimeStampIndex::readNumber(wide, 0, at, t));
    EXPECT_EQ(t, 0x01020304u);
    EXPECT_EQ(at, 1u);
    at = 5;
    // With a start of 2, the four-byte number would need byte 1, which is out of bounds. The read
    // is refused and `at` stays where it was.
    EXPECT_FALSE(TimeStampIndex::readNumber(wide, 2, at, t)) << "needs a byte below the start";
    EXPECT_EQ(at, 5u);
}

// Newest record at the top: T 5 N 3, then T 10 N 0, then T 2 N 4.
const std::vector<std::uint8_t> RECORDS = {0x04, 0x02, 0x00, 0x0A, 0x03, 0x05};

TimeStampDescr descr(std::uint32_t total, std::uint16_t records) {
    TimeStampDescr d;
    d.total = total, d.length = 6, d.start = 0, d.lastSample = 7, d.lastTime = 1000, d.records = records;
    return d;
}

TEST(C3xTraceDecode, IndexBuildAndLookup) {
    TimeStampIndex index;
    // Times add up going back from the newest record: 5, then 5 + 10 + 2 = 17; samples likewise:
    // 3, then 3 + 0 + 4 = 7. The record without samples passes its time on to the next entry.
    // `position` is the offset of the time byte of the record that closed the entry.
    index.Init(descr(7, 3), RECORDS.data(), RECORDS.size());
    index.Build();
    ASSERT_EQ(index.entries(), 3u);
    EXPECT_EQ(index.entry(1).samples, 3u);
    EXPECT_EQ(index.entry(1).time, 5u);
    EXPECT_EQ(index.entry(1).position, 5u);
    EXPECT_EQ(index.entry(2).samples, 7u);
    EXPECT_EQ(index.entry(2).time, 17u);
    EXPECT_EQ(index.entry(2).position, 1u);
    EXPECT_EQ(index.recordsWithSamples(), 2);
    struct Row {
        std::uint32_t sample;
        bool known;
        std::uint32_t time;
        bool newest;
    };
    // Samples 4 to 6 belong to the newest record and get `lastTime`, 1000; 0 to 3 lie one record
    // further back, at 1000 - 5 = 995. `newest` marks the last sample of a group, here 6 and 3.
    // Sample 7 equals `lastSample` and is already outside.
    const Row rows[] = {{6, true, 1000, true}, {5, true, 1000, false}, {4, true, 1000, false},
                        {3, true, 995, true},  {0, true, 995, false},  {7, false, 0, false}};
    for (const Row& r : rows) {
        std::uint32_t time = 0;
        bool newest = false;
        ASSERT_EQ(index.Lookup(r.sample, time, newest), r.known) << r.sample;
        if (r.known) {
            EXPECT_EQ(std::pair(time, newest), std::pair(r.time, r.newest)) << r.sample;
        }
    }

    // Over 65531 records the groups gather total >> 16 samples before an entry closes.
    index.Init(descr(0x30000, 65532), RECORDS.data(), RECORDS.size());
    index.Build();
    ASSERT_EQ(index.entries(), 2u);
    EXPECT_EQ(index.entry(1).time, 17u);
    EXPECT_EQ(index.entry(1).samples, 7u);
    // A group still open when the bytes run out is closed.
    index.Init(descr(0x80000, 65532), RECORDS.data(), RECORDS.size());
    index.Build();
    ASSERT_EQ(index.entries(), 2u);
    EXPECT_EQ(index.entry(1).time, 17u);
}

TEST(C3xTraceDecode, BoardWordsBoundTheIndex) {
    struct Case {
        const char* name;
        std::uint16_t length;
        std::uint32_t start, total;
        std::size_t entries;
    };
    // A length of 600 is held to the six bytes given to Init. With a start of 1, the sample count
    // of the third record, at offset 0, is out of reach, so that record makes no entry. Sample 0
    // is then older than the three indexed samples, and Lookup still gives it a time.
    const Case cases[] = {{"start beyond length", 6, 9, 7, 1},
                          {"length beyond the buffer", 600, 0, 7, 3},
                          {"nothing recorded", 6, 0, 0, 1},
                          {"number cut at the start", 6, 1, 100, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeStampDescr d = descr(c.total, 3);
        d.length = c.length, d.start = c.start;
        TimeStampIndex index;
        index.Init(d, RECORDS.data(), RECORDS.size());
        index.Build();
        EXPECT_EQ(index.entries(), c.entries);
        std::uint32_t time = 0;
        bool newest = false;
        EXPECT_EQ(index.Lookup(0, time, newest), c.entries > 1);
    }
}

TEST(C3xTraceDecode, WidenedSamples) {
    constexpr std::size_t s = 16, wide = s + 10;
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        // The samples start packed 16 bytes apart and are widened in place to 26. Widened sample 0
        // covers bytes 0 to 25, where sample 1 still lies from 16 on, so the widening must not
        // overwrite a sample it has yet to move.
        std::vector<std::uint8_t> buffer(3 * wide, 0xEE);
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t i = 0; i < s; ++i)
                buffer[j * s + i] = std::uint8_t(0x10 * j + i);
        const std::uint16_t grays[] = {0x0003, 0x8000, 0x0000};
        for (std::size_t j = 0; j < 3; ++j)
            buffer[j * s + 8] = std::uint8_t(grays[j]), buffer[j * s + 9] = std::uint8_t(grays[j] >> 8);
        TimeStampIndex index;
        index.Init(descr(7, 3), RECORDS.data(), RECORDS.size());
        index.Build();
        // Absolute samples 5, 6 and 7: the last has no record time.
        widenSamples(buffer.data(), 3, s, 5, index, binary);
        struct Expect {
            std::uint16_t low, word;
            std::uint64_t stamp;
        };
        // The added word carries the record time, 1000 = 0x03E8, with 0x4000 set for the newest
        // sample of a group, here sample 6. The 64-bit stamp is the time shifted up by 16 over the
        // binary stamp, whatever `binary` says; that flag decides what bytes 8 and 9 hold.
        const Expect expect[] = {{0x0002, 0x03E8, 1000ull << 16 | 0x0002},
                                 {0xFFFF, 0x43E8, 1000ull << 16 | 0xFFFF},
                                 {0x0000, 0x0000, 0x0000}};
        for (std::size_t j = 0; j < 3; ++j) {
            const std::uint8_t* w = buffer.data() + j * wide;
            for (std::size_t i = 0; i < 8; ++i)
                EXPECT_EQ(w[i], 0x10 * j + i);
            const std::uint16_t field = std::uint16_t(w[8] | w[9] << 8);
            EXPECT_EQ(field, binary ? expect[j].low : grays[j]);
            EXPECT_EQ(std::uint16_t(w[s] | w[s + 1] << 8), expect[j].word);
            std::uint64_t stamp = 0;
            for (int i = 7; i >= 0; --i)
                stamp = stamp << 8 | w[s + 2 + std::size_t(i)];
            EXPECT_EQ(stamp, expect[j].stamp);
        }
    }
}

TEST(C3xTraceDecode, QueryCompiler) {
    using QueryBytes = std::vector<std::uint8_t>;
    // A condition with the special flag or with two values is left out and lowers the result to 1,
    // while the other condition still fills the query: the exact one on byte 0 gives the group
    // 0x01. A result of 0 means that nothing usable was compiled.
    struct Case {
        const char* name;
        QueryBytes query;
        int result;
        std::uint8_t group;
    };
    // Head: width, offset, exact, mask flag, value count, special.
    const Case cases[] = {
        {"bytes 10-11", {0, 2, 10, 1, 0, 1, 0, 0xAA, 0xBB, 0}, 0, 0},
        {"bytes 2-3 with a mask", {0, 2, 2, 1, 1, 1, 0, 0x0F, 0xF0, 0x12, 0x34, 0}, 2, 0x14},
        {"special flag pre-selects", {0, 1, 0, 1, 0, 1, 1, 0x55, 2, 6, 0, 0, 1, 0, 0x66, 0x77, 0}, 1, 0x80},
        {"two values pre-select", {0, 1, 7, 1, 0, 2, 0, 1, 2, 1, 0, 1, 0, 1, 0, 9, 0}, 1, 0x01},
        {"clashing values", {0, 1, 2, 1, 0, 1, 0, 5, 2, 2, 1, 0, 1, 0, 5, 6, 0}, 0, 0},
        {"mixed kinds in a word", {0, 2, 0, 1, 0, 1, 0, 1, 2, 2, 2, 0, 0, 1, 0, 3, 4, 0}, 0, 0},
        {"too short", {0, 1, 0, 1, 0, 1, 0}, 0, 0},
        {"condition cut short", {0, 4, 0, 1, 1, 1, 0, 1, 2, 3, 4, 5}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HardwareQuery out{};
        EXPECT_EQ(compileTraceQuery(c.query.data(), c.query.size(), out), c.result);
        if (c.result) {
            EXPECT_EQ(out[0], c.group);
        }
    }
    HardwareQuery out{};
    const QueryBytes masked = {0, 2, 2, 1, 1, 1, 0, 0x0F, 0xF0, 0x12, 0x34, 0};
    ASSERT_EQ(compileTraceQuery(masked.data(), masked.size(), out), 2);
    // The group byte comes first, then the masks and after them the values, both placed by byte
    // offset: the mask for byte 2 is at index 1 + 2. The query below gives no mask, so its byte
    // gets 0xFF and is compared in full.
    EXPECT_EQ(out, (HardwareQuery{0x14, 0, 0, 0x0F, 0xF0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0}));
    const QueryBytes exact = {0, 1, 7, 1, 0, 1, 0, 0x9A, 0};
    ASSERT_EQ(compileTraceQuery(exact.data(), exact.size(), out), 2);
    EXPECT_EQ(out, (HardwareQuery{0x40, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x9A}));
}

} // namespace
