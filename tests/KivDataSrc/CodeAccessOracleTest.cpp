// The readers against what binutils and srecord write and read back: every image the tools make is read
// and laid out between its first and last address with 0xFF in the gaps, and must equal the binary the
// same tools make of it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KivDataSrc/CodeAccess.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty vector instead of an error, so a missing tool output
// shows up later as a mismatch in the comparison.
Bytes readFile(const std::string& name) {
    std::ifstream input(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(input), {});
}

// Drops what the tool printed and passes on only the success flag, which starts as false.
bool run(const std::vector<std::string>& argv) {
    bool ok = false;
    captureOutput(argv, &ok);
    return ok;
}

// The image from the first to the last address, gaps filled with 0xFF.
Bytes layout(const CodeAccess& reader, std::uint32_t& first) {
    // The reader needs at least one block here, since the size of the image comes from its first
    // and last address.
    std::uint32_t last = 0;
    first = 0;
    reader.getRange(first, last);
    // The last address is inclusive, hence the + 1. Widening to size_t first keeps a range of 0 to
    // 0xFFFFFFFF from wrapping to size 0.
    Bytes image(std::size_t(last) - first + 1, 0xFF);
    for (std::uint32_t i = 0; i < reader.getBlockCount(); ++i) {
        std::uint32_t kind, start, size, width;
        // A block lands at its distance from the first address: with first = 0x100, a block at
        // 0x3100 is copied to image offset 0x3000. Bytes that no block covers keep their 0xFF.
        reader.getBlock(i, kind, start, size, width);
        EXPECT_TRUE(reader.readData(i, image.data() + (start - first), 0, size));
    }
    return image;
}

// Takes the entry from the text readelf prints: the first "0x" after the label starts the number,
// and stoul stops at the end of its digits. Without the label the result is 0.
std::uint32_t elfEntry(const std::string& elf) {
    std::string header = captureOutput({"readelf", "-h", elf});
    std::size_t at = header.find("Entry point address:");
    return at == std::string::npos ? 0 : std::stoul(header.substr(header.find("0x", at)), nullptr, 16);
}

// Gives the tests one ELF and raw_, its flat binary. A fatal failure in SetUp keeps the test body
// from running, so the tests can rely on raw_ being there.
class CodeAccessOracle : public ::testing::Test {
protected:
    void SetUp() override {
        elf_ = std::string(KIV_DATASRC_FIXTURES) + "/le_O0.elf";
        if (!std::ifstream(elf_))
            KIV_TOOL_MISSING() << "the cross compiler is not installed";
        raw_ = folder_.file("prog.bin");
        // The gap fill must be the same 0xFF that layout uses, or gaps between sections would
        // differ from the reader's image.
        ASSERT_TRUE(run({"arm-none-eabi-objcopy", "-O", "binary", "--gap-fill", "0xff", elf_, raw_}));
    }

    // Reads the file with the reader of its format and compares it with the tool's binary of it.
    void expectSameAsBinary(const std::string& file, const char* format, const std::string& binary,
                            bool absoluteBinary) {
        // The ASSERTs below leave only this helper; the calling test goes on with its next file,
        // and the trace names the file that failed.
        SCOPED_TRACE(file);
        auto reader = createCodeAccess(file.c_str(), format);
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(reader->openFile(file.c_str(), 0));
        std::uint32_t first = 0;
        Bytes image = layout(*reader, first);
        Bytes expected = readFile(binary);
        // Such a binary has filler below the first data address. For s1.srec, which starts at
        // 0x100, the first 0x100 bytes go. The min keeps the end iterator inside a binary that is
        // shorter than that.
        if (absoluteBinary) // the tool wrote the binary from address 0
            expected.erase(expected.begin(),
                           expected.begin() + std::min<std::size_t>(first, expected.size()));
        EXPECT_EQ(image, expected);
        // The total counts data bytes only, so the gaps that layout fills are not part of it.
        EXPECT_EQ(reader->getTotalSize(), countDataBytes(*reader));
    }

    static std::uint32_t countDataBytes(const CodeAccess& reader) {
        std::uint32_t total = 0;
        for (std::uint32_t i = 0; i < reader.getBlockCount(); ++i) {
            std::uint32_t kind, start, size = 0, width;
            reader.getBlock(i, kind, start, size, width);
            total += size;
        }
        return total;
    }

    TempFolder folder_;
    std::string elf_, raw_;
};

// The hex file is checked twice: against objcopy's own reading of it (back) and against the binary
// made straight from the ELF (raw_). Both binaries begin at the lowest address, so nothing has to
// be cut from their front.
TEST_F(CodeAccessOracle, ObjcopyImagesOfAnElf) {
    const std::string hex = folder_.file("prog.hex"), srec = folder_.file("prog.srec"),
                      back = folder_.file("back.bin");
    ASSERT_TRUE(run({"arm-none-eabi-objcopy", "-O", "ihex", elf_, hex}));
    ASSERT_TRUE(run({"arm-none-eabi-objcopy", "-O", "srec", "--srec-forceS3", elf_, srec}));
    ASSERT_TRUE(run({"objcopy", "-I", "ihex", "-O", "binary", "--gap-fill", "0xff", hex, back}));
    expectSameAsBinary(hex, "auto", back, false);
    expectSameAsBinary(hex, "hex", raw_, false);
    expectSameAsBinary(srec, "auto", raw_, false);

    // The entry the compiler gave lies below 1 MB, where objcopy writes it as a segment start.
    for (const std::string& file : {hex, srec}) {
        // With a null format the file extension alone picks the reader.
        auto reader = createCodeAccess(file.c_str(), nullptr);
        ASSERT_TRUE(reader->openFile(file.c_str(), 0));
        std::uint32_t entry = 0;
        ASSERT_TRUE(reader->getEntry(entry));
        EXPECT_EQ(entry, elfEntry(elf_)) << file;
    }
    // objcopy writes an entry below 1 MB as segment and offset.
    const std::string moved = folder_.file("moved.hex");
    // 0x12345 is split into segment 0x1000 and offset 0x2345, as 0x1000 * 16 + 0x2345 gives it
    // back.
    ASSERT_TRUE(run({"arm-none-eabi-objcopy", "-O", "ihex", "--set-start", "0x12345", elf_, moved}));
    auto reader = createCodeAccess(moved.c_str(), "auto");
    ASSERT_TRUE(reader->openFile(moved.c_str(), 0));
    std::uint32_t entry = 0;
    ASSERT_TRUE(reader->getEntry(entry));
    EXPECT_EQ(entry, 0x12345u);
    Bytes text = readFile(moved);
    // The entry alone would not show which record type carried it. This finds the type 03 record
    // with 1000 and 2345 in the file, leaving out its checksum.
    EXPECT_NE(std::string(text.begin(), text.end()).find(":0400000310002345"), std::string::npos);
}

// The empty string after "-o" holds the place of the output file name, which is known only inside
// the loop and is put in as options[1]. Offsets after the first case lie above 0xFFFF, so 16
// address bits are not enough for them.
TEST_F(CodeAccessOracle, SrecCatImagesWithGapsAndEveryAddressLength) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::uint32_t offset;
    } cases[] = {
        {"s1.srec", {"-o", "", "-address-length=2", "-execution-start-address=0x1234"}, 0x100},
        {"s2.srec", {"-o", "", "-address-length=3", "-execution-start-address=0x123456"}, 0x23000},
        {"s3.srec", {"-o", "", "-address-length=4", "-execution-start-address=0x12345678"}, 0x40000},
        {"seg.hex", {"-o", "", "-intel", "-address-length=3"}, 0x12000},
        {"lin.hex", {"-o", "", "-intel", "-execution-start-address=0x20000"}, 0x30000},
    };
    for (const Case& c : cases) {
        const std::string file = folder_.file(c.name), binary = folder_.file(std::string(c.name) + ".bin");
        // The same image goes in twice, 0x3000 apart. What the first copy leaves free below the
        // second is the gap under test.
        const std::string offset = std::to_string(c.offset), gap = std::to_string(c.offset + 0x3000);
        std::vector<std::string> argv = {"srec_cat", raw_,      "-binary", "-offset", offset,
                                         raw_,       "-binary", "-offset", gap};
        std::vector<std::string> options = c.options;
        options[1] = file;
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(run(argv)) << c.name;
        const std::string type = std::string(c.name).ends_with(".hex") ? "-intel" : "-motorola";
        // srec_cat itself reads the file back and fills the holes within its range with 0xFF. Its
        // binary starts at address 0, which is why the comparison is told to cut the front.
        ASSERT_TRUE(
            run({"srec_cat", file, type, "-fill", "0xFF", "-over", file, type, "-o", binary, "-binary"}));
        expectSameAsBinary(file, std::string(c.name).ends_with(".hex") ? "hex" : "srec", binary, true);
    }
    // srec_cat counted the data records in an S5, which the reader has checked.
    Bytes s1 = readFile(folder_.file("s1.srec"));
    // The newline ties the match to the start of a record. Without an S5 in the file, the
    // comparison above would pass with no count ever checked.
    EXPECT_NE(std::string(s1.begin(), s1.end()).find("\nS5"), std::string::npos);
    auto reader = createCodeAccess(nullptr, "srec");
    ASSERT_TRUE(reader->openFile(folder_.file("s3.srec").c_str(), 0));
    std::uint32_t entry = 0;
    ASSERT_TRUE(reader->getEntry(entry));
    // All four bytes of the start address must come through, not only the low 16 or 24 bits.
    EXPECT_EQ(entry, 0x12345678u);
}

} // namespace
