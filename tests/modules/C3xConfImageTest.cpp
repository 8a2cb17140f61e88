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
    // Six header bytes come first: the checksum in 0 to 3 and the area's length in 4 and 5, both
    // lowest byte first. The area must stay below 65536 bytes, or its length would be cut.
    Bytes out(6);
    out[4] = std::uint8_t(area.size());
    out[5] = std::uint8_t(area.size() >> 8);
    out.insert(out.end(), area.begin(), area.end());
    // The checksum covers the two length bytes as well as the area, so the length has to be in
    // place before this call.
    const std::uint32_t crc = crc32Of(out.data() + 4, area.size() + 2);
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = std::uint8_t(crc >> (8 * i));
    return out;
}

// The body is taken as it is: the caller supplies the count byte or the closing NUL. That lets the
// tests build malformed entries too.
Bytes entry(const std::string& name, char type, const Bytes& body) {
    Bytes out(name.begin(), name.end());
    out.push_back(':');
    out.push_back(std::uint8_t(type));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The left operand is a copy, so entries can be chained with + while the originals stay unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(C3xConfImage, Crc32OfKnownTexts) {
    const char* check = "123456789";
    EXPECT_EQ(crc32Ieee(0, reinterpret_cast<const std::uint8_t*>(check), 9), 0x2DFD2D88u);
    // With no bytes the start value comes back unchanged, and the null pointer is not read.
    EXPECT_EQ(crc32Ieee(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(C3xConfImage, WorkedExampleByteForByte) {
    // The length 0x0D is 13: seven letters, the colon, the type letter and four bytes of text. The
    // checksum 0x445E8893 stands in front, lowest byte first.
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
        // The count of a text includes its NUL, so ABC counts 4 and exactly fills the buffer
        // below.
        EXPECT_EQ(count, 4);
    }
    char text[4];
    ASSERT_EQ(view.getString("trMODEL", text), 1);
    EXPECT_EQ(std::memcmp(text, "ABC", 4), 0);
}

TEST(C3xConfImage, ValidityOfLengthAndChecksum) {
    // Six zero bytes are a sound image without entries: the length is 0, and a checksum that
    // starts at 0 stays 0 over zero bytes.
    const Bytes empty = {0, 0, 0, 0, 0, 0};
    ConfImage view;
    view.attach(empty.data(), empty.size());
    EXPECT_TRUE(view.valid());
    int kind = 0, count = 0;
    EXPECT_EQ(view.getEntryInfo("", kind, count), 0);

    const Bytes full = image(entry("A", 'B', {1, 7}));
    // The area has 5 bytes and the image 11. With 10 bytes the length field reaches beyond the
    // buffer, and look-ups find nothing.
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
    // valid() still gives what attach found, while isValid() calculates again. After changing the
    // bytes from outside, only isValid() shows the damage.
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
    // Kinds are 0 for B, 1 for W, 2 for D and 3 for S. `count` is in elements, `length` in bytes
    // of the whole entry: D has 1 value but 8 bytes, made of name, colon, letter, count byte and 4
    // bytes of data.
    for (const Case& c : {Case{"none", 0, 0, 7}, Case{"b", 0, 2, 6}, Case{"W", 1, 1, 6}, Case{"D", 2, 1, 8},
                          Case{"", 3, 2, 4}}) {
        int kind = -1, count = -1;
        ASSERT_EQ(view.getEntryInfo(c.name, kind, count), 1) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        // 99 is no length in this table, so a call that does not set it would show.
        std::size_t length = 99;
        ASSERT_NE(view.findEntry(c.name, length), nullptr);
        EXPECT_EQ(length, c.length) << c.name;
    }
    // Duplicates: the first one wins. Missing: the walk ends with length 0.
    std::size_t length = 99;
    // The entry found starts behind the 6 header bytes and the 7 bytes of "none", at its name and
    // not at its data.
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
    // The next entry can only be reached through the size of the current one, so an unreadable
    // entry also hides sound ones behind it, as "t" in the first row. The count of 2 in the "d"
    // row asks for 8 bytes where 4 are left. A name may have 63 bytes at most.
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
        // The checksum is right in these images, so it is the walk over the entries that has to
        // notice the malformed one.
        ASSERT_TRUE(view.valid()) << c.what;
        int kind = 0, count = 0;
        EXPECT_EQ(view.getEntryInfo(c.wanted, kind, count), c.found ? 1 : 0) << c.what;
    }
    // A malformed entry leaves the caller's length as it was.
    const Bytes img = image(entry("a", 'C', {}));
    ConfImage view;
    view.attach(img.data(), img.size());
    // 42 stays after a malformed entry, whereas a walk that reaches the end sets 0. A caller can
    // tell the two failures apart by this.
    std::size_t length = 42;
    EXPECT_EQ(view.findEntry("a", length), nullptr);
    EXPECT_EQ(length, 42u);
}

// Random mutations of a good image must never read outside it (the build with sanitizers shows it).
TEST(C3xConfImage, SeededMutationsStayInsideTheImage) {
    const Bytes base = image(entry("TrModel", 'S', {'A', 'B', 0}) + entry("TrVer", 'W', {2, 1, 0, 2, 0}) +
                             entry("Depth", 'D', {1, 0, 0, 1, 0}));
    // The fixed seed gives the same 5000 images in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 5000; ++round) {
        Bytes mutated = base;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e)
            mutated[4 + random() % (mutated.size() - 4)] = std::uint8_t(random());
        const std::uint16_t l = std::uint16_t(mutated[4] | mutated[5] << 8);
        // If the new length still fits, the checksum is made right again. Otherwise attach would
        // refuse nearly every image and the walk over damaged entries would hardly be tested. A
        // length that does not fit keeps the old checksum and must be refused without reading that
        // far.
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
                // back() needs at least one element. That holds because the count of a text
                // includes its NUL.
                std::vector<char> text(static_cast<std::size_t>(count));
                EXPECT_EQ(view.getString(name, text.data(), text.size()), 1);
                EXPECT_EQ(text.back(), '\0');
            }
        }
    }
}

TEST(C3xConfImage, FormatAndSetByteForByte) {
    Bytes buffer(6, 0xEE);
    ConfImage view;
    view.attach(buffer.data(), buffer.size());
    // The fill bytes give a length of 0xEEEE, far beyond the six bytes there are.
    EXPECT_FALSE(view.valid());
    ASSERT_TRUE(view.format());
    EXPECT_EQ(buffer, Bytes(6, 0));
    EXPECT_EQ(view.isValid(), 1);
    EXPECT_EQ(view.getEntryCount(), 0);
    const std::uint8_t five = 5;
    // The entry needs 5 bytes and the buffer ends with the header. The refusal must leave the
    // empty image as it was.
    EXPECT_FALSE(view.setBytes("A", 1, &five));
    EXPECT_EQ(buffer, Bytes(6, 0));

    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(crc32Of(abc, 3), 0xCA6598D0u);

    buffer.assign(32, 0xEE);
    view.attach(buffer.data(), buffer.size());
    ASSERT_TRUE(view.format());
    ASSERT_TRUE(view.setBytes("A", 1, &five));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 11),
              (Bytes{0xFB, 0xDA, 0x52, 0xB2, 0x05, 0x00, 0x41, 0x3A, 0x42, 0x01, 0x05}));
    EXPECT_EQ(view.getImageSize(), 11u);
    const std::uint16_t words[] = {0x1234, 0xABCD};
    ASSERT_TRUE(view.setWords("W", 2, words));
    // The lower-case name replaces "A" and moves it behind "W".
    ASSERT_TRUE(view.setString("a", "xy"));
    EXPECT_EQ(Bytes(buffer.begin() + 6, buffer.begin() + view.getImageSize()),
              entry("W", 'W', {2, 0x34, 0x12, 0xCD, 0xAB}) + entry("a", 'S', {'x', 'y', 0}));
    // Header, "W" and "a" take 6 + 8 + 6 = 20 bytes. The other 12 of the 32 must still hold the
    // fill value, so replacing an entry leaves no traces behind the image.
    EXPECT_EQ(buffer, image(Bytes(buffer.begin() + 6, buffer.begin() + view.getImageSize())) +
                          Bytes(buffer.size() - view.getImageSize(), 0xEE));
    EXPECT_EQ(view.getEntryCount(), 2);
    char name[ConfImage::NAME_BUFFER];
    // Entries are numbered from 0 in the order they are stored, and the name comes back in the
    // spelling of the last set.
    ASSERT_TRUE(view.getEntryName(1, name));
    EXPECT_STREQ(name, "a");
    EXPECT_FALSE(view.getEntryName(2, name));
    char small[2];
    EXPECT_EQ(view.getString("A", small), 0); // the text and its NUL do not fit
    std::size_t capacity = 0;
    EXPECT_EQ(view.getBuffer(capacity), buffer.data());
    EXPECT_EQ(capacity, 32u);
}

TEST(C3xConfImage, TypedReadsNeedKindAndCount) {
    Bytes buffer(128);
    ConfImage view;
    view.attach(buffer.data(), buffer.size());
    ASSERT_TRUE(view.format());
    const std::uint16_t words[] = {1, 2, 3};
    const std::uint8_t bytes[] = {7, 8};
    const std::uint32_t dwords[] = {0xDEADBEEF};
    ASSERT_TRUE(view.setWords("w", 3, words));
    ASSERT_TRUE(view.setBytes("b", 2, bytes));
    ASSERT_TRUE(view.setDwords("d", 1, dwords));
    std::uint16_t two[2];
    // The count has to match exactly: asking for two of three words is refused, not answered with
    // the first two.
    EXPECT_FALSE(view.getWords("w", 2, two));
    EXPECT_FALSE(view.getWords("b", 2, two));
    std::uint16_t three[3];
    ASSERT_TRUE(view.getWords("W", 3, three));
    EXPECT_EQ(three[2], 3);
    std::uint8_t got[2];
    ASSERT_TRUE(view.getBytes("b", 2, got));
    EXPECT_EQ(got[1], 8);
    std::uint32_t d = 0;
    ASSERT_TRUE(view.getDwords("D", 1, &d));
    EXPECT_EQ(d, 0xDEADBEEFu);
    EXPECT_FALSE(view.getDwords("none", 1, &d));

    // The second call finds nothing left to delete. Two of the three entries remain, and the
    // checksum has been brought up to date.
    ASSERT_TRUE(view.deleteEntry("B"));
    EXPECT_FALSE(view.deleteEntry("b"));
    EXPECT_EQ(view.getEntryCount(), 2);
    EXPECT_EQ(view.isValid(), 1);
    // Names the reader could not find again are refused.
    for (const char* bad : {"", "a:b", "0123456789012345678901234567890123456789012345678901234567890123"})
        EXPECT_FALSE(view.setBytes(bad, 2, bytes)) << bad;
    // This name has 63 characters, the longest allowed. With a count of 0 no data is read, so the
    // pointer may be null.
    EXPECT_TRUE(view.setBytes("012345678901234567890123456789012345678901234567890123456789012", 0, nullptr));
    // The count is stored in one byte, which ends at 255. The refusal must come before the null
    // pointer is read.
    EXPECT_FALSE(view.setBytes("b", 256, nullptr));
}

TEST(C3xConfImage, SetThatDoesNotFitChangesNothing) {
    // Room for "A" with three bytes exactly: 6 + 1 + 3 + 3.
    Bytes buffer(13);
    ConfImage view;
    view.attach(buffer.data(), buffer.size());
    ASSERT_TRUE(view.format());
    const std::uint8_t values[] = {1, 2, 3, 4};
    ASSERT_TRUE(view.setBytes("A", 2, values));
    const Bytes before = buffer;
    EXPECT_FALSE(view.setBytes("B", 1, values)); // one byte too many beside "A"
    EXPECT_EQ(buffer, before);
    // Four values need 14 bytes even with the old "A" gone. The fit has to be settled before the
    // old entry is removed, or it would be lost.
    EXPECT_FALSE(view.setBytes("A", 4, values));
    EXPECT_EQ(buffer, before);
    // Replacing "A" frees its own room.
    ASSERT_TRUE(view.setBytes("a", 3, values));
    // The old "A" took 6 bytes and the new one takes 7, so the image grows from 12 to 13 and fills
    // the buffer.
    EXPECT_EQ(view.getImageSize(), 13u);

    // A read-only or invalid view writes nothing.
    const Bytes frozen = buffer;
    ConfImage reader;
    // Attached through a pointer to const, the view can look entries up but refuses to change
    // them.
    reader.attach(static_cast<const std::uint8_t*>(frozen.data()), frozen.size());
    EXPECT_FALSE(reader.deleteEntry("a"));
    EXPECT_FALSE(reader.format());
    Bytes broken = buffer;
    // The buffer may be written, but its checksum is wrong. Entries are then neither deleted nor
    // set; format and copyFrom are the calls that work on a buffer without a valid image.
    broken[0] ^= 1;
    ConfImage invalid;
    invalid.attach(broken.data(), broken.size());
    EXPECT_FALSE(invalid.deleteEntry("a"));
    EXPECT_FALSE(invalid.setString("x", ""));
}

TEST(C3xConfImage, CopyFromTakesOnlyWholeCheckedImages) {
    const Bytes source = image(entry("TrModel", 'S', {'Q', 0}));
    Bytes common = source;
    // The usual CRC-32 (start all ones, inverted at the end) is not the image's checksum.
    const std::uint32_t usual = crc32Ieee(0xFFFFFFFFu, source.data() + 4, source.size() - 4) ^ 0xFFFFFFFFu;
    // Only the checksum differs from the sound image; length and entry are the same, so the
    // refusal below has a single cause.
    for (int i = 0; i < 4; ++i)
        common[std::size_t(i)] = std::uint8_t(usual >> (8 * i));
    ConfImage probe;
    probe.attach(common.data(), common.size());
    EXPECT_FALSE(probe.valid());

    // The source has 17 bytes and the buffer 21, filled so that a stray write would show.
    Bytes buffer(source.size() + 4, 0xEE);
    ConfImage view;
    view.attach(buffer.data(), buffer.size());
    EXPECT_FALSE(view.copyFrom(nullptr, 6));
    EXPECT_FALSE(view.copyFrom(common.data(), common.size()));
    EXPECT_FALSE(view.copyFrom(source.data(), source.size() - 1));
    // 22 bytes, one more than the buffer holds.
    Bytes longer = source + Bytes(5, 0);
    EXPECT_FALSE(view.copyFrom(longer.data(), longer.size()));
    // None of the refused copies has written a byte: the source is checked before the first one is
    // copied.
    EXPECT_EQ(buffer, Bytes(source.size() + 4, 0xEE));
    ASSERT_TRUE(view.copyFrom(source.data(), source.size()));
    EXPECT_FALSE(view.valid()); // the flag stays as it was until the next attach
    // Attaching again checks the copied bytes; until then the view still counts as invalid.
    view.attach(buffer.data(), buffer.size());
    EXPECT_EQ(view.getEntryCount(), 1);
}

// Python's zlib computes the usual CRC-32; the image checksum (start 0, no inversion) is that value
// XOR the usual CRC-32 of as many zero bytes.
TEST(Oracle, C3xConfImageCrcAgreesWithZlib) {
    std::mt19937 random(99);
    std::vector<Bytes> buffers;
    // After "-c" and the script, the script sees the result path as sys.argv[1] and the data from
    // sys.argv[2] on. It writes one decimal number per buffer, in the same order.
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
        // Two hexadecimal digits and the NUL that snprintf adds.
        char two[3];
        for (auto b : data) {
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        buffers.push_back(data);
        // An empty buffer still takes its place as an empty argument. Left out, it would shift the
        // results of the buffers after it.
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
        // Stops if the script wrote fewer numbers than there are buffers, since the results are
        // matched by position alone.
        ASSERT_TRUE(in >> expected);
        EXPECT_EQ(crc32Of(data.data(), data.size()), std::uint32_t(expected)) << "length " << data.size();
    }
    std::remove(results.c_str());
}

} // namespace
