/*
 * A Vc33PortBottom is driven through the bench's host entries against a simulated 8990, and what
 * arrives there is compared with fixed lists. The fixture's call() builds the request; register
 * commands show up in bench.reg.writes() and scans in bench.scans. Both logs keep growing, so a
 * test clears them before a step whose whole list it compares. The last test builds its own bench
 * and bottom and reaches them through ScInterface instead.
 */
#include "HostBoardBench.h"

#include "Vc33PortBottom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using hostbench::Bench;
using hostbench::ScanCall;
using W = sim::Reg8990::Write;
using Writes = std::vector<W>;

// The bench, the bottom's setBase and every call must be given this same base.
constexpr std::uint16_t PORT_BASE = 0x280;
// A write is a register offset and a value. CNTL registers lie at twice their number, so offset 2
// is CNTL1 and offset 8 is CNTL4.
constexpr W PORT_LATCH{20, 0x6044};

struct Vc33Port : ::testing::Test {
    Bench bench{sim::Reg8990::Board::Vc33Port, PORT_BASE};
    Vc33PortBottom bottom;
    std::uint16_t memory[20000] = {};
    std::int64_t clock = 0;

    void SetUp() override {
        bottom.setEntries(bench.entries());
        bottom.setBase(PORT_BASE);
        // Each look at the clock moves it on by one, so a wait for a board that stays busy runs
        // out by the number of looks and not in real time.
        bottom.readyWait().seconds = [this] { return clock++; };
    }
    // The length is fixed at 40, which is the 40 expected in the recorded scans. Options default
    // to all ones.
    int call(int function, std::uint16_t flags, void* host = nullptr, std::uint16_t index = 0,
             std::uint16_t options = 0xFFFF) {
        ScRequest r;
        r.flags = flags;
        r.host = host;
        r.index = index;
        r.length = 40;
        return bottom.call(function, PORT_BASE, r, memory, options);
    }
};

TEST_F(Vc33Port, InitialisationAndCheck) {
    // Read before the initialisation, because the expected value is the old one with bit 0x100
    // added.
    const std::uint16_t board = bench.reg.boardRegister();
    EXPECT_EQ(bottom.portInit(), 0);
    EXPECT_EQ(bench.reg.writes(),
              (Writes{{2052, std::uint16_t(board | 0x100)}, {10, 0x0C00}, {8, 0x1081}, {4, 1}}));
    for (const int type : {0, 1, 2, 7}) {
        bench.reg.setBoardType(type);
        EXPECT_EQ(bottom.portCheck(), type);
    }
    bench.reg.clearWrites();
    // A recognisable value is put into CNTL1 first, so that a check which left its own value
    // behind would show.
    bench.reg.write(2, 0x33);
    bottom.portCheck();
    EXPECT_EQ(bench.reg.cntl(1), 0x33) << "CNTL1 is restored";
}

TEST_F(Vc33Port, ResetWaitsForTheBoard) {
    const std::uint16_t board = bench.reg.boardRegister();
    EXPECT_EQ(call(0, 0x3000), 0);
    // The order counts as much as the values: bit 0x100 of the board register is raised and then
    // dropped, and register 10 switches between 0x0C0C and 0x0C08 before the other registers are
    // set.
    EXPECT_EQ(bench.reg.writes(), (Writes{{20, 0x7001},
                                          {2052, std::uint16_t(board | 0x100)},
                                          {2052, board},
                                          {2052, board},
                                          PORT_LATCH,
                                          {10, 0x0C0C},
                                          {10, 0x0C08},
                                          {10, 0x0C0C},
                                          {10, 0x0C08},
                                          {10, 0x0C0C},
                                          {4, 1},
                                          {6, 16},
                                          {8, 0x2081},
                                          PORT_LATCH}));
    bench.reg.setBoardBusy(true);
    EXPECT_EQ(call(0, 0), -180);
    // The board is still busy here, so -114 also shows that a port that is not ready takes
    // precedence over the busy board's -180.
    bench.reg.setPortReady(false);
    EXPECT_EQ(call(0, 0), -114);
}

TEST_F(Vc33Port, ExecuteStateModifyAndRegisters) {
    EXPECT_EQ(call(2, 0x0002), 0);
    EXPECT_EQ(
        bench.reg.writes(),
        (Writes{
            PORT_LATCH, {20, 0x7008}, {22, 0x20C2}, {24, 0}, {26, 0}, {20, 0x6001}, {16, 18}, {20, 0x5088}}));
    bench.reg.clearWrites();
    // With flags and options both 0, the third write goes to register 20, where the run above
    // wrote register 22.
    EXPECT_EQ(call(2, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(bench.reg.writes()[2], (W{20, 0x001F}));

    bench.reg.clearWrites();
    EXPECT_EQ(call(3, 0x0007), 0);
    EXPECT_EQ(bench.reg.writes(), (Writes{{22, 0x1007}, {20, 0x4080}}));

    bench.reg.clearWrites();
    // On an idle controller call 4 writes the latch and no command; the loop below repeats it on a
    // busy one.
    EXPECT_EQ(call(4, 0x1000), 0);
    EXPECT_EQ(bench.reg.writes(), (Writes{PORT_LATCH}));
    bench.reg.setBusy(true);
    // The command is 0x5000 plus the flags' top digit: 0x4000 gives 0x5004.
    for (const auto& [flags, command] : {std::pair{0x1000, 0x5001}, {0x2000, 0x5002}, {0x4000, 0x5004}}) {
        bench.reg.clearWrites();
        EXPECT_EQ(call(4, std::uint16_t(flags)), 0);
        EXPECT_EQ(bench.reg.writes(), (Writes{PORT_LATCH, {20, std::uint16_t(command)}}));
    }
    // The controller is still busy from above, so the execute call gives up with -114.
    EXPECT_EQ(call(2, 0), -114);
    bench.reg.setBusy(false);

    // The high bits must survive the modify call: 0xFFE0 with 0x0B becomes 0xFFEB.
    bench.reg.write(8, 0xFFE0);
    std::uint16_t word = 0x0B;
    EXPECT_EQ(call(7, 0, &word, 0x1000), 0);
    EXPECT_EQ(bench.reg.cntl(4), 0xFFEB);
    std::uint16_t status = 0;
    bench.reg.setBusy(true);
    bench.reg.write(2052, 0x100);
    EXPECT_EQ(call(5, 0, &status), 0);
    EXPECT_EQ(status, 0x2 | 0x4 | 0x10);
    bench.reg.setBusy(false);

    bench.reg.setRevision(2);
    // A filler value, so that a word left alone can be told from one that was written.
    std::uint16_t revision = 0xAAAA;
    ScRequest r;
    r.kind = 1;
    r.host = &revision;
    EXPECT_EQ(bottom.call(21, PORT_BASE, r, memory, 0), 0);
    EXPECT_EQ(revision, 0xAAAA) << "other kinds leave the host word";
    r.kind = 0;
    EXPECT_EQ(bottom.call(21, PORT_BASE, r, memory, 0), 0);
    EXPECT_EQ(revision, 3);
}

TEST_F(Vc33Port, ScansGoToTheHostEntries) {
    struct Row {
        std::uint16_t direction;
        const char* entry;
    };
    // Bits 0x700 of the flags choose the host entry, and both 0x500 and 0x600 lead to "receive".
    // The entry gets the options, the full flags, the direction bits alone and the length.
    for (const Row& row : {Row{0x000, "none"}, Row{0x300, "send"}, Row{0x500, "receive"},
                           Row{0x600, "receive"}, Row{0x700, "both"}}) {
        bench.scans.clear();
        EXPECT_EQ(call(1, std::uint16_t(row.direction | 0x4), nullptr, 0, 0x30), 0);
        EXPECT_EQ(bench.scans, (std::vector<ScanCall>{{row.entry, 0x30, std::uint16_t(row.direction | 0x4),
                                                       row.direction, 40}}));
    }
    // 0x400 is the one direction tried here that is refused, with -120.
    EXPECT_EQ(call(1, 0x400), -120);
    std::uint16_t* handed = nullptr;
    // The hook must be in place before the calls; it ends up holding the same array that call()
    // passes as scan memory.
    bottom.handScanMemory = [&](std::uint16_t* area) { handed = area; };
    bench.scans.clear();
    EXPECT_EQ(call(23, 0x708, memory), 0);
    EXPECT_EQ(bench.scans, (std::vector<ScanCall>{{"ir", 0xFFFF, 0x708, 0x700, 40}}));
    EXPECT_EQ(call(1, 0x300), 0);
    EXPECT_EQ(handed, memory);
}

} // namespace

#include "ScInterface.h"
#include "ScTestSupport.h"

#include <algorithm>

namespace {

// The attachment sets the port's option word, all ones on a new block, through the bottom: setting
// an option clears the register bits that stand for it (CNTL3 bit 10, CNTL4 bits 11 and 5), right
// after the port initialisation and check.
TEST(Vc33PortOptions, AnAttachmentsOptionsReachThePortsRegisters) {
    useOwnNamedObjectFolder();
    const int port = sctest::freshPort();
    Bench bench{sim::Reg8990::Board::Vc33Port, std::uint16_t(port)};
    Vc33PortBottom bottom;
    bottom.setEntries(bench.entries());
    bottom.setBase(std::uint16_t(port));
    // CNTL3 starts with bit 10 set, so clearing it shows: 0x0710 without 0x0400 is 0x0310.
    bench.reg.write(6, 0x0710);
    bench.reg.write(8, 0x2885);
    // The presets above must not count as writes of the attachment.
    bench.reg.clearWrites();
    ScInterface sc(bottom);
    sctest::NodeLayout node;
    node.irLength = 8;
    auto image = sctest::buildImage({node}, {{0, 9600}});
    std::uint32_t handle = 0;
    ASSERT_EQ(sc.ScOpen(port, &handle, image.data(), image.size()), 0);
    const Writes& w = bench.reg.writes();
    const Writes options{{6, 0x0310}, {8, 0x1081}, {8, 0x1081}};
    // The three writes must follow each other directly, but others may come before and after.
    // CNTL4 shows the same value twice because both of its option bits were already clear.
    EXPECT_NE(std::search(w.begin(), w.end(), options.begin(), options.end()), w.end())
        << "CNTL3 loses bit 10; CNTL4, as the initialisation left it, keeps bits 11 and 5 clear";
    EXPECT_EQ(bench.reg.cntl(3), 0x0310);
    sc.ScClose(handle);
}

} // namespace
