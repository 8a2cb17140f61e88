// Background pictures that ImageMagick writes at test time, read by the panel and by ImageMagick itself:
// the header as `identify -verbose` reports it and every pixel as `convert ... txt:-` lists it.

#include "Nyxel/PanelBitmapFile.h"

#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// The Debian paths: a stand-in earlier on PATH may answer for `convert` on some machines.
const std::string convertTool = "/usr/bin/convert";
const std::string identifyTool = "/usr/bin/identify";

constexpr std::size_t clrUsedAt = 46;

struct ToolPicture {
    int width = 0, height = 0;
    int bitCount = 0;
    int colormapEntries = 0; // 0 for a picture without a colour table
    std::vector<std::uint32_t> pixels;
};

std::string field(const std::string& report, const std::string& name) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find_first_not_of(' ');
        if (at != std::string::npos && line.compare(at, name.size() + 1, name + ":") == 0)
            return line.substr(at + name.size() + 2);
    }
    return {};
}

// What ImageMagick reads of the file; a failed read fails the test that asked.
ToolPicture readWithTools(const std::string& path) {
    ToolPicture picture;
    bool ok = false;
    const std::string report = captureOutput({identifyTool, "-verbose", path}, &ok);
    EXPECT_TRUE(ok) << "identify could not read " << path;
    // "70x46+0+0"; "4/8-bit" is the file's depth and the depth its values need.
    std::sscanf(field(report, "Geometry").c_str(), "%dx%d", &picture.width, &picture.height);
    const int depth = std::atoi(field(report, "Depth").c_str());
    const bool direct = field(report, "Class") == "DirectClass";
    picture.bitCount = direct ? 3 * depth : depth;
    picture.colormapEntries = direct ? 0 : std::atoi(field(report, "Colormap entries").c_str());

    // Lines "x,y: (r,g,b)  #RRGGBB  name" after a comment line.
    const std::string listing = captureOutput({convertTool, path, "-depth", "8", "txt:-"}, &ok);
    EXPECT_TRUE(ok) << "convert could not list " << path;
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0xFFFFFFFFu);
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        int x = 0, y = 0;
        const std::size_t hash = line.find('#');
        if (line.empty() || line[0] == '#' || hash == std::string::npos ||
            std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2 || x < 0 || y < 0 || x >= picture.width ||
            y >= picture.height)
            continue;
        picture.pixels[static_cast<std::size_t>(y) * picture.width + x] =
            static_cast<std::uint32_t>(std::stoul(line.substr(hash + 1, 6), nullptr, 16));
    }
    return picture;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The largest colour index the rows of an uncompressed picture of up to 8 bits use.
std::uint32_t largestIndex(const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t width = u32At(bytes, 18), height = u32At(bytes, 22), bits = bytes[28];
    const std::uint32_t stride = (width * bits + 31) / 32 * 4;
    std::uint32_t largest = 0;
    for (std::uint32_t row = 0; row < height; ++row)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t at = x * bits;
            const std::uint32_t byte = bytes.at(u32At(bytes, 10) + row * stride + at / 8);
            largest = std::max(largest, (byte >> (8 - bits - at % 8)) & ((1u << bits) - 1));
        }
    return largest;
}

// The panel reads what ImageMagick reads: size, depth, colour count and every pixel (RGB, top row first).
void expectSameAsTools(const std::string& path, int bitCount, std::uint32_t clrUsed) {
    SCOPED_TRACE(path);
    const ToolPicture tool = readWithTools(path);
    const std::vector<std::uint8_t> bytes = readFile(path);
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(tool.bitCount, bitCount);
    EXPECT_EQ(bytes[28] | bytes[29] << 8, bitCount);
    EXPECT_EQ(u32At(bytes, clrUsedAt), clrUsed);
    // The table holds the used-colour count's entries, or all the depth can index when it is 0.
    if (bitCount <= 8) {
        EXPECT_EQ(static_cast<std::uint32_t>(tool.colormapEntries), clrUsed != 0 ? clrUsed : 1u << bitCount);
    } else {
        EXPECT_EQ(tool.colormapEntries, 0);
    }

    const std::optional<PanelBitmap> read = readPanelBitmap(bytes.data(), bytes.size());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, tool.width);
    EXPECT_EQ(read->height, tool.height);
    ASSERT_EQ(read->pixels.size(), tool.pixels.size());
    int differing = 0;
    for (std::size_t i = 0; i < tool.pixels.size(); ++i)
        if (read->pixels[i] != tool.pixels[i] && differing++ < 5)
            ADD_FAILURE() << "pixel (" << i % tool.width << ", " << i / tool.width << "): panel " << std::hex
                          << read->pixels[i] << ", ImageMagick " << tool.pixels[i];
    EXPECT_EQ(differing, 0);
}

struct MadeFile {
    const char* name;
    std::vector<std::string> options; // between the built-in picture and the output
    const char* format;
    int bitCount;
    std::uint32_t compression = 0;
};

class PanelBitmapOracle : public ::testing::TestWithParam<MadeFile> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(convertTool) || !std::filesystem::exists(identifyTool))
            KIV_TOOL_MISSING() << "ImageMagick's convert and identify are not installed";
        // The rose is 70 pixels wide, so every depth pads its rows.
        std::vector<std::string> argv{convertTool, "rose:"};
        argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
        path_ = folder_.file(std::string(GetParam().name) + ".bmp");
        argv.push_back(std::string(GetParam().format) + ":" + path_);
        bool ok = false;
        captureOutput(argv, &ok);
        ASSERT_TRUE(ok) << "convert could not write " << path_;
        bytes_ = readFile(path_);
        ASSERT_GE(bytes_.size(), 54u);
        ASSERT_EQ(u32At(bytes_, 30), GetParam().compression);
    }

    std::string variant(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string path = folder_.file(name + ".bmp");
        writeFile(path, bytes);
        return path;
    }

    bool refused(const std::vector<std::uint8_t>& bytes) const {
        return !readPanelBitmap(bytes.data(), bytes.size()).has_value();
    }

    TempFolder folder_;
    std::string path_;
    std::vector<std::uint8_t> bytes_;
};

TEST_P(PanelBitmapOracle, ReadsWhatImageMagickReads) {
    const int bits = GetParam().bitCount;
    // ImageMagick gives the used-colour count as the whole table and none for a picture without one.
    const std::uint32_t clrUsed = bits <= 8 ? 1u << bits : 0;
    expectSameAsTools(path_, bits, clrUsed);

    if (bits > 8) {
        // A count in a 24-bit file names no table: the rows still start at the bits offset.
        std::vector<std::uint8_t> counted = bytes_;
        putU32(counted, clrUsedAt, 16);
        const std::optional<PanelBitmap> plain = readPanelBitmap(bytes_.data(), bytes_.size());
        const std::optional<PanelBitmap> read = readPanelBitmap(counted.data(), counted.size());
        ASSERT_TRUE(plain && read);
        EXPECT_EQ(read->pixels, plain->pixels);
        return;
    }

    // Without the count, the table is as long as the depth can index.
    std::vector<std::uint8_t> uncounted = bytes_;
    putU32(uncounted, clrUsedAt, 0);
    expectSameAsTools(variant("uncounted", uncounted), bits, 0);

    // A count below the depth's table with the table cut to the colours the rows index.
    const bool runs = bytes_[30] != 0;
    const std::uint32_t used = runs ? clrUsed : largestIndex(bytes_) + 1;
    if (used < clrUsed) {
        const std::uint32_t headerEnd = 14 + u32At(bytes_, 14);
        std::vector<std::uint8_t> cut(bytes_.begin(), bytes_.begin() + headerEnd + 4 * used);
        cut.insert(cut.end(), bytes_.begin() + u32At(bytes_, 10), bytes_.end());
        putU32(cut, 2, static_cast<std::uint32_t>(cut.size()));
        putU32(cut, 10, headerEnd + 4 * used);
        putU32(cut, clrUsedAt, used);
        expectSameAsTools(variant("cut", cut), bits, used);
    }
}

TEST_P(PanelBitmapOracle, RefusesTruncatedAndInflatedVariants) {
    const std::vector<std::uint8_t>& whole = bytes_;
    const std::uint32_t bitsOffset = u32At(whole, 10);
    ASSERT_FALSE(refused(whole));

    // Cut short in the rows, at the bits offset, inside the colour table and inside the headers.
    for (const std::size_t length :
         {whole.size() - 1, std::size_t{bitsOffset} + 1, std::size_t{bitsOffset}, std::size_t{bitsOffset} - 1,
          std::size_t{53}, std::size_t{20}, std::size_t{0}}) {
        SCOPED_TRACE(length);
        ASSERT_LT(length, whole.size());
        EXPECT_TRUE(refused({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)}));
    }

    const auto inflated = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = whole;
        putU32(bytes, at, value);
        return bytes;
    };
    const int bits = GetParam().bitCount;
    EXPECT_TRUE(refused(inflated(10, static_cast<std::uint32_t>(whole.size()) + 1))) << "bits offset";
    EXPECT_TRUE(refused(inflated(10, 0xFFFFFFFFu))) << "bits offset";
    EXPECT_TRUE(refused(inflated(14, static_cast<std::uint32_t>(whole.size())))) << "header size";
    // Runs name no row length: a larger picture of them leaves the rest at the first colour.
    if (whole[30] == 0) {
        EXPECT_TRUE(refused(inflated(22, u32At(whole, 22) + 1))) << "height";
        EXPECT_TRUE(refused(inflated(18, u32At(whole, 18) * 2))) << "width";
    }
    EXPECT_TRUE(refused(inflated(22, 0x7FFFFFFFu))) << "height";
    if (bits <= 8) {
        EXPECT_TRUE(refused(inflated(clrUsedAt, (1u << bits) + 1))) << "used colours";
        EXPECT_TRUE(refused(inflated(clrUsedAt, 0xFFFFFFFFu))) << "used colours";
    }
    // A file longer than its rows (ImageMagick refuses it for its stored size) shows the same picture.
    std::vector<std::uint8_t> padded = whole;
    padded.resize(whole.size() + 37, 0xAB);
    const std::optional<PanelBitmap> plain = readPanelBitmap(whole.data(), whole.size());
    const std::optional<PanelBitmap> read = readPanelBitmap(padded.data(), padded.size());
    ASSERT_TRUE(plain && read);
    EXPECT_EQ(read->pixels, plain->pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, PanelBitmapOracle,
    ::testing::Values(
        MadeFile{"mono", {"-monochrome", "-type", "Palette", "-compress", "None"}, "BMP3", 1},
        MadeFile{"sixteen", {"-colors", "12", "-type", "Palette", "-compress", "None"}, "BMP3", 4},
        MadeFile{"indexed", {"-colors", "200", "-type", "Palette", "-compress", "None"}, "BMP3", 8},
        // Its default for 8-bit pictures.
        MadeFile{"indexed_runs", {"-colors", "200", "-type", "Palette", "-compress", "RLE"}, "BMP3", 8, 1},
        MadeFile{"true_colour", {"-type", "TrueColor", "-compress", "None"}, "BMP3", 24},
        // The longer information header of ImageMagick's default BMP output.
        MadeFile{"sixteen_v5", {"-colors", "12", "-type", "Palette", "-compress", "None"}, "BMP", 4}),
    [](const ::testing::TestParamInfo<MadeFile>& made) { return std::string(made.param.name); });

} // namespace
