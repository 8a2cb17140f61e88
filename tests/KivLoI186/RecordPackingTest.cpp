/*
 * Checks the packing of values into byte records and the unpacking of replies, both driven by a
 * format string with one letter per field. Packing puts a code byte first and returns the record's
 * length, or 0 when a value, type, count or the buffer does not fit. Unpacking starts at the first
 * byte of the reply and returns false on a mismatch. In the refused cases tried here, neither
 * direction changes its destination.
 */
#include "KivLoI186/RecordPacking.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The length must not exceed the buffer, since the iterator is moved without a check.
Bytes packed(std::span<std::uint8_t> buffer, std::uint32_t length) {
    return Bytes(buffer.begin(), buffer.begin() + length);
}

TEST(RecordPackingTest, EveryLetterWritesItsWidthAndByteOrder) {
    const std::uint8_t bytes[] = {0xAA, 0xBB};
    const std::uint16_t words[] = {0x1234, 0x5678};
    const std::uint32_t dwords[] = {0x11223344, 0xAABBCCDD};
    // Each row packs code 0x55 and one field, so the table shows the bytes each letter produces.
    std::array<std::uint8_t, 32> buffer{};
    // packRecord runs while the arguments are evaluated, so the shared buffer already holds the
    // new record when the body compares it. Only the returned length is compared, so bytes left by
    // a longer earlier row do not matter.
    auto check = [&](std::uint32_t length, Bytes expected, const char* what) {
        EXPECT_EQ(length, expected.size()) << what;
        EXPECT_EQ(packed(buffer, length), expected) << what;
    };
    check(packRecord(buffer, 0x55, "b", 0x7F), {0x55, 0x7F}, "b");
    check(packRecord(buffer, 0x55, "w", 0x1234), {0x55, 0x12, 0x34}, "w");
    check(packRecord(buffer, 0x55, "m", 0x1234), {0x55, 0x34, 0x12}, "m");
    check(packRecord(buffer, 0x55, "t", 0x123456), {0x55, 0x12, 0x34, 0x56}, "t");
    // The top byte is dropped without refusing the value, unlike letter b, which refuses 0x100.
    // The array letter T drops it in the same way.
    check(packRecord(buffer, 0x55, "t", 0xFF123456u), {0x55, 0x12, 0x34, 0x56}, "t keeps 24 bits");
    check(packRecord(buffer, 0x55, "d", 0x89ABCDEFu), {0x55, 0x89, 0xAB, 0xCD, 0xEF}, "d");
    check(packRecord(buffer, 0x55, "l", 0x89ABCDEFu), {0x55, 0x89, 0xAB, 0xCD, 0xEF}, "l");
    check(packRecord(buffer, 0x55, "B", std::span(bytes)), {0x55, 0xAA, 0xBB}, "B");
    check(packRecord(buffer, 0x55, "W", std::span(words)), {0x55, 0x12, 0x34, 0x56, 0x78}, "W");
    check(packRecord(buffer, 0x55, "M", std::span(words)), {0x55, 0x34, 0x12, 0x78, 0x56}, "M");
    check(packRecord(buffer, 0x55, "T", std::span(dwords)), {0x55, 0x22, 0x33, 0x44, 0xBB, 0xCC, 0xDD}, "T");
    check(packRecord(buffer, 0x55, "D", std::span(dwords)),
          {0x55, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD}, "D");
    check(packRecord(buffer, 0x55, "L", std::span(dwords).first(1)), {0x55, 0x11, 0x22, 0x33, 0x44}, "L");
    check(packRecord(buffer, 0x55, "B", std::span<const std::uint8_t>()), {0x55}, "empty array");
    check(packRecord(buffer, 0x55, ""), {0x55}, "empty format");
    check(packRecord(buffer, 0x55, "x b", 9), {0x55, 0x09}, "unknown letters take no argument");
}

TEST(RecordPackingTest, StatusRequestOfTheCpuLayer) {
    std::array<std::uint8_t, 11> buffer{};
    // The code, four bytes, a word of two and a double word of four make 1 + 4 + 2 + 4 = 11,
    // exactly the buffer's size.
    EXPECT_EQ(packRecord(buffer, 0x21, "bbbbwd", 1, 2, 3, 4, 0x1234, 0x89ABCDEFu), 11u);
    EXPECT_EQ(packed(buffer, 11), (Bytes{0x21, 0x01, 0x02, 0x03, 0x04, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF}));
}

TEST(RecordPackingTest, PackRefusesWhatDoesNotFitWithoutWriting) {
    std::array<std::uint8_t, 12> storage{};
    // The span covers ten of the twelve bytes. The fill pattern therefore reveals both a partly
    // written record and a write past the span's end.
    storage.fill(0xEE);
    std::span<std::uint8_t> buffer = std::span(storage).first(10);
    // Everything but the last byte would fit, so the length has to be known before the first byte
    // is stored.
    EXPECT_EQ(packRecord(buffer, 0x21, "bbbbwd", 1, 2, 3, 4, 0x1234, 0x89ABCDEFu), 0u) << "one byte short";
    EXPECT_EQ(packRecord(buffer, 0x21, "b", 0x100), 0u) << "value wider than its letter";
    EXPECT_EQ(packRecord(buffer, 0x21, "w", -1), 0u) << "negative value";
    EXPECT_EQ(packRecord(buffer, 0x21, "bb", 1), 0u) << "missing value";
    EXPECT_EQ(packRecord(buffer, 0x21, "b", 1, 2), 0u) << "value left over";
    const std::uint16_t words[] = {1};
    EXPECT_EQ(packRecord(buffer, 0x21, "B", std::span(words)), 0u) << "array of the wrong element";
    EXPECT_EQ(packRecord(buffer, 0x21, "b", std::span(words)), 0u) << "array for a scalar letter";
    // One pass at the end covers all the refused calls above, since any write would have replaced
    // the pattern.
    for (std::uint8_t byte : storage)
        EXPECT_EQ(byte, 0xEE);
}

TEST(RecordPackingTest, UnpackReadsEachLetter) {
    const std::uint8_t reply[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01};
    std::uint16_t word = 0;
    // The format may use less than the reply holds: here two of nine bytes are read and the rest
    // ignored. Each call starts again at byte 0.
    ASSERT_TRUE(unpackRecord(reply, "w", word));
    EXPECT_EQ(word, 0x1234);
    ASSERT_TRUE(unpackRecord(reply, "m", word));
    EXPECT_EQ(word, 0x3412);
    std::uint32_t dword = 0;
    ASSERT_TRUE(unpackRecord(reply, "t", dword));
    EXPECT_EQ(dword, 0x123456u);
    ASSERT_TRUE(unpackRecord(reply, "d", dword));
    EXPECT_EQ(dword, 0x12345678u);
    std::uint8_t first = 0;
    std::uint16_t pair[2] = {};
    std::uint32_t triples[1] = {};
    // The span's size says how many elements a capital letter reads: 1 byte, two words and one
    // 24-bit value take 8 of the 9 bytes. The words are low byte first, so 0x34, 0x56 becomes
    // 0x5634.
    ASSERT_TRUE(unpackRecord(reply, "b M T", first, std::span(pair), std::span(triples)));
    EXPECT_EQ(first, 0x12);
    EXPECT_EQ(pair[0], 0x5634);
    EXPECT_EQ(pair[1], 0x9A78);
    EXPECT_EQ(triples[0], 0xBCDEF0u);
    std::uint8_t none[1] = {0x77};
    // An empty span reads nothing and is no error.
    ASSERT_TRUE(unpackRecord(reply, "B", std::span(none).first(0)));
    EXPECT_EQ(none[0], 0x77);
}

TEST(RecordPackingTest, UnpackRefusesAShortReplyAndLeavesVariablesAlone) {
    const std::uint8_t reply[] = {1, 2, 3, 4, 0x12, 0x34, 0x89, 0xAB, 0xCD};
    std::uint8_t status = 0xEE, events = 0xEE, config = 0xEE, sticky = 0xEE;
    std::uint16_t trace = 0xEEEE;
    std::uint32_t word = 0xEEEEEEEE;
    // The format needs ten bytes and the reply has nine. The first five fields would fit, but they
    // too must stay untouched, so a caller never sees a half-filled status.
    EXPECT_FALSE(unpackRecord(reply, "bbbbwd", status, events, config, sticky, trace, word));
    EXPECT_FALSE(unpackRecord(reply, "bbbbwd", status, events, config, sticky, word, trace)) << "wrong types";
    EXPECT_FALSE(unpackRecord(reply, "bb", status)) << "missing variable";
    EXPECT_EQ(status, 0xEE);
    EXPECT_EQ(sticky, 0xEE);
    EXPECT_EQ(trace, 0xEEEE);
    EXPECT_EQ(word, 0xEEEEEEEEu);
}

} // namespace
