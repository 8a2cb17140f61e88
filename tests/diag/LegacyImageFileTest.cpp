// Image files written here byte for byte: the header keys, the ranges and the blocks the loader is
// handed in the order it programs them.

#include "diag/Sondrel/legacy/LegacyImageFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using sondrel::LegacyImageFile;

namespace {

// The byte at image offset i is i's low byte, so every block shows where it came from.
std::string writeImage(const TempFolder& folder, const std::string& header, std::size_t imageBytes,
                       const char* name = "image.upg") {
    std::string bytes = header;
    bytes.resize(LegacyImageFile::HeaderSize, '\0');
    for (std::size_t i = 0; i < imageBytes; ++i)
        bytes.push_back(char(i & 0xFF));
    const std::string path = folder.file(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

struct Block {
    std::uint32_t start;
    int length;
    bool last;
    bool operator==(const Block&) const = default;
};

std::vector<Block> blocksAfterBoot(LegacyImageFile& image, std::size_t bufferSize) {
    std::vector<std::uint8_t> buffer(16384 * 2);
    std::uint32_t start = 0;
    EXPECT_GE(image.readBootBlock(buffer.data(), buffer.size(), &start), 0);
    std::vector<Block> blocks;
    for (int guard = 0; guard < 64; ++guard) {
        bool last = false;
        const int got = image.readNextBlock(buffer.data(), bufferSize, &start, &last);
        if (got <= 0) {
            EXPECT_EQ(got, 0);
            break;
        }
        // The block's bytes are those of its addresses in the file.
        for (int i = 0; i < got; ++i)
            EXPECT_EQ(buffer[std::size_t(i)], std::uint8_t((start - 0x1000 + std::uint32_t(i)) & 0xFF));
        blocks.push_back({start, got, last});
    }
    return blocks;
}

} // namespace

TEST(LegacyImageFileTest, HeaderKeysParseInAnyOrderWithAnythingBetween) {
    TempFolder folder;
    for (const std::string header : {"F=2 A=1000-1FFF B=1000-10FF ID=1010-102F\r\n",
                                     "ID=1010-102F;junk B=1000-10FF\nA=1000-1fff F=2 trailing"}) {
        LegacyImageFile image;
        ASSERT_EQ(image.open(writeImage(folder, header, 0x1000).c_str()), 0) << header;
        EXPECT_EQ(image.format(), 2);
        EXPECT_EQ(image.imageStart(), 0x1000u);
        EXPECT_EQ(image.imageEnd(), 0x1FFFu);
        EXPECT_EQ(image.bootStart(), 0x1000u);
        EXPECT_EQ(image.bootEnd(), 0x10FFu);
        EXPECT_EQ(image.idStart(), 0x1010u);
        EXPECT_EQ(image.idEnd(), 0x102Fu);
        EXPECT_EQ(image.dataSize(), 0x1000u);
    }
}

TEST(LegacyImageFileTest, OpenRefusesWhatItCannotUse) {
    TempFolder folder;
    LegacyImageFile image;
    EXPECT_EQ(image.open(folder.file("missing.upg").c_str()), -1);

    // 255 bytes: one short of a header.
    const std::string shortPath = folder.file("short.upg");
    std::FILE* file = std::fopen(shortPath.c_str(), "wb");
    const std::string text(255, ' ');
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    EXPECT_EQ(image.open(shortPath.c_str()), -2);

    using namespace std::string_literals;
    const struct {
        std::string header;
        const char* why;
    } cases[] = {
        {"A=1000-1FFF B=1000-10FF ID=1010-102F", "no format"},
        {"F=1 B=1000-10FF ID=1010-102F", "no image range"},
        {"F=1 A=1000-1FFF ID=1010-102F", "no boot range"},
        {"F=1 A=1000-1FFF B=1000-10FF", "no identification range"},
        {"F=1 A=1000 B=1000-10FF ID=1010-102F", "one number only"},
        {"F=x A=1000-1FFF B=1000-10FF ID=1010-102F", "format not a number"},
        {"F=1 A=1FFF-1000 B=1000-10FF ID=1010-102F", "start above end"},
        {"F=1 A=1000-1FFFFFFFF B=1000-10FF ID=1010-102F", "beyond 32 bits"},
        {"F=1 A=1000-1FFF\0 B=1000-10FF ID=1010-102F"s, "keys after a zero byte"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(image.open(writeImage(folder, c.header, 0x1000).c_str()), -2) << c.why;
    // A key beyond byte 255 is not part of the header.
    std::string late = "F=1 A=1000-1FFF B=1000-10FF";
    late.resize(LegacyImageFile::HeaderSize, ' ');
    EXPECT_EQ(image.open(writeImage(folder, late + "ID=1010-102F", 0x1000).c_str()), -2);
}

TEST(LegacyImageFileTest, IdentificationAndBootBlockComeFromTheirOffsets) {
    TempFolder folder;
    LegacyImageFile image;
    ASSERT_EQ(image.open(writeImage(folder, "F=1 A=1000-1FFF B=1800-18FF ID=1810-1817", 0x1000).c_str()), 0);
    std::vector<std::uint8_t> buffer(0x100);
    std::uint32_t start = 0;
    EXPECT_EQ(image.readIdArea(buffer.data(), 7, &start), -1) << "buffer too small";
    ASSERT_EQ(image.readIdArea(buffer.data(), buffer.size(), &start), 8);
    EXPECT_EQ(start, 0x1810u);
    EXPECT_EQ(buffer[0], 0x10);
    EXPECT_EQ(buffer[7], 0x17);
    EXPECT_EQ(image.readNextBlock(buffer.data(), buffer.size(), &start), -1) << "boot block not read yet";
    ASSERT_EQ(image.readBootBlock(buffer.data(), buffer.size(), &start), 0x100);
    EXPECT_EQ(start, 0x1800u);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[0xFF], 0xFF);
    image.close();
    EXPECT_EQ(image.readIdArea(buffer.data(), buffer.size(), &start), -1) << "no file";
}

TEST(LegacyImageFileTest, RangesOutsideTheFileAreNotRead) {
    TempFolder folder;
    LegacyImageFile image;
    std::vector<std::uint8_t> buffer(0x1000);
    std::uint32_t start = 0;
    // The file holds only half its image.
    ASSERT_EQ(image.open(writeImage(folder, "F=1 A=1000-1FFF B=1000-10FF ID=1F00-1F0F", 0x800).c_str()), 0);
    EXPECT_EQ(image.readIdArea(buffer.data(), buffer.size(), &start), -3);
    ASSERT_EQ(image.readBootBlock(buffer.data(), buffer.size(), &start), 0x100);
    EXPECT_EQ(image.readNextBlock(buffer.data(), buffer.size(), &start), -3);
    // An identification area below the image has no place in the file.
    ASSERT_EQ(image.open(writeImage(folder, "F=1 A=1000-1FFF B=1000-10FF ID=0F00-0F0F", 0x1000).c_str()), 0);
    EXPECT_EQ(image.readIdArea(buffer.data(), buffer.size(), &start), -2);
}

TEST(LegacyImageFileTest, BlocksRunInAddressOrderAroundTheBootBlock) {
    TempFolder folder;
    const struct {
        const char* header;
        std::size_t buffer;
        std::vector<Block> blocks;
    } cases[] = {
        // Boot block at the start: the first block begins after it.
        {"F=1 A=1000-1FFF B=1000-10FF ID=1010-101F", 0x4000, {{0x1100, 0xF00, true}}},
        // In the middle: up to the boot block, then on after it.
        {"F=1 A=1000-1FFF B=1800-18FF ID=1810-181F", 0x4000, {{0x1000, 0x800, false}, {0x1900, 0x700, true}}},
        // Blocks no larger than the buffer; one ending right before the boot block is followed by one
        // starting right after it.
        {"F=1 A=1000-1FFF B=1800-18FF ID=1810-181F",
         0x400,
         {{0x1000, 0x400, false}, {0x1400, 0x400, false}, {0x1900, 0x400, false}, {0x1D00, 0x300, true}}},
        // Boot block at the end: the block before it is the last.
        {"F=1 A=1000-1FFF B=1F00-1FFF ID=1F10-1F1F", 0x4000, {{0x1000, 0xF00, true}}},
        // The image's last byte is the boot block's first: it goes with the boot block only.
        {"F=1 A=1000-1800 B=1800-18FF ID=1810-181F", 0x4000, {{0x1000, 0x800, true}}},
        // The whole image inside the boot block: nothing, and no block flagged last.
        {"F=1 A=1000-10FF B=1000-11FF ID=1010-101F", 0x4000, {}},
    };
    for (const auto& c : cases) {
        LegacyImageFile image;
        ASSERT_EQ(image.open(writeImage(folder, c.header, 0x1000).c_str()), 0) << c.header;
        EXPECT_EQ(blocksAfterBoot(image, c.buffer), c.blocks) << c.header;
        // After the block flagged last, nothing more.
        std::vector<std::uint8_t> buffer(16);
        std::uint32_t start = 0;
        bool last = true;
        EXPECT_EQ(image.readNextBlock(buffer.data(), buffer.size(), &start, &last), 0) << c.header;
    }
}

TEST(LegacyImageFileTest, ImageEndingInsideTheBootBlockGivesNothingUnflagged) {
    TempFolder folder;
    LegacyImageFile image;
    ASSERT_EQ(image.open(writeImage(folder, "F=1 A=1000-10FF B=1000-11FF ID=1010-101F", 0x100).c_str()), 0);
    std::vector<std::uint8_t> buffer(0x200);
    std::uint32_t start = 0;
    ASSERT_EQ(image.readBootBlock(buffer.data(), 0x200, &start), -3) << "the boot block runs past the file";
    ASSERT_EQ(image.open(writeImage(folder, "F=1 A=1000-10FF B=1000-11FF ID=1010-101F", 0x200).c_str()), 0);
    ASSERT_EQ(image.readBootBlock(buffer.data(), 0x200, &start), 0x200);
    bool last = false;
    EXPECT_EQ(image.readNextBlock(buffer.data(), buffer.size(), &start, &last), 0);
    EXPECT_FALSE(last);
}
