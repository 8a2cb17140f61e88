// Reading a whole trace of the emulator without hardware through the module-family trace layer:
// 100,000 samples of 16 bytes from its trace file are meant to take under 100 ms.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KivLo/KivState.h"
#include "KivTrace/TraceFileIO.h"
#include "KivTrace/TraceMem.h"
#include "VoidrelModule.h"
#include "orvemu/KivLoTraceOrvEmu.h"
#include "orvemu/OrvEmuTargetPort.h"

namespace {

// Times a bulk read of trace samples that were first written to a file in a fresh temporary
// folder. The emulator module is pointed at that file by a parameter, and the trace layer reaches
// the emulator through a small port object and follows a state object connected to its gate. All
// of this happens once, before the timed loop, which does nothing but copy the full range of
// samples into one buffer.
constexpr std::uint32_t samples = 100000;
constexpr std::uint16_t sampleBytes = 16;

class EmuPort final : public OrvEmuTargetPort {
public:
    explicit EmuPort(IOrvEmu* emulator) : emu_(emulator) {}
    IOrvEmu* emulator() override { return emu_; }
    std::string targetName() override { return "Bench"; }
    std::string cpuName() override { return "CortexM3"; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}

private:
    // Not owned: the benchmark declares the module before the port, so the emulator outlives this
    // pointer.
    IOrvEmu* emu_;
};

// "<folder>/tdummy.trc" with the samples; the folder is removed by the caller.
std::string writeTrace() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-bench-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    TraceMem source;
    source.SetSize(sampleBytes);
    source.SetMaxCount(samples);
    source.Init();
    source.SetCount(samples);
    // Byte b of sample i is i + b modulo 256, so sample 300 begins with 44, 45, 46.
    for (std::uint32_t i = 0; i < samples; ++i)
        for (std::uint16_t b = 0; b < sampleBytes; ++b)
            source.GetSamplePtr(i)[b] = static_cast<std::uint8_t>(i + b);
    TraceFileIO file;
    file.Write(source, (folder + "/tdummy.trc").c_str(), nullptr);
    return folder;
}

void ReadWholeTrace(benchmark::State& state) {
    const std::string folder = writeTrace();
    VoidrelModule voidrel;
    if (voidrel.emu == nullptr) {
        state.SkipWithError(voidrel.error.c_str());
        return;
    }
    voidrel.emu->ParamSet("TraceSpec", (folder + "/tdummy").c_str());
    voidrel.emu->KivInit(nullptr);
    EmuPort port(voidrel.emu);
    KivState runState("Bench.state");
    KivLoTraceOrvEmu layer("Bench.KivLoTraceOrvEmu");
    layer.setTarget(&port);
    layer.stateGate().connect(&runState);
    runState.change(KivLoTraceOrvEmu::maskTrace);
    // Allocated ahead of the loop to keep its 1,600,000 bytes out of the timing.
    std::vector<std::uint8_t> buffer(std::size_t{samples} * sampleBytes);
    KivTraceIndex count = 0;
    if (layer.getCount(count) != samples)
        state.SkipWithError("the trace file was not loaded");
    for (auto _ : state) {
        if (!layer.getSamples(0, buffer.data(), samples))
            state.SkipWithError("the read was not complete");
        // Keeps the compiler from treating the filled buffer as unused.
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * samples);
    layer.stateGate().disconnect();
    std::filesystem::remove_all(folder);
}
BENCHMARK(ReadWholeTrace)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
