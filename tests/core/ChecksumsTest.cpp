// The shared checksums against the published check values and against srec_cat, which computes the
// same CRC-16 and the complement of this CRC-32.

#include "core/Checksums.h"
#include "platform/ChildProcess.h"

#include "OracleTool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The array holds nine bytes and no terminator, which is why the tests below pass a length of 9.
const Bytes CHECK_TEXT = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Checksums, KnownValues) {
    const std::uint8_t zero = 0;
    EXPECT_EQ(crc16(CHECK_TEXT.data(), 9) & 0xFFFF, 0x31C3u);
    EXPECT_EQ(crc32(CHECK_TEXT.data(), 9), 0x2DFD2D88u);
    EXPECT_EQ(crc32(nullptr, 0), 0u);
    // A zero byte leaves a zero register at zero, which holds only without a preset start value or
    // a final inversion.
    EXPECT_EQ(crc32(&zero, 1), 0u);
    EXPECT_EQ(crc16(nullptr, 0), 0u);
    EXPECT_EQ(crc16(&zero, 1), 0u);
    // A single 0x01 shows the tables' first entries, which a wrong polynomial or bit order changes.
    const std::uint8_t one = 1;
    // These are entry 1 of each table: the CRC-32 takes the lowest bit first, while the CRC-16
    // takes the highest first, so its entry is the polynomial itself.
    EXPECT_EQ(crc32(&one, 1), 0x77073096u);
    EXPECT_EQ(crc16(&one, 1), 0x1021u);
}

TEST(Checksums, EmptyOrNegativeLengthKeepsTheInitialValue) {
    // The initial value is not zero, so a function that returned 0 for empty input would fail
    // here.
    EXPECT_EQ(crc16Ccitt(0x1234, CHECK_TEXT.data(), 0), 0x1234u);
    EXPECT_EQ(crc16Ccitt(0x1234, CHECK_TEXT.data(), -5), 0x1234u);
    EXPECT_EQ(crc32Ieee(0x12345678, CHECK_TEXT.data(), 0), 0x12345678u);
}

TEST(Checksums, TwoPiecesGiveTheValueOfOne) {
    // Both ends are included: split 0 makes the first piece empty and split 9 the second.
    for (std::size_t split = 0; split <= CHECK_TEXT.size(); ++split) {
        // With no final inversion, the result of the first piece can be passed on unchanged as the
        // initial value of the second.
        const std::uint32_t first16 = crc16(CHECK_TEXT.data(), std::int32_t(split));
        EXPECT_EQ(crc16Ccitt(first16, CHECK_TEXT.data() + split, std::int32_t(9 - split)) & 0xFFFF, 0x31C3u)
            << split;
        const std::uint32_t first32 = crc32(CHECK_TEXT.data(), split);
        EXPECT_EQ(crc32Ieee(first32, CHECK_TEXT.data() + split, 9 - split), 0x2DFD2D88u) << split;
    }
}

// srec_cat appends the checksum of the bytes before `length` at `length`; the crop keeps only it.
std::optional<Bytes> srecChecksum(const Bytes& data, const char* generator, const char* variant, int width) {
    // An empty result covers a tool that cannot start, one that gives no exit code within 30
    // seconds, and one that exits with an error.
    const std::string in = testing::TempDir() + "checksums_in.bin";
    const std::string out = testing::TempDir() + "checksums_out.bin";
    {
        // The inner scope closes the file, so all its bytes are written before the child process
        // reads it.
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    const std::string at = std::to_string(data.size());
    const std::string end = std::to_string(data.size() + std::size_t(width));
    platform::ChildProcess srec;
    // For 700 bytes and a width of 2, the crop keeps addresses 700 to 701 and the offset of -700
    // moves them to 0. Without the offset the checksum would not stand at the start of the output.
    if (!srec.start({"srec_cat", in, "-binary", generator, at, variant, "-crop", at, end, "-offset", "-" + at,
                     "-o", out, "-binary"}))
        return std::nullopt;
    const auto code = srec.wait(std::chrono::seconds(30));
    // The output is read only after the wait, and both files are removed before the exit code is
    // judged, so a failed run leaves neither behind.
    std::ifstream result(out, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
    std::remove(in.c_str());
    std::remove(out.c_str());
    if (!code || *code != 0)
        return std::nullopt;
    return bytes;
}

TEST(ChecksumsOracle, RandomBuffersAgreeWithSrecCat) {
    std::mt19937 random(118);
    for (int round = 0; round < 6; ++round) {
        // The length runs from 1 to 700, so the buffer is never empty.
        Bytes data(1 + random() % 700);
        for (auto& b : data)
            b = std::uint8_t(random());
        const auto c16 = srecChecksum(data, "-crc16-b-e", "-xmodem", 2);
        if (!c16)
            KIV_TOOL_MISSING() << "srec_cat cannot be run";
        ASSERT_EQ(c16->size(), 2u);
        EXPECT_EQ(crc16(data.data(), std::int32_t(data.size())) & 0xFFFF,
                  std::uint32_t((*c16)[0] << 8 | (*c16)[1]))
            << "length " << data.size();
        const auto c32 = srecChecksum(data, "-crc32-l-e", "-xmodem", 4);
        ASSERT_TRUE(c32 && c32->size() == 4u);
        // The bytes arrive lowest first. Each is widened before its shift, because a byte shifted
        // by 24 as a signed int could reach the sign bit.
        const std::uint32_t theirs = std::uint32_t((*c32)[0]) | std::uint32_t((*c32)[1]) << 8 |
                                     std::uint32_t((*c32)[2]) << 16 | std::uint32_t((*c32)[3]) << 24;
        EXPECT_EQ(crc32(data.data(), data.size()), ~theirs) << "length " << data.size();
    }
}

} // namespace
