// The 80186 trace layer against the emulator simulator's sample buffer: status and the empty-buffer
// rule, chunked reads, trace modes and clearing, and searches by the emulator and in software.

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivLo/KivState.h"
#include "KivLoI186/KivLoCpuI186.h"
#include "KivLoI186/KivLoTrace186.h"
#include "ProgramLogCapture.h"
#include "RecordProtocolStack/RSPServer186.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Sample = std::array<std::uint8_t, sim::Ice186::sampleSize>;

// Packs a bus cycle into the simulator's layout: type in byte 0, address bits 16 to 19 in the
// upper half of byte 8, the lower sixteen in bytes 1 and 2, data high byte first in bytes 3 and 4.
// Address 0x1002A gives 0x10 in byte 8, then 0x00 and 0x2A. Address bits above the twentieth are
// lost in the cast.
Sample sample(std::uint8_t type, std::uint32_t address, std::uint16_t data) {
    Sample s{};
    s[0] = type;
    s[8] = static_cast<std::uint8_t>((address >> 16) << 4);
    s[1] = static_cast<std::uint8_t>(address >> 8);
    s[2] = static_cast<std::uint8_t>(address);
    s[3] = static_cast<std::uint8_t>(data >> 8);
    s[4] = static_cast<std::uint8_t>(data);
    return s;
}

// One condition of a trace query: the field, its mask (empty: none) and its values.
Bytes condition(std::uint8_t width, std::uint8_t offset, const Bytes& mask,
                std::initializer_list<Bytes> values) {
    // Six header bytes come before the mask and the values. A two-byte field at offset 3 with the
    // one value 0x1215 becomes 2, 3, 0, 0, 1, 0, 0x12, 0x15. The mask and each value must be
    // exactly width bytes long, which is not checked here, because no lengths are stored.
    Bytes c = {width,
               offset,
               0,
               static_cast<std::uint8_t>(mask.empty() ? 0 : 1),
               static_cast<std::uint8_t>(values.size()),
               0};
    c.insert(c.end(), mask.begin(), mask.end());
    for (const Bytes& value : values)
        c.insert(c.end(), value.begin(), value.end());
    return c;
}

// Joins the conditions without separators; each one's width and counts tell where the next begins.
// The closing zero stands where another width would be, so a condition of width 0 would end the
// query early.
Bytes query(std::initializer_list<Bytes> conditions) {
    Bytes q;
    for (const Bytes& c : conditions)
        q.insert(q.end(), c.begin(), c.end());
    q.push_back(0);
    return q;
}

// Wires the real server, CPU and trace layers to the simulated emulator. Members are destroyed in
// reverse order of declaration, so the emulator and its link outlive the layers that talk through
// them.
struct TraceRig {
    TraceRig() {
        server.setComm(&link);
        cpu.rspGate().connect(&server);
        cpu.stateGate().connect(&state);
        trace.rspGate().connect(&server);
        trace.cpuGate().connect(&cpu);
        trace.stateGate().connect(&state);
        // The CPU counts as running until it first answers.
        cpu.pollStatus();
    }
    // The gates are let go in the destructor body, while both ends of each connection still exist.
    // The trace layer goes first because it is connected to the CPU layer as well as to the
    // server.
    ~TraceRig() {
        trace.rspGate().disconnect();
        trace.cpuGate().disconnect();
        trace.stateGate().disconnect();
        cpu.rspGate().disconnect();
        cpu.stateGate().disconnect();
    }
    // Code and fields of the trace records received since the last call.
    std::vector<Bytes> traceRecords() {
        // Taking the records empties the simulator's list, so a call whose result is dropped marks
        // the start of the next measurement. Records of other codes are discarded too, and code
        // 0x44 counts only in its nine-byte form.
        std::vector<Bytes> found;
        for (Bytes& r : emulator.takeReceived())
            if (r[0] == 0x41 || r[0] == 0xB0 || r[0] == 0x45 || (r[0] == 0x44 && r.size() == 9))
                found.push_back(r);
        return found;
    }
    // Gives each sample values that can be worked out from its number: sample 21 has type 8 + 21 %
    // 8 = 13, address 0x1002A and data 0x1215. The numbers match only when the simulator's buffer
    // was empty before the call.
    void fill(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            emulator.addTraceSample(sample(static_cast<std::uint8_t>(8 + i % 8), 0x10000 + i * 2,
                                           static_cast<std::uint16_t>(0x1200 + i)));
    }

    ProgramLogCapture log;
    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    RSPServer186 server{"T:RSPServer"};
    KivState state{"T.state"};
    KivLoCpuI186 cpu{"T.I186cpu"};
    KivLoTrace186Emu trace{"T.KivLoTrace186"};
};

TEST(KivLoTrace186Test, SamplesAreReadTwentyAtATimeAndTheLastChunkIsNotCut) {
    TraceRig rig;
    rig.fill(45);
    KivTraceIndex count = 0;
    ASSERT_EQ(rig.trace.getCount(count), 45u);
    EXPECT_TRUE(rig.log.contains("KivLoTrace186::Status f=0 e=0 cnt=45"));
    std::vector<std::uint8_t> buffer(45 * 10);
    rig.traceRecords();
    // Bytes 2 and 3 of a 0x41 record hold the first sample, high byte first, and byte 4 the count.
    // The 45 samples therefore go out as 20 from 0, 20 from 20 and 5 from 40.
    ASSERT_TRUE(rig.trace.getSamples(0, buffer.data(), 45));
    EXPECT_EQ(rig.traceRecords(),
              (std::vector<Bytes>{{0x41, 1, 0, 0, 20}, {0x41, 1, 0, 20, 20}, {0x41, 1, 0, 40, 5}}));
    EXPECT_EQ(buffer[44 * 10 + 4], 0x2C) << "sample 44's data, 0x122C";
    // Samples 20 to 40 are one more than a chunk holds, and the single sample left over is fetched
    // with the 0xB0 record, which carries only a sample number.
    ASSERT_TRUE(rig.trace.getSamples(20, buffer.data(), 21));
    EXPECT_EQ(rig.traceRecords(), (std::vector<Bytes>{{0x41, 1, 0, 20, 20}, {0xB0, 0, 40}}));
    // Only sample 44 exists from here on, yet the request still asks for all five and succeeds.
    // The count limits where a read may start, not how far it reaches.
    ASSERT_TRUE(rig.trace.getSamples(44, buffer.data(), 5));
    EXPECT_EQ(rig.traceRecords(), (std::vector<Bytes>{{0x41, 1, 0, 44, 5}})) << "one record for five samples";
    // A start equal to the count is refused. Byte 0 held sample 44's type, 12, from the read
    // before, so finding 0 there shows that even a refused read clears the buffer.
    EXPECT_FALSE(rig.trace.getSamples(45, buffer.data(), 1));
    EXPECT_EQ(buffer[0], 0) << "the buffer is cleared first";
}

TEST(KivLoTrace186Test, AClearedBufferReportingSampleZeroIsEmptyAnUnclearedOneHoldsOne) {
    TraceRig rig;
    // With this setting an empty buffer answers as if its last sample were number 0, the same
    // answer a buffer with one sample gives. The layer can tell them apart only by remembering
    // that it cleared the buffer.
    rig.emulator.setEmptyReadsAsZero(true);
    KivTraceIndex count = 7;
    EXPECT_EQ(rig.trace.getCount(count), 1u) << "never cleared: sample 0 is there";
    EXPECT_FALSE(rig.trace.empty());
    EXPECT_EQ(rig.trace.setOption(KivLoTrace186::optionClear, 0), 1);
    EXPECT_EQ(rig.trace.getCount(count), 0u);
    EXPECT_TRUE(rig.trace.empty());
    rig.emulator.setEmptyReadsAsZero(false);
    // These samples reach the simulator without the layer's knowledge, so the remembered count of
    // 0 stands until the state change makes it ask again.
    rig.fill(3);
    EXPECT_EQ(rig.trace.getCount(count), 0u) << "read again only when the age moves";
    rig.state.change(0x20);
    EXPECT_EQ(rig.trace.getCount(count), 3u) << "a stop moved the age";
}

TEST(KivLoTrace186Test, TraceModesAndOtherOptions) {
    TraceRig rig;
    // Each pair holds the mode passed to setOption and the value the emulator then has. The two
    // numberings differ, so getOption has to translate back: mode 1 is stored as 2 and must be
    // read as 1 again.
    const std::pair<std::int32_t, std::uint8_t> modes[] = {{1, 2}, {2, 0}, {3, 1}};
    for (const auto& [mode, wire] : modes) {
        ASSERT_EQ(rig.trace.setOption(KivTraceSrc::optionMode, mode), 1) << mode;
        EXPECT_EQ(rig.emulator.traceMode(), wire) << mode;
        EXPECT_EQ(rig.trace.getOption(KivTraceSrc::optionMode), mode) << mode;
    }
    EXPECT_EQ(rig.trace.setOption(1, 4), 0);
    EXPECT_EQ(rig.trace.getOption(3), 0);
    EXPECT_EQ(rig.trace.getOption(KivLoTrace186::optionClear), 1);
}

// The emulator records while the CPU runs, from the start of every run: a stopped CPU cannot be made
// to record, and saying it did would leave TRACE reporting the trace inactive.
TEST(KivLoTrace186Test, RecordingIsSwitchedOnlyWhileTheCpuRuns) {
    TraceRig rig;
    ASSERT_FALSE(rig.cpu.isRunning());
    EXPECT_FALSE(rig.trace.setRecording(true));
    EXPECT_FALSE(rig.trace.isRecording());
    EXPECT_EQ(rig.trace.recordingRefusal(true),
              "the emulator records trace while the CPU runs, from the start of every run");
    // Switching recording off on a stopped CPU succeeds, since the wanted state already holds, and
    // so there is no refusal text for it.
    EXPECT_TRUE(rig.trace.setRecording(false));
    EXPECT_EQ(rig.trace.recordingRefusal(false), "");

    ASSERT_GT(rig.cpu.go(0), 0);
    ASSERT_TRUE(rig.trace.isRecording()) << "every run records";
    // Within one run recording can be stopped and resumed; only the running CPU matters, not
    // whether recording was on before.
    EXPECT_TRUE(rig.trace.setRecording(false));
    EXPECT_FALSE(rig.trace.isRecording());
    EXPECT_TRUE(rig.trace.setRecording(true));
    EXPECT_TRUE(rig.trace.isRecording());
    EXPECT_EQ(rig.trace.recordingRefusal(true), "");
}

TEST(KivLoTrace186Test, QueriesBecomeOneSearchByTheEmulatorOrInSoftware) {
    // Both ways of searching must give the same answers, so the same checks run twice, each time
    // on a fresh rig with the same forty samples.
    for (const bool hardware : {true, false}) {
        TraceRig rig;
        rig.fill(40);
        rig.emulator.setHardwareSearch(hardware);
        const std::string how = hardware ? "by the emulator" : "in software";
        std::uint32_t number = 0;

        // Byte 5 only: nothing the emulator can compare.
        EXPECT_EQ(rig.trace.searchQuery(0, true, query({condition(1, 5, {}, {{0}})}).data(), number),
                  KivTraceSrc::FindUnavailable)
            << how;
        EXPECT_TRUE(rig.log.contains("Not possible to use hardware search"));

        // Data 0x1215 (sample 21, cycle type 13) with its one cycle type: an exact hit.
        const Bytes data = condition(2, 3, {}, {{0x12, 0x15}});
        rig.traceRecords();
        ASSERT_EQ(
            rig.trace.searchQuery(0, true, query({data, condition(1, 0, {0x0F}, {{13}})}).data(), number),
            KivTraceSrc::Found)
            << how;
        EXPECT_EQ(number, 21u);
        // Looked at only for the emulator's search, where the whole query must travel as a single
        // record holding both the data field and the cycle type.
        if (hardware) {
            const std::vector<Bytes> sent = rig.traceRecords();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0][1], 10) << "the data field";
            EXPECT_EQ(sent[0][12], 13) << "the cycle type";
        }
        // The wrong cycle type finds nothing.
        EXPECT_EQ(
            rig.trace.searchQuery(0, true, query({data, condition(1, 0, {0x0F}, {{12}})}).data(), number),
            KivTraceSrc::NotFound)
            << how;

        // Two cycle types make a mask search, which cannot check the data: not sure.
        ASSERT_EQ(rig.trace.searchQuery(2, true, query({data, condition(1, 0, {0x0F}, {{12}, {14}})}).data(),
                                        number),
                  KivTraceSrc::NotSure)
            << how;
        EXPECT_EQ(number, 4u) << "the first sample of type 12 or 14 from 2 on";

        // Overlapping conditions: the second is skipped, the answer not sure.
        ASSERT_EQ(rig.trace.searchQuery(0, true, query({data, condition(1, 4, {}, {{0x99}})}).data(), number),
                  KivTraceSrc::NotSure)
            << how;
        EXPECT_EQ(number, 21u);

        // A backward search on the address runs from the sample given down to sample 0.
        Trace186SearchParams backward;
        backward.code = 34 + 8;
        backward.from = 30;
        // All twenty address bits are compared. Sample 6 lies at 0x10000 + 12, or 0x1000C, and no
        // other sample shares that address.
        backward.mask = 0xFFFFF;
        backward.value = 0x10000 + 2 * 6;
        Trace186SearchResult result;
        ASSERT_TRUE(rig.trace.traceSearch(backward, result)) << how;
        EXPECT_NE(result.found, 0) << how;
        EXPECT_EQ(result.number, 6) << how;
        // A search without a hit still returns true: the return value says that the search ran,
        // and the found field whether it met anything.
        backward.from = 5;
        ASSERT_TRUE(rig.trace.traceSearch(backward, result)) << how;
        EXPECT_EQ(result.found, 0) << "sample 6 lies above the start " << how;
    }
}

TEST(KivLoTrace186Test, SoftwareStatisticsAndFirstHitsReadTheSamples) {
    TraceRig rig;
    // Sixteen samples give each of the types 8 to 15 twice. The extra sample of type 3 belongs to
    // none of the eight counters, so it leaves them at 2 and shows up only in the log.
    rig.fill(16);
    rig.emulator.addTraceSample(sample(3, 0, 0));
    Trace186Statistics statistics;
    ASSERT_TRUE(rig.trace.traceStatistics(0, statistics));
    EXPECT_EQ(statistics.counters, (std::array<std::uint16_t, 8>{2, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_TRUE(rig.log.contains("Unused TRACE186_CYCLE_FIELD value exists"));

    Trace186FirstParams first;
    first.cycleMask = 0x8000 | 0x04; // type 13, forward
    // Type 13 occurs at samples 5 and 13. Starting from 6, the forward search reaches 13, and the
    // backward one, without the 0x8000 bit, reaches 5.
    first.from = 6;
    Trace186FirstResult hit;
    ASSERT_TRUE(rig.trace.traceFindFirst(first, hit));
    EXPECT_EQ(hit.found, 1);
    EXPECT_EQ(hit.number, 13);
    EXPECT_EQ(hit.sample[0], 13);
    first.cycleMask = 0x04; // backward from 6
    ASSERT_TRUE(rig.trace.traceFindFirst(first, hit));
    EXPECT_EQ(hit.number, 5);
}

} // namespace
