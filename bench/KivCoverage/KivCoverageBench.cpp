// Coverage of a long trace: 10,000,000 executed addresses of a 1 MB program given to the coverage server
// in trace order, every covered range walked and the full listing written; beside it, `sort -u` over the
// same addresses written as text, the figure to stay within twice of.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "KivTrace/coverage/OrvCvrgServer.h"
#include "StubCvrgMon.h"

extern char** environ;

namespace {
constexpr std::uint32_t programSize = 0x100000;
constexpr std::size_t executed = 10'000'000;

// Everything is loaded: the ranges come from the trace alone.
using LoadedMonitor = StubCvrgMon;

// A program of basic blocks 52 bytes apart, each running 2 to 20 of its 2-byte instructions before it
// jumps: the tail of a block is code that does not run on this road. Execution picks the next block with
// a bias towards a hot quarter of the program, and leaves some blocks never run.
const std::vector<std::uint32_t>& trace() {
    static const std::vector<std::uint32_t> addresses = [] {
        constexpr std::uint32_t blockSpacing = 52;
        constexpr std::uint32_t blocks = programSize / blockSpacing;
        std::mt19937 random(186);
        std::vector<std::uint32_t> runLength(blocks);
        std::uniform_int_distribution<std::uint32_t> length(2, 20);
        for (std::uint32_t& run : runLength)
            run = length(random);
        std::uniform_int_distribution<std::uint32_t> hot(0, blocks / 4);
        std::uniform_int_distribution<std::uint32_t> anywhere(0, blocks - 1);
        std::vector<std::uint32_t> out;
        out.reserve(executed);
        while (out.size() < executed) {
            const std::uint32_t block = random() % 8 != 0 ? hot(random) : anywhere(random);
            if (block % 7 == 3)
                continue;
            for (std::uint32_t i = 0; i < runLength[block] && out.size() < executed; ++i)
                out.push_back(block * blockSpacing + 2 * i);
        }
        return out;
    }();
    return addresses;
}

void CoverageOfATrace(benchmark::State& state) {
    const std::vector<std::uint32_t>& addresses = trace();
    std::size_t listed = 0;
    for (auto _ : state) {
        LoadedMonitor monitor;
        OrvCvrgServer server;
        server.LinkAttach("Mon", static_cast<IOrvCvrgMon*>(&monitor));
        server.Execute("enable", nullptr);
        for (std::uint32_t address : addresses)
            server.AddRange(address, address + 1, 0);
        std::uint32_t start = 0;
        std::uint32_t end = 0xFFFFF;
        std::int32_t walked = 0;
        for (std::int32_t index = server.FindRange(-1, start, end); index >= 0;
             index = server.FindRange(index, start, end)) {
            ++walked;
            start = 0;
            end = 0xFFFFF;
        }
        std::ostringstream listing;
        server.Execute("list", &listing);
        listed = listing.str().size();
        benchmark::DoNotOptimize(walked);
        state.counters["ranges"] = server.ranges().count();
    }
    state.counters["listing bytes"] = static_cast<double>(listed);
}
BENCHMARK(CoverageOfATrace)->Unit(benchmark::kMillisecond)->UseRealTime();

void SortUniqueOfTheSameAddresses(benchmark::State& state) {
    char path[] = "/tmp/kivcoverage-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    {
        std::FILE* file = std::fopen(path, "w");
        for (std::uint32_t address : trace())
            std::fprintf(file, "%05X\n", address);
        std::fclose(file);
    }
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char sort[] = "sort";
        char unique[] = "-u";
        char* argv[] = {sort, unique, path, nullptr};
        pid_t child = 0;
        if (posix_spawnp(&child, "sort", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("sort cannot be started");
            break;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    std::remove(path);
}
BENCHMARK(SortUniqueOfTheSameAddresses)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
