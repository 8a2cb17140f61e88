/*
 * Builds small BMP files in memory, hands them to the bitmap reader and compares the decoded size
 * and pixels with values computed from the same formulas. BmpFile produces the uncompressed files
 * and also predicts their colours, so the tests need no stored pictures. runFile reuses its header
 * and colour table but replaces the rows with a hand-written run-length stream. The refusal tests
 * start from bytes the reader should accept and overwrite or cut one thing, so that a refusal can
 * be traced to that change. The last test goes through a real file and a list of search folders.
 */
#include "Nyxel/PanelBitmapFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// A BMP file written field by field: a 4 x 3 picture whose pixel (x, y) from the top shows colour
// (x + y) % colours, with a colour table for up to 8 bits.
struct BmpFile {
    std::uint16_t bits = 8;
    // 0 means a table as long as the depth can index, for example 16 entries at 4 bits.
    std::uint32_t colorsUsed = 0;
    bool topDown = false;
    static constexpr int width = 4, height = 3;

    std::uint32_t tableSize() const { return bits > 8 ? 0 : colorsUsed != 0 ? colorsUsed : 1u << bits; }
    // Without a table five colours are cycled. The largest x + y is 3 + 2 = 5, so the bottom right
    // pixel wraps to colour 0.
    std::uint32_t colors() const { return bits > 8 ? 5 : tableSize(); }
    // The product is cut to 24 bits: index 1 gives 0x102030, index 16 gives 0x020300. Index 0 is
    // black.
    static std::uint32_t colourOf(std::uint32_t index) { return index * 0x102030u & 0xFFFFFF; }
    std::uint32_t expected(int x, int y) const {
        return colourOf(static_cast<std::uint32_t>(x + y) % colors());
    }

    std::vector<std::uint8_t> bytes() const {
        // Rows are padded to four bytes: 4 pixels of 1 bit take (4 + 31) / 32 * 4 = 4 bytes, and
        // of 24 bits 12.
        const std::uint32_t stride = (width * bits + 31) / 32 * 4;
        const std::uint32_t offset = 54 + 4 * tableSize();
        std::vector<std::uint8_t> out;
        const auto u16 = [&](std::uint32_t v) {
            out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8));
        };
        // Low half first, so that the fields come out little-endian like those of u16.
        const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
        out.push_back('B'), out.push_back('M');
        // The order of these writes fixes the offsets the tests patch later: file size at 2, rows'
        // offset at 10, header size at 14, width at 18, height at 22, compression at 30, used
        // colours at 46.
        u32(offset + stride * height), u16(0), u16(0), u32(offset);
        // A negative height marks rows stored from the top down; -3 is written as 0xFFFFFFFD.
        u32(40), u32(width), u32(topDown ? std::uint32_t(-height) : height), u16(1), u16(bits), u32(0);
        u32(stride * height), u32(2835), u32(2835), u32(colorsUsed), u32(0);
        for (std::uint32_t i = 0; i < tableSize(); ++i) {
            const std::uint32_t c = colourOf(i);
            // Table entries are blue, green, red and a zero byte, so the low byte of the colour
            // goes first.
            out.push_back(std::uint8_t(c)), out.push_back(std::uint8_t(c >> 8)),
                out.push_back(std::uint8_t(c >> 16));
            out.push_back(0);
        }
        for (int stored = 0; stored < height; ++stored) {
            // Bottom-up files store the last row first: stored row 0 is y = 2.
            const int y = topDown ? stored : height - 1 - stored;
            std::vector<std::uint8_t> row(stride, 0);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t index = static_cast<std::uint32_t>(x + y) % colors();
                if (bits > 8) {
                    const std::uint32_t c = colourOf(index);
                    // At 32 bits the fourth byte of the pixel stays 0.
                    for (int b = 0; b < 3; ++b)
                        row[std::size_t(x * bits / 8 + b)] = std::uint8_t(c >> (8 * b));
                } else {
                    const int at = x * bits;
                    // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and
                    // x = 1 by 0, so both share byte 0; the OR keeps the first one.
                    row[std::size_t(at / 8)] |= std::uint8_t(index << (8 - bits - at % 8));
                }
            }
            out.insert(out.end(), row.begin(), row.end());
        }
        return out;
    }
};

std::optional<PanelBitmap> read(const std::vector<std::uint8_t>& bytes) {
    return readPanelBitmap(bytes.data(), bytes.size());
}

// Overwrites four bytes in place, low byte first; at + 3 must lie inside the vector.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(value >> (8 * i));
}

TEST(PanelBitmap, ReadsEachDepthWithAndWithoutAUsedColourCount) {
    // The counts 3 and 5 are small enough for x + y to wrap; the last entry is the one stored
    // top-down.
    const std::vector<BmpFile> files = {{1, 0}, {1, 2},  {4, 0},  {4, 5},      {8, 0},
                                        {8, 7}, {24, 0}, {32, 0}, {8, 3, true}};
    for (const BmpFile& file : files) {
        SCOPED_TRACE(testing::Message() << file.bits << " bits, " << file.colorsUsed << " colours used");
        const auto picture = read(file.bytes());
        ASSERT_TRUE(picture.has_value());
        ASSERT_EQ(picture->width, BmpFile::width);
        ASSERT_EQ(picture->height, BmpFile::height);
        for (int y = 0; y < BmpFile::height; ++y)
            for (int x = 0; x < BmpFile::width; ++x)
                EXPECT_EQ(picture->pixels[std::size_t(y * BmpFile::width + x)], file.expected(x, y))
                    << x << ',' << y;
    }
}

TEST(PanelBitmap, TwentyFourBitsHaveNoColourTableEvenWhenACountIsGiven) {
    BmpFile file{24, 0};
    std::vector<std::uint8_t> bytes = file.bytes();
    // Believing the count would put a table of 1024 bytes in a file of 90.
    put32(bytes, 46, 256); // a used-colour count, with the rows straight after the header
    const auto picture = read(bytes);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->pixels[1], file.expected(1, 0));
}

TEST(PanelBitmap, RefusesFilesWhoseFieldsDoNotFitTheFile) {
    // Sixteen entries put the rows at 54 + 64 = 118 and end the file at 130 bytes, which the
    // values below are measured against: a table of 200 entries, for one, would reach byte 854.
    const std::vector<std::uint8_t> good = BmpFile{8, 16}.bytes();
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"more used colours than 8 bits index", 46, 257},
        {"a colour table past the rows' offset", 46, 200},
        {"rows' offset past the end", 10, 100000},
        {"rows' offset inside the header", 10, 20},
        {"a width the rows cannot hold", 18, 1000},
        {"a height the rows cannot hold", 22, 1000},
        {"an empty width", 18, 0},
        {"rows coded as bit fields", 30, 3},
        {"4-bit runs in an 8-bit picture", 30, 2},
        {"a header size past the end", 14, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        put32(bytes, c.at, c.value);
        EXPECT_FALSE(read(bytes).has_value()) << c.what;
    }
    // 53 is one byte short of the two headers, and the last size loses only the final pixel.
    for (std::size_t size : {std::size_t{0}, std::size_t{2}, std::size_t{53}, good.size() - 1}) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(size));
        EXPECT_FALSE(read(cut).has_value()) << "cut to " << size;
    }
    std::vector<std::uint8_t> text = good;
    text[0] = 'P';
    EXPECT_FALSE(read(text).has_value());
}

// A bottom-up picture whose rows are the run-length coded stream, with a table of colourOf(i).
std::vector<std::uint8_t> runFile(std::uint16_t bits, std::int32_t width, std::int32_t height,
                                  const std::vector<std::uint8_t>& stream) {
    // The count stays 0, so the table is full and any index a stream can name has a colour.
    BmpFile file{bits, 0};
    std::vector<std::uint8_t> bytes = file.bytes();
    const std::uint32_t offset = 54 + 4 * file.tableSize();
    // Drops the plain rows and keeps headers and table. The fields patched below then describe the
    // stream instead; height is signed so that a caller can ask for a top-down file.
    bytes.resize(offset);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    put32(bytes, 2, std::uint32_t(bytes.size()));
    put32(bytes, 18, std::uint32_t(width));
    put32(bytes, 22, std::uint32_t(height));
    put32(bytes, 30, bits == 8 ? 1 : 2);
    put32(bytes, 34, std::uint32_t(stream.size()));
    return bytes;
}

// Turns table indexes, listed top row first, into the pixel values expected from the reader.
std::vector<std::uint32_t> colours(std::initializer_list<std::uint32_t> indexes) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t index : indexes)
        out.push_back(BmpFile::colourOf(index));
    return out;
}

TEST(PanelBitmap, RunLengthCodedRowsWithLiteralsJumpsAndRunsPastTheRowEnd) {
    // 4 bits, 4 x 3, bottom row first: a run of alternating nibbles and an end of line; a literal run
    // of three (two bytes, no padding) and a run cut at the row's end; a jump of one pixel, then the end.
    const auto four = read(runFile(4, 4, 3, {0x03, 0x12, 0x00, 0x00, 0x00, 0x03, 0xAB, 0xC0, 0x02, 0x45,
                                             0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x01, 0x70, 0x00, 0x01}));
    ASSERT_TRUE(four.has_value());
    // The stream's first row, 1 2 1, comes last here. Pixels that no run reaches show colour 0, as
    // do the one jumped over and the rest of the top row. The run 0x02 0x45 has room for its 4
    // only.
    EXPECT_EQ(four->pixels, colours({0, 7, 0, 0, 0xA, 0xB, 0xC, 4, 1, 2, 1, 0}));

    // 8 bits, 3 x 2: a literal run of three padded to a word, then a run and the end.
    const auto eight = read(runFile(8, 3, 2, {0x00, 0x03, 5, 6, 7, 0x00, 0x00, 0x00, 0x02, 9, 0x00, 0x01}));
    ASSERT_TRUE(eight.has_value());
    // The end of line after a full row moves up one row, not two.
    EXPECT_EQ(eight->pixels, colours({9, 9, 0, 5, 6, 7}));
}

TEST(PanelBitmap, RefusesRunsWithoutTheirEndOrTopDown) {
    const std::vector<std::uint8_t> stream = {0x02, 0x09, 0x00, 0x00, 0x02, 0x08, 0x00, 0x01};
    // The uncut stream must be accepted first, or the refusals below would prove nothing.
    ASSERT_TRUE(read(runFile(8, 2, 2, stream)).has_value());
    // Cutting 1 byte halves the end marker, 2 remove it and 3 also take the value of the last run.
    // With 1 or 2 gone all four pixels are still coded, yet the file is refused.
    for (std::size_t cut = 1; cut <= 3; ++cut) {
        std::vector<std::uint8_t> bytes = runFile(8, 2, 2, stream);
        bytes.resize(bytes.size() - cut);
        EXPECT_FALSE(read(bytes).has_value()) << cut;
    }
    // A literal run longer than what follows it.
    EXPECT_FALSE(read(runFile(8, 2, 2, {0x00, 0x05, 1, 2})).has_value());
    // The same stream passed above with height 2, so only the negative height differs.
    EXPECT_FALSE(read(runFile(8, 2, -2, stream)).has_value());
}

TEST(PanelBitmap, LoadLooksForTheNameAlongTheSearchPath) {
    TempFolder folder;
    const std::vector<std::uint8_t> bytes = BmpFile{4, 0}.bytes();
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream((folder.path() / "back.bmp").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_FALSE(loadBackgroundBitmap("/no/such/folder/back.bmp").has_value());
    // The folder in the name does not exist; the picture is found by its last part, back.bmp, in
    // the given folder.
    const auto found = loadBackgroundBitmap("/no/such/folder/back.bmp", {folder.path().string()});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->width, 4);
}

} // namespace
