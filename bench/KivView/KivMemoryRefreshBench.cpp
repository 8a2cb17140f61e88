// The memory window's refresh after a stop: a full screen of 64 lines of 16 bytes with their characters,
// read through the data-source cache over the emulator without hardware and laid out.
// Goal: under 2 ms per refresh, well inside a 16 ms frame.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "KivDataSrc/CpuAddressSpace.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDataSrc/KivDataSrcCache.h"
#include "KivLo/KivState.h"
#include "KivView/KivMemoryModel.h"
#include "VoidrelModule.h"
#include "orvemu/KivLoMemoryOrvEmu.h"
#include "orvemu/OrvEmuTargetPort.h"

namespace {

class Port : public OrvEmuTargetPort {
public:
    explicit Port(IOrvEmu* emu) : emu_(emu) {}
    IOrvEmu* emulator() override { return emu_; }
    std::string targetName() override { return "Bench"; }
    std::string cpuName() override { return "Cortex"; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}

private:
    IOrvEmu* emu_;
};

enum class Part { Refresh, Layout };

void refresh(benchmark::State& state, Part part) {
    VoidrelModule voidrel;
    if (voidrel.emu == nullptr) {
        state.SkipWithError(("no emulator without hardware: " + voidrel.error).c_str());
        return;
    }
    voidrel.emu->KivInit(nullptr);
    Port port(voidrel.emu);
    MemoryMapRecord record;
    record.min = 0;
    record.max = 0xFFFF;
    KivState runState("bench.state");
    KivLoMemoryOrvEmu memory(port, "bench.data", CPU_SPACE_DATA, record);
    memory.stateGate().connect(&runState);
    KivDataSrcCache cache("bench.cache", 0, 1, 0);
    cache.sourceGate().connect(&memory);
    CpuAddressUniverse universe("bench.univ");
    CpuAddressSpace data("bench.univ.data", "Data");
    data.setIndex(CPU_SPACE_DATA);
    data.dataSrc().connect(&memory);
    data.cacheDataSrc().connect(&cache);
    universe.addSpace(&data);
    {
        KivMemoryModel model;
        model.addrUnivGate.connect(&universe);
        model.setAddress({0x1000, CPU_ADDR_LINEAR, CPU_SPACE_DATA});
        // 16 bytes and their characters on each of 64 lines.
        model.setClientCells(10 + 1 + 16 * 4, 64);
        model.recalcLayout(false);
        if (model.elemsPerLine() != 16 || model.lines().size() != 64)
            state.SkipWithError("the screen is not 64 lines of 16 bytes");
        for (auto _ : state) {
            if (part == Part::Refresh)
                model.reRead();
            else
                model.buildLines(false);
            benchmark::DoNotOptimize(model.lines().data());
        }
        model.addrUnivGate.disconnect();
    }
    data.dataSrc().disconnect();
    data.cacheDataSrc().disconnect();
    cache.sourceGate().disconnect();
    memory.stateGate().disconnect();
}
void BM_RefreshAfterStop(benchmark::State& state) {
    refresh(state, Part::Refresh);
}
BENCHMARK(BM_RefreshAfterStop)->Unit(benchmark::kMicrosecond);

// The lines alone, from the screen already read: what a refresh costs besides the reading.
void BM_LayoutOfAScreen(benchmark::State& state) {
    refresh(state, Part::Layout);
}
BENCHMARK(BM_LayoutOfAScreen)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
