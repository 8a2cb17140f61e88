// The trace window's model over 1,000,000 samples of four fields: opening to the first page is meant to
// take under 100 ms, and a page down, a thumb released in the middle and End each under one 16 ms
// frame, with the filter off (argument 0) or on (argument 1, every tenth sample passes), and a page down
// under a filter just set, before any of the trace is known to pass or fail.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "FlatTraceSource.h"
#include "KivTrace/KivTraceCursorOrvEmu.h"
#include "KivTrace/KivTraceViewModel.h"
#include "NullTraceCallback.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

constexpr std::uint32_t sampleBytes = 16;
constexpr std::uint32_t sampleCount = 1000000;
constexpr std::int32_t rowsOnScreen = 50;

const char* const description = R"(
UI { Display { Name = Bus; Format {
    Field = Address "hex"; Field = Data "hex"; Field = Cycle "hex"; Field = Time "timestamp"; } } }
TraceRecord { Name = Bus;
    Field { Name = Address; Location { Start = 0; Size = 32; } }
    Field { Name = Data; Location { Start = 32; Size = 16; } }
    Field { Name = Cycle; Location { Start = 64; Size = 2; } }
    Field { Name = Time; Location { Start = 96; Size = 32; } } }
)";
constexpr std::uint32_t cycleField = 3;

const DefComp& compiledDescription() {
    static DefComp tree;
    static const bool compiled = [] {
        TxtScan scan(description, static_cast<std::int32_t>(std::strlen(description)));
        return tree.Compile(&scan) == nullptr;
    }();
    (void)compiled;
    return tree;
}

FlatTraceSource& trace() {
    static FlatTraceSource samples("Bench.viewTrace", sampleBytes,
                                   std::vector<std::uint8_t>(std::size_t{sampleCount} * sampleBytes));
    static const bool filled = [] {
        for (std::uint32_t i = 0; i < sampleCount; ++i) {
            std::uint8_t* sample = samples.sample(i);
            const std::uint32_t address = 0x8000 + 2 * i;
            std::memcpy(sample, &address, 4);
            sample[8] = i % 10 == 9 ? 1 : 0;
            std::memcpy(sample + 12, &i, 4);
        }
        return true;
    }();
    (void)filled;
    return samples;
}

// A window as the GUI manager opens it: its own cursor behind the document's gate.
struct Window {
    explicit Window(bool filtered) {
        cursor.setCallback(&callback);
        cursor.sourceGate().connect(&trace());
        cursor.loadDescription(&compiledDescription(), nullptr);
        if (filtered)
            cursor.addFilterValue(cycleField, 1);
        gate.connect(&cursor);
        model.setVisibleRows(rowsOnScreen);
    }
    ~Window() { gate.disconnect(); }

    NullTraceCallback callback;
    KivTraceCursorOrvEmu cursor{"Bench.kivTraceCursor"};
    KivTraceCursorGate gate{"Bench.KivTraceDoc-kivTraceCursor"};
    KivTraceViewModel model{gate};
};

void OpenToFirstPage(benchmark::State& state) {
    trace();
    for (auto _ : state) {
        Window window(state.range(0) != 0);
        window.model.rebuild();
        window.model.refreshOnBottom = false;
        window.model.refreshStep();
        benchmark::DoNotOptimize(window.model.paint());
    }
}

void PageDown(benchmark::State& state) {
    Window window(state.range(0) != 0);
    window.model.rebuild();
    for (auto _ : state) {
        if (!window.model.pageDown())
            window.model.top();
        benchmark::DoNotOptimize(window.model.paint());
    }
}

// A page down right after the filter was set: nothing of the trace is known yet to pass or fail, so the
// page is found by reading the samples after the window's place, here the middle of the trace.
void FilteredPageDownAfterANewFilter(benchmark::State& state) {
    Window window(true);
    window.model.rebuild();
    std::uint32_t place = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            KivKey<KivTraceCursor> cursor{window.gate};
            cursor->clearFilter();
            cursor->addFilterValue(cycleField, 1);
        }
        window.model.thumbReleased(sampleCount / 4 + (place++ % 1000) * 500);
        state.ResumeTiming();
        benchmark::DoNotOptimize(window.model.pageDown());
        benchmark::DoNotOptimize(window.model.paint());
    }
}

void ThumbToMiddle(benchmark::State& state) {
    Window window(state.range(0) != 0);
    window.model.rebuild();
    for (auto _ : state) {
        window.model.thumbReleased(sampleCount / 2);
        benchmark::DoNotOptimize(window.model.paint());
        window.model.top();
    }
}

void End(benchmark::State& state) {
    Window window(state.range(0) != 0);
    window.model.rebuild();
    for (auto _ : state) {
        window.model.bottom();
        benchmark::DoNotOptimize(window.model.paint());
        window.model.top();
    }
}

} // namespace

BENCHMARK(OpenToFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PageDown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FilteredPageDownAfterANewFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(ThumbToMiddle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(End)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
