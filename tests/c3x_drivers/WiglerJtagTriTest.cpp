/*
 * Runs the memory client driver against a simulated client and checks what reaches that client as
 * well as what the driver returns. Calls on tri become buffered commands in low, which travel
 * through the emulator and protocol to the controller and its chain. A write may therefore still
 * wait in the buffer when the call returns, and the tests call GetError or Execute before they
 * inspect the client. Driver parameters live in a table shared by the whole process, so each bench
 * resets it at both ends of its life.
 */
#include "JtagBench.h"

#include "IoClient.h"
#include "QvtEmulator.h"
#include "WiglerJtagTri.h"
#include "WiglerPacketLow.h"

#include <gtest/gtest.h>

namespace {

using namespace jtagtest;

// The memory client alone on the chain, behind the controller on a raw link.
struct TriBench {
    // The order of these members matters: the controller refers to the chain and the link to the
    // controller, so each must be constructed after the one it uses.
    sim::TapChain chain;
    // Borrowed pointer; the chain owns the client from add() on.
    sim::IoClient* client;
    sim::JtagController controller{chain};
    sim::JtagControllerLink link{controller};
    ComProtocolDummy protocol;
    unsigned char buffer[2048] = {};
    QvtEmulator emulator;
    WiglerPacketLow low{false};
    WiglerJtagTri tri{&low};

    TriBench() {
        WiglerJtagTri::resetProcessTable();
        client = static_cast<sim::IoClient*>(&chain.add(std::make_unique<sim::IoClient>()));
        protocol.SetBuffer(buffer, sizeof buffer, -1);
        protocol.Attach(&link);
        // The emulator's waits are replaced by a function that does nothing, so the tests do not
        // spend real time in them.
        emulator.setPause([](int) {});
        emulator.Open(&protocol);
        low.Attach(&emulator);
        // Parameters are set after the table reset at the top, which would otherwise wipe them.
        tri.SetParam(2, 0);
        tri.SetParam(3, 1);
    }
    ~TriBench() { WiglerJtagTri::resetProcessTable(); }
    int start() { return tri.Start(0, 0); }
};

TEST(WiglerJtagTri, StartsTheClient) {
    TriBench b;
    EXPECT_EQ(b.start(), 0);
    // This comes before the checks on the client, since commands of Start can still sit in the
    // buffer until now.
    EXPECT_EQ(b.tri.GetError(), 0) << "sends what is buffered";
    EXPECT_EQ(b.client->instruction(), 0xC1u);
    EXPECT_EQ(b.client->modes(), (std::vector<int>{11, 11, 0}));
    EXPECT_EQ(b.client->controls(), std::vector<std::uint32_t>{0xC3});
    EXPECT_EQ(b.controller.extraPins(), 1 << 2) << "reset released";
}

TEST(WiglerJtagTri, AClientReadyAtStartIsAnError) {
    TriBench b;
    b.client->setReadyAtStart(true);
    // Start reports just 1 for the failure; the cause has to be fetched from GetError, and that
    // works once.
    EXPECT_EQ(b.start(), 1);
    EXPECT_EQ(b.tri.GetError(), WiglerJtagTri::READY_AT_START);
    EXPECT_EQ(b.tri.GetError(), 0) << "the error is cleared once read";
}

TEST(WiglerJtagTri, ChecksBypassAndTheConnectPattern) {
    TriBench b;
    b.tri.Initialize();
    std::uint32_t out = 0;
    EXPECT_EQ(b.tri.CheckBypass(8, 0xAA, &out), 0);
    // A bypass register delays the data by one bit and puts a 0 in front: 0xAA shifted left is
    // 0x154, and the low 8 bits of that are 0x54.
    EXPECT_EQ(out, 0x54u);
    EXPECT_EQ(b.tri.Connect(2), 0);
    // Connect can return with commands still buffered, so they are sent before the client's
    // instruction is read.
    b.low.Execute();
    EXPECT_EQ(b.client->instruction(), 0xC1u);

    // A chain whose device does not know the connect instruction answers like a bypass (bit 0 clear).
    sim::TapChain chain;
    // A second set of objects is built by hand because TriBench puts a client on its chain. This
    // tri still works with the parameters that b has set, as the table is shared.
    chain.addBypassDevice(8);
    sim::JtagController controller{chain};
    sim::JtagControllerLink link{controller};
    ComProtocolDummy protocol;
    unsigned char buffer[256];
    protocol.SetBuffer(buffer, sizeof buffer, -1);
    protocol.Attach(&link);
    QvtEmulator emulator;
    emulator.setPause([](int) {});
    emulator.Open(&protocol);
    WiglerPacketLow low(false);
    low.Attach(&emulator);
    WiglerJtagTri tri(&low);
    tri.Initialize();
    EXPECT_EQ(tri.Connect(2), WiglerJtagTri::MODE_NOT_CONFIRMED);
    EXPECT_EQ(tri.GetError(), WiglerJtagTri::MODE_NOT_CONFIRMED);
}

// Each case writes one value and checks the bytes that hold it, low byte first, and in most cases
// a neighbour that must stay 0. For example, 0xBEEF at 0x102 puts 0xEF at 0x102 and 0xBE at 0x103,
// while 0x100 is untouched.
TEST(WiglerJtagTri, MemoryLanesByDataWidth) {
    struct Case {
        int width, size;
        std::uint32_t address, value;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes; // what the client holds afterwards
    };
    const std::vector<Case> cases = {
        {32, 1, 0x101, 0xAB, {{0x100, 0x00}, {0x101, 0xAB}, {0x102, 0x00}}},
        {32, 1, 0x103, 0xCD, {{0x103, 0xCD}, {0x102, 0x00}}},
        {32, 2, 0x102, 0xBEEF, {{0x102, 0xEF}, {0x103, 0xBE}, {0x100, 0x00}}},
        {32, 2, 0x100, 0x1234, {{0x100, 0x34}, {0x101, 0x12}, {0x102, 0x00}}},
        {32, 4, 0x100, 0x89ABCDEF, {{0x100, 0xEF}, {0x101, 0xCD}, {0x102, 0xAB}, {0x103, 0x89}}},
        {16, 1, 0x201, 0x5A, {{0x201, 0x5A}, {0x200, 0x00}}},
        {16, 1, 0x200, 0xA5, {{0x200, 0xA5}, {0x201, 0x00}}},
        {16, 2, 0x202, 0xC0DE, {{0x202, 0xDE}, {0x203, 0xC0}}},
    };
    for (const auto& c : cases) {
        // A new bench for each case starts with a new client, so bytes written by an earlier case
        // cannot hide a missing or stray write.
        TriBench b;
        b.client->setDataWidth(c.width);
        // The driver has to be told the same width that the simulated client uses; the two are set
        // separately.
        b.tri.SetParam(6, c.width);
        ASSERT_EQ(b.start(), 0);
        EXPECT_EQ(b.tri.WriteMem(c.address, c.value, c.size), 0);
        EXPECT_EQ(b.tri.GetError(), 0);
        for (const auto& [address, byte] : c.bytes)
            EXPECT_EQ(b.client->byte(address), byte)
                << c.width << "-bit, size " << c.size << " at " << address;
        // Starts with all bits set, so a short read must also clear the upper part: size 1 has to
        // give 0xAB and not 0xFFFFFFAB.
        std::uint32_t read = 0xFFFFFFFF;
        EXPECT_EQ(b.tri.ReadMem(c.address, &read, c.size), 0);
        EXPECT_EQ(read, c.value) << c.width << "-bit, size " << c.size;
    }
}

TEST(WiglerJtagTri, BlocksMoveInBatches) {
    TriBench b;
    ASSERT_EQ(b.start(), 0);
    constexpr std::uint32_t WORDS = 300;
    // The pattern wraps at 256, for example i = 20 gives 261, stored as 5. Neighbouring bytes
    // differ, so a shifted or swapped byte is noticed.
    for (std::uint32_t i = 0; i < WORDS * 4; ++i)
        b.client->setByte(0x1000 + i, std::uint8_t(i * 13 + 1));
    // Leftovers of Start are sent and then dropped from the record, which leaves the traffic of
    // ReadBlock alone to be counted.
    b.low.Execute();
    b.link.clearCalls();
    std::vector<unsigned char> block(WORDS * 4);
    EXPECT_EQ(b.tri.ReadBlock(0x1000, WORDS, block.data()), 0);
    for (std::uint32_t i = 0; i < WORDS * 4; ++i)
        ASSERT_EQ(block[i], std::uint8_t(i * 13 + 1)) << "byte " << i;
    std::vector<int> reads;
    for (const auto& call : b.link.calls())
        if (call.asked > 0)
            reads.push_back(call.asked);
    // 300 words are 1200 bytes: a first batch of 256 words gives 1024 bytes and the remaining 44
    // words give 176.
    EXPECT_EQ(reads, (std::vector<int>{1, 1024, 176})) << "the address write's status, then two batches";

    std::vector<unsigned char> words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The count is in words, so 3 stands for the 12 bytes of the vector.
    EXPECT_EQ(b.tri.WriteBlock(0x2000, 3, words.data()), 0);
    EXPECT_EQ(b.tri.GetError(), 0);
    for (std::uint32_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(b.client->byte(0x2000 + i), words[i]);

    b.client->setReady(false);
    EXPECT_EQ(b.tri.WriteBlock(0x2000, 1, words.data()), WiglerJtagTri::NOT_READY);
    std::uint32_t value = 0;
    EXPECT_EQ(b.tri.ReadMem(0x2000, &value, 4), WiglerJtagTri::NOT_READY);
}

TEST(WiglerJtagTri, CheckedModeSelectionReadsTheModeBack) {
    TriBench b;
    b.tri.SetParam(4, 0x81);
    ASSERT_EQ(b.start(), 0);
    EXPECT_EQ(b.tri.WriteMem(0x10, 0x11223344, 4), 0);
    std::uint32_t value = 0;
    EXPECT_EQ(b.tri.ReadMem(0x10, &value, 4), 0);
    EXPECT_EQ(value, 0x11223344u);
}

TEST(WiglerJtagTri, ParameterTableIsProcessWide) {
    TriBench b;
    struct Case {
        int index, value, old;
        std::vector<std::pair<int, int>> sent;
    };
    // The order of the cases is part of the test, because each old value for parameter 1 is what
    // the case before it stored: 3000, then 200, then 100. 100 is sent as it is, whereas 128 and
    // 200 go out as 0x81 and 0x82. Indexes 10 and -1 lie outside the table, return 0xFFFF and send
    // nothing.
    for (const Case& c :
         {Case{1, 200, 3000, {{1, 0x82}}}, Case{1, 100, 200, {{1, 100}}}, Case{1, 128, 100, {{1, 0x81}}},
          Case{10, 5, 0xFFFF, {}}, Case{-1, 5, 0xFFFF, {}}, Case{7, 9, 2, {}}}) {
        // Kept as a count and not as an iterator, since the list grows during the call; the slice
        // from here on holds the writes of this case.
        const auto before = b.controller.parameterWrites().size();
        EXPECT_EQ(b.tri.SetParam(c.index, c.value), c.old) << c.index << " := " << c.value;
        b.low.Execute();
        const auto& writes = b.controller.parameterWrites();
        const std::vector<std::pair<int, int>> sent(writes.begin() + long(before), writes.end());
        EXPECT_EQ(sent, c.sent) << c.index << " := " << c.value;
    }
    WiglerJtagTri other(&b.low);
    EXPECT_EQ(other.SetParam(1, 7), 128) << "another object sees the same table";
    EXPECT_EQ(WiglerJtagTri::param(10), 0xFFFF);
    EXPECT_EQ(other.Version(), 256);
}

} // namespace
