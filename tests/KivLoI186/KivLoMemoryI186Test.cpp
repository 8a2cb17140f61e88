// The 80186 memory layer over the emulator simulator: the records the simulator received show how
// transfers are cut.

#include <gtest/gtest.h>

#include <vector>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivLo/KivState.h"
#include "KivLoI186/KivLoMemoryI186.h"
#include "ProgramLogCapture.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "StubLoCpu186.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts the memory layer on the simulated emulator. The argument goes to the layer: by default the
// mapping decides which records are used, while Emulation makes it treat all memory as emulation
// memory. No CPU gate is connected; the test that needs one does it itself.
struct MemoryRig {
    explicit MemoryRig(std::uint32_t forced = KivLoMemoryI186::ByMapping) : layer("T.mem", forced) {
        server.setComm(&link);
        layer.rspGate().connect(&server);
        layer.stateGate().connect(&state);
    }
    ~MemoryRig() {
        layer.rspGate().disconnect();
        layer.stateGate().disconnect();
    }
    // Opcode, address and length of every record received, in order.
    struct Seen {
        std::uint8_t opcode;
        std::uint8_t mode;
        std::uint32_t address;
        // For a fill (0x08) this is the last address, itself included; for the other transfers it
        // is the length in bytes.
        std::uint32_t lengthOrLast;
        bool operator==(const Seen&) const = default;
    };
    // Turns the received records into comparable entries and empties the store on the way, so a
    // second call shows only what came after the first.
    std::vector<Seen> seen() {
        std::vector<Seen> found;
        for (const Bytes& r : emulator.takeReceived()) {
            // Reads a number high byte first. The checked access throws on a record that is too
            // short, which fails the test instead of reading past its end.
            auto be = [&](std::size_t at, int bytes) {
                std::uint32_t value = 0;
                for (int i = 0; i < bytes; ++i)
                    value = value << 8 | r.at(at + i);
                return value;
            };
            // The address stands at offset 2 in short writes, reads and fills but at offset 4 in
            // block writes, and the field after it is two bytes long, or four in a fill. Other
            // records keep only their opcode and second byte.
            if (r[0] == 0x06 || r[0] == 0x05)
                found.push_back({r[0], r[1], be(2, 4), be(6, 2)});
            else if (r[0] == 0x08)
                found.push_back({r[0], r[1], be(2, 4), be(6, 4)});
            else if (r[0] == 0x91)
                found.push_back({r[0], r[1], be(4, 4), be(8, 2)});
            else
                found.push_back({r[0], r.size() > 1 ? r[1] : std::uint8_t{0}, 0, 0});
        }
        return found;
    }

    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    RSPServer186 server{"T.mem.rsp"};
    KivState state{"T.state"};
    KivLoMemoryI186 layer;
};

using Seen = MemoryRig::Seen;

TEST(KivLoMemoryI186Test, ReadsAreCutAtSixtyFourKilobytesAtTheMiddleAndAtTheEnd) {
    MemoryRig rig;
    // Marks the start of each 4 KB page with its page number, so a byte in the buffer tells where
    // it came from: 0x10 at 0x10000 and 0x08 at 0x8000.
    for (std::uint32_t i = 0; i < sim::Ice186::memorySize; i += 0x1000)
        rig.emulator.memory()[i] = static_cast<std::uint8_t>(i >> 12);
    Bytes buffer(0x100);
    // The read ends at 0x1002F and is cut at 0x10000 into 0x10 and 0x30 bytes.
    ASSERT_EQ(rig.layer.readData(0x0FFF0, 0x40, buffer.data(), 0), 1);
    EXPECT_EQ(buffer[0x10], 0x10);
    // The cut at 0x8000 leaves 0x40 bytes before it and 0xC0 after it. The latter go as 0x80 and
    // 0x40, since one read record asks for at most 0x80 here.
    ASSERT_EQ(rig.layer.readData(0x7FC0, 0x100, buffer.data(), 0), 1);
    EXPECT_EQ(buffer[0x40], 0x08);
    rig.emulator.memory()[0xFFFF0] = 0x5A;
    // Only 0x10 bytes are left before the end of memory. The read is shortened and still succeeds,
    // while the one below, which starts past the end, fails without sending a record.
    ASSERT_EQ(rig.layer.readData(0xFFFF0, 0x40, buffer.data(), 0), 1);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(rig.layer.readData(0x100000, 1, buffer.data(), 0), -1);
    EXPECT_EQ(rig.seen(), (std::vector<Seen>{{0x06, 9, 0x0FFF0, 0x10},
                                             {0x06, 9, 0x10000, 0x30},
                                             {0x06, 9, 0x7FC0, 0x40},
                                             {0x06, 9, 0x8000, 0x80},
                                             {0x06, 9, 0x8080, 0x40},
                                             {0x06, 9, 0xFFFF0, 0x10}}));
}

TEST(KivLoMemoryI186Test, EqualBytesGoOutAsFillsSplitAtTheMiddle) {
    MemoryRig rig;
    // Kept to show that the fill does not run one byte too far: 600 is 0x258, so the data ends at
    // 0x8157 and 0x8158 is the first byte behind it.
    const std::uint8_t behind = rig.emulator.memory()[0x8158];
    const Bytes same(600, 0xA5);
    ASSERT_EQ(rig.layer.writeData(0x7F00, 600, same.data(), 0, 0, 0), 0);
    EXPECT_EQ(rig.seen(), (std::vector<Seen>{{0x08, 9, 0x7F00, 0x7FFF}, {0x08, 9, 0x8000, 0x8157}}));
    EXPECT_EQ(rig.emulator.memory()[0x8157], 0xA5);
    EXPECT_EQ(rig.emulator.memory()[0x8158], behind);
}

TEST(KivLoMemoryI186Test, TargetMemoryIsWrittenInShortRecordsAndEmulationMemoryInBlocks) {
    // Neighbouring bytes differ, so these writes cannot go out as fills.
    Bytes bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    {
        MemoryRig rig;
        ASSERT_EQ(rig.layer.writeData(0x1000, 300, bytes.data(), 0, 0, 0), 0);
        // A short record carries up to 244 bytes, so 300 bytes go as 244 and 56.
        EXPECT_EQ(rig.seen(), (std::vector<Seen>{{0x05, 9, 0x1000, 244}, {0x05, 9, 0x1000 + 244, 56}}));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), rig.emulator.memory().begin() + 0x1000));
    }
    {
        MemoryRig rig(KivLoMemoryI186::Emulation);
        ASSERT_EQ(rig.layer.writeData(0x1000, 300, bytes.data(), 0, 0, 0), 0);
        EXPECT_EQ(rig.seen(), (std::vector<Seen>{{0x91, 0x08, 0x1000, 300}}));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), rig.emulator.memory().begin() + 0x1000));
        Bytes back(300);
        ASSERT_EQ(rig.layer.readData(0x1000, 300, back.data(), 0), 1);
        EXPECT_EQ(back, bytes);
    }
}

TEST(KivLoMemoryI186Test, MovingBlocksToEmulationMemoryWritesTheMapperAndChangesTheRecords) {
    MemoryRig rig;
    const std::uint32_t before = rig.layer.getDataKivAsk(0, 1);
    // Asks for 0x2010 to 0x20FF, though mapping works in blocks of 0x100 bytes. The block from
    // 0x2000 moves as a whole, and 0x2100 stays with the target.
    ASSERT_EQ(rig.layer.changeAttr(0x2010, 0x20FF, 0x18, KIV_ATTR_KIV), 1);
    EXPECT_GT(rig.layer.getDataKivAsk(0, 1), before);
    // The whole enclosing block moved; the mapper was written before and after.
    std::uint16_t word = 0;
    ASSERT_EQ(rig.layer.getAttr(0x2000, 1, &word), 1);
    EXPECT_EQ(word & 0x18, KIV_ATTR_KIV);
    ASSERT_EQ(rig.layer.getAttr(0x2100, 1, &word), 1);
    EXPECT_EQ(word & 0x18, KIV_ATTR_USER);
    const Bytes image = rig.emulator.mapperImage();
    ASSERT_EQ(image[0], 3);
    // The image is a count followed by entries of seven bytes, four for the address and three for
    // the length. The second entry fills offsets 8 to 14 and says 0x2000 with a length of 0x100.
    EXPECT_EQ(Bytes(image.begin() + 8, image.begin() + 15),
              (Bytes{0x00, 0x00, 0x20, 0x00, 0x00, 0x01, 0x00}));

    rig.emulator.takeReceived();
    std::uint8_t byte = 0x77;
    ASSERT_EQ(rig.layer.writeData(0x2001, 1, &byte, 0, 0, 0), 0);
    ASSERT_EQ(rig.layer.readData(0x2100, 1, &byte, 0), 1);
    const auto seen = rig.seen();
    // Must end the test when it fails, because the checks below index the first two records.
    ASSERT_GE(seen.size(), 2u);
    // One byte is a run as long as its chunk: a fill, in emulation memory.
    EXPECT_EQ(seen.front(), (Seen{0x08, 8, 0x2001, 0x2001}));
    // The write made memory newer: the mapper is read again before the next read.
    EXPECT_EQ(seen[1], (Seen{0xBE, 0x07, 0, 0}));
    EXPECT_EQ(seen.back(), (Seen{0x06, 9, 0x2100, 1}));

    // Unreadable addresses fail.
    ASSERT_EQ(rig.layer.changeAttr(0x3000, 0x3000, KIV_ATTR_READ, 0), 1);
    // Only 0x3000 lost its read attribute, but one unreadable byte in the range fails the whole
    // read.
    EXPECT_EQ(rig.layer.readData(0x2FFF, 2, &byte, 0), -1);
}

TEST(KivLoMemoryI186Test, MapperFailuresAreLoggedAndAnswered) {
    ProgramLogCapture log;
    MemoryRig rig;
    rig.emulator.injectFault(sim::Ice186::Fault::Empty);
    EXPECT_EQ(rig.layer.control(KivLoMemoryI186::READ_MAPPER, 0, 0, 0, 0), 0);
    EXPECT_TRUE(log.contains("Negative response for READ_MAPPER"));

    rig.emulator.injectFault(sim::Ice186::Fault::Negative);
    EXPECT_EQ(rig.layer.changeAttr(0x2000, 0x20FF, 0x18, KIV_ATTR_KIV), 0);
    EXPECT_TRUE(log.contains("Cannot write mapper"));

    // A mapping that reaches past the memory is not taken; what came before it is.
    const std::uint8_t mapper[] = {0xBE, 0x03, 2,    0x00, 0x00, 0x10, 0x00, 0x00, 0x01,
                                   0x00, 0x00, 0x0F, 0xFF, 0x00, 0x00, 0x02, 0x00};
    std::uint8_t reply = 0;
    int length = 0;
    // Sent straight to the server, past the layer, which learns of the new mapping only through
    // READ_MAPPER. The second entry starts at 0xFFF00 with a length of 0x200 and so ends beyond
    // 0x100000.
    ASSERT_GE(rig.server.transact(mapper, sizeof mapper, &reply, 1, &length), 0);
    // Answers 1 although one entry is refused: that entry is only logged, and the block at 0x1000
    // is taken over.
    EXPECT_EQ(rig.layer.control(KivLoMemoryI186::READ_MAPPER, 0, 0, 0, 0), 1);
    EXPECT_TRUE(log.contains("Cannot maskMap"));
    std::uint16_t word = 0;
    ASSERT_EQ(rig.layer.getAttr(0x1000, 1, &word), 1);
    EXPECT_EQ(word & 0x18, KIV_ATTR_KIV);
    ASSERT_EQ(rig.layer.getAttr(0xFFFFF, 1, &word), 1);
    EXPECT_EQ(word & 0x18, KIV_ATTR_USER);
}

TEST(KivLoMemoryI186Test, TransfersFailWhileTheCoverageMapIsFilled) {
    MemoryRig rig;
    StubLoCpu186 cpu("T.mem.kivLoCpu");
    rig.layer.cpuGate().connect(&cpu);
    // While the CPU layer reports this state, reading, writing and filling must fail before a
    // record is sent, which the empty list below confirms.
    cpu.coverage = KivLoCpu186::coverageFilling;
    std::uint8_t byte = 0x12;
    EXPECT_EQ(rig.layer.readData(0x100, 1, &byte, 0), -1);
    EXPECT_EQ(rig.layer.writeData(0x100, 1, &byte, 0, 0, 0), -1);
    EXPECT_EQ(rig.layer.fillData(0x100, 4, &byte, 1, 0, 0), -1);
    EXPECT_TRUE(rig.seen().empty());
    cpu.coverage = 0;
    EXPECT_EQ(rig.layer.writeData(0x100, 1, &byte, 0, 0, 0), 0);
    EXPECT_EQ(rig.layer.readData(0x100, 1, &byte, 0), 1);
    EXPECT_EQ(byte, 0x12);
    // The stub was declared after the rig and is destroyed before it, and the rig's destructor
    // does not touch this gate, so it is let go here.
    rig.layer.cpuGate().disconnect();
}

TEST(KivLoMemoryI186Test, WithoutTheServerTransfersFail) {
    KivLoMemoryI186 alone("U.mem", 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(alone.readData(0, 1, &byte, 0), -1);
    EXPECT_EQ(alone.writeData(0, 1, &byte, 0, 0, 0), -1);
    // The control call reports the missing server as 0, where the transfers above answer -1.
    EXPECT_EQ(alone.control(KivLoMemoryI186::READ_MAPPER, 0, 0, 0, 0), 0);
}

} // namespace
