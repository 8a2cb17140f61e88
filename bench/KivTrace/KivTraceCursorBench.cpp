// The trace cursor over long traces held in memory, with no hardware to search: a value search and a
// walk over the samples that pass a filter through 10,000,000 samples of 16 bytes are meant to take
// under 2 s each; analysing every sample of a 1,000,000-sample trace of 16-bit Thumb fetches, with a
// call and its prefetches every few instructions, under 1 s.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AsmStandIn.h"
#include "FlatTraceSource.h"
#include "KivTrace/KivTraceCursorOrvEmu.h"
#include "KivTrace/TraceDisas.h"
#include "NullTraceCallback.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

// Times three uses of one cursor class over traces held in static memory: finding a value,
// stepping through filtered samples and classifying each fetch. Each run gets its trace before the
// timed loop, so filling it is not measured, then builds a fresh cursor in every iteration and
// wires it with prepare(). The text description says where the fields lie in a sample and put()
// writes samples to that same layout, so the two must change together.
constexpr std::uint32_t sampleBytes = 16;

// Thumb code in which every fifth instruction is a 32-bit call.
class ThumbAsm final : public AsmStandIn {
public:
    int Disassemble(const unsigned char*, char* text, std::uint32_t, OrvAsmIF*) override {
        std::strcpy(text, "nop");
        return 2;
    }
    // Only the first halfword of a call matches: 0xF000 is stored low byte first, so code[1] is
    // 0xF0 and the length is 4. The second half, 0xF800, gives 0xF8 and the plain 0x2000 gives
    // 0x20, so both are reported as 2 bytes long.
    int GetInfo(const unsigned char* code, std::uint32_t, std::uint32_t* info, OrvAsmIF*) override {
        const bool call = (code[1] & 0xF8) == 0xF0;
        info[0] = call ? 3 : 1;
        info[1] = call ? 4 : 2;
        return 1;
    }
};

class Target final : public NullTraceCallback {
public:
    std::uint32_t GetMaxInstrLength() override { return 4; }
    std::uint32_t GetUnitSize() override { return 1; }
    // Converting to IOrvAsm before the type is lost keeps the pointer right for a caller that
    // casts it back to that interface.
    void* GetAsmObject() override { return static_cast<IOrvAsm*>(&module); }

    ThumbAsm module;
};

// Start and Size count bits: Data at 32 is byte 4 of a sample, Cycle at 64 is byte 8 and Time at
// 96 is byte 12.
const char* const description = R"(
UI { Display { Name = Bus; Format {
    Field = Address "hex"; Field = Data "hex"; Field = Cycle "hex"; Field = Time "timestamp";
    Field = Disassembly "string" 40;
    Disas { Field = Disassembly; Addr = Address; Data = Data; AddrAllignment = 2;
            Condition { Name = Cycle; Value = 0; } } } } }
TraceRecord { Name = Bus;
    Field { Name = Address; Location { Start = 0; Size = 32; } }
    Field { Name = Data; Location { Start = 32; Size = 16; } }
    Field { Name = Cycle; Location { Start = 64; Size = 2; } }
    Field { Name = Time; Location { Start = 96; Size = 32; } } }
)";
// The numbers follow the order of the fields in TraceRecord, counted from 1.
enum Field : std::uint32_t { Address = 1, Data = 2, Cycle = 3 };

const DefComp& compiledDescription() {
    static DefComp tree;
    static const bool compiled = [] {
        TxtScan scan(description, static_cast<std::int32_t>(std::strlen(description)));
        return tree.Compile(&scan) == nullptr;
    }();
    (void)compiled;
    return tree;
}

// A cursor over the trace as a target's activation makes it.
void prepare(KivTraceCursorOrvEmu& cursor, Target& target, FlatTraceSource& trace) {
    cursor.setCallback(&target);
    cursor.sourceGate().connect(&trace);
    cursor.loadDescription(&compiledDescription(), nullptr);
}

void put(std::uint8_t* sample, std::uint32_t address, std::uint16_t data, std::uint8_t cycle) {
    // Clearing first leaves Time and the unused bytes at zero.
    std::memset(sample, 0, sampleBytes);
    std::memcpy(sample, &address, 4);
    sample[4] = static_cast<std::uint8_t>(data);
    sample[5] = static_cast<std::uint8_t>(data >> 8);
    sample[8] = cycle;
}

// Ten million samples, every tenth a data cycle.
FlatTraceSource& busTrace() {
    static FlatTraceSource trace("Bench.busTrace", sampleBytes,
                                 std::vector<std::uint8_t>(std::size_t{10000000} * sampleBytes));
    static const bool filled = [] {
        // Addresses rise by 2 and never repeat, ending at 0x8000 + 2 * 9,999,999 = 0x131ACFE,
        // while Data wraps after 65,536 samples. Cycle is 1 at samples 9, 19 and so on up to
        // 9,999,999, which makes 1,000,000 of them.
        for (std::uint32_t i = 0; i < 10000000; ++i)
            put(trace.sample(i), 0x8000 + 2 * i, static_cast<std::uint16_t>(i), i % 10 == 9 ? 1 : 0);
        return true;
    }();
    (void)filled;
    return trace;
}

void ValueSearch(benchmark::State& state) {
    FlatTraceSource& trace = busTrace();
    Target target;
    for (auto _ : state) {
        KivTraceCursorOrvEmu cursor("Bench.kivTraceCursor");
        prepare(cursor, target, trace);
        // This address occurs in the last sample alone, so an earlier sample cannot end the
        // search.
        cursor.addSearchValue(Address, 0x8000 + 2 * (10000000 - 1));
        if (cursor.find(0, 1) != 1)
            state.SkipWithError("the last sample was not found");
    }
    state.SetItemsProcessed(state.iterations() * 10000000);
}

void FilteredWalk(benchmark::State& state) {
    FlatTraceSource& trace = busTrace();
    Target target;
    for (auto _ : state) {
        KivTraceCursorOrvEmu cursor("Bench.kivTraceCursor");
        prepare(cursor, target, trace);
        cursor.addFilterValue(Cycle, 1);
        // The sample first() lands on counts as one, so the steps have to supply the other
        // 999,999.
        std::uint32_t passed = cursor.first() != kivTraceIndexInvalid ? 1 : 0;
        while (cursor.step(1) == 1)
            ++passed;
        if (passed != 1000000)
            state.SkipWithError("the walk missed samples");
    }
    state.SetItemsProcessed(state.iterations() * 10000000);
}

// One million fetches: four 16-bit instructions, a 32-bit call, two prefetched halfwords, the call's target.
FlatTraceSource& fetchTrace() {
    static FlatTraceSource trace("Bench.fetchTrace", sampleBytes,
                                 std::vector<std::uint8_t>(std::size_t{1000000} * sampleBytes));
    static const bool filled = [] {
        std::uint32_t address = 0x8000;
        // A round writes 8 samples and moves the address on by 0x4C. The first has plain code at
        // 0x8000 to 0x8006, the call at 0x8008, prefetches at 0x800C and 0x800E that do not
        // advance the address, and the next round starts at 0x804C. The total is 125,000 whole
        // rounds; for a count that is no multiple of 8, the checks on i cut the last round at the
        // end of the buffer.
        for (std::uint32_t i = 0; i < 1000000;) {
            for (int n = 0; n < 4 && i < 1000000; ++n, address += 2)
                put(trace.sample(i++), address, 0x2000, 0);
            const std::uint16_t call[] = {0xF000, 0xF800};
            for (std::uint16_t half : call) {
                if (i < 1000000)
                    put(trace.sample(i++), address, half, 0);
                address += 2;
            }
            for (int n = 0; n < 2 && i < 1000000; ++n)
                put(trace.sample(i++), address + 2 * n, 0x2000, 0);
            address += 0x40;
        }
        return true;
    }();
    (void)filled;
    return trace;
}

void AnalyseFetches(benchmark::State& state) {
    FlatTraceSource& trace = fetchTrace();
    Target target;
    for (auto _ : state) {
        KivTraceCursorOrvEmu cursor("Bench.kivTraceCursor");
        prepare(cursor, target, trace);
        cursor.first();
        TraceDisasBase* analyser = cursor.disassembler();
        std::uint32_t starts = 0;
        for (KivTraceIndex i = 0; i < 1000000; ++i)
            starts += analyser->getSampleKind(i) == TraceDisasBase::KindStart ? 1 : 0;
        benchmark::DoNotOptimize(starts);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}

} // namespace

BENCHMARK(ValueSearch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FilteredWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AnalyseFetches)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
