#include "ChainBench.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace jtagchain;

struct PacketCase {
    const char* name;
    std::function<void(JtagLowPacket&)> calls;
    Bytes sent;
};

TEST(JtagLowPacket, PacksCommandsIntoTheseBytes) {
    const PacketCase cases[] = {
        {"2+2+2 TMS bits: one TMS5 with the first five, the sixth before the next command",
         [](JtagLowPacket& l) {
             l.Tms(2, 0b01);
             l.Tms(2, 0b10);
             l.Tms(2, 0b11);
             l.Cmd1(CMD1_PINS_CHANGE, 0x88);
         },
         {0x39, 0x51, 0x1A, 0x88}},
        {"four pending bits 1,0,1,1", [](JtagLowPacket& l) { l.Tms(4, 0b1101); }, {0x4D}},
        {"three bits", [](JtagLowPacket& l) { l.Tms(3, 0b101); }, {0x75}},
        {"five bits at once", [](JtagLowPacket& l) { l.Tms5(0x1F); }, {0x3F}},
        {"count 62", [](JtagLowPacket& l) { l.Cnt1(62); }, {0xBE}},
        {"count 63", [](JtagLowPacket& l) { l.Cnt2(63 >> 8, 63 & 0xFF); }, {0xC0, 0x3F}},
        {"count 8184", [](JtagLowPacket& l) { l.Cnt2(8184 >> 8, 8184 & 0xFF); }, {0xDF, 0xF8}},
        {"CMD0 keeps four bits, CMD1 three",
         [](JtagLowPacket& l) {
             l.Cmd0(0x12);
             l.Cmd1(0x1F, 0x0C);
         },
         {0x12, 0x1F, 0x0C}},
        {"scan mode byte unchanged", [](JtagLowPacket& l) { l.Scan(0x0E); }, {0x0E}},
        {"Begin emits queued bits",
         [](JtagLowPacket& l) {
             l.Tms(1, 1);
             l.Begin();
         },
         {0x51}},
    };
    for (const auto& c : cases) {
        ChainBench b;
        c.calls(b.low);
        EXPECT_EQ(b.low.Execute(), 0) << c.name;
        EXPECT_EQ(b.sent(), c.sent) << c.name;
    }
}

TEST(JtagLowPacket, LargeWritesFillOnePacketAndGoDirectly) {
    ChainBench b;
    const Bytes small(100, 0x40), large(10000, 0x40); // TMS bytes of no moves: harmless to the chain
    EXPECT_EQ(b.low.Write(100, small.data()), 100);
    EXPECT_TRUE(b.link.calls().empty()) << "100 bytes wait in the packet";
    EXPECT_EQ(b.low.Write(10000, large.data()), 10000);
    ASSERT_EQ(b.link.calls().size(), 2u);
    EXPECT_EQ(b.link.calls()[0].kind, "tx");
    EXPECT_EQ(b.link.calls()[0].sent.size(), 4096u);
    EXPECT_EQ(b.link.calls()[1].sent.size(), 6004u);
    EXPECT_EQ(b.low.Execute(), 0);
    EXPECT_EQ(b.link.calls().size(), 2u) << "the packet was left empty";
}

TEST(JtagLowPacket, ReadsSendThePacketWithTheRequest) {
    ChainBench b(7);
    b.low.Cmd1(CMD1_PINS_CHANGE, 0x0F);
    b.low.Cmd0(CMD0_GET_STATUS);
    EXPECT_EQ(b.low.ReadByte(), 0x87);
    ASSERT_EQ(b.link.calls().size(), 1u);
    EXPECT_EQ(b.link.calls()[0].kind, "txrx");
    EXPECT_EQ(b.link.calls()[0].sent, (Bytes{0x1A, 0x0F, 0x10}));
    EXPECT_EQ(b.link.calls()[0].asked, 1);
    EXPECT_EQ(b.low.Read(0, nullptr), 0) << "an empty packet and no request: nothing to do";
    EXPECT_EQ(b.link.calls().size(), 1u);
}

TEST(JtagLowPacket, ExecuteReportsAnEarlierFailureOnce) {
    {
        ChainBench b;
        EXPECT_EQ(b.low.Execute(), 0);
        EXPECT_TRUE(b.link.calls().empty()) << "an empty packet sends nothing";
    }
    {
        ChainBench b;
        b.link.shortenNextSend(1);
        b.low.Cmd1(CMD1_PINS_CHANGE, 0x0F);
        EXPECT_EQ(b.low.Execute(), 1) << "short send";
        EXPECT_EQ(b.low.Execute(), 0) << "reported once";
    }
    {
        ChainBench b;
        b.controller.cutNextReply(1);
        b.low.Cmd0(CMD0_GET_STATUS);
        EXPECT_EQ(b.low.ReadByte(), 0) << "a missing reply byte reads as 0";
        EXPECT_EQ(b.low.Execute(), 1) << "and the next Execute says so";
        EXPECT_EQ(b.low.Execute(), 0);
    }
    {
        ChainBench b;
        b.controller.cutNextReply(1);
        b.low.Cmd0(CMD0_GET_STATUS);
        b.low.ReadByte();
        b.low.Begin();
        EXPECT_EQ(b.low.Execute(), 0) << "Begin clears the flag";
    }
}

} // namespace
