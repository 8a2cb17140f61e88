/*
 * Runs controller command bytes through SoftJtagController, which turns them into pin commands for
 * a simulated controller with a TAP chain behind it. Bytes go in by Write, pin commands travel
 * through JtagPinDriver and WiglerPacketLow onto the raw link, and TDO bits come back as reply
 * bytes. The tests judge the result from both ends: the replies, and the TCK edges or chain state
 * on the far side. Execute is called before the link or the chain is looked at, and clearCalls
 * drops the set-up traffic so that only the command under test is counted.
 */
#include "JtagBench.h"

#include "JtagPinDriver.h"
#include "QvtEmulator.h"
#include "SoftJtagController.h"
#include "WiglerJtagAcc.h"
#include "WiglerPacketLow.h"

#include <gtest/gtest.h>

namespace {

using namespace jtagtest;

constexpr std::uint32_t ONES_INSTRUCTION = 0x30; // a 200-bit register of ones: TDO stays high

// The software controller driving the pins of a real controller over a raw link.
struct SoftBench : RawBench {
    // Each layer is declared after the one it uses and so is destroyed before it. The constructor
    // links them in the same order, and Begin comes last, when the whole path down to the chain is
    // in place.
    QvtEmulator emulator;
    WiglerPacketLow low{true};
    JtagPinDriver pins;
    SoftJtagController soft;
    SoftBench() {
        chain.device(0).addRegister(ONES_INSTRUCTION, sim::Bits(200, true));
        emulator.Open(&protocol);
        low.Attach(&emulator);
        pins.LinkAttach("JtagLow", &low);
        soft.LinkAttach("JtagPins", &pins);
        soft.Begin();
    }
    void write(const Bytes& bytes) { soft.Write(int(bytes.size()), bytes.data()); }
    // Sized from the replies waiting at this moment, so a test that writes in steps can see how
    // far the controller has got.
    Bytes replies() {
        Bytes out(std::size_t(soft.replyCount()));
        soft.Read(int(out.size()), out.data());
        return out;
    }
};

struct Edge {
    bool tms, tdi;
};

// The rising TCK edges in the pin commands the software controller sent.
std::vector<Edge> risingEdges(const Bytes& stream) {
    std::vector<Edge> edges;
    // TCK counts as high at the start, so a first pin command with TCK high is not taken for an
    // edge.
    int pins = 0xFF;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] == 0x1A && i + 1 < stream.size()) {
            const int next = stream[++i] & 0x0F;
            // Bit 2 is TCK, bit 1 TMS and bit 0 TDI. Only a change from low to high counts, so
            // repeats of the same pins for a delay add no edges.
            if (!(pins & 4) && (next & 4))
                edges.push_back({bool(next & 2), bool(next & 1)});
            // These commands carry one argument byte. It is skipped, or an argument of 0x1A would
            // be read as a pin command.
            pins = next;
        } else if (stream[i] == 0x18 || stream[i] == 0x19 || stream[i] == 0x1B || stream[i] == 0x1C)
            ++i;
    }
    return edges;
}

// Reset, Run-Test/Idle, Shift-DR with IDCODE selected.
const Bytes TO_IDCODE_SHIFT = {0x3F, 0x50, 0x71};

TEST(SoftJtagController, ScansByModeByte) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        Bytes replies;
        bool leavesShift;
    };
    // 0x8C asks for 12 bits. The low 12 bits of IDCODE 0x1234567F are 0x67F, hence the replies
    // 0x7F and 0x06. Bit 3 of the mode keeps the chain in Shift-DR; without it TMS goes high on
    // the last bit, edge 11.
    for (const Case& c :
         {Case{"read", 0x07, {0x7F, 0x06}, true}, Case{"read and stay", 0x0F, {0x7F, 0x06}, false},
          Case{"zeros, no TDO", 0x04, {}, true}}) {
        SoftBench b;
        b.write(TO_IDCODE_SHIFT);
        b.soft.Execute();
        b.link.clearCalls();
        b.write({0x8C, c.mode});
        b.soft.Execute();
        const auto edges = risingEdges(b.link.stream());
        ASSERT_EQ(edges.size(), 12u) << c.name;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            EXPECT_EQ(edges[i].tdi, (c.mode & 6) == 6) << c.name << " bit " << i;
            EXPECT_EQ(edges[i].tms, i == 11 && c.leavesShift) << c.name << " bit " << i;
        }
        EXPECT_EQ(b.replies(), c.replies) << c.name;
        EXPECT_EQ(b.chain.state(), c.leavesShift ? sim::TapState::Exit1DR : sim::TapState::ShiftDR) << c.name;
    }
}

TEST(SoftJtagController, ScanGoesOnInTheNextWrite) {
    SoftBench b;
    b.write(TO_IDCODE_SHIFT);
    // 0x90 asks for 16 bits, and mode 0x01 takes TDI from data bytes, low byte first. Only one of
    // the two is given here, so the scan must keep its place between writes.
    b.write({0x90, 0x01, 0x34});
    EXPECT_EQ(b.soft.replyCount(), 1) << "the first data byte is shifted, the second is awaited";
    // 0x12 completes the scan data. 0x61 is two TMS bits, 1 then 0, which lead from Exit1-DR
    // through Update-DR to Idle.
    b.write({0x12, 0x61});
    b.soft.Execute();
    EXPECT_EQ(b.replies(), (Bytes{0x7F, 0x56}));
    EXPECT_EQ(b.chain.state(), sim::TapState::Idle) << "the TMS command after the data ran";
}

TEST(SoftJtagController, StatusReportsAnExtraPinChangeOnce) {
    SoftBench b;
    b.write({0x10});
    b.controller.setExtraPinInputs(0x05);
    b.write({0x10, 0x10});
    const Bytes replies = b.replies();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0] & 0x0F, 0) << "the version this controller gives";
    EXPECT_EQ(replies[1] & 0x20, 0x20);
    EXPECT_EQ(replies[2] & 0x20, 0);
}

TEST(SoftJtagController, WaitIsBoundedByParameterOne) {
    struct Case {
        const char* name;
        std::uint32_t instruction;
        int parameter;
        std::size_t pulses;
        int flag;
    };
    // The 200-bit register outlasts the 128 pulses that 0x81 allows, so TDO never falls and status
    // bit 0x40 reports the limit. IDCODE ends in 0x7F: seven ones, then a zero that ends the wait
    // on pulse 8. Limit 0 gives no pulse but still sets the bit.
    for (const Case& c : {Case{"TDO stays high", ONES_INSTRUCTION, 0x81, 128, 0x40},
                          Case{"TDO goes low at IDCODE bit 7", 1, 0x81, 8, 0},
                          Case{"limit 0", ONES_INSTRUCTION, 0, 0, 0x40}}) {
        SoftBench b;
        // Select the register, stay in Shift-DR.
        b.write({0x3F, 0x50, 0x43, 0x88, 0x00, std::uint8_t(c.instruction), 0x61, 0x71});
        // 0x18 selects the parameter and 0x19 writes its value, so the pair has to stay in this
        // order.
        b.write({0x18, 0x01, 0x19, std::uint8_t(c.parameter)});
        b.soft.Execute();
        b.link.clearCalls();
        b.write({0x14});
        b.soft.Execute();
        EXPECT_EQ(risingEdges(b.link.stream()).size(), c.pulses) << c.name;
        b.write({0x10});
        const Bytes replies = b.replies();
        ASSERT_FALSE(replies.empty()) << c.name;
        EXPECT_EQ(replies.back() & 0x40, c.flag) << c.name;
    }
}

TEST(SoftJtagController, DelayCountFollowsEveryPinWrite) {
    SoftBench b;
    b.write({0x18, 0x00, 0x19, 0x03});
    EXPECT_EQ(b.soft.delayCount(), 3);
    b.soft.Execute();
    b.link.clearCalls();
    b.write({0x51});
    b.soft.Execute();
    // One TMS bit: two pin writes, each followed by three repeats of the same pins.
    const Bytes stream = b.link.stream();
    // Two pin writes of four commands each, at two bytes a command, make 16 bytes.
    ASSERT_EQ(stream.size(), 16u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(stream[2 * i], 0x1A);
    EXPECT_EQ(stream[1], stream[7]);
    EXPECT_EQ(stream[9], stream[15]);
    EXPECT_NE(stream[1], stream[9]);
}

// The same scans through the software controller over the pins and through the packet object on the
// controller's own stream, on two identical chains: the TDO bits must agree.
TEST(SoftJtagController, AgreesWithTheControllerOnTheSameScans) {
    SoftBench soft;
    BoxBench box;
    QvtEmulator emulator;
    emulator.setPause([](int) {});
    emulator.AttachCom(&box.box);
    WiglerPacketLow packet(false);
    packet.Attach(&emulator);
    WiglerJtagAcc viaPins(&soft.soft), viaStream(&packet);

    const auto run = [](WiglerJtagAcc& acc) {
        Bytes all;
        unsigned char out[13] = {};
        // The spare high bits of a last, partly filled byte are kept too, so both paths must also
        // agree on how they pad 12 and 5 bits.
        const auto keep = [&](int bits) { all.insert(all.end(), out, out + (bits + 7) / 8); };
        acc.Initialize();
        const unsigned char ones = 0xFF, idcode = 1, longRegister = LONG_INSTRUCTION, word = 0x20;
        acc.TransferIR(8, &ones, out);
        keep(8);
        acc.WriteIR(8, &idcode);
        acc.ReadDR(32, out);
        keep(32);
        acc.ReadDR(12, out);
        keep(12);
        acc.WriteIR(8, &longRegister);
        // Long counts through the packet object keep the last byte as the controller sent it, so
        // the long scan here is whole bytes.
        acc.ReadDR(96, out);
        keep(96);
        acc.WriteIR(8, &word);
        const unsigned char in[2] = {0x34, 0x12};
        acc.TransferDR(16, in, out);
        keep(16);
        acc.ReadDR(16, out);
        keep(16);
        acc.ReadIR(5, out);
        keep(5);
        acc.Flush();
        return all;
    };
    const Bytes pins = run(viaPins), stream = run(viaStream);
    EXPECT_EQ(pins, stream);
    EXPECT_EQ(stream[0], 0x01);
    EXPECT_EQ(stream[1], 0x7F);
}

} // namespace
