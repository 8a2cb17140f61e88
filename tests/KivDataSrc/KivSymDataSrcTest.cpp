/*
 * Reads a program image out of a symbol database and pumps it into a recording target. A test adds
 * section records to the builder, then load() writes them to a file, opens it and connects the
 * symbols to the image, so records have to be added before that call. pump() sends the image to
 * the target, whose call log, bytes and attribute marks are then compared with expected values.
 * Time comes from a stepping clock kept in two globals, which makes the size of the pieces
 * repeatable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../KivSym/SymDbBuilder.h"
#include "KivDataSrc/KivAttrMap.h"
#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"
#include "ProgramLogCapture.h"
#include "TempFolder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Since 13 is odd, the first 256 bytes all differ, and the i >> 8 term moves each following block
// on by one: byte 0x100 is start + 1, byte 0x1000 is start + 16. Two neighbouring pieces of 0x1000
// bytes therefore never look alike, and a swapped or repeated piece is noticed.
Bytes pattern(std::size_t size, std::uint8_t start) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(start + i * 13 + (i >> 8));
    return bytes;
}

// Target memory of bytes that records every call in order and refuses or alters what a test asks.
class TargetMemory : public KivDataSrc {
public:
    // For a change of attributes count is the length of the range, and the default comparison lets
    // whole call lists be checked with EXPECT_EQ.
    struct Call {
        char kind; // 'w' write, 'r' read, 'a' attribute change
        std::uint32_t first, count;
        bool operator==(const Call&) const = default;
    };

    TargetMemory() : KivDataSrc("KivSymDataSrcTest.target", 1, 0) {}
    ~TargetMemory() override { shutdown(); }

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        // The call is logged before it can be refused, so a refused read still appears in calls.
        calls.push_back({'r', address, count});
        if (address <= refuseReadAt && refuseReadAt < address + count)
            return -1;
        auto* out = static_cast<std::uint8_t*>(buffer);
        // Looking up with count() first keeps a read from inserting entries into the map; an
        // address never written reads as 0.
        for (std::uint32_t i = 0; i < count; ++i)
            out[i] = memory.count(address + i) ? memory[address + i] : 0;
        return 0;
    }
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer, std::uint32_t,
                           std::uint32_t noNotify, std::uint32_t) override {
        calls.push_back({'w', address, count});
        // A write of no bytes is the closing signal of a transfer, and it is counted only when
        // noNotify is 0.
        if (count == 0) {
            finalSignals += noNotify == 0;
            return 0;
        }
        if (address <= refuseWriteAt && refuseWriteAt < address + count)
            return -1;
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        // XOR with 0xFF inverts the byte at corruptAt, so what is stored differs from what was
        // sent whatever its value.
        for (std::uint32_t i = 0; i < count; ++i)
            memory[address + i] = std::uint8_t(in[i] ^ (address + i == corruptAt ? 0xFF : 0));
        return 0;
    }
    std::int32_t changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                            std::uint16_t bits) override {
        // The length wraps in 32 bits: 0x1000 .. 0x1FFF is logged as 0x1000, but the full range 0
        // .. 0xFFFFFFFF as 0.
        calls.push_back({'a', first, last - first + 1});
        return attributes.changeAttr(first, last, mask, bits);
    }

    // Leaves out the closing signal, whose count is 0, so that the result holds just the pieces of
    // data, refused ones included.
    std::vector<Call> writes() const {
        std::vector<Call> found;
        for (const Call& c : calls)
            if (c.kind == 'w' && c.count)
                found.push_back(c);
        return found;
    }
    Bytes bytes(std::uint32_t address, std::uint32_t count) {
        Bytes out(count);
        for (std::uint32_t i = 0; i < count; ++i)
            out[i] = memory.count(address + i) ? memory[address + i] : 0;
        return out;
    }

    std::map<std::uint32_t, std::uint8_t> memory;
    std::vector<Call> calls;
    KivAttrMap attributes;
    // 0xFFFFFFFF switches the two refusals off: the test needs address + count to be greater,
    // which no 32-bit value can be.
    std::uint32_t refuseWriteAt = 0xFFFFFFFF, refuseReadAt = 0xFFFFFFFF, corruptAt = 0xFFFFFFFF;
    int finalSignals = 0;
};

// Every reading of the clock moves it on by the step, so each piece appears to take that long.
std::int64_t clockNow = 0;
std::int64_t clockStep = 0;
// The image takes a plain function without a context argument, which is why the clock keeps its
// state in globals. The values are in nanoseconds.
std::int64_t steppingClock() {
    clockNow += clockStep;
    return clockNow;
}

// Collects the progress reports and can stop a transfer. The reply is 1 from call number stopAt
// on, so stopAt 1 stops at the first report, and SIZE_MAX in effect never stops.
struct Progress {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    std::size_t stopAt = SIZE_MAX;
    static std::int32_t report(std::uint32_t address, std::uint32_t number, std::uintptr_t context) {
        // The context is the address of the Progress object that pump() passed as an integer, so
        // that object has to outlive the transfer.
        auto* self = reinterpret_cast<Progress*>(context);
        self->calls.emplace_back(address, number);
        return self->calls.size() >= self->stopAt ? 1 : 0;
    }
};

class KivSymDataSrcTest : public ::testing::Test {
protected:
    // Pieces take 0.75 s unless a test says otherwise, so their size stays as set.
    KivSymDataSrcTest() {
        // Both globals outlive a test and PieceSizeFollowsTheClock changes the step, so every test
        // has to start by setting them.
        clockNow = 0;
        clockStep = 750'000'000;
    }

    // Returns void because the ASSERT macros leave a function with a plain return.
    void load(SymDbBuilder& built) {
        const std::string file = temp.file("image.kdb");
        ASSERT_TRUE(built.write(file));
        ASSERT_EQ(symbols.open(file), 0);
        image.symbolGate().connect(&symbols);
    }

    // Count 0 means the whole image, and space -1 means sections of any address space.
    std::int32_t pump(std::uint32_t start, std::uint32_t destination, std::uint32_t count,
                      std::uint32_t flags, std::int32_t space = -1) {
        return image.pumpOut(start, &target, destination, count, &Progress::report,
                             reinterpret_cast<std::uintptr_t>(&progress), flags, space);
    }

    // Members are destroyed in reverse order: the image goes before the symbols it is connected
    // to, and the symbols before the folder that holds their file.
    ProgramLogCapture log;
    TempFolder temp;
    SymDbBuilder db{{"main"}};
    KivSymBase symbols{"KivSymDataSrcTest.KivSym"};
    KivSymDataSrc image{"KivSymDataSrcTest", 1, 0, &steppingClock};
    TargetMemory target;
    Progress progress;
};

TEST_F(KivSymDataSrcTest, ReadsTheImageWithGapsAndLaterSectionsWinning) {
    const Bytes a = pattern(0x20, 1), b = pattern(0x10, 0x80);
    db.code(0x1000, a);
    db.code(0x1018, b); // overlaps the end of the first and runs on past it
    load(db);

    Bytes buffer(0x40, 0xEE);
    ASSERT_EQ(image.readData(0x0FF8, 0x40, buffer.data(), 0), 0);
    Bytes expected(0x40, 0);
    // The buffer starts at 0x0FF8, so 0x1000 lands at index 8 and 0x1018 at index 0x20. The second
    // section replaces the last 8 bytes of the first, and the 8 bytes before and 0x10 bytes after
    // the sections become 0.
    std::copy(a.begin(), a.end(), expected.begin() + 8);
    std::copy(b.begin(), b.end(), expected.begin() + 0x20);
    EXPECT_EQ(buffer, expected);

    Bytes inside(4);
    ASSERT_EQ(image.readData(0x1004, 4, inside.data(), 0), 0);
    EXPECT_EQ(inside, Bytes(a.begin() + 4, a.begin() + 8));

    // A range that no section touches is still a success: the buffer is zeroed and the log tells
    // of it.
    Bytes none(16, 0xEE);
    EXPECT_EQ(image.readData(0x8000, 16, none.data(), 0), 0);
    EXPECT_EQ(none, Bytes(16, 0));
    EXPECT_TRUE(log.contains("KivSymDataSrc::readData - no data in given range"));
}

TEST_F(KivSymDataSrcTest, DamagedSectionRecordsAreRefusedNotRead) {
    db.code(0x1000, pattern(0x10, 1));
    db.add(kivdb::CODE, {0x2000, 0, 0x20, 0, 0, 0});          // longer than its body
    db.add(kivdb::CODE, {0x3000, 0, 0x10, 0x7FFFFFF0, 0, 0}); // body far outside the table
    db.add(kivdb::CODE, {0x4000, 0, 0xF0000000, 0, 0, 0});    // a size no file holds: nothing set aside
    load(db);
    // Each range touches one damaged record and not the sound section at 0x1000, so every -1 comes
    // from that record. The pump has to fail before any data reaches the target.
    for (std::uint32_t address : {0x2000u, 0x3000u, 0x4000u}) {
        Bytes buffer(8);
        EXPECT_EQ(image.readData(address, 8, buffer.data(), 0), -1);
        EXPECT_EQ(pump(address, address, 8, KivSymDataSrc::Write), -1);
    }
    EXPECT_TRUE(log.contains("KivSymDataSrc::readData - cannot read data from code cursor"));
    EXPECT_TRUE(log.contains("KivSymDataSrc::pumpOut - cannot read data from code cursor"));
    EXPECT_TRUE(target.writes().empty());
}

// Word-addressed targets: counts and addresses are in units of two bytes.
TEST_F(KivSymDataSrcTest, CountsAreInUnitsForWideElements) {
    // Eight bytes are four units, 0x100 .. 0x103, and four bytes are two units, 0x104 .. 0x105.
    const Bytes a = pattern(8, 1), b = pattern(4, 0x40);
    db.code(0x100, a);
    db.code(0x104, b); // the unit after the first section's four
    load(db);
    KivSymDataSrc words{"KivSymDataSrcTest.words", 2, 0, &steppingClock};
    words.symbolGate().connect(&symbols);
    Bytes buffer(8, 0xEE);
    ASSERT_EQ(words.readData(0x103, 4, buffer.data(), 0), 0); // units 0x103 .. 0x106
    // Unit 0x103 is the last of the first section, 0x104 and 0x105 are the second, and 0x106 lies
    // past both and reads as zero.
    const Bytes expected = {a[6], a[7], b[0], b[1], b[2], b[3], 0, 0};
    EXPECT_EQ(buffer, expected);
    std::uint16_t attr[2] = {};
    ASSERT_EQ(words.getAttr(0x105, 2, attr), 1);
    EXPECT_EQ(attr[0], 0x1);
    EXPECT_EQ(attr[1], 0);
    words.symbolGate().disconnect();
}

TEST_F(KivSymDataSrcTest, WithoutASymbolServerReadsAndPumpsFail) {
    Bytes buffer(4, 0xEE);
    EXPECT_EQ(image.readData(0, 4, buffer.data(), 0), -1);
    // The buffer is zeroed even though the read fails, so a caller does not see its old contents.
    EXPECT_EQ(buffer, Bytes(4, 0));
    EXPECT_EQ(pump(0, 0, 0, KivSymDataSrc::Write), -1);
    // The pump gives up before it touches the target: no marks are cleared and no closing signal
    // is sent.
    EXPECT_TRUE(target.calls.empty());
}

TEST_F(KivSymDataSrcTest, RefusedOperationsLogTheirTexts) {
    // The symbols are connected although there are no sections, so the refusals below do not come
    // from a missing server.
    load(db);
    std::uint8_t byte = 0;
    EXPECT_EQ(image.writeData(0, 1, &byte, 0, 0, 0), -1);
    EXPECT_EQ(image.fillData(0, 1, &byte, 1, 0, 0), -1);
    EXPECT_EQ(image.findData(0, 1, &byte, 1, 0, nullptr), -1);
    EXPECT_EQ(image.pumpIn(0, &target, 0, 0, nullptr, 0, 0, -1), -1);
    EXPECT_EQ(image.getAttrMask(10), 0);
    EXPECT_EQ(image.getAttrMask(-1), 0);
    for (const char* text :
         {"KivSymDataSrc::writeData - data is not writable", "KivSymDataSrc::fillData - data is not writable",
          "KivSymDataSrc::findData", "KivSymDataSrc::pumpIn", "KivSymDataSrc::getAttrMask - wrong parameter"})
        EXPECT_TRUE(log.contains(text)) << text;
    // Indexes 0 to 7 are the bits 0x1 to 0x80, then 8 and 9 jump to 0x400 and 0x800, so the mask
    // is not simply 1 shifted by the index.
    const std::uint16_t masks[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x400, 0x800};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(image.getAttrMask(i), masks[i]) << i;
    EXPECT_EQ(image.getDataKivAsk(0, 1), 0u);
}

TEST_F(KivSymDataSrcTest, PacketSizeBounds) {
    EXPECT_TRUE(image.setPacketSize(0x200));
    EXPECT_EQ(image.packetSize(), 0x200u);
    // A refused size leaves the earlier one in place, while 0 is accepted and brings back 4096,
    // the 0x1000 that transfers start with.
    EXPECT_FALSE(image.setPacketSize(0x10001));
    EXPECT_EQ(image.packetSize(), 0x200u);
    EXPECT_TRUE(image.setPacketSize(0));
    EXPECT_EQ(image.packetSize(), 4096u);
}

TEST_F(KivSymDataSrcTest, AttributesAreRebuiltFromTheImageBeforeEveryOperation) {
    db.code(0x100, pattern(0x10, 0));
    db.code(0x200, pattern(0x08, 0));
    load(db);
    std::uint16_t word = 0;
    ASSERT_EQ(image.getAttr(0x104, 1, &word), 1);
    EXPECT_EQ(word, 0x1);
    // The cleared bit is back at the next query, because the query marks the sections afresh.
    image.clrAttr(0x100, 0x10F, 0x1);
    ASSERT_EQ(image.getAttr(0x104, 1, &word), 1);
    EXPECT_EQ(word, 0x1);
    ASSERT_EQ(image.getAttr(0x110, 1, &word), 1);
    EXPECT_EQ(word, 0);
    std::uint32_t first = 0, last = 0;
    // The bounds are the outermost marked addresses and span the unmarked gap 0x110 .. 0x1FF;
    // 0x207 is the last of the 8 bytes at 0x200.
    ASSERT_EQ(image.getAttrBounds(0x1, 0x1, &first, &last), 1);
    EXPECT_EQ(first, 0x100u);
    EXPECT_EQ(last, 0x207u);
}

TEST_F(KivSymDataSrcTest, WritesAndVerifiesTheWholeImageInPieces) {
    const Bytes a = pattern(0x2800, 3), b = pattern(0x30, 9);
    db.code(0x10000, a);
    db.code(0x20000, b);
    load(db);
    ASSERT_EQ(pump(0, 0, 0, KivSymDataSrc::Write | KivSymDataSrc::VerifyAll), 0);
    EXPECT_EQ(target.bytes(0x10000, 0x2800), a);
    EXPECT_EQ(target.bytes(0x20000, 0x30), b);
    // The 0x2800 bytes split into 0x1000, 0x1000 and a rest of 0x800; a piece does not run on into
    // the next section, which starts its own.
    const std::vector<TargetMemory::Call> expectedWrites = {
        {'w', 0x10000, 0x1000}, {'w', 0x11000, 0x1000}, {'w', 0x12000, 0x800}, {'w', 0x20000, 0x30}};
    EXPECT_EQ(target.writes(), expectedWrites);
    EXPECT_EQ(target.calls.front(), (TargetMemory::Call{'a', 0, 0})); // marks cleared first, 0 .. 0xFFFFFFFF
    EXPECT_EQ(target.calls.back(), (TargetMemory::Call{'w', 0, 0}));  // one final signal
    EXPECT_EQ(target.finalSignals, 1);
    // The number is a running total over all sections that includes the reported piece: 0x2800 +
    // 0x30 = 0x2830 at the end.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expectedProgress = {
        {0x10000, 0x1000}, {0x11000, 0x2000}, {0x12000, 0x2800}, {0x20000, 0x2830}};
    EXPECT_EQ(progress.calls, expectedProgress);
    std::uint32_t first = 0, last = 0;
    // This finds the first unbroken run of marks, so it ends with the first section at 0x10000 +
    // 0x2800 - 1 and does not reach 0x20000.
    ASSERT_EQ(target.attributes.findAttrRange(0x10000, 0xF000, 0x9000, &first, &last), 1);
    EXPECT_EQ(first, 0x10000u);
    EXPECT_EQ(last, 0x127FFu);
}

TEST_F(KivSymDataSrcTest, RangeSpaceAndBankedSectionsSelectWhatIsWritten) {
    const Bytes a = pattern(0x100, 1);
    // The upper 16 bits of the last argument hold the address space that the space argument of
    // pump() is matched against.
    db.code(0x1000, a, 0x1000, CPU_SPACE_CODE << 16);
    db.code(0x2000, pattern(0x10, 2), 0x2000, CPU_SPACE_DATA << 16);
    db.code(0x3000, pattern(0x10, 3), 0x00003000, CPU_ADDR_BANKED); // bit 31 clear: never
    db.code(0x4000, pattern(0x10, 4), 0x80045000, CPU_ADDR_BANKED); // to 0x45000
    load(db);

    ASSERT_EQ(pump(0x1080, 0x500, 0x40, KivSymDataSrc::Write), 0); // image 0x1080.. to 0x500..
    EXPECT_EQ(target.bytes(0x500, 0x40), Bytes(a.begin() + 0x80, a.begin() + 0xC0));
    EXPECT_EQ(target.writes(), (std::vector<TargetMemory::Call>{{'w', 0x500, 0x40}}));

    target.calls.clear();
    ASSERT_EQ(pump(0, 0, 0, KivSymDataSrc::Write, CPU_SPACE_DATA), 0);
    EXPECT_EQ(target.writes(), (std::vector<TargetMemory::Call>{{'w', 0x2000, 0x10}}));

    target.calls.clear();
    ASSERT_EQ(pump(0, 0, 0, KivSymDataSrc::Write), 0);
    // The banked section at 0x4000 is written to 0x45000, its third argument without bit 31, and
    // the one at 0x3000 is left out.
    const std::vector<TargetMemory::Call> all = {
        {'w', 0x1000, 0x100}, {'w', 0x2000, 0x10}, {'w', 0x45000, 0x10}};
    EXPECT_EQ(target.writes(), all);

    target.calls.clear();
    // An empty range counts as success and still sends its closing signal. finalSignals is not
    // reset between the four pumps, hence 4.
    EXPECT_EQ(pump(0x9000, 0, 0x10, KivSymDataSrc::Write), 0);
    EXPECT_TRUE(target.writes().empty());
    EXPECT_EQ(target.finalSignals, 4);
    EXPECT_TRUE(log.contains("KivSymDataSrc::pumpOut - no data in given range"));
}

TEST_F(KivSymDataSrcTest, StoppedAndFailedTransfersKeepMarksOverWhatWasWritten) {
    const Bytes a = pattern(0x3000, 5);
    db.code(0x1000, a);
    load(db);
    struct Case {
        const char* name;
        std::size_t stopAt;
        std::uint32_t refuseWrite, refuseRead, corrupt, flags;
        std::int32_t result;
        std::uint32_t markedEnd; // last marked address, 0 none
        std::string logText;
    };
    const std::uint32_t none = 0xFFFFFFFF, wv = KivSymDataSrc::Write | KivSymDataSrc::VerifyAll;
    // The pieces start at 0x1000, 0x2000 and 0x3000. Progress is reported before a piece is
    // written, so stopping at the third report leaves two pieces marked, up to 0x2FFF. A refused
    // write leaves its piece unmarked, so the marks end at 0x1FFF; a piece that was written but
    // fails its read-back keeps its mark.
    const Case cases[] = {
        {"stopped at once", 1, none, none, none, KivSymDataSrc::Write, 1, 0, ""},
        {"stopped at the third piece", 3, none, none, none, KivSymDataSrc::Write, 1, 0x2FFF, ""},
        {"write refused", SIZE_MAX, 0x2100, none, none, wv, -2, 0x1FFF,
         "KivSymDataSrc::pumpOut - cannot write data to target"},
        {"read-back refused", SIZE_MAX, none, 0x2100, none, wv, -3, 0x2FFF,
         "KivSymDataSrc::pumpOut - cannot read data from target"},
        {"read-back differs", SIZE_MAX, none, none, 0x2123, wv, -4, 0x2FFF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.memory.clear();
        target.calls.clear();
        target.attributes.clear();
        target.finalSignals = 0;
        target.refuseWriteAt = c.refuseWrite;
        target.refuseReadAt = c.refuseRead;
        target.corruptAt = c.corrupt;
        // The reset also puts stopAt back to SIZE_MAX, so it has to come before the case sets its
        // own value.
        progress = {};
        progress.stopAt = c.stopAt;
        log.clear();
        EXPECT_EQ(pump(0, 0, 0, c.flags), c.result);
        // The closing signal is sent exactly once even when the transfer is stopped or fails.
        EXPECT_EQ(target.finalSignals, 1);
        std::uint32_t first = 0, last = 0;
        if (c.markedEnd == 0) {
            EXPECT_TRUE(target.writes().empty());
            EXPECT_EQ(target.attributes.getAttrBounds(0xF000, 0x9000, &first, &last), 0);
        } else {
            ASSERT_EQ(target.attributes.getAttrBounds(0xF000, 0x9000, &first, &last), 1);
            EXPECT_EQ(first, 0x1000u);
            EXPECT_EQ(last, c.markedEnd);
        }
        if (!c.logText.empty()) {
            EXPECT_TRUE(log.contains(c.logText));
        }
    }
    // The difference is reported at its own address with 1 as the number.
    EXPECT_EQ(progress.calls.back(), (std::pair<std::uint32_t, std::uint32_t>{0x2123, 1}));
}

TEST_F(KivSymDataSrcTest, VerifyFlagsDecideWhichPiecesAreReadBack) {
    const Bytes a = pattern(0x3000, 7);
    db.code(0x1000, a);
    load(db);
    ASSERT_EQ(pump(0, 0, 0, KivSymDataSrc::Write | KivSymDataSrc::VerifyFirst), 0);
    // A piece is marked before it is written, and VerifyFirst reads back the first piece alone.
    const std::vector<TargetMemory::Call> firstOnly = {
        {'a', 0, 0},           {'a', 0x1000, 0x1000}, {'w', 0x1000, 0x1000},
        {'r', 0x1000, 0x1000}, {'a', 0x2000, 0x1000}, {'w', 0x2000, 0x1000},
        {'a', 0x3000, 0x1000}, {'w', 0x3000, 0x1000}, {'w', 0, 0}};
    EXPECT_EQ(target.calls, firstOnly);

    // Verifying alone writes nothing and finds the first difference.
    target.calls.clear();
    // The target still holds the image from the pump above, so this flipped bit is the only
    // difference to find.
    target.memory[0x2005] ^= 0x40;
    progress = {};
    EXPECT_EQ(pump(0, 0, 0, KivSymDataSrc::VerifyAll), -4);
    EXPECT_TRUE(target.writes().empty());
    // The read of the second piece is the last call: the third is not read, and a pump without
    // Write sends no closing signal.
    EXPECT_EQ(target.calls.back(), (TargetMemory::Call{'r', 0x2000, 0x1000}));
    EXPECT_EQ(progress.calls.back(), (std::pair<std::uint32_t, std::uint32_t>{0x2005, 1}));
}

TEST_F(KivSymDataSrcTest, PieceSizeFollowsTheClock) {
    // The image has to be larger than the pieces listed in any case; the largest list adds up to
    // 0x2F000.
    db.code(0, pattern(0x40000, 1));
    load(db);
    struct Case {
        const char* name;
        std::int64_t stepNs;
        std::vector<std::uint32_t> firstPieces;
    };
    // A piece is timed from one reading of the clock to the next, so the step is its duration.
    const Case cases[] = {
        {"fast pieces double up to the largest",
         200'000'000,
         {0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x10000}},
        {"slow pieces halve down to the smallest",
         1'500'000'000,
         {0x1000, 0x800, 0x400, 0x200, 0x100, 0x100, 0x100}},
        {"pieces in between keep their size", 750'000'000, {0x1000, 0x1000, 0x1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clockStep = c.stepNs;
        target.calls.clear();
        progress = {};
        // Since the report comes before the write, stopping at one call more than the listed
        // pieces lets exactly those be written.
        progress.stopAt = c.firstPieces.size() + 1;
        EXPECT_EQ(pump(0, 0, 0, KivSymDataSrc::Write), 1);
        std::vector<std::uint32_t> sizes;
        for (const TargetMemory::Call& w : target.writes())
            sizes.push_back(w.count);
        EXPECT_EQ(sizes, c.firstPieces);
    }
}

} // namespace
