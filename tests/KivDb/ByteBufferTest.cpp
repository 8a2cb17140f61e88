#include "KivDb/ByteBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// A table grows from a few bytes to tens of megabytes a record at a time: across the size where its
// buffer moves to large pages, every byte written stays where it was put, and copies and swaps keep them.
TEST(ByteBufferTest, BytesStayAcrossGrowthIntoLargeBuffers) {
    ByteBuffer buffer;
    auto pattern = [](std::size_t at) { return static_cast<std::uint8_t>(at * 2654435761u >> 13); };
    while (buffer.size() < (std::size_t(9) << 20)) {
        const std::size_t at = buffer.size();
        if (buffer.capacity() < at + 64)
            buffer.reserve(std::max<std::size_t>(at + 64, 2 * buffer.capacity()));
        buffer.resize(at + 64);
        for (std::size_t i = 0; i < 64; ++i)
            buffer[at + i] = pattern(at + i);
    }
    EXPECT_GE(buffer.capacity(), std::size_t(9) << 20);
    for (std::size_t at = 0; at < buffer.size(); ++at)
        ASSERT_EQ(buffer[at], pattern(at)) << at;

    ByteBuffer copy(buffer);
    ByteBuffer moved;
    moved.swap(buffer);
    EXPECT_TRUE(buffer.empty());
    ASSERT_EQ(copy.size(), moved.size());
    EXPECT_EQ(std::memcmp(copy.data(), moved.data(), copy.size()), 0);
    ByteBuffer().swap(moved);
    EXPECT_EQ(moved.capacity(), 0u);
}

} // namespace
