/*
 * Exercises a byte buffer built from fixed-size pages that is read and written like a file. The
 * tests use transfer with 1 to write and 0 to read at a given offset, while seek, get_byte,
 * put_byte and get_line work from a current position that transfer also moves. They pin down
 * results at the edges: clamped positions, short reads, growth that fails, and sizes beyond a
 * signed 32-bit number.
 */
#include "PagedBuffer.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kPage = PagedBuffer::kPageSize;

// Writes a known pattern from offset 0 and leaves the position at the end. i * 7 alone would
// repeat after 256 bytes; i / 251 shifts it, so that bytes from a wrong place are more likely to
// show.
void fill(PagedBuffer& buffer, int32_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ASSERT_EQ(buffer.transfer(1, bytes.data(), static_cast<uint32_t>(size), 0), 1);
}

TEST(FstPagedBufferTest, GrowingLeavesStoredBytesWhereTheyWere) {
    PagedBuffer buffer;
    fill(buffer, kPage);
    ASSERT_EQ(buffer.page_count(), 1u);
    const uint8_t* first = buffer.page(0);
    std::vector<uint8_t> before(first, first + kPage);

    uint8_t byte = 0xA5;
    ASSERT_EQ(buffer.transfer(1, &byte, 1, kPage), 1);
    EXPECT_EQ(buffer.page_count(), 2u);
    EXPECT_EQ(buffer.size(), kPage + 1);
    // The same pointer as before: growth adds a page and does not move the stored ones, so page
    // pointers held by callers stay good.
    EXPECT_EQ(buffer.page(0), first);
    EXPECT_EQ(std::memcmp(buffer.page(0), before.data(), kPage), 0);
    EXPECT_EQ(buffer.page(1)[0], 0xA5);

    // A write that straddles pages lands byte for byte where a flat array would hold it.
    const char text[] = "straddle";
    ASSERT_EQ(buffer.transfer(1, const_cast<char*>(text), 8, kPage - 4), 1);
    char back[8];
    ASSERT_EQ(buffer.transfer(0, back, 8, kPage - 4), 1);
    EXPECT_EQ(std::string(back, 8), "straddle");
    EXPECT_EQ(buffer.position(), kPage + 4);
}

TEST(FstPagedBufferTest, EdgeCases) {
    PagedBuffer buffer;
    fill(buffer, 10);
    struct {
        const char* what;
        int32_t offset;
        int origin;
        int result;
        int32_t position;
    } seeks[] = {
        {"end minus 3", -3, 2, 1, 7}, {"past the end", 5, 2, 0, 10}, {"before the start", -11, 2, 0, 0},
        {"start", 10, 0, 1, 10},      {"start past", 11, 0, 0, 10},  {"unknown origin", 0, 3, 0, 10},
    };
    // Origins are 0 for the start, 1 for the current position and 2 for the end. A seek out of
    // bounds fails yet moves to the nearer end. The rows share one buffer: the unknown origin
    // expects the 10 left by the row before it.
    for (const auto& s : seeks) {
        EXPECT_EQ(buffer.seek(s.offset, s.origin), s.result) << s.what;
        EXPECT_EQ(buffer.position(), s.position) << s.what;
    }
    ASSERT_EQ(buffer.seek(4, 0), 1);
    EXPECT_EQ(buffer.seek(-6, 1), 0);
    EXPECT_EQ(buffer.position(), 0);

    uint8_t out[10] = {};
    // A read that starts inside the data succeeds even when cut short, so the position, not the
    // result, tells how much came.
    EXPECT_EQ(buffer.transfer(0, out, 10, 6), 1);
    EXPECT_EQ(buffer.position(), 10) << "only the 4 bytes held were read";
    EXPECT_EQ(out[0], static_cast<uint8_t>(6 * 7));
    EXPECT_EQ(out[4], 0) << "nothing copied beyond the end";
    // Offset 11 lies beyond the 10 bytes and fails. A null pointer is accepted just for a count of
    // 0.
    EXPECT_EQ(buffer.transfer(0, out, 10, 11), 0);
    EXPECT_EQ(buffer.transfer(0, nullptr, 1, 0), 0);
    EXPECT_EQ(buffer.transfer(0, nullptr, 0, 0), 1);
    EXPECT_EQ(buffer.size(), 10);

    PagedBuffer lines;
    ASSERT_EQ(lines.transfer(1, const_cast<char*>("ab\ncd"), 5, 0), 1);
    lines.seek(0, 0);
    char line[8];
    ASSERT_EQ(lines.get_line(line, 8), 1);
    EXPECT_STREQ(line, "ab\n");
    EXPECT_EQ(lines.position(), 3);
    ASSERT_EQ(lines.get_line(line, 8), 1);
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(lines.get_line(line, 8), 0);
    lines.seek(0, 0);
    ASSERT_EQ(lines.get_line(line, 2), 1);
    EXPECT_STREQ(line, "a") << "capacity - 1 bytes at most";

    PagedBuffer shrink;
    fill(shrink, 1000);
    const uint8_t* page = shrink.page(0);
    // Position 900 will lie outside the 500 bytes left, so resize has to pull it back to the new
    // end.
    ASSERT_EQ(shrink.seek(900, 0), 1);
    ASSERT_EQ(shrink.resize(500), 1);
    EXPECT_EQ(shrink.page(0), page);
    EXPECT_EQ(shrink.position(), 500);
    EXPECT_EQ(shrink.get_byte(), -1);
    shrink.seek(499, 0);
    EXPECT_EQ(shrink.get_byte(), static_cast<uint8_t>(499 * 7 + 499 / 251));
}

TEST(FstPagedBufferTest, LoadAndSaveMoveEveryPageThroughAStream) {
    TempFolder folder;
    PagedBuffer buffer;
    const int32_t size = 2 * kPage + 123;
    fill(buffer, size);
    std::string path = folder.file("image.bin");
    std::FILE* out = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(buffer.save(out), 1);
    std::fclose(out);

    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    PagedBuffer loaded;
    // Gives the buffer earlier content, which load must replace and not append to.
    loaded.put_byte(1);
    ASSERT_EQ(loaded.load(in), 1);
    std::fclose(in);
    ASSERT_EQ(loaded.size(), size);
    EXPECT_EQ(loaded.position(), 0);
    std::vector<uint8_t> a(size), b(size);
    buffer.transfer(0, a.data(), size, 0);
    loaded.transfer(0, b.data(), size, 0);
    EXPECT_EQ(a, b);
}

TEST(FstPagedBufferTest, NothingGrowsPastTheSignedLimit) {
    PagedBuffer buffer;
    uint8_t byte = 1;
    EXPECT_EQ(buffer.transfer(1, &byte, std::numeric_limits<uint32_t>::max(), 0), 0);
    EXPECT_EQ(buffer.allocate(-1), 0);
    EXPECT_EQ(buffer.resize(-5), 0);
    fill(buffer, 10);
    EXPECT_EQ(buffer.seek(std::numeric_limits<int32_t>::max(), 1), 0) << "no wrap to a negative position";
    EXPECT_EQ(buffer.position(), 10);
    // 0x7FFFFFF8 + 10 is 0x80000002, above the signed limit 0x7FFFFFFF, although the count alone
    // would fit.
    EXPECT_EQ(buffer.transfer(1, &byte, 0x7FFFFFF8, 10), 0);
    EXPECT_EQ(buffer.size(), 10);

    // A file too long for the buffer is refused before anything is allocated; the file is sparse.
    TempFolder folder;
    std::string path = folder.file("huge.bin");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 2^31 bytes is one more than the largest int32_t.
    ASSERT_EQ(ftruncate(fileno(f), int64_t{1} << 31), 0);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(buffer.load(f), 0);
    std::fclose(f);
    // The 10 bytes held before are gone too: a refused load leaves the buffer empty.
    EXPECT_EQ(buffer.size(), 0);
}

TEST(FstPagedBufferTest, APageThatCannotBeHadLeavesTheBufferAsItWas) {
    PagedBuffer buffer;
    fill(buffer, kPage);
    buffer.limit_pages(1);
    buffer.seek(5, 0);
    EXPECT_EQ(buffer.resize(kPage + 1), 0);
    EXPECT_EQ(buffer.size(), kPage);
    EXPECT_EQ(buffer.page_count(), 1u);
    EXPECT_EQ(buffer.position(), 5);
    EXPECT_EQ(buffer.put_byte(7), 7);
    // At position 5 the byte was overwritten in place; at the end the same call needs a second
    // page and reports -1.
    buffer.seek(0, 2);
    EXPECT_EQ(buffer.put_byte(7), -1);
    EXPECT_EQ(buffer.size(), kPage);
}

} // namespace
