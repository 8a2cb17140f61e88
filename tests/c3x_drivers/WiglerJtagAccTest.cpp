/*
 * Checks the scan interface from two sides: the command bytes that its scans put on the link, and
 * the values they bring back from a simulated chain. A call passes from acc to the packet object
 * low, which buffers it, then through the emulator and the protocol to a link that records the
 * traffic. Because of that buffering, a test that compares bytes has to go through sent(), while a
 * read call returns with its data in place.
 */
#include "JtagBench.h"

#include "QvtEmulator.h"
#include "WiglerJtagAcc.h"
#include "WiglerPacketLow.h"

#include <gtest/gtest.h>

namespace {

using namespace jtagtest;

struct AccBench : RawBench {
    QvtEmulator emulator;
    WiglerPacketLow low{false}; // no mode switch without the box's hardware interface
    WiglerJtagAcc acc{&low};
    AccBench() {
        emulator.Open(&protocol);
        // A null emulator comes first, so the tests run on a packet object that was detached
        // before it got its real emulator.
        low.Attach(nullptr);
        low.Attach(&emulator);
    }
    // Execute moves the buffered bytes to the link. The calls are cleared after the copy, so each
    // comparison covers just the commands issued since the previous sent().
    Bytes sent() {
        low.Execute();
        Bytes all = link.stream();
        link.clearCalls();
        return all;
    }
};

TEST(WiglerJtagAcc, ScansAreTheseBytes) {
    AccBench b;
    // The box's stream mode is asked for through a framed request; keep it out of the byte counts.
    b.low.Begin();
    b.sent();
    EXPECT_EQ(b.acc.Initialize(), 0);
    EXPECT_EQ(b.sent(), (Bytes{0x1A, 0x05, 0x51, 0x1A, 0x88, 0x1A, 0x82, 0x3F, 0x61}));

    const unsigned char data = 0xA5;
    b.acc.WriteIR(8, &data);
    // The second byte carries the bit count: 8 gives 0x88 here, 16 gives 0x90 below, and 100 needs
    // the two bytes 0xC0 0x64. The scan mode follows, and then data, but only for a write or a
    // transfer.
    EXPECT_EQ(b.sent(), (Bytes{0x43, 0x88, 0x00, 0xA5, 0x61}));

    unsigned char out[13] = {};
    b.acc.ReadDR(100, out);
    EXPECT_EQ(b.sent(), (Bytes{0x71, 0xC0, 0x64, 0x07, 0x61}));

    b.acc.RecirculateIR(8, out);
    EXPECT_EQ(b.sent(), (Bytes{0x43, 0x88, 0x03, 0x61}));

    const unsigned char two[2] = {0x34, 0x12};
    b.acc.TransferDR(16, two, out);
    EXPECT_EQ(b.sent(), (Bytes{0x71, 0x90, 0x01, 0x34, 0x12, 0x61}));

    b.acc.ReadIR(4, out);
    EXPECT_EQ(b.sent(), (Bytes{0x43, 0x84, 0x07, 0x61}));

    b.acc.ChangeXPins(0x15);
    EXPECT_EQ(b.sent(), (Bytes{0x1B, 0x15}));
    b.acc.GetXPins();
    b.acc.GetXPinsDelta();
    EXPECT_EQ(b.sent(), (Bytes{0x13, 0x11}));
}

// Around the change from the short count to the long one the last TDO bits still end in bit 0.
TEST(WiglerJtagAcc, LongScansEndInTheLowBitsOfTheirLastByte) {
    for (const int n : {62, 63, 64, 65, 100}) {
        SCOPED_TRACE(n);
        AccBench b;
        b.acc.Initialize();
        const unsigned char select = LONG_INSTRUCTION;
        b.acc.WriteIR(8, &select);
        const sim::Bits value = b.chain.device(0).registerValue(LONG_INSTRUCTION);
        // Rounded up to whole bytes: 62 to 64 bits take 8, 65 bits take 9 and 100 bits take 13.
        // The extra byte of 0xEE behind them shows a write past the end.
        const int bytes = (n + 7) / 8;
        Bytes out(std::size_t(bytes) + 1, 0xEE);
        b.acc.ReadDR(n, out.data());
        Bytes expected(std::size_t(bytes) + 1, 0);
        expected.back() = 0xEE;
        for (int i = 0; i < n; ++i)
            expected[std::size_t(i / 8)] |= static_cast<unsigned char>(value[std::size_t(i)] << (i % 8));
        EXPECT_EQ(out, expected);
        EXPECT_EQ(b.low.pendingScanLength(), 0);
    }
}

TEST(WiglerJtagAcc, ReadsTheChain) {
    AccBench b;
    b.acc.Initialize();
    unsigned char out[13] = {};
    const unsigned char ones[1] = {0xFF};
    b.acc.TransferIR(8, ones, out);
    EXPECT_EQ(out[0], 0x01) << "the instruction register captures ...01";
    const unsigned char idcode = 1;
    b.acc.WriteIR(8, &idcode);
    b.acc.ReadDR(32, out);
    // The low byte arrives first. The top byte is widened to unsigned before its shift, because
    // its bit 7 would otherwise land in the sign bit of an int.
    EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | std::uint32_t(out[3]) << 24, IDCODE);

    // Recirculating leaves the register as it was.
    const unsigned char select = 0x20;
    b.acc.WriteIR(8, &select);
    b.acc.RecirculateDR(16, out);
    EXPECT_EQ(out[0] | out[1] << 8, 0xBEEF);
    b.acc.ReadDR(16, out);
    EXPECT_EQ(out[0] | out[1] << 8, 0xBEEF);

    // A 13-bit DR read through the packet object comes back aligned.
    const unsigned char longRegister = LONG_INSTRUCTION;
    b.acc.WriteIR(8, &longRegister);
    // 13 bits are 8 plus 5, so out[1], which still holds 0xBE from the read before, must be
    // replaced whole, with its top three bits clear.
    b.acc.ReadDR(13, out);
    const sim::Bits& expected = b.chain.device(0).registerValue(LONG_INSTRUCTION);
    EXPECT_EQ(out[0] | out[1] << 8, int(sim::valueOf(sim::Bits(expected.begin(), expected.begin() + 13))));
    EXPECT_EQ(b.acc.Flush(), 0);
}

TEST(WiglerJtagAcc, UnusedSlotsAnswerTheirConstants) {
    AccBench b;
    EXPECT_EQ(b.acc.GetScanOptions(), 0);
    EXPECT_EQ(b.acc.GetParam(3), 0);
    EXPECT_EQ(b.acc.GetEndState(), 1);
    EXPECT_EQ(b.acc.GetState(), 1);
    EXPECT_EQ(b.acc.GetLow(), &b.low);
    b.acc.SetScanOptions(1);
    b.acc.ClockTCK(5);
    EXPECT_TRUE(b.sent().empty());
}

} // namespace
