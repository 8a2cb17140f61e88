/*
 * Checks the readers for Intel hex, S-record, raw binary and Windows CE images against small
 * images built in the tests, so that expected addresses, bytes and messages are known exactly.
 * hexLine and srecLine build records with correct checksums, which some cases then spoil to
 * provoke a fault. The text goes through open, which returns the messages the reader wrote, and
 * blocksOf then reads the loaded blocks back for comparison. Access width and window are set
 * before opening, because they shape the blocks while the image loads. File access, clipping and
 * the generated test image are checked through openFile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KivDataSrc/BinCode.h"
#include "KivDataSrc/CodeAccess.h"
#include "KivDataSrc/HexCode.h"
#include "KivDataSrc/MsBinCode.h"
#include "KivDataSrc/SrecCode.h"
#include "TempFolder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds one record as count, address, type, data and checksum. hexLine(1, 0, {}) has the bytes 00
// 00 00 01 with sum 1, so the checksum is FF and the line is ":00000001FF". The count is a single
// byte, so data must not exceed 255 bytes.
std::string hexLine(int type, std::uint16_t address, const Bytes& data) {
    Bytes all = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                 static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(type)};
    all.insert(all.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : all)
        sum += b;
    // The negated sum makes the bytes of the whole record add up to 0 modulo 256.
    all.push_back(static_cast<std::uint8_t>(-sum));
    std::string line = ":";
    // Room for two digits and the terminating null that snprintf writes.
    char digits[3];
    for (auto b : all) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        line += digits;
    }
    return line + "\n";
}

// The caller picks the address length separately from the type, so a case can also build a record
// whose type and length don't go together. srecLine(5, 3, 2, {}) has the bytes 03 00 03 with sum
// 6, and its checksum ~6 is F9: "S5030003F9".
std::string srecLine(int type, std::uint32_t address, int addressBytes, const Bytes& data) {
    // The count covers address, data and the checksum byte, hence the + 1.
    Bytes all = {static_cast<std::uint8_t>(addressBytes + data.size() + 1)};
    // The address goes out highest byte first.
    for (int i = addressBytes - 1; i >= 0; --i)
        all.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    all.insert(all.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : all)
        sum += b;
    // Ones' complement, unlike the hex record: count, address, data and checksum together add up
    // to 0xFF modulo 256.
    all.push_back(static_cast<std::uint8_t>(~sum));
    std::string line = "S" + std::to_string(type);
    char digits[3];
    for (auto b : all) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        line += digits;
    }
    return line + "\n";
}

// Values wrap after 255, so counting(0x200) runs through 00 to FF twice. A shift by a full 0x100
// would therefore not show in the data.
Bytes counting(std::size_t n, std::uint8_t first = 0) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<std::uint8_t>(first + i);
    return data;
}

// Serves both as the expected value in the case tables and as what blocksOf read.
struct Block {
    std::uint32_t start, size, width;
    Bytes data;
};

std::vector<Block> blocksOf(const CodeAccess& reader) {
    std::vector<Block> blocks;
    for (std::uint32_t i = 0; i < reader.getBlockCount(); ++i) {
        // The kind starts at 9 so that the check for 0 proves getBlock has set it.
        std::uint32_t kind = 9, start = 0, size = 0, width = 0;
        reader.getBlock(i, kind, start, size, width);
        EXPECT_EQ(kind, 0u);
        // Reads the full block from offset 0; a reader that holds less than the size it reports
        // fails here.
        Bytes data(size);
        EXPECT_TRUE(reader.readData(i, data.data(), 0, size));
        blocks.push_back({start, size, width, data});
    }
    return blocks;
}

// Opens the text on the reader with messages collected; the text they produced.
std::string open(CodeAccess& reader, const std::string& text, bool expected, std::uint32_t base = 0) {
    std::ostringstream messages;
    reader.setMessageStream(&messages);
    std::istringstream input(text);
    // On an unexpected result the collected messages are printed, which tells why the reader
    // refused or accepted the text.
    EXPECT_EQ(reader.openStream(input, base), expected) << messages.str();
    return messages.str();
}

} // namespace

// Format names and extensions match in either case. "auto" and a null format go by the extension,
// while a named format wins over the file name. An unknown format gives null even when the
// extension is known, and so does an extension outside the list, such as .S19.
TEST(CodeAccess, FactoryPicksTheReaderByFormatOrExtension) {
    EXPECT_EQ(createCodeAccess("prog.S19", "AUTO"), nullptr);
    EXPECT_NE(dynamic_cast<SrecCode*>(createCodeAccess("prog.srec", "AUTO").get()), nullptr);
    EXPECT_NE(dynamic_cast<HexCode*>(createCodeAccess("a.HEX", nullptr).get()), nullptr);
    EXPECT_NE(dynamic_cast<BinCode*>(createCodeAccess(nullptr, "Bin").get()), nullptr);
    EXPECT_NE(dynamic_cast<MsBinCode*>(createCodeAccess("x", "msbin").get()), nullptr);
    EXPECT_EQ(createCodeAccess("noextension", "auto"), nullptr);
    EXPECT_EQ(createCodeAccess(nullptr, "auto"), nullptr);
    EXPECT_EQ(createCodeAccess("a.hex", "elf"), nullptr);
}

TEST(CodeAccess, AccessWidthTakesOnlyTheKnownWidths) {
    HexCode reader;
    // Width 0 is accepted and reads back as 1 before an image is loaded; HexRecordsFormBlocks uses
    // it to have the width detected.
    EXPECT_TRUE(reader.setAccessWidth(0));
    EXPECT_EQ(reader.getAccessWidth(), 1u);
    EXPECT_TRUE(reader.setAccessWidth(4));
    // A refused width leaves the one set before in place.
    EXPECT_FALSE(reader.setAccessWidth(3));
    EXPECT_EQ(reader.getAccessWidth(), 4u);
}

// Each broken image and the exact text its reader reports.
TEST(CodeAccess, BrokenImagesReportTheirFault) {
    // A valid end-of-file record, so that the hex cases it closes fail for their own fault and not
    // for a missing end.
    const std::string eof = hexLine(1, 0, {});
    // One good S1 record. Four copies followed by an S5 that counts 3 give the mismatch case.
    const std::string s1 = srecLine(1, 0x100, 2, {1, 2});
    // The magic text, a start address of 0 and an image length of 0x10, both little-endian. The
    // lengths are passed explicitly because a plain literal would end at its first zero byte.
    const std::string ceHeader =
        std::string("B000FF\n") + std::string(4, '\0') + std::string("\x10\0\0\0", 4);
    // An empty message means that the reader fails without a word. In the checksum case,
    // replace(9, 2, "00") turns the data byte 01 into 00 behind ":02000000" while the checksum
    // stays FB, so the sum becomes 0xFF instead of 0. The last msbin case claims the sum 5, but
    // 'a' + 'b' is 0xC3.
    struct Case {
        const char* format;
        std::string text;
        const char* message;
    } cases[] = {
        {"hex", eof, "No data in the HEX file.\n"},
        {"hex", hexLine(0, 0, {1, 2}), ""},                           // no end-of-file record
        {"hex", hexLine(0, 0, {1, 2}).replace(9, 2, "00") + eof, ""}, // checksum
        {"hex", hexLine(6, 0, {}) + eof, ""},
        {"hex", ":02000000" + eof, ""}, // count longer than the line
        {"srec", srecLine(0, 0, 2, {'h'}), "No data in the SREC file.\n"},
        {"srec", s1 + s1 + s1 + s1 + srecLine(5, 3, 2, {}),
         "Line 4: The number of data records inconsistent with the control record S5.\n"},
        {"srec", s1 + srecLine(4, 0, 2, {}), ""},
        {"srec", s1 + srecLine(5, 1, 3, {}), ""}, // S5 with a 24-bit count
        {"srec", "S1FF0100\n", ""},
        {"msbin", "B000FE\n" + std::string(20, '\0'),
         "WinCE binary image file without the \"B000FF\\n\" header.\n"},
        {"msbin", "B000FF\n12345678", "Run-time image header expected.\n"},
        {"msbin", "B000FF\n" + std::string(9, '\0'),
         "No data in the WinCE Binary Image file (data span 0).\n"},
        {"msbin", ceHeader + "\x01\0\0\0\x02\0\0", "Data record incomplete.\n"},
        {"msbin", ceHeader + std::string("\x01\0\0\0\x09\0\0\0\0\0\0\0ab", 14), "Incorrect record length.\n"},
        {"msbin", ceHeader + std::string("\x01\0\0\0\x02\0\0\0\x05\0\0\0ab", 14), "Record checksum error.\n"},
    };
    for (const Case& c : cases) {
        auto reader = createCodeAccess(nullptr, c.format);
        EXPECT_EQ(open(*reader, c.text, false), c.message) << c.format << ": " << c.text;
        // A failed load must leave no blocks behind, even when good records came before the fault.
        EXPECT_EQ(reader->getBlockCount(), 0u);
    }
}

// A null name has a message of its own for the raw reader, whose wording for a missing file also
// differs from that of the hex and S-record readers.
TEST(CodeAccess, MissingFilesAreNamedInTheMessage) {
    TempFolder folder;
    const std::string missing = folder.file("none.x");
    struct Case {
        const char* format;
        const char* name;
        std::string message;
    } cases[] = {
        {"bin", nullptr, "A flash image file name is not defined.\n"},
        {"bin", missing.c_str(), "The flash image file \"" + missing + "\" cannot be found.\n"},
        {"hex", missing.c_str(), "Error: Cannot access the image file \"" + missing + "\".\n"},
        {"srec", missing.c_str(), "Error: Cannot access the image file \"" + missing + "\".\n"},
    };
    for (const Case& c : cases) {
        auto reader = createCodeAccess(nullptr, c.format);
        std::ostringstream messages;
        reader->setMessageStream(&messages);
        EXPECT_FALSE(reader->openFile(c.name, 0));
        EXPECT_EQ(messages.str(), c.message);
    }
    // A folder exists but is no image.
    for (const char* format : {"bin", "hex"}) {
        // The folder gets past the check for existence and fails at opening, where both readers
        // use the same text.
        auto reader = createCodeAccess(nullptr, format);
        std::ostringstream messages;
        reader->setMessageStream(&messages);
        EXPECT_FALSE(reader->openFile(folder.path().c_str(), 0));
        EXPECT_EQ(messages.str(),
                  "The flash image file \"" + folder.path().string() + "\" cannot be opened.\n");
    }
}

TEST(CodeAccess, ShortBinaryStreamCannotBeRead) {
    // A stream that claims more than it gives.
    struct Short : std::stringbuf {
        // Only 16 bytes can really be read, against the 32 that seekoff reports.
        Short() : std::stringbuf(std::string(16, 'x')) {}
        bool atEnd = false;
        // A seek to the end, and a position query made after it, answer 32. A seek from the
        // beginning clears the flag and behaves normally again. A reader that measures the stream
        // this way expects 32 bytes and gets 16.
        pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
            if (dir == std::ios_base::end)
                atEnd = true;
            if (atEnd && dir != std::ios_base::beg)
                return 32;
            atEnd = false;
            return std::stringbuf::seekoff(off, dir, which);
        }
    } buffer;
    std::istream input(&buffer);
    BinCode reader;
    std::ostringstream messages;
    reader.setMessageStream(&messages);
    EXPECT_FALSE(reader.openStream(input, 0));
    EXPECT_EQ(messages.str(), "The flash image cannot be read.\n");
    EXPECT_EQ(reader.getBlockCount(), 0u);
}

// Loaded at 0xF0, the file covers 0xF0 to 0x2EF. The window 0x100 to 0x1FF includes both ends, so
// 0x10 bytes are skipped and 0x100 kept, and fileOffset tells the skipped part.
TEST(CodeAccess, BinaryFileIsClippedToTheWindow) {
    TempFolder folder;
    const std::string name = folder.file("image.bin");
    Bytes file = counting(0x200);
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 0x200);
    BinCode reader;
    reader.setWindow(0x100, 0x1FF);
    ASSERT_TRUE(reader.openFile(name.c_str(), 0xF0));
    auto blocks = blocksOf(reader);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].start, 0x100u);
    EXPECT_EQ(blocks[0].size, 0x100u);
    EXPECT_EQ(reader.fileOffset(), 0x10u);
    EXPECT_EQ(blocks[0].data, Bytes(file.begin() + 0x10, file.begin() + 0x110));
    std::uint32_t first = 0, last = 0, entry = 0;
    reader.getRange(first, last);
    EXPECT_EQ(first, 0x100u);
    EXPECT_EQ(last, 0x1FFu);
    EXPECT_FALSE(reader.getEntry(entry));
    // The block has 0x100 bytes: 0xF0 + 0x11 is one byte too far and gives null, while 0xF0 + 0x10
    // ends exactly at its end.
    EXPECT_EQ(reader.getData(0, 0xF0, 0x11), nullptr);
    EXPECT_NE(reader.getData(0, 0xF0, 0x10), nullptr);
}

// A block that would run past the end of the address space is cut to the window like any other: what
// lies inside the window is kept, from the block's start.
TEST(CodeAccess, ABlockPastTheEndOfTheSpaceIsCutToTheWindow) {
    const Bytes file = counting(0x200);
    // Built from iterators, so the zero bytes in the data don't end the string.
    const std::string text(file.begin(), file.end());
    // 0x200 bytes from 0xFFFFFF00 would end at 0x1000000FF, beyond 32 bits. With the full window
    // the first 0x100 bytes remain; with a window from 0xFFFFFF80 the first 0x80 are skipped and
    // the next 0x80 remain. The case at 0x7FFFFFF0 is cut by its window alone.
    const struct {
        std::uint32_t low, high, base;
        std::uint32_t start, size;
    } cases[] = {
        {0xFFFFFF00, 0xFFFFFF0F, 0xFFFFFF00, 0xFFFFFF00, 0x10},
        {0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFF0, 0x7FFFFFF0, 0x10},
        {0, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFF00, 0x100},
        {0xFFFFFF80, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFF80, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        BinCode reader;
        reader.setWindow(c.low, c.high);
        open(reader, text, true, c.base);
        const auto blocks = blocksOf(reader);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].start, c.start);
        EXPECT_EQ(blocks[0].size, c.size);
        // How far the window starts into the file, as the kept data must begin there: 0xFFFFFF80 -
        // 0xFFFFFF00 = 0x80.
        const std::uint32_t skip = c.start - c.base;
        EXPECT_EQ(blocks[0].data, Bytes(file.begin() + skip, file.begin() + skip + c.size));
    }
}

TEST(CodeAccess, TestImageFollowsItsParameters) {
    BinCode reader;
    // The name is no file here but a description of the image: a is the start, s the size, v the
    // first value, i the step, and c how often an extra step is added. The marker may have text
    // before it.
    ASSERT_TRUE(reader.openFile("x-testbin-:a=0x1000,s=8,v=5,i=2,c=3", 0));
    auto blocks = blocksOf(reader);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].start, 0x1000u);
    // After bytes 3 and 6 the value steps twice.
    EXPECT_EQ(blocks[0].data, (Bytes{5, 7, 9, 11, 15, 17, 19, 23}));
    // Without parameters the image has 16 bytes counting up from 1, placed at the base passed to
    // openFile.
    ASSERT_TRUE(reader.openFile("-testbin-:", 0x40));
    blocks = blocksOf(reader);
    EXPECT_EQ(blocks[0].start, 0x40u);
    EXPECT_EQ(blocks[0].data, counting(16, 1));
    // A size of 256 MB is refused.
    EXPECT_FALSE(reader.openFile("-testbin-:s=0x10000000", 0));
}

TEST(CodeAccess, HexRecordsFormBlocks) {
    // Addresses in the file count units of the access width. A 16-byte record at 0 followed by one
    // at 8 means 2 bytes per address, and followed by one at 4 means 4 bytes. The segment case
    // gives 0x1234 * 16 + 0x10 = 0x12350. In the window case 0x12 to 0x15 keeps bytes 2 to 5 of
    // the record at 0x10 and drops the record at 0x30 entirely.
    struct Case {
        const char* name;
        std::string text;
        // 0 has the reader detect the width; widthAfter is what it then reports.
        std::uint32_t width; // set before opening
        // Lowest and highest address kept, both inclusive.
        std::uint32_t window[2];
        std::vector<Block> blocks;
        std::uint32_t widthAfter;
    } cases[] = {
        {"contiguous records merge",
         hexLine(0, 0, counting(16)) + hexLine(0, 0x10, counting(16, 16)) + hexLine(1, 0, {}),
         1,
         {0, 0xFFFFFFFF},
         {{0, 32, 1, counting(32)}},
         1},
        {"width detected as 2 and pairs swapped",
         hexLine(0, 0, counting(16)) + hexLine(0, 8, counting(16, 16)) + hexLine(1, 0, {}),
         0,
         {0, 0xFFFFFFFF},
         {{0, 32, 2,
           [] {
               // File bytes 00 01 are expected as 01 00: within each 2-byte unit the order turns
               // round.
               Bytes b = counting(32);
               for (std::size_t i = 0; i < b.size(); i += 2)
                   std::swap(b[i], b[i + 1]);
               return b;
           }()}},
         2},
        {"width detected as 4 and words reversed",
         hexLine(0, 0, counting(16)) + hexLine(0, 4, counting(8, 16)) + hexLine(1, 0, {}),
         0,
         {0, 0xFFFFFFFF},
         {{0, 24, 4,
           [] {
               // The same for 4-byte units: 00 01 02 03 becomes 03 02 01 00.
               Bytes b = counting(24);
               for (std::size_t i = 0; i < b.size(); i += 4)
                   std::reverse(b.begin() + i, b.begin() + i + 4);
               return b;
           }()}},
         4},
        {"extended linear address",
         hexLine(0, 0, {1}) + hexLine(4, 0, {0, 1}) + hexLine(0, 0, {2}) + hexLine(1, 0, {}),
         1,
         {0, 0xFFFFFFFF},
         {{0, 1, 1, {1}}, {0x10000, 1, 1, {2}}},
         1},
        {"extended segment address",
         hexLine(2, 0, {0x12, 0x34}) + hexLine(0, 0x10, {7, 8}) + hexLine(1, 0, {}),
         1,
         {0, 0xFFFFFFFF},
         {{0x12350, 2, 1, {7, 8}}},
         1},
        {"blocks adjacent after sorting merge",
         hexLine(0, 0x10, {3, 4}) + hexLine(0, 0x40, {9}) + hexLine(0, 0x0E, {1, 2}) + hexLine(1, 0, {}),
         1,
         {0, 0xFFFFFFFF},
         {{0x0E, 4, 1, {1, 2, 3, 4}}, {0x40, 1, 1, {9}}},
         1},
        {"window clips",
         hexLine(0, 0x10, counting(8)) + hexLine(0, 0x30, {1}) + hexLine(1, 0, {}),
         1,
         {0x12, 0x15},
         {{0x12, 4, 1, {2, 3, 4, 5}}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HexCode reader;
        // Width and window have to be set before open, since the blocks are formed while the text
        // is read.
        reader.setAccessWidth(c.width);
        reader.setWindow(c.window[0], c.window[1]);
        open(reader, c.text, true);
        auto blocks = blocksOf(reader);
        // Fatal on purpose: the loop below indexes both lists with the same i.
        ASSERT_EQ(blocks.size(), c.blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].start, c.blocks[i].start);
            EXPECT_EQ(blocks[i].size, c.blocks[i].size);
            EXPECT_EQ(blocks[i].width, c.blocks[i].width);
            EXPECT_EQ(blocks[i].data, c.blocks[i].data);
        }
        EXPECT_EQ(reader.getAccessWidth(), c.widthAfter);
    }
}

TEST(CodeAccess, HexEntryAndBase) {
    HexCode reader;
    // Segment start 1000:2345 is the linear address 0x12345.
    open(reader, hexLine(0, 0, {1}) + hexLine(3, 0, {0x10, 0x00, 0x23, 0x45}) + hexLine(1, 0, {}), true,
         0x100);
    // The base moves the entry as well as the data, so the entry becomes 0x12445 and the single
    // data byte lies at 0x100, which is both first and last address.
    std::uint32_t entry = 0, first = 0, last = 0;
    ASSERT_TRUE(reader.getEntry(entry));
    EXPECT_EQ(entry, 0x12345u + 0x100);
    reader.getRange(first, last);
    EXPECT_EQ(first, 0x100u);
    EXPECT_EQ(last, 0x100u);
    // Opening again on the same reader replaces the earlier image: neither the old entry nor the
    // base 0x100 shows in the new one. Type 5 gives the entry as one 32-bit address.
    open(reader, hexLine(0, 0, {1}) + hexLine(5, 0, {0x08, 0x00, 0x01, 0x23}) + hexLine(1, 0, {}), true);
    ASSERT_TRUE(reader.getEntry(entry));
    EXPECT_EQ(entry, 0x08000123u);
    // The block has one byte, so offset 1 is refused even for a length of 0.
    EXPECT_EQ(reader.getData(0, 1, 0), nullptr); // offset outside the block
}

TEST(CodeAccess, SrecordsFormBlocksAndCountChecks) {
    // Three data records but two blocks: 0x102 continues the record at 0x100, while 0x200 stands
    // apart.
    const std::string s1 =
        srecLine(1, 0x100, 2, {1, 2}) + srecLine(1, 0x102, 2, {3}) + srecLine(1, 0x200, 2, {9});
    SrecCode reader;
    // The S5 count of 3 leaves out the S0 header, and the S3 record after it needs no count of its
    // own. The S7 supplies the entry.
    open(reader,
         srecLine(0, 0, 2, {'h'}) + s1 + srecLine(5, 3, 2, {}) + srecLine(3, 0x10000000, 4, {5}) +
             srecLine(7, 0x10000000, 4, {}),
         true);
    auto blocks = blocksOf(reader);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].start, 0x100u);
    EXPECT_EQ(blocks[0].data, (Bytes{1, 2, 3}));
    EXPECT_EQ(blocks[1].start, 0x200u);
    EXPECT_EQ(blocks[2].start, 0x10000000u);
    std::uint32_t entry = 0;
    ASSERT_TRUE(reader.getEntry(entry));
    EXPECT_EQ(entry, 0x10000000u);
    // Three bytes at 0x100, one at 0x200 and one at 0x10000000.
    EXPECT_EQ(reader.getTotalSize(), 5u);
    // A 32-bit S5 and a count that restarts after each S5.
    open(reader, s1 + srecLine(5, 3, 4, {}) + srecLine(2, 0x10000, 3, {1}) + srecLine(5, 1, 2, {}), true);
}

TEST(CodeAccess, WindowsCeImageRecords) {
    // The header names start 0 and length 0x10, which doesn't cover the records below; the
    // expected blocks follow the addresses in the records.
    std::string text = std::string("B000FF\n") + std::string(4, '\0') + std::string("\x10\0\0\0", 4);
    // Builds a record of address, length, checksum and data, the three numbers as 32-bit
    // little-endian values.
    auto record = [](std::uint32_t address, const Bytes& data) {
        std::string r;
        auto put = [&r](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                r += static_cast<char>(v >> (8 * i));
        };
        // A plain sum of unsigned bytes, not complemented: {0xFF, 0x80} gives 0x17F. Bytes of 0x80
        // and above are in the data to catch a sum taken over signed characters.
        std::uint32_t sum = 0;
        for (auto b : data)
            sum += b;
        put(address);
        put(static_cast<std::uint32_t>(data.size()));
        put(sum);
        r.append(data.begin(), data.end());
        return r;
    };
    MsBinCode reader;
    // The records come in descending order, and the one with address 0 and no data ends the list
    // without forming a block.
    open(reader, text + record(0x2000, {0xFF, 0x80}) + record(0x1000, {1, 2, 3}) + record(0, {}), true);
    auto blocks = blocksOf(reader);
    ASSERT_EQ(blocks.size(), 2u);
    // Blocks are sorted by address, so the record written second comes first.
    EXPECT_EQ(blocks[0].start, 0x1000u);
    EXPECT_EQ(blocks[0].data, (Bytes{1, 2, 3}));
    EXPECT_EQ(blocks[1].data, (Bytes{0xFF, 0x80}));
    // The image may also end exactly at the end of the text.
    open(reader, text + record(0x1000, {1}), true);
}
