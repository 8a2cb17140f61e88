// The sample cache in front of the 80186 trace layer over the emulator simulator's sample buffer, and
// the fields a record description takes out of the samples it holds.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivLo/KivState.h"
#include "KivLoI186/KivLoCpuI186.h"
#include "KivLoI186/KivLoTrace186.h"
#include "KivTrace/KivTraceRecord.h"
#include "KivTrace/KivTraceSrcCache.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "core/DefComp.h"
#include "core/TxtScanFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct CacheRig {
    CacheRig() {
        server.setComm(&link);
        cpu.rspGate().connect(&server);
        cpu.stateGate().connect(&state);
        trace.rspGate().connect(&server);
        trace.cpuGate().connect(&cpu);
        trace.stateGate().connect(&state);
        cpu.pollStatus();
        cache.sourceGate().connect(&trace);
    }
    ~CacheRig() {
        cache.sourceGate().disconnect();
        trace.rspGate().disconnect();
        trace.cpuGate().disconnect();
        trace.stateGate().disconnect();
        cpu.rspGate().disconnect();
        cpu.stateGate().disconnect();
    }
    // The trace-read records the emulator received since the last call.
    std::vector<Bytes> reads() {
        std::vector<Bytes> found;
        for (Bytes& r : emulator.takeReceived())
            if (r[0] == 0x41)
                found.push_back(r);
        return found;
    }

    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    RSPServer186 server{"C:RSPServer"};
    KivState state{"C.state"};
    KivLoCpuI186 cpu{"C.I186cpu"};
    KivLoTrace186Emu trace{"C.KivLoTrace186"};
    KivTraceSrcCache cache{"C.KivTraceSrcCache", "chunk=16"};
};

} // namespace

TEST(TraceCache186Test, StepsThroughTheEmulatorsSamplesInChunksAndDecodesThem) {
    CacheRig rig;
    // Sample i: type 8 + i % 8, address 0x10000 + 2i, data 0x1200 + i.
    for (std::uint32_t i = 0; i < 45; ++i) {
        std::array<std::uint8_t, sim::Ice186::sampleSize> s{};
        const std::uint32_t address = 0x10000 + i * 2;
        s[0] = static_cast<std::uint8_t>(8 + i % 8);
        s[8] = static_cast<std::uint8_t>((address >> 16) << 4);
        s[1] = static_cast<std::uint8_t>(address >> 8);
        s[2] = static_cast<std::uint8_t>(address);
        s[3] = 0x12;
        s[4] = static_cast<std::uint8_t>(i);
        rig.emulator.addTraceSample(s);
    }
    KivTraceIndex count = 0;
    ASSERT_EQ(rig.cache.getCount(count), 45u);
    ASSERT_EQ(rig.cache.getSampleSize(), 10u);

    TxtScanFile file;
    ASSERT_GE(file.open((std::string(KIV_TEST_DATA_DIR) + "/trace/i186_record.def").c_str()), 0);
    DefComp def;
    ASSERT_EQ(def.Compile(&file), nullptr);
    KivTraceRecord record;
    ASSERT_TRUE(record.loadDescription(&def, nullptr, nullptr));
    ASSERT_EQ(record.fields().size(), 4u);
    const KivTraceRecordField& type = record.fields()[1];
    const KivTraceRecordField& address = record.fields()[2];
    const KivTraceRecordField& data = record.fields()[3];

    rig.reads();
    struct Step {
        KivTraceIndex sample;
        std::vector<Bytes> reads;
        const char* typeName;
        Bytes address, data;
    };
    // Chunks of 16 grow forward to the count, and then backward; a held sample costs no read.
    const Step steps[] = {
        {30, {{0x41, 1, 0, 24, 16}}, "READ", {0x3C, 0x00, 0x01, 0x00}, {0x12, 30}},
        {31, {}, "", {0x3E, 0x00, 0x01, 0x00}, {0x12, 31}},
        {23, {{0x41, 1, 0, 8, 16}}, "", {0x2E, 0x00, 0x01, 0x00}, {0x12, 23}},
        {44, {{0x41, 1, 0, 40, 5}}, "", {0x58, 0x00, 0x01, 0x00}, {0x12, 44}},
        {0, {{0x41, 1, 0, 0, 8}}, "FETCH", {0x00, 0x00, 0x01, 0x00}, {0x12, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sample);
        std::uint8_t sample[10] = {};
        ASSERT_TRUE(rig.cache.getSamples(step.sample, sample, 1));
        EXPECT_EQ(rig.reads(), step.reads);
        std::uint8_t kind = 0;
        ASSERT_TRUE(KivTraceRecord::extractField(type, sample, 10, &kind, 1));
        EXPECT_EQ(kind, 8 + step.sample % 8);
        EXPECT_EQ(type.getEnumName(kind), step.typeName);
        Bytes out(4);
        ASSERT_TRUE(KivTraceRecord::extractField(address, sample, 10, out.data(), 0));
        EXPECT_EQ(out, step.address);
        out.assign(2, 0);
        ASSERT_TRUE(KivTraceRecord::extractField(data, sample, 10, out.data(), 0));
        EXPECT_EQ(out, step.data);
    }
}
