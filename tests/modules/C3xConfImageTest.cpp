// The configuration image reader: layout, checksum, look-ups and the ways an image can be malformed.

#include "modules/emu_c3x/ConfImage.h"

#include <gtest/gtest.h>

#include "OracleTool.h"
#include "platform/ChildProcess.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds an image around an entry area, with its length and checksum.
Bytes image(const Bytes& area) {
    Bytes out(6);
    out[4] = std::uint8_t(area.size());
    out[5] = std::uint8_t(area.size() >> 8);
    out.insert(out.end(), area.begin(), area.end());
    const std::uint32_t crc = crc32Of(out.data() + 4, area.size() + 2);
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = std::uint8_t(crc >> (8 * i));
    return out;
}

Bytes entry(const std::string& name, char type, const Bytes& body) {
    Bytes out(name.begin(), name.end());
    out.push_back(':');
    out.push_back(std::uint8_t(type));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(C3xConfImage, Crc32OfKnownTexts) {
    const char* check = "123456789";
    EXPECT_EQ(crc32Ieee(0, reinterpret_cast<const std::uint8_t*>(check), 9), 0x2DFD2D88u);
    EXPECT_EQ(crc32Ieee(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(C3xConfImage, WorkedExampleByteForByte) {
    const Bytes expected = {0x93, 0x88, 0x5E, 0x44, 0x0D, 0x00, 0x54, 0x72, 0x4D, 0x6F,
                            0x64, 0x65, 0x6C, 0x3A, 0x53, 0x41, 0x42, 0x43, 0x00};
    EXPECT_EQ(image(entry("TrModel", 'S', {'A', 'B', 'C', 0})), expected);
    ConfImage view;
    view.attach(expected.data(), expected.size());
    ASSERT_TRUE(view.valid());
    EXPECT_EQ(view.isValid(), 1);
    for (const char* spelling : {"TrModel", "trmodel", "TRMODEL"}) {
        int kind = -1, count = -1;
        ASSERT_EQ(view.getEntryInfo(spelling, kind, count), 1) << spelling;
        EXPECT_EQ(kind, ConfImage::TEXT);
        EXPECT_EQ(count, 4);
    }
    char text[4];
    ASSERT_EQ(view.getString("trMODEL", text), 1);
    EXPECT_EQ(std::memcmp(text, "ABC", 4), 0);
}

TEST(C3xConfImage, ValidityOfLengthAndChecksum) {
    const Bytes empty = {0, 0, 0, 0, 0, 0};
    ConfImage view;
    view.attach(empty.data(), empty.size());
    EXPECT_TRUE(view.valid());
    int kind = 0, count = 0;
    EXPECT_EQ(view.getEntryInfo("", kind, count), 0);

    const Bytes full = image(entry("A", 'B', {1, 7}));
    view.attach(full.data(), full.size() - 1); // L + 5 bytes
    EXPECT_FALSE(view.valid());
    EXPECT_EQ(view.getEntryInfo("A", kind, count), 0);

    Bytes damaged = full;
    damaged.back() ^= 1;
    view.attach(damaged.data(), damaged.size());
    EXPECT_FALSE(view.valid());
    EXPECT_EQ(view.isValid(), 0);

    // A view that was valid re-checks the bytes it points at.
    Bytes changing = full;
    view.attach(changing.data(), changing.size());
    ASSERT_TRUE(view.valid());
    changing.back() ^= 1;
    EXPECT_EQ(view.isValid(), 0);
    EXPECT_TRUE(view.valid());
}

TEST(C3xConfImage, EntriesOfEveryKind) {
    const Bytes area = entry("none", 'B', {0}) + entry("b", 'B', {2, 0xAA, 0xBB}) +
                       entry("w", 'W', {1, 0x34, 0x12}) + entry("d", 'D', {1, 1, 2, 3, 4}) +
                       entry("", 'S', {'x', 0}) + entry("b", 'B', {1, 9});
    const Bytes img = image(area);
    ConfImage view;
    view.attach(img.data(), img.size());
    ASSERT_TRUE(view.valid());
    struct Case {
        const char* name;
        int kind, count;
        std::size_t length;
    };
    for (const Case& c : {Case{"none", 0, 0, 7}, Case{"b", 0, 2, 6}, Case{"W", 1, 1, 6}, Case{"D", 2, 1, 8},
                          Case{"", 3, 2, 4}}) {
        int kind = -1, count = -1;
        ASSERT_EQ(view.getEntryInfo(c.name, kind, count), 1) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        std::size_t length = 99;
        ASSERT_NE(view.findEntry(c.name, length), nullptr);
        EXPECT_EQ(length, c.length) << c.name;
    }
    // Duplicates: the first one wins. Missing: the walk ends with length 0.
    std::size_t length = 99;
    EXPECT_EQ(view.findEntry("b", length), img.data() + 6 + 7);
    EXPECT_EQ(view.findEntry("missing", length), nullptr);
    EXPECT_EQ(length, 0u);
    char text[8];
    EXPECT_EQ(view.getString("b", text), 0); // not a text entry
}

TEST(C3xConfImage, MalformedEntriesEndEverySearch) {
    const std::string name63(63, 'n'), name64(64, 'n');
    struct Case {
        const char* what;
        Bytes area;
        const char* wanted;
        bool found;
    };
    const std::vector<Case> cases = {
        {"type C before the entry", entry("a", 'C', {0}) + entry("t", 'S', {0}), "t", false},
        {"type X", entry("t", 'X', {0}), "t", false},
        {"no colon", Bytes{'a', 'b', 'c'}, "abc", false},
        {"text without NUL", entry("t", 'S', {'a', 'b'}), "t", false},
        {"count beyond the area", entry("d", 'D', {2, 1, 2, 3, 4}), "d", false},
        {"no count byte", entry("b", 'B', {}), "b", false},
        {"type letter missing", Bytes{'a', ':'}, "a", false},
        {"name of 63 bytes", entry(name63, 'B', {0}), name63.c_str(), true},
        {"name of 64 bytes", entry(name64, 'B', {0}), name64.c_str(), false},
    };
    for (const Case& c : cases) {
        const Bytes img = image(c.area);
        ConfImage view;
        view.attach(img.data(), img.size());
        ASSERT_TRUE(view.valid()) << c.what;
        int kind = 0, count = 0;
        EXPECT_EQ(view.getEntryInfo(c.wanted, kind, count), c.found ? 1 : 0) << c.what;
    }
    // A malformed entry leaves the caller's length as it was.
    const Bytes img = image(entry("a", 'C', {}));
    ConfImage view;
    view.attach(img.data(), img.size());
    std::size_t length = 42;
    EXPECT_EQ(view.findEntry("a", length), nullptr);
    EXPECT_EQ(length, 42u);
}

// Random mutations of a good image must never read outside it (the build with sanitizers shows it).
TEST(C3xConfImage, SeededMutationsStayInsideTheImage) {
    const Bytes base = image(entry("TrModel", 'S', {'A', 'B', 0}) + entry("TrVer", 'W', {2, 1, 0, 2, 0}) +
                             entry("Depth", 'D', {1, 0, 0, 1, 0}));
    std::mt19937 random(1234);
    for (int round = 0; round < 5000; ++round) {
        Bytes mutated = base;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e)
            mutated[4 + random() % (mutated.size() - 4)] = std::uint8_t(random());
        const std::uint16_t l = std::uint16_t(mutated[4] | mutated[5] << 8);
        if (6u + l <= mutated.size()) {
            const std::uint32_t crc = crc32Of(mutated.data() + 4, l + 2u);
            for (int i = 0; i < 4; ++i)
                mutated[std::size_t(i)] = std::uint8_t(crc >> (8 * i));
        }
        // An exact-size heap copy lets the address sanitizer see any read past the end.
        std::vector<std::uint8_t> exact(mutated);
        ConfImage view;
        view.attach(exact.data(), exact.size());
        int kind = 0, count = 0;
        for (const char* name : {"TrModel", "TrVer", "Depth", "nothing"}) {
            if (view.getEntryInfo(name, kind, count) && kind == ConfImage::TEXT) {
                std::vector<char> text(static_cast<std::size_t>(count));
                EXPECT_EQ(view.getString(name, text.data()), 1);
                EXPECT_EQ(text.back(), '\0');
            }
        }
    }
}

// Python's zlib computes the usual CRC-32; the image checksum (start 0, no inversion) is that value
// XOR the usual CRC-32 of as many zero bytes.
TEST(Oracle, C3xConfImageCrcAgreesWithZlib) {
    std::mt19937 random(99);
    std::vector<Bytes> buffers;
    std::vector<std::string> argv = {"python3", "-c",
                                     "import sys,zlib\n"
                                     "out=open(sys.argv[1],'w')\n"
                                     "for h in sys.argv[2:]:\n"
                                     "  d=bytes.fromhex(h)\n"
                                     "  out.write('%d\\n' % (zlib.crc32(d)^zlib.crc32(bytes(len(d)))))\n"};
    const std::string results = testing::TempDir() + "c3x_crc_oracle.txt";
    argv.push_back(results);
    for (int round = 0; round < 8; ++round) {
        Bytes data(std::size_t(random() % 300));
        for (auto& b : data)
            b = std::uint8_t(random());
        std::string hex;
        char two[3];
        for (auto b : data) {
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        buffers.push_back(data);
        argv.push_back(hex.empty() ? std::string() : hex);
    }
    platform::ChildProcess python;
    if (!python.start(argv))
        KIV_TOOL_MISSING() << "python3 cannot be started: " << python.error();
    const auto code = python.wait(std::chrono::seconds(30));
    if (!code || *code != 0)
        KIV_TOOL_MISSING() << "python3 with zlib is not available";
    std::ifstream in(results);
    for (const Bytes& data : buffers) {
        unsigned long expected = 0;
        ASSERT_TRUE(in >> expected);
        EXPECT_EQ(crc32Of(data.data(), data.size()), std::uint32_t(expected)) << "length " << data.size();
    }
    std::remove(results.c_str());
}

} // namespace
