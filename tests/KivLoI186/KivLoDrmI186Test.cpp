#include <gtest/gtest.h>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivLoI186/KivLoDrmI186.h"
#include "RecordProtocolStack/RSPServer186.h"

namespace {

struct DrmRig {
    DrmRig() {
        server.setComm(&link);
        layer.rspGate().connect(&server);
    }
    ~DrmRig() { layer.rspGate().disconnect(); }
    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    RSPServer186 server{"T1:RSPServer"};
    KivLoDrmI186 layer{"T1:KivLoDrm"};
};

TEST(KivLoDrmI186Test, UserAndTemporaryBreakpointsReachTheEmulator) {
    DrmRig rig;
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 1, 0x1000, 0x101, 0), 0);
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 1, 0x2000, 1, 0), 0);
    EXPECT_EQ(rig.emulator.codeBreaks(), (std::set<std::uint32_t>{0x1000, 0x2000}));
    EXPECT_EQ(rig.layer.userList->find(0x1000), 1u) << "the attribute's low byte";
    EXPECT_EQ(rig.layer.control(8, 0x2000, 0, 0, 0), 1);
    EXPECT_EQ(rig.layer.control(8, 0x3000, 0, 0, 0), 0);

    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 2, 0x1000, 0, 0), 0);
    EXPECT_EQ(rig.emulator.codeBreaks(), (std::set<std::uint32_t>{0x2000}));
    EXPECT_EQ(rig.layer.userList->find(0x1000), 0u);

    rig.layer.tempList->set(0x4003, 1, nullptr);
    rig.layer.tempList->set(0x400F, 1, nullptr);
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::TemporaryBreaks, 0, 0, 0, 0), 0);
    EXPECT_EQ(rig.emulator.temporaryBreaks(), (std::set<std::uint32_t>{0x4003, 0x400F}));
    EXPECT_TRUE(rig.emulator.codeBreaks().empty()) << "a run-to clears the code breakpoints first";

    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 0, 0, 0, 0), 0);
    EXPECT_EQ(rig.emulator.codeBreaks(), (std::set<std::uint32_t>{0x2000})) << "re-armed from the list";
    EXPECT_EQ(rig.layer.clearBreaks(KivLoDrm::UserBreaks, 0), 0);
    EXPECT_TRUE(rig.emulator.codeBreaks().empty());
    EXPECT_EQ(rig.layer.userList->count(), 0u);
    EXPECT_EQ(rig.layer.setBreak(3, 0, 0, 0, 0), -1);
    EXPECT_EQ(rig.emulator.framesRefused(), 0);
}

TEST(KivLoDrmI186Test, ARefusedRecordLeavesTheListAndWithoutAServerNothingSucceeds) {
    DrmRig rig;
    rig.link.setShortSend(1);
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 1, 0x1000, 1, 0), -1);
    EXPECT_EQ(rig.layer.userList->find(0x1000), 0u) << "not stored when the emulator did not take it";
    rig.link.setShortSend(0);
    rig.server.reset();

    rig.layer.rspGate().disconnect();
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::UserBreaks, 1, 0x1000, 1, 0), -1);
    EXPECT_EQ(rig.layer.clearBreaks(KivLoDrm::UserBreaks, 0), -1);
    EXPECT_EQ(rig.layer.setBreak(KivLoDrm::ComplexEvents, 0, 0, 0, 0), -1);
    EXPECT_EQ(rig.layer.control(0, 0, 0, 0, 0), -1);
}

TEST(KivLoDrmI186Test, TheEventImageClosesUpTheSequencer) {
    DrmRig rig;
    rig.layer.setSignal("seq2", 0x0A);
    rig.layer.setSignal("seq4", 0x0B);
    rig.layer.setSignal("tron", 0x40);
    rig.layer.setSignal("c1", 0x1234);
    ASSERT_EQ(rig.layer.setBreak(KivLoDrm::ComplexEvents, 0, 0, 0, 0), 0);
    const std::vector<std::uint8_t>& image = rig.emulator.eventImage();
    ASSERT_EQ(image.size(), KivLoDrmI186::eventImageSize);
    EXPECT_EQ(image[0], 0x40) << "masks go low byte first";
    EXPECT_EQ(image[26], 0x12) << "values high byte first";
    EXPECT_EQ(image[27], 0x34);
    EXPECT_EQ(image[36], 0x00);
    EXPECT_EQ(image[37], 0x02) << "seqcnt";
    EXPECT_EQ(image[38], 0x0A) << "seq2 moved to the first step";
    EXPECT_EQ(image[40], 0x0B) << "seq4 to the second";
    EXPECT_EQ(image[44], 0x0B) << "seq4's own place keeps its value";
    EXPECT_EQ(rig.emulator.setupReloads(), 1);
}

TEST(KivLoDrmI186Test, CoverageUsesTheThirdEvent) {
    DrmRig rig;
    rig.layer.setSignal("e3", 0x04);
    EXPECT_EQ(rig.layer.controlExt(KivLoDrmI186::Coverage, 1, 0, 0, 0, 0), 0) << "e3 is in use";
    rig.layer.setSignal("e3", 0);
    EXPECT_EQ(rig.layer.controlExt(KivLoDrmI186::Coverage, 1, 0, 0, 0, 0), 1);
    ASSERT_EQ(rig.layer.setBreak(KivLoDrm::ComplexEvents, 0, 0, 0, 0), 0);
    EXPECT_EQ(rig.emulator.eventImage()[18], 0x10) << "e3 goes as fet and cvr";
    EXPECT_EQ(rig.emulator.eventImage()[19], 0x01);

    ASSERT_EQ(rig.layer.clearBreaks(KivLoDrm::ComplexEvents, 0), 0);
    std::vector<std::uint8_t> cleared(KivLoDrmI186::eventImageSize, 0);
    cleared[0] = 0x40;
    cleared[18] = 0x10;
    cleared[19] = 0x01;
    EXPECT_EQ(rig.emulator.eventImage(), cleared) << "cleared, trace on at once, coverage kept";
    EXPECT_EQ(rig.layer.getSignal("e3"), 0x100u);
    EXPECT_EQ(rig.layer.controlExt(KivLoDrmI186::Coverage, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(rig.layer.getSignal("e3"), 0u);
}

TEST(KivLoDrmI186Test, SamplesLineMarksAndRawReads) {
    DrmRig rig;
    rig.emulator.setPcSamples(0x05, {0xF01234, 0, 0x001000, 0, 0, 0, 0, 0});
    EXPECT_EQ(rig.layer.controlExt(0, 0, 0, 0, 0, 0), 2);
    EXPECT_EQ(rig.layer.counterMap.count(0x01234), 1u) << "masked to 20 bits";
    EXPECT_EQ(rig.layer.counterMap.count(0x01000), 1u);

    const std::uint8_t marks[] = {0x81, 0x00, 0x01};
    EXPECT_EQ(rig.layer.controlExt(4, 0x8000, reinterpret_cast<std::uintptr_t>(marks), 3, 0, 0), 0);
    EXPECT_EQ(rig.emulator.lineMarks(), (std::vector<std::uint8_t>{0x81, 0x00, 0x01}));
    EXPECT_EQ(rig.layer.clearBreaks(KivLoDrm::LineMarks, 0), 0);
    EXPECT_TRUE(rig.emulator.lineMarks().empty());

    rig.emulator.memory()[0x500] = 0xAA;
    rig.emulator.memory()[0x501] = 0xBB;
    std::uint8_t reply[8] = {};
    EXPECT_EQ(rig.layer.controlExt(KivLoDrmI186::RawRead, 0, 2, 0x500, sizeof reply,
                                   reinterpret_cast<std::uintptr_t>(reply)),
              2);
    EXPECT_EQ(reply[1], 0xBB);

    EXPECT_EQ(rig.layer.controlExt(2, 1, 2, 3, 0x12345678, 0), 0);
    EXPECT_EQ(rig.emulator.lastEventRecord(),
              (std::vector<std::uint8_t>{0x02, 0x01, 0x02, 0x03, 0x01, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(rig.layer.controlExt(1, 1, 3, 3, 0x1111, 0x2222), 0);
    EXPECT_EQ(rig.emulator.lastEventRecord(),
              (std::vector<std::uint8_t>{0x03, 0x01, 0x03, 0x03, 0x00, 0x11, 0x11, 0x22, 0x22}));
    EXPECT_EQ(rig.layer.isSupported(KivLoDrm::HardwareLines), 1);
    EXPECT_EQ(rig.layer.isSupported(7), 0);
}

} // namespace
