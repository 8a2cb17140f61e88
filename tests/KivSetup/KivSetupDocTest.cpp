// The hardware-event setup document: its ".stp" archive, its safe loading, and its apply against the
// simulated emulator, whose received records show what reached the event hardware.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "KivManager/eventsetup/KivSetupArchive.h"
#include "ProgramLogCapture.h"
#include "SetupDocRig.h"
#include "TempFolder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, as the archive stores its numbers: 0x01020304 becomes 04 03 02 01.
Bytes u32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// The left side is taken by value and extended, so a chain of + builds the expected file from its
// parts in reading order and leaves the operands as they were.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes the short string form, one length byte and then the characters, so "imm" becomes 03 'i'
// 'm' 'm'. It holds for up to 254 characters, because a first byte of 0xFF announces a longer
// length.
Bytes str(const std::string& s) {
    Bytes b{static_cast<std::uint8_t>(s.size())};
    return b + Bytes(s.begin(), s.end());
}

// A setup with something in every part the tests look at. It starts from the default, so imm to
// tron stays as the first connection and e1 to break comes second. The ranges cover the three
// kinds: start and end, a single value with an empty end, and a bit pattern marked by the word
// "pattern" in place of the end.
KivSetupContent sample() {
    KivSetupContent content = KivSetupContent::defaultSetup();
    content.description = "two ranges";
    content.counter1 = 12;
    content.counter2 = 65535;
    content.traceCount = 200;
    content.reserved = 7;
    content.hiActive = 1;
    content.connections.push_back({"e1", "break"});
    content.ranges[KivSetupContent::AddressMatch1] = {{"0x100", "0x1FF"}, {"0x400", ""}};
    content.ranges[KivSetupContent::DataMatch1] = {{"1X0", "pattern"}};
    content.ranges[KivSetupContent::DataMatch3] = {{"5", ""}};
    return content;
}

TEST(KivSetupDocTest, ANewSetupSavedAtOnceGivesItsExactBytes) {
    KivSetupDoc document("T1");
    // The one connection is written as a count of 1 and two strings, and the six range lists as a
    // count of 0 each. With the empty description as a single 0 byte the whole setup takes 66
    // bytes.
    Bytes expected =
        u32(1) + Bytes{0} + u32(0) + u32(0) + u32(0) + u32(0) + u32(1) + str("imm") + str("tron");
    for (int list = 0; list < 6; ++list)
        expected = expected + u32(0);
    expected = expected + u32(0) + u32(0);
    EXPECT_EQ(document.saveBytes(), expected);
    EXPECT_TRUE(document.isModified()) << "a new setup has yet to be applied";
}

TEST(KivSetupDocTest, ArchiveStringsTakeTheirThreeLengthForms) {
    struct Case {
        std::size_t length;
        Bytes prefix;
    };
    // The lengths sit on both sides of each limit. 254 is the last to fit one byte, as 0xFF leads
    // to a 16-bit length. 0xFFFD is the last to fit 16 bits, as 0xFFFE there announces wide
    // characters and 0xFFFF a 32-bit length.
    for (const Case& c : {Case{254, {0xFE}}, Case{255, {0xFF, 0xFF, 0x00}}, Case{0xFFFD, {0xFF, 0xFD, 0xFF}},
                          Case{0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}}}) {
        KivSetupArchiveWriter out;
        const std::string text(c.length, 'a');
        out.putString(text);
        ASSERT_EQ(out.bytes().size(), c.prefix.size() + c.length) << c.length;
        EXPECT_EQ(Bytes(out.bytes().begin(), out.bytes().begin() + static_cast<long>(c.prefix.size())),
                  c.prefix);
        KivSetupArchiveReader in(out.bytes());
        std::string back;
        ASSERT_TRUE(in.getString(back));
        EXPECT_EQ(back, text);
    }
    // 0xFF 0xFFFE announces 16-bit characters, then their own length.
    const Bytes wide = {0xFF, 0xFE, 0xFF, 0x02, 'O', 0, 'K', 0};
    // The length 2 counts characters, not bytes: four bytes follow it, and each pair gives one
    // character.
    KivSetupArchiveReader in(wide);
    std::string back;
    ASSERT_TRUE(in.getString(back));
    EXPECT_EQ(back, "OK");
}

TEST(KivSetupDocTest, SaveAndReloadRoundTripAndLoadingMarksModified) {
    const TempFolder folder;
    const std::filesystem::path file = folder.path() / "KivSetupDocTest.stp";
    KivSetupDoc first("T1");
    first.change([](KivSetupContent& c) { c = sample(); });
    first.setModifiedFlag(false);
    std::string error;
    ASSERT_TRUE(first.saveDocument(file.string(), error)) << error;
    EXPECT_FALSE(first.isModified()) << "saving keeps the mark as it was";

    KivSetupDoc second("T2");
    int updates = 0;
    // The view counts how often the document reports a change; opening a file must do so once, not
    // once for each field read.
    second.addView([&] { ++updates; });
    second.setModifiedFlag(false);
    ASSERT_TRUE(second.openDocument(file.string(), error)) << error;
    EXPECT_EQ(second.content(), sample());
    EXPECT_TRUE(second.isModified());
    EXPECT_EQ(updates, 1);
    // Loading the setup that is already there still marks it modified.
    second.setModifiedFlag(false);
    ASSERT_TRUE(second.openDocument(file.string(), error));
    EXPECT_TRUE(second.isModified());
}

TEST(KivSetupDocTest, ADamagedFileLeavesTheSetupAsItWasAndSaysWhy) {
    const Bytes whole = writeSetupArchive(sample());
    // Three bytes less cut into the last 32-bit number, so everything before it is still whole. A
    // loader that filled the document as it read would have changed nearly all of it by then.
    Bytes truncated(whole.begin(), whole.end() - 3);
    // The description's length says 200 bytes where the file has far fewer.
    Bytes inflated = whole;
    // Byte 4 follows the leading 32-bit number and holds the length of the description, which is
    // really 10 for "two ranges".
    inflated[4] = 200;
    // A 32-bit length of four thousand million bytes.
    Bytes huge = u32(1) + Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF} + Bytes(20, 0);
    // A connection count far beyond the file.
    Bytes counted = u32(1) + Bytes{0} + u32(0) + u32(0) + u32(0) + u32(0) + u32(0x40000000) + Bytes(8, 0);
    for (const Bytes& damaged : {truncated, inflated, huge, counted, Bytes{}}) {
        KivSetupDoc document("T1");
        // The content is copied before the load, so the comparison covers the whole setup. A
        // failed load must also leave the modified mark alone.
        const KivSetupContent before = document.content();
        document.setModifiedFlag(false);
        std::string error;
        EXPECT_FALSE(document.loadBytes(damaged, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(document.content(), before) << "not half a setup";
        EXPECT_FALSE(document.isModified());
    }
}

TEST(KivSetupDocTest, PatternsGiveMaskAndValueFromTheirLastCharacter) {
    struct Case {
        const char* text;
        std::uint32_t mask, value;
    };
    // The last character is bit 0. For "1X0" bit 2 is 1, bit 1 is open and bit 0 is 0, which gives
    // mask 101 (5) and value 100 (4). Characters other than 0 and 1 leave their mask bit clear, so
    // "A10" gives mask 3 and value 2. Thirty-two digits fill the word.
    for (const Case& c : {Case{"1X0", 0x5, 0x4}, Case{"A10", 0x3, 0x2}, Case{"x1x0", 0x5, 0x4},
                          Case{"", 0, 0}, Case{"11111111111111111111111111111111", 0xFFFFFFFF, 0xFFFFFFFF}}) {
        std::uint32_t mask = 0, value = 0;
        KivSetupDoc::patternBits(c.text, mask, value);
        EXPECT_EQ(mask, c.mask) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(KivSetupDocTest, ApplyProgramsTheEventHardwareInOrder) {
    SetupDocRig rig;
    rig.document.change([](KivSetupContent& c) { c = sample(); });
    const KivSetupDoc::ApplyResult result = rig.document.applySetup();
    EXPECT_TRUE(result.applied);
    EXPECT_EQ(result.failedList, -1);
    // Keeps the records that begin with one of these three bytes, so other traffic with the
    // emulator does not disturb the count or the order.
    const auto records = rig.received({0x02, 0x03, 0x6F});
    // Seven records: one for the cleared signals, two for clearing the comparators, two address
    // ranges, one data pattern and the final load. The range in data match 3 adds none.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0][0], 0x6F) << "the cleared signals first";
    EXPECT_EQ(records[1], (Bytes{0x02, 7, 0x01, 0})) << "all address comparators cleared";
    EXPECT_EQ(records[2], (Bytes{0x03, 7, 0x01, 0})) << "then all data comparators";
    EXPECT_EQ(Bytes(records[3].begin(), records[3].begin() + 4), (Bytes{0x02, 1, 0x03, 1}));
    EXPECT_EQ(Bytes(records[4].begin(), records[4].begin() + 4), (Bytes{0x02, 1, 0x03, 1}))
        << "the single value";
    // The last four bytes are the two words of the pattern 1X0, high byte first: mask 5 as 00 05,
    // then value 4 as 00 04.
    EXPECT_EQ(records[5], (Bytes{0x03, 1, 0x04, 1, 0x00, 0x00, 0x05, 0x00, 0x04}))
        << "the pattern's mask, value";
    EXPECT_EQ(records[6][0], 0x6F) << "the setup loaded; data match 3 never applied";
    EXPECT_EQ(rig.drm.getSignal("c2"), 65535u);
    EXPECT_EQ(rig.drm.getSignal("trcnt"), 200u);
    EXPECT_EQ(rig.drm.getSignal("ext"), 4u | 2u) << "high active, falling edge";
    EXPECT_GT(rig.drm.getSignalBit("imm", "tron"), 0);
    EXPECT_GT(rig.drm.getSignalBit("e1", "break"), 0);
    // The emulator's copy has to match the layer's byte for byte, which shows that the final load
    // carried the finished setup and not an earlier state.
    EXPECT_EQ(rig.emulator.eventImage(), rig.drm.eventImage());
}

TEST(KivSetupDocTest, AFailingRangeStopsTheApplyBeforeTheHardwareIsLoaded) {
    SetupDocRig rig;
    rig.document.change([](KivSetupContent& c) {
        c.connections = {{"e1", "break"}};
        // The end 0xFF (255) lies below the start 0x100 (256), so this range is refused. The data
        // range after it is a good one, put there to show that the apply does not go on to it.
        c.ranges[KivSetupContent::AddressMatch2] = {{"0x100", "0xFF"}};
        c.ranges[KivSetupContent::DataMatch1] = {{"1", ""}};
    });
    const KivSetupDoc::ApplyResult result = rig.document.applySetup();
    EXPECT_FALSE(result.applied);
    EXPECT_EQ(result.failedList, KivSetupContent::AddressMatch2);
    EXPECT_EQ(result.failedRange, (KivSetupRange{"0x100", "0xFF"}));
    EXPECT_NE(result.message().find("Address Match 2"), std::string::npos);
    EXPECT_NE(result.message().find("0xFF"), std::string::npos);
    const auto records = rig.received({0x02, 0x03, 0x6F});
    ASSERT_EQ(records.size(), 3u) << "reset, clear, clear; no data range and no load";
    // Apart from its first byte the emulator's image is all zero, so neither the new connection
    // nor any counter value got through.
    Bytes cleared(KivLoDrmI186::eventImageSize, 0);
    cleared[0] = 0x40;
    EXPECT_EQ(rig.emulator.eventImage(), cleared) << "the connection to break was never loaded";

    // An expression the evaluator cannot read fails the same way.
    rig.document.change([](KivSetupContent& c) {
        c.ranges[KivSetupContent::AddressMatch2] = {{"nosuch", ""}};
    });
    // failedList is checked again because a name that cannot be evaluated has to be reported
    // against its own list, just like a reversed range.
    EXPECT_EQ(rig.document.applySetup().failedList, KivSetupContent::AddressMatch2);
}

TEST(KivSetupDocTest, TheCoverageLinkKeepsAddressComparatorThree) {
    SetupDocRig rig;
    // With the coverage link on, the address comparators are cleared one by one, 1 and then 2,
    // instead of all together with 7. The data comparators still go together.
    rig.drm.controlExt(KivLoDrmI186::Coverage, 1, 0, 0, 0, 0);
    rig.document.change([](KivSetupContent& c) {
        c.ranges[KivSetupContent::AddressMatch3] = {{"0x10", ""}};
        c.ranges[KivSetupContent::DataMatch2] = {{"0x20", "0x30"}};
    });
    EXPECT_TRUE(rig.document.applySetup().applied);
    const auto records = rig.received({0x02, 0x03});
    // Four records leave no room for the range in address match 3: it is passed over, and the
    // apply still counts as done.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], (Bytes{0x02, 1, 0x01, 0}));
    EXPECT_EQ(records[1], (Bytes{0x02, 2, 0x01, 0}));
    EXPECT_EQ(records[2], (Bytes{0x03, 7, 0x01, 0}));
    EXPECT_EQ(Bytes(records[3].begin(), records[3].begin() + 4), (Bytes{0x03, 2, 0x03, 1}));
    EXPECT_GT(rig.drm.getSignalBit("cvr", "e3"), 0) << "the layer kept its link";
}

TEST(KivSetupDocTest, WithoutEvaluatorTheRangesAreSkippedAndWithoutLayerNothingHappens) {
    SetupDocRig rig;
    rig.document.change([](KivSetupContent& c) {
        // This range is reversed and would stop the apply if it were evaluated. Success after the
        // evaluator is disconnected therefore proves that the ranges were skipped.
        c.ranges[KivSetupContent::AddressMatch1] = {{"0x100", "0xFF"}};
    });
    rig.document.evalGate().disconnect();
    EXPECT_TRUE(rig.document.applySetup().applied) << "as if applied";
    rig.document.drmGate().disconnect();
    // Takes away the records of the first apply, so that the empty result below speaks for the
    // second one alone.
    rig.emulator.takeReceived();
    EXPECT_FALSE(rig.document.applySetup().applied);
    EXPECT_TRUE(rig.emulator.takeReceived().empty());
}

TEST(KivSetupDocTest, RequestsOfTheMainThreadSaveLoadApplyAndClear) {
    SetupDocRig rig;
    ProgramLogCapture log;
    const TempFolder folder;
    const std::filesystem::path file = folder.path() / "KivSetupDocRequests.stp";
    rig.document.change([](KivSetupContent& c) { c = sample(); });
    rig.document.setModifiedFlag(false);
    // The first letter of a request chooses the action and the rest, with nothing between, is the
    // path. Here "s" saves, "c" clears, "a" applies and "l" loads.
    EXPECT_EQ(rig.document.command("s" + file.string()), 0);
    EXPECT_FALSE(rig.document.isModified());
    EXPECT_EQ(rig.document.command("c"), 0);
    EXPECT_EQ(rig.document.content(), KivSetupContent::defaultSetup());
    EXPECT_TRUE(rig.document.isModified());
    EXPECT_EQ(rig.document.command("a"), 0);
    EXPECT_FALSE(rig.document.isModified());
    EXPECT_EQ(rig.document.command("l" + file.string()), 0);
    EXPECT_EQ(rig.document.content(), sample());
    EXPECT_TRUE(rig.document.isModified());
    // "X" takes the modified mark away and leaves the content alone; the loop below still finds
    // the loaded sample in place.
    EXPECT_EQ(rig.document.command("X"), 0);
    EXPECT_FALSE(rig.document.isModified());

    // Whatever could not be done changes nothing and says why, to the caller and in the log.
    std::ofstream(folder.path() / "cut.stp", std::ios::binary) << "xx";
    const std::string fifo = (folder.path() / "fifo.stp").string();
    // Opening a FIFO normally waits for a partner at the other end, so the document has to refuse
    // it before it opens it, or the request would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string cut = (folder.path() / "cut.stp").string();
    const std::string missing = (folder.path() / "missing.stp").string();
    struct Case {
        std::string request, reason;
    } cases[] = {
        {"l" + cut, "Cannot load " + cut + ": The setup file ends early"},
        {"l" + missing, "Cannot open " + missing + ": No such file or directory"},
        {"l" + fifo, "Cannot open " + fifo + ": a FIFO, not a file"},
        {"l" + folder.path().string(), "Cannot open " + folder.path().string() + ": a folder, not a file"},
        {"s/nonexistent/folder/x.stp", "Cannot save /nonexistent/folder/x.stp: No such file or directory"},
        {"s" + fifo, "Cannot save " + fifo + ": a FIFO, not a file"},
    };
    for (const Case& c : cases) {
        // The old text must be replaced, not added to, for the comparison with the exact reason to
        // hold.
        std::string reason = "old";
        EXPECT_EQ(rig.document.command(c.request, &reason), -1) << c.request;
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(log.contains(c.reason)) << c.reason;
        EXPECT_EQ(rig.document.content(), sample());
        EXPECT_FALSE(rig.document.isModified());
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << "the FIFO was not replaced";
    // A setup that stopped at a range stays modified.
    rig.document.change([](KivSetupContent& c) { c.ranges[0] = {{"2", "1"}}; });
    std::string reason;
    EXPECT_EQ(rig.document.command("a", &reason), -1);
    EXPECT_TRUE(rig.document.isModified());
    EXPECT_NE(reason.find("Address Match 1"), std::string::npos) << reason;
    EXPECT_TRUE(log.contains("Address Match 1"));
    // reason still holds the text of the failed apply, so the check below shows that a request
    // that succeeds empties it.
    EXPECT_EQ(rig.document.command("c", &reason), 0);
    EXPECT_EQ(reason, "") << "done, nothing to say";
}

} // namespace
