// Reading SVF: 2000 statements of 4096-bit scans with TDI, TDO and MASK played against an access that
// does no scan work (goal: at least 5 MB of SVF text a second in a release build, the counter
// "bytes_per_second"); the same file against the chain simulator is reported beside it, without a goal.
#include <benchmark/benchmark.h>

#include "ChainBench.h"
#include "JtagAccess.h"
#include "tools/Fusewright/SvfPlayer.h"
#include "tools/RecordingJtagAcc.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The file, written once per run of the program; its size in bytes.
std::string benchFile(std::size_t& bytes) {
    static std::string path;
    static std::size_t size = 0;
    if (path.empty()) {
        path = "/tmp/svf_player_bench-" + std::to_string(getpid()) + ".svf";
        std::string text = "SIR 4 TDI (F);\n";
        const std::string digits(1024, 'A');
        for (int i = 0; i < 2000; ++i)
            text +=
                "SDR 4096 TDI (" + digits + ") TDO (" + digits + ") MASK (" + std::string(1024, '0') + ");\n";
        std::ofstream(path) << text;
        size = text.size();
        std::atexit([] { std::remove(path.c_str()); });
    }
    bytes = size;
    return path;
}

void PlayAgainstRecordingAccess(benchmark::State& state) {
    std::size_t bytes = 0;
    const std::string path = benchFile(bytes);
    RecordingJtagAcc access;
    access.recording = false;
    for (auto _ : state) {
        fusewright::SvfPlayer player;
        player.SetParam("IOrvJtagAcc", static_cast<IOrvJtagAcc*>(&access));
        if (!player.Play(path.c_str()))
            state.SkipWithError(player.errorText().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(PlayAgainstRecordingAccess)->Unit(benchmark::kMillisecond);

void PlayAgainstChainSimulator(benchmark::State& state) {
    std::size_t bytes = 0;
    const std::string path = benchFile(bytes);
    for (auto _ : state) {
        jtagchain::ChainBench b;
        b.addDevices({4});
        JtagAccess access(&b.low, nullptr, nullptr, "");
        const int lengths[] = {4};
        access.setGeometry(1, lengths);
        access.Initialize();
        fusewright::SvfPlayer player;
        player.SetParam("IOrvJtagAcc", static_cast<IOrvJtagAcc*>(&access));
        player.SetLevel(-1); // BYPASS answers nothing the file expects
        if (!player.Play(path.c_str()))
            state.SkipWithError(player.errorText().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(PlayAgainstChainSimulator)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
