/*
 * Tests the layer that passes JTAG commands to the box byte by byte through its registers, polling
 * a status before it moves data. Replies that turn up during a write are stored and handed out by
 * a later read. Both short and long scans come back aligned to bit 0. When the status stops
 * changing the call gives up with a count of 0, and the next Execute returns the error and clears
 * it.
 */
#include "JtagBench.h"

#include "QvtEmulator.h"
#include "WiglerRegisterLow.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace jtagtest;

struct RegisterBench : BoxBench {
    QvtEmulator emulator;
    WiglerRegisterLow low;
    std::ostringstream trace;
    RegisterBench() {
        emulator.setPause([](int) {});
        emulator.AttachCom(&box);
        low.Attach(&emulator);
    }
};

TEST(WiglerRegisterLow, BeginEntersRegisterModeAndRestartsTheController) {
    RegisterBench b;
    EXPECT_EQ(b.low.Begin(), 0);
    EXPECT_EQ(b.box.mode(), sim::QvtJtagBox::Mode::Register);
    // The size is asserted first because the lines below index both entries. Writing 1 and then 0
    // is the restart pulse.
    ASSERT_EQ(b.box.registerAccesses().size(), 2u);
    EXPECT_EQ(b.box.registerAccesses()[0].value, 1);
    EXPECT_EQ(b.box.registerAccesses()[1].value, 0);
    EXPECT_EQ(b.box.registerAccesses()[1].address, 2);
}

TEST(WiglerRegisterLow, AlignsShortAndLongScans) {
    RegisterBench b;
    b.low.Tms5(0x1F);
    b.low.Tms(1, 0);
    b.low.Tms(3, 1);
    b.low.Cnt1(12);
    b.low.Scan(JLOW_SCAN_TDI_ONE | JLOW_SCAN_GET_TDO);
    unsigned char reply[13] = {};
    ASSERT_EQ(b.low.Read(2, reply), 2);
    EXPECT_EQ(reply[0], 0x7F);
    EXPECT_EQ(reply[1], 0x06);

    // The long register: a long count is recorded too, so its 13th byte comes down to bit 0.
    b.low.Tms(2, 1);
    b.low.Tms(4, 3);
    b.low.Cnt1(8);
    b.low.Scan(0);
    const unsigned char instruction = LONG_INSTRUCTION;
    b.low.Write(1, &instruction);
    b.low.Tms(2, 1);
    b.low.Tms(3, 1);
    b.low.Cnt2(0, 100);
    b.low.Scan(JLOW_SCAN_TDI_ONE | JLOW_SCAN_GET_TDO);
    ASSERT_EQ(b.low.Read(13, reply), 13);
    const sim::Bits& expected = b.chain.device(0).registerValue(LONG_INSTRUCTION);
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_EQ(bool(reply[i / 8] >> (i % 8) & 1), expected[i]) << "bit " << i;
    // Byte 12 carries bits 96 to 99 in its low half; the loop stops at bit 99, so the empty upper
    // half is checked here.
    EXPECT_EQ(reply[12] >> 4, 0);
    EXPECT_EQ(b.low.Execute(), 0);
}

TEST(WiglerRegisterLow, TracesStatusChangesAndBytes) {
    RegisterBench b;
    b.controller.setVersion(5);
    b.low.Begin();
    // Attached after Begin, so that the register accesses of Begin stay out of the expected text.
    b.low.setTraceStream(&b.trace);
    b.low.Cmd0(0x10);
    // Cmd0 has already fetched the reply byte, and the ReadByte below takes it from the store.
    EXPECT_EQ(b.low.readAhead(), 1u) << "the reply arrived while writing";
    EXPECT_EQ(b.low.ReadByte(), 5);
    EXPECT_EQ(b.trace.str(), "  STATUS: 8000\n"
                             " WRITE:         10\n"
                             "  STATUS: 4000\n"
                             " READ   :         05\n"
                             "  STATUS: 8000\n");
}

TEST(WiglerRegisterLow, GivesUpAfterUnchangedPolls) {
    RegisterBench b;
    b.low.Begin();
    b.low.setTraceStream(&b.trace);
    unsigned char reply[2] = {};
    // Status 8000 lets a byte be written but announces no reply, so the poll sees no change and
    // ends with 0 of 2 bytes.
    EXPECT_EQ(b.low.Read(2, reply), 0) << "no reply byte ever waits";
    EXPECT_EQ(b.trace.str(), "  STATUS: 8000\n  FAILED: 8000\n");

    // A controller that never takes a byte: the write gives up as the read does and the error shows.
    b.trace.str("");
    b.box.setNeverReady(true);
    EXPECT_EQ(b.low.Cmd0(0x10), 0);
    EXPECT_EQ(b.trace.str(), "  STATUS: 0000\n  FAILED: 0000\n");
    // The failed read above has not been reported yet either; one Execute answers for both
    // failures and leaves no error behind.
    EXPECT_EQ(b.low.Execute(), 1);
    EXPECT_EQ(b.low.Execute(), 0);
}

TEST(WiglerRegisterLow, WithoutHardwareEveryCallFails) {
    // No trace and no box here: a null emulator must lead to counts of 0 and a reported error, not
    // to a crash.
    WiglerRegisterLow low;
    low.Attach(nullptr);
    EXPECT_EQ(low.Cmd0(0x10), 0);
    unsigned char reply = 0;
    EXPECT_EQ(low.Read(1, &reply), 0);
    EXPECT_EQ(low.Execute(), 1);
}

} // namespace
