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
#include "KivTrace/KivTraceCursor186.h"
#include "KivTrace/KivTraceRecord.h"
#include "KivTrace/KivTraceSrcCache.h"
#include "NullTraceCallback.h"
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

namespace {

// A bus cycle of an 8-bit bus: the cycle in the low half of byte 0, the data in byte 4.
std::array<std::uint8_t, sim::Ice186::sampleSize> busCycle(std::uint8_t cycle, std::uint8_t data) {
    std::array<std::uint8_t, sim::Ice186::sampleSize> s{};
    s[0] = cycle;
    s[4] = data;
    return s;
}

std::uint32_t fieldNamed(KivTraceCursor& cursor, const char* name) {
    for (std::uint32_t i = 0; i < cursor.getFieldCount(); ++i)
        if (cursor.getField(i)->name == name)
            return i;
    ADD_FAILURE() << "no field " << name;
    return 0;
}

} // namespace

// The trace window's search on the 80186: the cursor's query goes to the emulator as one search record. A
// sample the emulator is not sure of is checked by the cursor, which asks again past it; the samples before
// the emulator's candidate are never read.
TEST(TraceCache186Test, TheCursorsSearchAsksTheEmulatorAndChecksWhatItIsNotSureOf) {
    const std::string text =
        "UI { Display { Name = Bus; Format { Field = Cycle \"hex\"; Field = Data \"hex\"; } } }\n"
        "TraceRecord { Name = Bus;\n"
        "  Field { Name = Cycle; Location { Start = 0; Size = 4; } }\n"
        "  Field { Name = Data; Location { Start = 32; Size = 8; } } }\n";
    TxtScan scan;
    scan.Init(text.c_str(), static_cast<std::int32_t>(text.size()));
    DefComp description;
    ASSERT_EQ(description.Compile(&scan), nullptr);
    struct Case {
        const char* name;
        std::vector<std::uint32_t> cycles;
        std::uint32_t found;
        std::vector<Bytes> searches; // the search records the emulator receives; a second one's start apart
    };
    const Case cases[] = {
        // The data byte the emulator compares itself, under any cycle: its answer stands.
        {"data", {}, 85, {{0x45, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0x55, 128, 0, 1}}},
        // Two cycle kinds make a search by cycle mask and leave the data to the cursor: the memory read at
        // 60 is not sure and is checked, and the emulator is asked again past what the cursor read then.
        {"data and two cycle kinds",
         {13, 14},
         90,
         {{0x44, 1, 7, 0, 1, 0x80, 0x06, 0, 0}, {0x44, 1, 7, 0, 1, 0x80, 0x06}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheRig rig;
        for (std::uint32_t i = 0; i < 90; ++i)
            rig.emulator.addTraceSample(
                busCycle(i == 60 ? 13 : 12, static_cast<std::uint8_t>(i == 60 ? 0x11 : i)));
        rig.emulator.addTraceSample(busCycle(14, 0x55));
        NullTraceCallback callback;
        KivTraceCursor186 cursor("C.KivTraceCursor186");
        cursor.setCallback(&callback);
        cursor.sourceGate().connect(&rig.cache);
        ASSERT_EQ(cursor.loadDescription(&description, nullptr), 1);
        cursor.last();
        rig.emulator.takeReceived();

        ASSERT_EQ(cursor.addSearchValue(fieldNamed(cursor, "Data"), 0x55), 1);
        for (std::uint32_t cycle : c.cycles)
            ASSERT_EQ(cursor.addSearchValue(fieldNamed(cursor, "Cycle"), cycle), 1);
        ASSERT_EQ(cursor.find(0, 1), 1);
        EXPECT_EQ(cursor.getIndex(), c.found);
        std::vector<Bytes> searches;
        std::vector<std::uint32_t> read;
        for (const Bytes& r : rig.emulator.takeReceived()) {
            if (r[0] == 0x45 || (r[0] == 0x44 && r.size() > 2 && r[2] == 7))
                searches.push_back(r);
            else if (r[0] == 0x41 || r[0] == 0xB0)
                for (std::uint32_t i = 0; i < (r[0] == 0xB0 ? 1 : r[4]); ++i)
                    read.push_back((r[0] == 0xB0 ? (r[1] << 8 | r[2]) : (r[2] << 8 | r[3])) + i);
        }
        ASSERT_EQ(searches.size(), c.searches.size());
        EXPECT_EQ(searches[0], c.searches[0]);
        for (std::uint32_t sample : read)
            EXPECT_GE(sample, 48u) << "the samples before the emulator's candidate need no reading";
        if (searches.size() < 2)
            continue;
        const std::uint32_t again = searches[1][7] << 8 | searches[1][8];
        EXPECT_GT(again, 60u);
        EXPECT_LE(again, 90u);
        EXPECT_EQ(Bytes(searches[1].begin(), searches[1].begin() + 7), c.searches[1]);
    }
}
