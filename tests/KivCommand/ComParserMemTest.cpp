// The memory set's displays, sets and combines over byte, 2-byte and 4-byte memories of both byte
// orders, its address and range rules and the address it remembers between commands.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "MemoryFakes.h"
#include "ProgramLogCapture.h"

namespace {

// Runs single command lines against a fake memory and checks three things: the text printed, the
// result (1 for success, -1 for an error) and the accesses that reached the memory. Most tests are
// tables of cases with a new rig for each, so neither the remembered address nor the access log
// carries over; the test of the remembered address keeps one rig on purpose. Displays are mostly
// checked over a memory that counts up, where a wrong address or byte order shows in the digits.
// Sets are checked against the recorded accesses, in which 'r' is a read, 'w' a write and 'f' a
// fill.
const std::string header = "Data memory\n";

// Byte i of the memory holds the low byte of i.
void countUp(MemoryRig& rig) {
    for (std::size_t i = 0; i < rig.memory.memory.size(); ++i)
        rig.memory.memory[i] = static_cast<std::uint8_t>(i);
}

// Fourteen columns, right-aligned, and a blank after them: -1.5 becomes ten blanks, the four
// characters and the closing blank.
std::string floatText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%14g ", value);
    return text;
}

TEST(ComParserMemDisplay, LayoutsOverUnitSizesAndByteOrders) {
    // Lengths count memory units and are rounded up to whole items. DD 0x10 L 0x24 is 36 bytes,
    // nine double words: eight fill the first row and the ninth starts at 0x30. DW 4 L 3 on 4-byte
    // units needs two rows, because a row there holds two units and the next begins at address 6.
    struct Case {
        std::uint32_t unit, bigEndian;
        const char* line;
        std::string expected;
    } cases[] = {
        {1, 0, "DUMP8 0x10", row(0x10, "10 ")},
        {1, 0, "D16 0x10", row(0x10, "1110 ")},
        {1, 1, "D16 0x10", row(0x10, "1011 ")},
        {1, 0, "D32 0x10", row(0x10, " 13121110 ")},
        {1, 1, "DD 0x10 L 4", row(0x10, " 10111213 ")},
        {1, 0, "DW 0x10", row(0x10, "1110 1312 1514 1716 1918 1B1A 1D1C 1F1E ")},
        {1, 0, "DB 0x10 TO 0x13", row(0x10, "10 11 12 13 ")},
        {1, 0, "DB 0x10 L 0x12",
         row(0x10, "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ") + row(0x20, "20 21 ")},
        {1, 0, "DD 0x10 L 0x24",
         row(0x10, " 13121110  17161514  1B1A1918  1F1E1D1C  23222120  27262524  "
                   "2B2A2928  2F2E2D2C ") +
             row(0x30, " 33323130 ")},
        // Word-addressed memory: a byte display shows words, eight to a row.
        {2, 0, "DB 8",
         row(8, "1110 1312 1514 1716 1918 1B1A 1D1C 1F1E ") +
             row(0x10, "2120 2322 2524 2726 2928 2B2A 2D2C 2F2E ")},
        {2, 1, "DW 8 L 2", row(8, "1011 1213 ")},
        {2, 0, "DD 8 L 4", row(8, " 13121110  17161514 ")},
        // Memory of 4-byte units: bytes and words show as double words.
        {4, 1, "DB 4 L 2", row(4, " 10111213  14151617 ")},
        {4, 0, "DW 4 L 3", row(4, " 13121110  17161514 ") + row(6, " 1B1A1918 ")},
    };
    for (const Case& c : cases) {
        MemoryRig rig(c.unit, c.bigEndian);
        // The pattern counts bytes while commands count units. Address 8 of a 2-byte memory is
        // byte 0x10, so its first word shows as 1110 little-endian and 1011 big-endian.
        countUp(rig);
        EXPECT_EQ(rig.run(c.line), header + c.expected) << c.line << " unit " << c.unit;
        EXPECT_EQ(rig.result, 1) << c.line;
    }
}

TEST(ComParserMemDisplay, CharactersAndFloatingPointNumbers) {
    MemoryRig rig(1, 0);
    // Values on both sides of the printable limits: 0x20 to 0x7F are shown as they are, while
    // 0x1F, 0x80 and 0xFF turn into dots.
    const std::uint8_t text[] = {0x1F, 0x20, 'A', 0x7E, 0x7F, 0x80, 0xFF, 'z'};
    std::memcpy(rig.memory.at(0x100), text, sizeof text);
    EXPECT_EQ(rig.run("DA 0x100 L 8"), header + row(0x100, ". A~\x7F..z"));

    // 64 characters to a row, without separators.
    countUp(rig);
    std::string first;
    std::string second;
    for (int i = 0; i < 64; ++i)
        first += i >= 0x20 ? static_cast<char>(i) : '.';
    for (int i = 64; i < 70; ++i)
        second += static_cast<char>(i);
    EXPECT_EQ(rig.run("DA 0 L 70"), header + row(0, first) + row(0x40, second));

    // The numbers are copied in the host's own byte order, so these checks expect a little-endian
    // host to match the little-endian rig.
    const float single = -1.5f;
    const double twice = 6.02e23;
    std::memcpy(rig.memory.at(0x200), &single, 4);
    std::memcpy(rig.memory.at(0x208), &twice, 8);
    EXPECT_EQ(rig.run("DF 0x200 L 4"), header + row(0x200, floatText(-1.5)));
    EXPECT_EQ(rig.run("DU 0x208 L 8"), header + row(0x208, floatText(6.02e23)));
}

TEST(ComParserMemDisplay, CharactersOfFourByteUnitsFillAWholeRow) {
    // 64 units of 4 bytes are 256 bytes in one row.
    MemoryRig rig(4, 0);
    std::string expected;
    for (std::uint32_t i = 0; i < 64; ++i) {
        // Even units hold the characters from 0x41 up. Odd units hold 0x141, whose low byte alone
        // would be an A; the dot expected for it shows that the whole unit is judged.
        const std::uint32_t value = i % 2 == 0 ? 0x41 + i / 2 : 0x141;
        std::memcpy(rig.memory.at(i), &value, 4);
        expected += i % 2 == 0 ? static_cast<char>(0x41 + i / 2) : '.';
    }
    EXPECT_EQ(rig.run("DA 0 L 64"), header + row(0, expected));
    // The whole row is fetched by a single read of 64 units.
    EXPECT_EQ(rig.memory.take('r').front().count, 64u);
}

TEST(ComParserMemDisplay, AddressAndLengthRules) {
    MemoryRig rig(1, 0, 0, 0xFFFF);
    countUp(rig);
    // The errors come without the header line, so addresses and lengths are checked before
    // anything is displayed. 0xFFF8 with length 9 would end at 0x10000, one past the highest
    // address; the default length of 16 is cut to 8 instead.
    const struct {
        const char* line;
        std::string expected;
    } cases[] = {
        {"DB 0x10 L 0", "ERROR: Incorrect length 0\n"},
        {"DB 0x10 L -1", "ERROR: Incorrect length -1\n"},
        {"DB 0x10 L bogus", "ERROR: Incorrect length bogus\n"},
        {"DB 0x20 TO 0x10", "ERROR: Incorrect range\n"},
        {"DB bogus", "ERROR: Unknown address bogus\n"},
        {"DB 0x10 TO bogus", "ERROR: Unknown address bogus\n"},
        {"DB 0x10000", "ERROR: Address out of range\n"},
        // A given length must fit; the default one is cut at the highest address.
        {"DB 0xFFF8 L 9", "ERROR: Incorrect range\n"},
        {"DB 0xFFF8", header + row(0xFFF8, "F8 F9 FA FB FC FD FE FF ")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.run(c.line), c.expected) << c.line;
        // Searching backwards from position 0 is a test for the beginning of the text: output that
        // starts with ERROR goes with result -1.
        EXPECT_EQ(rig.result, c.expected.rfind("ERROR", 0) == 0 ? -1 : 1) << c.line;
    }
}

TEST(ComParserMemDisplay, ADisplayWithoutAnAddressGoesOnWhereTheLastOneEnded) {
    MemoryRig rig(1, 0);
    countUp(rig);
    EXPECT_EQ(rig.set.getAddressVariable("DispAddr", nullptr), 0);
    EXPECT_EQ(rig.run("DB"), header + row(0, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "));
    EXPECT_EQ(rig.run("DB 0x30 L 2"), header + row(0x30, "30 31 "));
    // The display before it began at 0x30 and covered two units, so this one starts at 0x32 and
    // leaves the address at 0x42.
    EXPECT_EQ(rig.run("DB"), header + row(0x32, "32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 "));
    EXPECT_EQ(rig.dispAddr(), (CpuAddress{0x42, CPU_ADDR_LINEAR, CPU_SPACE_DATA}));

    // A display that cannot read has moved the address all the same.
    rig.memory.unreadable = 0x100;
    // Here the header is already out when the read fails, unlike with a wrong address or range.
    // The address has moved to 0x100 + 4 = 0x104, and the rejected range after it leaves it there.
    EXPECT_EQ(rig.run("DB 0x100 L 4"), header + "ERROR: Cannot read memory\n");
    EXPECT_EQ(rig.result, -1);
    EXPECT_EQ(rig.dispAddr().value, 0x104u);
    EXPECT_EQ(rig.run("DB 0x200 TO 0x100"), "ERROR: Incorrect range\n");
    EXPECT_EQ(rig.dispAddr().value, 0x104u);

    // A set leaves it at its start, so the next display shows what was written.
    EXPECT_EQ(rig.run("SB 0x300 L 2 = 0xAA"), "");
    // Two bytes were set, so the rest of the row still holds the counting pattern from 02 on.
    EXPECT_EQ(rig.run("DB"), header + row(0x300, "AA AA 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "));
}

TEST(ComParserMemDisplay, ABreakEndsTheDisplayAfterTheRow) {
    LinesInput input;
    // With 0 the break is already there when the first row is done. Of the four rows that 0x40
    // bytes would take one is printed, and the command still counts as successful.
    input.breakAfter = 0;
    MemoryRig rig(1, 0);
    countUp(rig);
    EXPECT_EQ(rig.run("DB 0 L 0x40", &input),
              header + row(0, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "));
    EXPECT_EQ(rig.result, 1);
}

TEST(ComParserMemSet, ValuesOverRanges) {
    using Access = MemorySource::Access;
    // An access is written as kind, address, count in units, width and bytes. In these cases the
    // width is the item size as long as the range has at most four bytes, and 0 for longer ranges.
    // Values repeat over the range and may stop in the middle of the pattern: 1 2 over three bytes
    // gives 1, 2, 1. The largest value follows the unit where that is wider than the item, so SW
    // takes 0x10000 on 4-byte units, while SB refuses it on 2-byte units.
    struct Case {
        std::uint32_t unit, bigEndian;
        const char* line;
        std::vector<Access> writes; // fills as 'f', writes as 'w'
        std::string expected = "";
    } cases[] = {
        // One value is one fill of the unit.
        {1, 0, "SB 0x10 L 8 = 0x55", {{'f', 0x10, 8, 0, {0x55}}}},
        {1, 0, "SB 0x10 0x17 = 0x55", {{'f', 0x10, 8, 0, {0x55}}}},
        {1, 0, "SB 0x10 = 0x55", {{'f', 0x10, 1, 1, {0x55}}}},
        {1, 0, "SB 0x10 L 3 = 1 2", {{'w', 0x10, 3, 1, {1, 2, 1}}}},
        {1,
         0,
         "SW 0x10 TO 0x17 = 0x1234 0x5678",
         {{'w', 0x10, 8, 0, {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x78, 0x56}}}},
        {1, 1, "SW 0x10 = 0x1234", {{'w', 0x10, 2, 2, {0x12, 0x34}}}},
        {1, 0, "SD 0x10 = 0x12345678", {{'w', 0x10, 4, 4, {0x78, 0x56, 0x34, 0x12}}}},
        {1, 1, "SD 0x10 = 0x12345678", {{'w', 0x10, 4, 4, {0x12, 0x34, 0x56, 0x78}}}},
        // A word pattern of equal bytes is one unit repeated.
        {1, 0, "SW 0x10 L 4 = 0x4141", {{'f', 0x10, 4, 2, {0x41}}}},
        // On word-addressed memory a byte set sets words.
        {2, 0, "SB 8 L 2 = 0x1234", {{'f', 8, 2, 2, {0x34, 0x12}}}},
        {2, 0, "SB 8 = 0x10000", {}, "value 0x10000 out of range\n"},
        {4, 0, "SW 8 = 0x10000", {{'f', 8, 1, 4, {0, 0, 1, 0}}}},
        {1, 0, "SW 0x10 L 3 = 1", {}, "ERROR: Incorrect range for data type (like odd for words)\n"},
        {1, 0, "SB 0x10 L 2 = 1 2 3", {}, "ERROR: Too many values for this range\n"},
        {1, 0, "SB 0xFFFF L 2 = 1", {}, "ERROR: Incorrect range\n"},
        {1, 0, "SW 0xFFFF = 1", {}, "ERROR: Incorrect range to set\n"},
        {1, 0, "SB 0x10 = 1 0x100", {}, "value 0x100 out of range\n"},
        {1, 0, "SB 0x10 = 1 bogus", {}, "unknown value bogus\n"},
        {1, 0, "SB 0x10000 = 1", {}, "ERROR: Address out of range\n"},
    };
    for (const Case& c : cases) {
        MemoryRig rig(c.unit, c.bigEndian);
        EXPECT_EQ(rig.run(c.line), c.expected) << c.line;
        // Some messages lack the ERROR prefix, so a failure is told by any output at all: a
        // successful set prints nothing.
        EXPECT_EQ(rig.result, c.expected.empty() ? 1 : -1) << c.line;
        // The whole sequence is compared, so an additional or misplaced write fails too. For the
        // refused lines it must be empty: in SB 0x10 = 1 0x100 the valid first value is not
        // written either.
        std::vector<Access> changes;
        for (const Access& access : rig.memory.accesses)
            if (access.kind != 'r')
                changes.push_back(access);
        EXPECT_EQ(changes, c.writes) << c.line;
    }
}

TEST(ComParserMemSet, CombinesReadTheItemAndWriteItBack) {
    using Access = MemorySource::Access;
    // The bytes before and after are in memory order. For SW ^= 0x00FF on big-endian memory, 12 34
    // is the word 0x1234, and only its second byte changes: 0x34 ^ 0xFF = 0xCB.
    struct Case {
        std::uint32_t unit, bigEndian;
        const char* line;
        std::vector<std::uint8_t> before, after;
        std::uint32_t units;
    } cases[] = {
        {1, 0, "SB 0x10 |= 0x0F", {0xA0}, {0xAF}, 1},
        {1, 0, "SB 0x10 &= 0x0F", {0xA5}, {0x05}, 1},
        {1, 0, "SB 0x10 ^= 0xFF", {0xA5}, {0x5A}, 1},
        {2, 0, "SW 0x10 |= 0x0F0F", {0x00, 0xA0}, {0x0F, 0xAF}, 1},
        {2, 0, "SB 0x10 |= 0x0F0F", {0x00, 0xA0}, {0x0F, 0xAF}, 1},
        {1, 1, "SW 0x10 ^= 0x00FF", {0x12, 0x34}, {0x12, 0xCB}, 2},
        {1, 0, "SD 0x10 |= 0x80000001", {0, 0, 0, 0}, {1, 0, 0, 0x80}, 4},
    };
    for (const Case& c : cases) {
        MemoryRig rig(c.unit, c.bigEndian);
        std::memcpy(rig.memory.at(0x10), c.before.data(), c.before.size());
        EXPECT_EQ(rig.run(c.line), "") << c.line;
        EXPECT_EQ(rig.memory.bytes(0x10, c.after.size()), c.after) << c.line;
        const std::uint32_t width = static_cast<std::uint32_t>(c.after.size());
        // Exactly one read and then one write, both over the full item. The count is in units and
        // the width in bytes: a word is count 1 on 2-byte units and count 2 on byte memory, with
        // width 2 in both.
        EXPECT_EQ(rig.memory.accesses, (std::vector<Access>{{'r', 0x10, c.units, width, {}},
                                                            {'w', 0x10, c.units, width, c.after}}))
            << c.line;
    }
}

TEST(ComParserMemSet, AChunkedSetStopsAtTheFirstChunkThatFails) {
    MemoryRig rig(1, 0);
    rig.memory.failingWrite = 2;
    // Two values are needed here, since a single one would go out as a fill. 0x5000 is 20480
    // bytes, two chunks of 10240, and the second is the one made to fail.
    EXPECT_EQ(rig.run("SB 0 L 0x5000 = 1 2"), "ERROR: Cannot write memory\n");
    EXPECT_EQ(rig.result, -1);
    const auto writes = rig.memory.take('w');
    // The failed write is recorded as well, so two entries are expected although only the first
    // changed the memory.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].address, 0u);
    EXPECT_EQ(writes[0].count, 10240u);
    EXPECT_EQ(writes[1].address, 10240u);
    // The first chunk stays written, nothing after it.
    EXPECT_EQ(rig.memory.bytes(10238, 4), (std::vector<std::uint8_t>{1, 2, 0, 0}));
}

TEST(ComParserMemSet, StringsRepeatOverTheRange) {
    // Without a length the string sets the range. With one, the text repeats and is cut to fit,
    // and /NULL keeps the last byte for the terminator: length 10 gives abc three times and a
    // zero, length 2 gives a and a zero. Quoted pieces are joined without a blank. Texts holding a
    // zero are built with an explicit length, because the plain constructor would stop at it.
    const struct {
        const char* line;
        std::string written;
        std::string expected = "";
    } cases[] = {
        {"SA 0x10 = abc /NULL", std::string("abc\0", 4)},
        {"SA 0x10 = abc", "abc"},
        {"SA 0x10 = \"ab\" 'c d'", "abc d"},
        {"SA 0x10 L 10 = abc /NULL", std::string("abcabcabc\0", 10)},
        {"SA 0x10 TO 0x16 = abc", "abcabca"},
        {"SA 0x10 L 2 = abc /NULL", std::string("a\0", 2)},
        {"SA 0xFFFE = abc", "", "ERROR: Incorrect range to set\n"},
        {"SA 0xFFFE L 3 = abc", "", "ERROR: Incorrect range\n"},
    };
    for (const auto& c : cases) {
        MemoryRig rig(1, 0);
        EXPECT_EQ(rig.run(c.line), c.expected) << c.line;
        const auto writes = rig.memory.take('w');
        // An empty text marks a line that must be refused, and then no write may have been made.
        if (c.written.empty()) {
            EXPECT_TRUE(writes.empty()) << c.line;
            continue;
        }
        // The repeated string is put together first and goes out as one write.
        ASSERT_EQ(writes.size(), 1u) << c.line;
        EXPECT_EQ(std::string(writes[0].bytes.begin(), writes[0].bytes.end()), c.written) << c.line;
        EXPECT_EQ(writes[0].width, c.written.size() <= 4 ? 1u : 0u) << c.line;
    }
    // The text commands work on bytes, so a memory of 2-byte units refuses them.
    MemoryRig words(2, 0);
    EXPECT_EQ(words.run("SA 0x10 = abc"), "ERROR: Command is available for byte memories only.\n");
    EXPECT_EQ(words.result, -1);
}

TEST(ComParserMemServices, MissingServicesEndTheCommandWithAMessage) {
    ProgramLogCapture log;
    {
        MemoryRig rig(1, 0);
        rig.set.evalGate.disconnect();
        EXPECT_EQ(rig.run("DB 0x10"), "No access to KivEval\n");
        EXPECT_EQ(rig.result, -1);
        EXPECT_TRUE(log.contains("No KivEval available"));
        EXPECT_EQ(rig.run("SB 0x10 L 1 = 1"), "No access to KivEval\n");
        // A single value would have been a fill, so the absence of fills shows that the set ended
        // before it touched the memory.
        EXPECT_EQ(rig.memory.take('f').size(), 0u);
        // The evaluator is still disconnected. DB without an address has no text to evaluate, so
        // it gets as far as the missing address universe and reports that instead.
        rig.set.addrUnivGate.disconnect();
        EXPECT_EQ(rig.run("DB"), "Address handling not available\n");
        EXPECT_TRUE(log.contains("No CpuAddressUniverse available"));
    }
    {
        MemoryRig rig(1, 0);
        // The space stays in the universe and only its memory is gone, so the address is still
        // found and the command fails one step later, with or without a length.
        rig.data.dataSrc().disconnect();
        EXPECT_EQ(rig.run("DB 0x10"), "ERROR: Cannot access memory\n");
        EXPECT_TRUE(log.contains("No dataSrc available"));
        EXPECT_EQ(rig.run("DB 0x10 L 1"), "ERROR: Cannot access memory\n");
        // A space the universe does not have.
        rig.eval.space = 9;
        EXPECT_EQ(rig.run("DB 0x10"), "ERROR: Cannot access memory to display\n");
        EXPECT_TRUE(log.contains("No address universe available"));
    }
}

} // namespace
