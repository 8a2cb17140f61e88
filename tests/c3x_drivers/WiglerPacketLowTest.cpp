/*
 * Tests the packet layer, which collects JTAG commands in a buffer and sends them in one go when
 * Execute is called, when a reply is needed or when a block is too large to hold. RawPacket works
 * on a plain recorded link with the raw flag set, so replies come back as received. BoxPacket
 * works through a simulated box without the flag, and there short replies are aligned to bit 0.
 * Failures show in the byte count of a read and stay recorded until Execute reports them.
 */
#include "JtagBench.h"

#include "QvtEmulator.h"
#include "WiglerPacketLow.h"

#include <gtest/gtest.h>

namespace {

using namespace jtagtest;

// Turns each recorded call into its kind, the number of bytes sent and the number asked for, so
// "txrx 1 1" is one exchange that sends a byte and expects one back.
std::vector<std::string> callKinds(const sim::JtagControllerLink& link) {
    std::vector<std::string> kinds;
    for (const auto& call : link.calls())
        kinds.push_back(call.kind + " " + std::to_string(call.sent.size()) + " " +
                        std::to_string(call.asked));
    return kinds;
}

// Reset, Run-Test/Idle, then Shift-DR with IDCODE selected.
void enterIdcodeShift(IOrvJtagLow& low) {
    low.Tms5(0x1F);
    low.Tms(1, 0);
    // TMS bits are taken from bit 0 upwards: the value 1 with length 3 is 1, 0, 0, which leads
    // from Run-Test/Idle through Select-DR and Capture-DR to Shift-DR.
    low.Tms(3, 1);
}

// A 12-bit transfer of the low IDCODE bits.
int read12IdcodeBits(IOrvJtagLow& low, unsigned char* reply) {
    enterIdcodeShift(low);
    low.Cnt1(12);
    low.Scan(JLOW_SCAN_GET_TDO);
    const Bytes zeros{0, 0};
    // The scan mode asks for TDO without fixing TDI, so 12 bits of data, rounded up to two bytes,
    // must follow.
    low.Write(2, zeros.data());
    return low.Read(2, reply);
}

struct RawPacket : RawBench {
    QvtEmulator emulator;
    WiglerPacketLow low{true};
    RawPacket() {
        emulator.Open(&protocol);
        low.Attach(&emulator);
    }
};

TEST(WiglerPacketLow, BuffersUntilExecuteAndSendsOnce) {
    RawPacket b;
    b.low.Tms5(0x1F);
    b.low.Tms(1, 0);
    b.low.Cmd1(0x18, 0);
    EXPECT_TRUE(b.link.calls().empty());
    EXPECT_EQ(b.low.Execute(), 0);
    // Three calls make four bytes, since Cmd1 adds a command and its argument, and they leave in a
    // single send.
    EXPECT_EQ(callKinds(b.link), (std::vector<std::string>{"tx 4 0"}));
    EXPECT_EQ(b.link.stream(), (Bytes{0x3F, 0x50, 0x18, 0x00}));
    EXPECT_EQ(b.low.Execute(), 0);
    EXPECT_EQ(b.link.calls().size(), 1u) << "nothing buffered, nothing sent";
}

TEST(WiglerPacketLow, ReadAfterBufferedBytesIsOneExchange) {
    RawPacket b;
    b.controller.setVersion(9);
    b.low.Cmd0(0x10);
    EXPECT_EQ(b.low.ReadByte(), 9);
    b.low.Cmd0(0x10); // already sent below with Read(0)
    EXPECT_EQ(b.low.Read(0, nullptr), 0);
    unsigned char reply = 0;
    EXPECT_EQ(b.low.Read(1, &reply), 1);
    EXPECT_EQ(reply, 9);
    // ReadByte joins the waiting command and the reply in one exchange. Read(0) sends the command
    // without asking for anything, so the next Read finds an empty buffer and only receives.
    EXPECT_EQ(callKinds(b.link), (std::vector<std::string>{"txrx 1 1", "tx 1 0", "rx 0 1"}));
}

TEST(WiglerPacketLow, LargeBlocksBypassTheBuffer) {
    RawPacket b;
    const Bytes small(10, 0x20), large(5000, 0x20), fill(4000, 0x20), more(200, 0x20);
    b.low.Write(int(small.size()), small.data());
    EXPECT_EQ(b.low.Write(int(large.size()), large.data()), 5000);
    b.low.Write(int(fill.size()), fill.data());
    b.low.Write(int(more.size()), more.data());
    // The 10 waiting bytes leave before the 5000, which keeps the stream in order. The last 200
    // are not in the record yet, because they wait for Execute.
    EXPECT_EQ(callKinds(b.link), (std::vector<std::string>{"tx 10 0", "tx 5000 0", "tx 4000 0"}));
    b.low.Execute();
    EXPECT_EQ(callKinds(b.link).back(), "tx 200 0");
}

TEST(WiglerPacketLow, ShortSendsAndShortRepliesAreReportedByExecute) {
    RawPacket b;
    b.low.Tms5(0x1F);
    b.link.shortenNextSend(0);
    EXPECT_EQ(b.low.Execute(), 1);
    EXPECT_EQ(b.low.Execute(), 0) << "the error is cleared once reported";

    b.controller.cutNextReply(1);
    b.low.Cmd0(0x10);
    unsigned char reply = 0;
    // The read itself tells of the failure only through its count of 0; the error is kept for the
    // next Execute.
    EXPECT_EQ(b.low.Read(1, &reply), 0);
    EXPECT_EQ(b.low.Execute(), 1);
    EXPECT_EQ(b.low.Execute(), 0);

    // A byte lost on the way: the controller never sees the mode byte and sends no reply.
    b.controller.loseStreamByte(1);
    b.low.Cnt1(8);
    b.low.Scan(JLOW_SCAN_TDI_ONE | JLOW_SCAN_GET_TDO);
    EXPECT_EQ(b.low.Read(1, &reply), 0);
    EXPECT_EQ(b.low.Execute(), 1);

    b.low.Tms5(0x1F);
    b.link.shortenNextSend(0);
    // Begin leaves the sending to Execute, so the shortened send is still ahead when the old error
    // is wiped.
    b.low.Begin(); // clears the error as well
    EXPECT_EQ(b.low.Execute(), 1) << "the short send happens at this Execute";
}

TEST(WiglerPacketLow, RawFlagReturnsReplyBytesAsReceived) {
    RawPacket b;
    unsigned char reply[2] = {};
    ASSERT_EQ(read12IdcodeBits(b.low, reply), 2);
    EXPECT_EQ(reply[0], 0x7F);
    // Bits enter a reply byte from the top. The first eight fill byte 0, and the four left over
    // stop in bits 4 to 7, giving 0x60 where the aligned value is 0x06.
    EXPECT_EQ(reply[1], 0x60) << "the last four TDO bits stay in the high half";
}

struct BoxPacket : BoxBench {
    QvtEmulator emulator;
    WiglerPacketLow low{false};
    BoxPacket() {
        emulator.setPause([](int) {});
        emulator.AttachCom(&box);
        low.Attach(&emulator);
    }
};

TEST(WiglerPacketLow, WigAccessSwitchesTheBoxOnceAndAlignsReplies) {
    BoxPacket b;
    unsigned char reply[2] = {};
    ASSERT_EQ(read12IdcodeBits(b.low, reply), 2);
    EXPECT_EQ(b.box.mode(), sim::QvtJtagBox::Mode::Stream);
    EXPECT_EQ(reply[0], 0x7F);
    EXPECT_EQ(reply[1], 0x06);
    // The length noted for aligning is used up by the read; if it stayed, it would be applied to a
    // later reply.
    EXPECT_EQ(b.low.pendingScanLength(), 0);
    b.low.Begin();
    b.low.Execute();
    // The second Begin finds the box in stream mode already and must not enter it again.
    EXPECT_EQ(b.box.modeEntries(), 1);
}

TEST(WiglerPacketLow, LongCountIsNotRealigned) {
    BoxPacket b;
    // Select the 100-bit register, then read it.
    b.low.Tms5(0x1F);
    b.low.Tms(1, 0);
    // The value 3 with length 4 is 1, 1, 0, 0, the way from Run-Test/Idle to Shift-IR.
    b.low.Tms(4, 3);
    b.low.Cnt1(8);
    b.low.Scan(0);
    const unsigned char instruction = LONG_INSTRUCTION;
    b.low.Write(1, &instruction);
    // The last bit of a scan leaves the shift state, so 1, 0 is enough to pass Update-IR and
    // return to Run-Test/Idle.
    b.low.Tms(2, 1);
    b.low.Tms(3, 1);
    b.low.Cnt2(0, 100);
    b.low.Scan(JLOW_SCAN_TDI_ONE | JLOW_SCAN_GET_TDO);
    unsigned char reply[13] = {};
    ASSERT_EQ(b.low.Read(13, reply), 13);
    const sim::Bits& expected = b.chain.device(0).registerValue(LONG_INSTRUCTION);
    unsigned char last = 0;
    // 100 bits are 12 full bytes and 4 more, so bits 96 to 99 are expected in bits 4 to 7 of the
    // 13th byte.
    for (int i = 0; i < 4; ++i)
        last |= expected[96 + std::size_t(i)] << (4 + i);
    EXPECT_EQ(reply[12], last) << "the 13th byte keeps its bits high";
}

} // namespace
