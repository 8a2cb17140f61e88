// The trace board behind the simulated network emulator, reached over the real framing: each of its
// faults gives the firmware client, the model and the emulator their documented results, and the event
// setups' trace conditions reach the board through run control and the trace methods.

#include "C3xImageFolder.h"
#include "QvtBox.h"
#include "core/ComProtocolQVT.h"
#include "core/OrvAPILocator.h"
#include "modules/emu_c3x/OrvEmuUrdo.h"
#include "modules/emu_c3x/OrvTraceQVT.h"
#include "modules/emu_c3x/TraceFirm.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using sim::C3xTarget;
using sim::QvtBox;
using Bytes = std::vector<std::uint8_t>;
using Results = std::vector<long>;

// The firmware client and a model on the emulator's framing to a box with a trace board.
struct BoardRoad {
    // The last logged status outlives a single client: a second one that reads the same values
    // writes no line. Without the reset, an earlier case could swallow a line this one expects.
    // The log callback holds `this`, so the object must stay where it was built.
    BoardRoad() : target(C3xTarget::C2XX), box(target), board(box.installTraceBoard()) {
        box.Open();
        framing.SetBuffer(buffer, int(sizeof buffer), -1);
        framing.Attach(&box);
        TraceFirm::resetStatusLog();
        firm.SetLog([this](int, const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(firm.Attach(&framing), 1);
        model.SetProtocol(&framing);
    }
    // Counting requests shows where a transfer stopped. Two of sub-code 2 during a 450-sample read
    // mean that the third chunk was not asked for.
    long count(int subCode) const {
        const std::vector<int> codes = board.codes();
        return long(std::count(codes.begin(), codes.end(), subCode));
    }
    // Members are built in this order: the box takes the target, and the reference below is bound
    // to the board the box hands back. The buffer likewise stands before the framing that gets its
    // address, so it is destroyed later.
    C3xTarget target;
    QvtBox box;
    sim::TraceBoard& board;
    unsigned char buffer[OrvEmuUrdo::FRAMING_BUFFER] = {};
    ComProtocolQVT framing;
    TraceFirm firm;
    OrvTraceQVT model;
    std::vector<std::string> lines;
};

// Three records over seven samples: an index of three entries when all of it arrives.
void recordSevenSamples(sim::TraceBoard& board) {
    board.status = {0, 0, 7, 0};
    // Read from the last byte down, as time then samples: 5 and 3, 10 and 0, 2 and 4. The samples
    // add up to 7, matching `total` and the status count. The record without samples makes no
    // entry of its own, so the index is a start entry plus two.
    board.records = {0x04, 0x02, 0x00, 0x0A, 0x03, 0x05};
    board.stamps.total = 7, board.stamps.lastSample = 7, board.stamps.lastTime = 1000;
    board.stamps.records = 3;
}

TEST(C3xTraceBoard, FaultsGiveTheDocumentedResults) {
    struct Case {
        const char* name;
        // Returns nothing, so gtest's ASSERT macros may be used in it; a failing one leaves just
        // the lambda, and `run` still follows. `run` returns values and therefore has to use
        // EXPECT.
        std::function<void(BoardRoad&)> inject;
        std::function<Results(BoardRoad&)> run;
        Results results;
    };
    std::vector<std::uint8_t> samples(450 * 26);
    const Case cases[] = {
        {"a chunk with 150 of 200 samples: the earlier chunk plus 150",
         [](BoardRoad& r) {
             r.board.setFormat(10, 1000);
             r.board.shortNextChunk(150, 1);
         },
         [&](BoardRoad& r) {
             // The first chunk brings 200 samples and the second 150, which ends the read at 350.
             // The last one to arrive is the board's sample 100 + 349 = 449, low byte 193, found
             // right behind the whole chunk.
             int count = 450;
             const int ok = r.firm.MemRead(100, count, 10, samples.data());
             EXPECT_EQ(r.lines.back(), "TraceFirm::MemRead()=FALSE **ERROR**");
             return Results{ok, count, r.count(2), samples[349 * 10]};
         },
         {0, 350, 2, (100 + 349) & 0xFF}},
        {"a chunk a byte short moves nothing",
         [](BoardRoad& r) { r.board.cutNextReply(2); },
         [&](BoardRoad& r) {
             // A chunk that announces fewer samples counts for what it holds, but one that ends a
             // byte early is dropped whole: the count falls from 100 to 0.
             int count = 100;
             const int ok = r.firm.MemRead(0, count, 16, samples.data());
             return Results{ok, count, r.count(2)};
         },
         {0, 0, 1}},
        {"a status a byte short: all four values 0",
         [](BoardRoad& r) {
             r.board.status = {1, 5, 6, 7};
             r.board.cutNextReply(4);
         },
         [](BoardRoad& r) {
             // The presets of 9 differ from the board's values and from the expected 0, so a
             // variable left untouched would show. Comparing the whole line list also proves that
             // a status call writes no opening line, unlike a start or stop.
             std::uint16_t flags = 9;
             std::uint32_t pointer = 9, count = 9, overflow = 9;
             const int ok = r.firm.GetStatus(flags, pointer, count, overflow);
             EXPECT_EQ(r.lines, std::vector<std::string>{"TraceFirm::GetStatus()=FALSE **ERROR**"});
             return Results{ok, flags, long(pointer), long(count), long(overflow)};
         },
         {0, 0, 0, 0, 0}},
        {"a status a byte long: the model reports no status",
         [](BoardRoad& r) {
             // The board has to be taken before the fault is armed: Init needs good answers of its
             // own, and the fault is meant for the status reply that follows.
             ASSERT_EQ(r.model.Init(), 1u);
             r.board.status = {0, 0, 40, 0};
             r.board.padNextReply(4);
         },
         [](BoardRoad& r) {
             std::uint32_t count = 9;
             const std::uint32_t status = r.model.Status(&count);
             return Results{long(status), long(count)};
         },
         {long(OrvTrace::MERR), 0}},
        {"a start answered with a byte",
         [](BoardRoad& r) { r.board.padNextReply(7); },
         [](BoardRoad& r) {
             // Values in a braced list are computed from left to right, so the first start meets
             // the padded reply and the second a normal one. The client recovers without a new
             // Attach.
             return Results{r.firm.Start(), r.firm.Start()};
         },
         {0, 1}},
        {"formats cut short: the board is not taken",
         [](BoardRoad& r) { r.board.cutNextReply(0); },
         [](BoardRoad& r) {
             // Sub-code 1 selects a format. That none is sent shows the model giving up at the
             // list, before it changes the board's setting.
             return Results{long(r.model.Init()), long(r.model.MaxCount()), r.count(1)};
         },
         {0, 0, 0}},
        {"a record chunk cut short: no record times",
         [](BoardRoad& r) {
             ASSERT_EQ(r.model.Init(), 1u);
             recordSevenSamples(r.board);
             r.board.cutNextReply(14);
         },
         [](BoardRoad& r) {
             std::uint32_t count = 0;
             const std::uint32_t status = r.model.Status(&count);
             const long without = long(r.model.index().entries());
             // A failed read is not taken as done: the board now answers in full, so this call
             // fetches the records again and the index goes from 0 entries to 3. The first call
             // still reported its status and the count of 7.
             r.model.Status(&count);
             return Results{long(status), long(count), without, long(r.model.index().entries())};
         },
         {0, 7, 0, 3}},
        {"a record description cut short: no record times",
         [](BoardRoad& r) {
             ASSERT_EQ(r.model.Init(), 1u);
             recordSevenSamples(r.board);
             r.board.cutNextReply(13);
         },
         [](BoardRoad& r) {
             // Sub-code 13 brings the description and 14 the record bytes it describes, so after a
             // spoiled description no request 14 may follow.
             std::uint32_t count = 0;
             r.model.Status(&count);
             return Results{long(r.model.index().entries()), r.count(14)};
         },
         {0, 0}},
        {"silence: no status",
         [](BoardRoad& r) {
             ASSERT_EQ(r.model.Init(), 1u);
             r.board.status = {0, 0, 40, 0};
             r.box.setSilent(true);
         },
         [](BoardRoad& r) {
             std::uint32_t count = 9;
             const std::uint32_t status = r.model.Status(&count);
             return Results{long(status), long(count)};
         },
         {long(OrvTrace::MERR), 0}},
        {"silence: the self test did not run",
         [](BoardRoad& r) { r.box.setSilent(true); },
         [](BoardRoad& r) {
             int result = 9;
             std::uint32_t clock = 9;
             return Results{r.firm.RunTest(3, result, 0, nullptr), result, r.firm.SetClock(100, clock)};
         },
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardRoad road;
        c.inject(road);
        // Attaching and Init may have written lines, and the status case compares the whole list,
        // so it has to start empty.
        road.lines.clear();
        EXPECT_EQ(c.run(road), c.results);
    }
}

class C3xTraceRoad : public C3xImageFolder {
protected:
    // Connects over the raw link and runs the configuration step, which puts the trace board's model in.
    void configure(OrvEmuUrdo& emu, QvtBox& box) {
        // A failing ASSERT leaves this function but not the test that called it, which is why
        // callers go on to check the active trace. The image paths are set ahead of KivSetConfig,
        // the step they are for.
        box.Open();
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        ASSERT_EQ(emu.KivConnect(&box, 0, nullptr, error), ORV_EMU_OK) << error;
        emu.ParamSet("_PLD_POD", (folder / "pod.bsm").c_str());
        emu.ParamSet("_PLD_TRACE", (folder / "pod.bsm").c_str());
        emu.ParamSet("_PLD_MAIN", (folder / "main.bsm").c_str());
        ASSERT_EQ(emu.KivSetConfig(0, 0, 0, 0, nullptr), ORV_EMU_OK);
    }
};

TEST_F(C3xTraceRoad, BoardFaultsThroughTheEmulator) {
    {
        // Samples too small to carry a time stamp: the board is not taken and no trace is offered.
        C3xTarget target(C3xTarget::C2XX);
        QvtBox box(target);
        // The stamp sits in bytes 8 and 9 of a sample, so one of 8 bytes ends right before it.
        box.installTraceBoard().setFormat(8, 1000);
        OrvEmuUrdo emu;
        configure(emu, box);
        EXPECT_EQ(emu.activeTrace(), nullptr);
        EXPECT_FALSE(emu.traceInstalled());
        char info[ORV_TEXT_BUFFER_SIZE] = {};
        ASSERT_EQ(emu.KivInfo(0, info), ORV_EMU_OK);
        EXPECT_STREQ(info, "Trace: N/A");
    }
    C3xTarget target(C3xTarget::C2XX);
    QvtBox box(target);
    sim::TraceBoard& board = box.installTraceBoard();
    board.status = {1, 0, 30, 0}; // recording, so that every status call asks the board
    OrvEmuUrdo emu;
    configure(emu, box);
    ASSERT_NE(emu.activeTrace(), nullptr);

    std::uint32_t status = 9, count = 9;
    ASSERT_EQ(emu.TraceStatus(&status, &count), ORV_EMU_OK);
    EXPECT_EQ(status, OrvTrace::MACTIVE);
    EXPECT_EQ(count, 30u);
    // Errors come out in two ways. A bad status reply leaves the return value at ORV_EMU_OK and
    // shows as MERR with a count of 0; a bad reply to the stop below makes the call itself return
    // ORV_EMU_LINK_FAILED.
    board.cutNextReply(4);
    ASSERT_EQ(emu.TraceStatus(&status, &count), ORV_EMU_OK);
    EXPECT_EQ(status, OrvTrace::MERR);
    EXPECT_EQ(count, 0u);

    board.padNextReply(8);
    EXPECT_EQ(emu.TraceStop(), ORV_EMU_LINK_FAILED);

    // A self test whose answer never comes is not reported as failed, but as not run.
    char text[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(emu.ExecuteCmd("Debug", "3", text, 0, nullptr), ORV_EMU_OK);
    EXPECT_STREQ(text, "Test OK.");
    box.setSilent(true);
    EXPECT_EQ(emu.ExecuteCmd("Debug", "3", text, 0, nullptr), ORV_EMU_LINK_FAILED);
    EXPECT_STREQ(text, "Cannot execute test case number 3.");
    box.setSilent(false);
}

TEST_F(C3xTraceRoad, KeptSettingsReachTheModel) {
    C3xTarget target(C3xTarget::C2XX);
    QvtBox box(target);
    sim::TraceBoard& board = box.installTraceBoard();
    board.status = {0, 0, 20, 0};
    OrvEmuUrdo emu;
    // Both parameters are set while there is no model yet. They are accepted with 1 and have to be
    // kept until the configuration step brings the model in.
    EXPECT_EQ(emu.ParamSet("_TraceSkip", "2,3"), 1);
    EXPECT_EQ(emu.ParamSet("_RawTS", "1"), 1);
    configure(emu, box);
    ASSERT_NE(emu.activeTrace(), nullptr);
    std::uint32_t status = 9, count = 9;
    ASSERT_EQ(emu.TraceStatus(&status, &count), ORV_EMU_OK);
    // Two samples hidden at the front and three at the end leave 20 - 2 - 3 = 15.
    EXPECT_EQ(count, 15u);
    // The first visible sample is the board's third; its stamp comes as the binary number, not the Gray
    // code (3) the board holds.
    Bytes sample(26);
    ASSERT_EQ(emu.activeTrace()->GetSamples(0, 1, sample.data()), 1);
    EXPECT_EQ(sample[0], 2);
    EXPECT_EQ(sample[8] | sample[9] << 8, 2);
}

// With a driver-bridge link made for it, the emulator drives the target through the bridge and keeps the
// trace board's model on its raw link: a C2xx, C54x or C5x setup's trace conditions reach the board
// when a started recording meets a run.
class C3xTraceRoadBridged : public C3xTraceRoad {
protected:
    void SetUp() override {
        C3xImageFolder::SetUp();
        // The folder has to be named before the API is asked for. A fatal failure in SetUp makes
        // gtest skip the test body.
        setOrvAPIFolder(KIV_BIN_DIR);
        ASSERT_NE(getOrvAPI(), nullptr);
    }
    const std::string MODULE = std::string(KIV_TESTLIB_DIR) + "/testmod_urdolink.so";
};

TEST_F(C3xTraceRoadBridged, SetupsArmTheBoardWhenARecordingMeetsARun) {
    using Pairs = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
    struct Case {
        const char* processor;
        const char* filterParameter;
        Pairs connections;
        std::vector<std::uint16_t> values; // set to 1
        // Complete request lists, in order: `atRun` for a start given while stopped and then met
        // by CpuGo, `whileRunning` for a stop and a start given during the run. The start comes
        // last because its conditions must be in place before recording begins.
        std::vector<Bytes> atRun, whileRunning;
        const char* filterAfter;
    };
    // In the longer requests numbers have 16 bits, low byte first: {'q', 6, 2, 0, 0x20, 0} defines
    // a stop with mode 2 and event 0x20, and {'q', 16, 1, 0, 0xFA} sets a filter of one byte.
    const Bytes start = {'q', 7}, stop = {'q', 8};
    // The filter 0x3 becomes 0xFA in the first row. In the second it becomes 0x77, whose low two
    // bits are still 3, and the start mode is 1 at a run but 2 while running. The third row sends
    // no definitions and keeps 0x3.
    const Case cases[] = {
        {"C2xx",
         "0x3",
         {{0x2003, 0x2002}, {0x0900, 0x2001}},
         {0x3001, 0x3007},
         {{'q', 16, 1, 0, 0xFA}, {'q', 5, 2, 0, 0, 0}, {'q', 6, 2, 0, 0x20, 0}, start},
         {stop, {'q', 16, 1, 0, 0xFA}, {'q', 5, 2, 0, 0, 0}, {'q', 6, 2, 0, 0x20, 0}, start},
         "0xfa"},
        // Bits 0-1 of the filter stay the emulator's; the start waits for the run unless it runs.
        {"C54x",
         "0x3",
         {{0x0900, 0x2001}, {0x2003, 0x000A}},
         {0x3002, 0x3006},
         {{'q', 16, 1, 0, 0x77}, {'q', 5, 1, 0, 0, 0}, {'q', 6, 2, 0, 0x40, 0}, start},
         {stop, {'q', 16, 1, 0, 0x77}, {'q', 5, 2, 0, 0, 0}, {'q', 6, 2, 0, 0x40, 0}, start},
         "0x77"},
        {"C5x", "0x3", {{0x0900, 0x2001}}, {0x3001}, {start}, {stop, start}, "0x3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processor);
        C3xTarget target(C3xTarget::C2XX);
        QvtBox box(target);
        sim::TraceBoard& board = box.installTraceBoard();
        OrvEmuUrdo emu;
        configure(emu, box);
        ASSERT_NE(emu.activeTrace(), nullptr);
        // Module and processor are set before KivInit, which switches to the bridge. The trace
        // model put in by the configuration has to survive that switch, hence the second check of
        // the active trace.
        emu.ParamSet("_UrdoDLL", MODULE.c_str());
        emu.ParamSet("_Processor", c.processor);
        ASSERT_EQ(emu.KivInit(nullptr), ORV_EMU_OK);
        ASSERT_TRUE(emu.bridgeMode());
        ASSERT_NE(emu.activeTrace(), nullptr);
        std::uint8_t status = 0;
        ASSERT_EQ(emu.CpuStatus(&status), ORV_EMU_OK);
        ASSERT_EQ(status & 0x03, 0x01) << "under control and stopped";
        emu.ParamSet("_TraceFilter", c.filterParameter);
        for (const auto& [from, to] : c.connections)
            ASSERT_EQ(emu.EventsConnect(from, to), ORV_EMU_OK);
        for (const std::uint16_t id : c.values)
            ASSERT_EQ(emu.EventsSetValue(id, 1), ORV_EMU_OK);
        ASSERT_EQ(emu.EventsEnable(), ORV_EMU_OK);

        board.clearRequests();
        ASSERT_EQ(emu.TraceStart(), ORV_EMU_OK);
        EXPECT_TRUE(board.requests().empty()) << "stopped: waits for the run";
        ASSERT_EQ(emu.CpuGo(), ORV_EMU_OK);
        EXPECT_EQ(board.requests(), c.atRun);
        board.clearRequests();
        ASSERT_EQ(emu.TraceStop(), ORV_EMU_OK);
        ASSERT_EQ(emu.TraceStart(), ORV_EMU_OK);
        EXPECT_EQ(board.requests(), c.whileRunning);
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        emu.ParamGetValue("_TraceFilter", value);
        EXPECT_STREQ(value, c.filterAfter);

        // The run ends: recording stops with it.
        board.clearRequests();
        // The list is checked after both calls, so it proves that a single stop is sent, not which
        // of the two sends it.
        ASSERT_EQ(emu.CpuStop(), ORV_EMU_OK);
        ASSERT_EQ(emu.CpuStatus(&status), ORV_EMU_OK);
        EXPECT_EQ(board.requests(), std::vector<Bytes>{stop});
    }
}

} // namespace
