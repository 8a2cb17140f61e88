// Reading SVF: 2000 statements of 4096-bit scans with TDI, TDO and MASK played against an access that
// does no scan work (goal: at least 5 MB of SVF text a second in a release build, the counter
// "bytes_per_second"); the same file against the chain simulator is reported beside it, without a goal.
// And the memory a file takes: 100 MB of line ends and a scan, whose peak beyond what the program held
// before (the counter "peak_over_file") should stay near the file's size: at most 1.25 times it.
#include <benchmark/benchmark.h>

#include "ChainBench.h"
#include "OrvJtag/JtagAccess.h"
#include "tools/Fusewright/SvfPlayer.h"
#include "tools/RecordingJtagAcc.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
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

long peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Written in pieces, so that making the file adds nothing to the peak the play is measured by.
std::string lineEndsFile(std::size_t& bytes) {
    const std::string path = "/tmp/svf_player_bench-lines-" + std::to_string(getpid()) + ".svf";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const std::string piece(1 << 20, '\n');
    bytes = 0;
    for (int i = 0; i < 100; ++i)
        bytes += std::fwrite(piece.data(), 1, piece.size(), file);
    const char scan[] = "SIR 4 TDI (F);\n";
    bytes += std::fwrite(scan, 1, sizeof scan - 1, file);
    std::fclose(file);
    return path;
}

void PeakOfAFileOfLineEnds(benchmark::State& state) {
    std::size_t bytes = 0;
    const std::string path = lineEndsFile(bytes);
    RecordingJtagAcc access;
    access.recording = false;
    const long before = peakKilobytes();
    for (auto _ : state) {
        fusewright::SvfPlayer player;
        player.SetParam("IOrvJtagAcc", static_cast<IOrvJtagAcc*>(&access));
        player.SetLevel(-1);
        if (!player.Play(path.c_str()))
            state.SkipWithError(player.errorText().c_str());
    }
    std::remove(path.c_str());
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["peak_over_file"] =
        static_cast<double>(peakKilobytes() - before) * 1024 / static_cast<double>(bytes);
}
BENCHMARK(PeakOfAFileOfLineEnds)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
