// The symbol server on real programs: ARM programs of 1, 4, 16 and 48 units (eight C files each) compiled
// at benchmark time with -O0 and -O2, converted by Filverto. Per program it times the conversion beside
// readelf decoding the same debugging information and beside gdb loading the file and answering one
// query (CPU and wall time of each process tree, medians over the runs), the server's open of the
// database without a target and with one connected (whose unwinder takes the program file's name and
// loads nothing, so only the server's own work is timed), and the address lookups one by one on a fixed
// sample of addresses: line starts, addresses inside functions and addresses in gaps between functions
// (median and 90th percentile in ns).
//
//   build/release/bench/kivsym_real_bench [runs [units...]]     default: 3 runs, 1 4 16 48 units
//
// With 0 runs only the symbol server is timed: the tools are not run, and a program is converted once
// when its database is not there yet (with KIVSYM_BENCH_PROGRAMS, for timing the server again and again).
//
// KIVSYM_BENCH_PROGRAMS names a folder that keeps the generated programs from one run to the next.

#include "KivSym/KivSymBase.h"

#include "support/ArmProgram.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kivdb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using armprogram::printLoad;
using armprogram::run;
using armprogram::RunResult;

namespace {

// A connected target whose unwinder is told the program file and reads nothing of it.
class IdleUnwinder : public KivSymUnwinder {
public:
    const char* loadSymbols(const char* fileName, std::uint32_t, const char*) override {
        told += fileName ? 1 : 0;
        return nullptr;
    }
    int told = 0;
};

class IdleTarget : public KivSymTarget {
public:
    IdleTarget() : KivSymTarget("KivSymRealBench.target") {}
    ~IdleTarget() { shutdown(); }
    KivSymUnwinder* getCallStack(bool) override { return &unwinder; }
    IdleUnwinder unwinder;
};

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Line starts, addresses inside functions and addresses in gaps between them, from the database itself.
std::vector<std::uint32_t> sampleAddresses(KivSymBase& server, std::size_t count) {
    std::mt19937 random(145);
    std::vector<std::uint32_t> starts, inside, gaps;
    KivDbTable* lines = server.getTable(LINE);
    for (std::uint32_t r = 0; r < lines->header.nofRecords; ++r) {
        std::uint32_t address = 0;
        if (lines->get(int(r), line::address, &address) == 0)
            starts.push_back(address);
    }
    KivDbTable* blocks = server.getTable(BLOC);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> outer;
    for (std::uint32_t r = 0; r < blocks->header.nofRecords; ++r) {
        std::uint32_t row[bloc::COLUMNS];
        if (blocks->get(int(r), row) == 0 && row[bloc::parent] == KIVDB_NONE &&
            row[bloc::blkend] > row[bloc::blkbegin])
            outer.emplace_back(row[bloc::blkbegin], row[bloc::blkend]);
    }
    std::sort(outer.begin(), outer.end());
    std::vector<std::uint32_t> sample;
    if (starts.empty() || outer.empty())
        return sample;
    for (std::size_t i = 0; i + 1 < outer.size(); ++i)
        for (std::uint32_t a = outer[i].second + 1; a < outer[i + 1].first; a += 2)
            gaps.push_back(a);
    while (sample.size() < count) {
        sample.push_back(starts[random() % starts.size()]);
        const auto& f = outer[random() % outer.size()];
        sample.push_back(f.first + std::uint32_t(random() % (f.second - f.first + 1)));
        if (!gaps.empty())
            sample.push_back(gaps[random() % gaps.size()]);
    }
    return sample;
}

template <typename Lookup>
void timeLookups(const char* what, const std::vector<std::uint32_t>& sample, Lookup lookup) {
    // A first pass warms what the first lookups prepare; then each lookup is timed on its own.
    for (std::uint32_t a : sample)
        lookup(a);
    std::vector<double> ns;
    ns.reserve(sample.size());
    for (std::uint32_t a : sample) {
        const auto start = Clock::now();
        lookup(a);
        ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    const auto first = Clock::now();
    for (std::uint32_t a : sample)
        lookup(a);
    const double mean =
        std::chrono::duration<double, std::nano>(Clock::now() - first).count() / double(sample.size());
    std::printf("    %-34s median %7.0f ns  p90 %7.0f ns  mean in a row %7.0f ns\n", what, median(ns),
                percentile(ns, 0.9), mean);
}

void measure(const fs::path& folder, int units, const char* level, int runs, const std::string& filverto) {
    const std::string elf = armprogram::buildProgram(folder, units, {"-gdwarf-2", level});
    if (elf.empty()) {
        std::printf("%d units %s: arm-none-eabi-gcc could not build the program\n", units, level);
        return;
    }
    std::vector<double> convCpu, convWall, readelfCpu, readelfWall, gdbCpu, gdbWall;
    const std::string kdb = (folder / "prog.kdb").string();
    if (runs == 0 && !fs::exists(kdb) && !run({filverto, "-q", "-c", elf}).ok) {
        std::printf("%d units %s: Filverto failed\n", units, level);
        return;
    }
    for (int r = 0; r < runs; ++r) {
        const RunResult converted = run({filverto, "-q", "-c", elf});
        const RunResult decoded = run({"readelf", "--debug-dump=info,decodedline", elf});
        const RunResult gdb =
            run({"gdb-multiarch", "-batch", "-nx", "-ex", "info line f" + std::string("u0f0_0"), elf});
        if (!converted.ok) {
            std::printf("%d units %s: Filverto failed\n", units, level);
            return;
        }
        convCpu.push_back(converted.cpuSeconds * 1e3);
        convWall.push_back(converted.seconds * 1e3);
        readelfCpu.push_back(decoded.cpuSeconds * 1e3);
        readelfWall.push_back(decoded.seconds * 1e3);
        gdbCpu.push_back(gdb.cpuSeconds * 1e3);
        gdbWall.push_back(gdb.seconds * 1e3);
    }
    // Without and with a target, alternately, so that both meet the same load.
    std::vector<double> opens, targetOpens;
    IdleTarget target;
    for (int r = 0; r < (runs > 0 ? 2 * runs + 1 : 15); ++r) {
        for (bool connected : {false, true}) {
            KivSymBase server("KivSymRealBench.open");
            if (connected)
                server.targetGate().connect(&target);
            const auto start = Clock::now();
            const int opened = server.open(kdb);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            server.targetGate().disconnect();
            if (opened != 0) {
                std::printf("%d units %s: the database does not open\n", units, level);
                return;
            }
            (connected ? targetOpens : opens).push_back(ms);
        }
    }
    if (target.unwinder.told != int(targetOpens.size()))
        std::printf("%d units %s: the unwinder was not told the program file\n", units, level);
    std::printf("%2d units %s: ELF %.1f MiB, kdb %.1f MiB\n", units, level,
                double(fs::file_size(elf)) / 1048576.0, double(fs::file_size(kdb)) / 1048576.0);
    if (runs > 0)
        std::printf(
            "    conversion CPU %8.1f ms wall %8.1f | readelf CPU %8.1f wall %8.1f | gdb file+query CPU "
            "%8.1f wall %8.1f\n",
            median(convCpu), median(convWall), median(readelfCpu), median(readelfWall), median(gdbCpu),
            median(gdbWall));
    std::printf("    open %.2f ms, with a target connected %.2f ms (medians of %zu)\n", median(opens),
                median(targetOpens), opens.size());

    KivSymBase server("KivSymRealBench.lookups");
    server.open(kdb);
    const std::vector<std::uint32_t> sample = sampleAddresses(server, 30000);
    std::uint32_t row[symb::COLUMNS];
    char source[512];
    std::uint32_t number = 0;
    timeLookups("address -> line (getLineAt)", sample, [&](std::uint32_t a) { server.getLineAt(a, row); });
    timeLookups("address -> function", sample, [&](std::uint32_t a) {
        server.findByAddress(a, row, nullptr, 0, nullptr, KivSymBase::WANT_SYMBOL);
    });
    timeLookups("address -> source and line", sample, [&](std::uint32_t a) {
        server.findByAddress(a, nullptr, source, sizeof source, &number, KivSymBase::WANT_SOURCE);
    });
    timeLookups("address -> function with its line", sample, [&](std::uint32_t a) {
        server.findByAddress(a, row, source, sizeof source, &number,
                             KivSymBase::WANT_SYMBOL | KivSymBase::WANT_SOURCE);
    });
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 3;
    const std::vector<int> sizes = armprogram::sizesFrom(argc, argv, {1, 4, 16, 48});
    const std::string filverto = std::string(KIV_BIN_DIR) + "/Filverto";
    const char* kept = std::getenv("KIVSYM_BENCH_PROGRAMS");
    const bool keep = kept && *kept;
    const fs::path base =
        keep ? fs::path(kept) : fs::temp_directory_path() / ("kivsym-bench-" + std::to_string(::getpid()));
    printLoad("before the runs");
    for (int units : sizes)
        for (const char* level : {"-O0", "-O2"})
            measure(base / (std::string(level + 1) + "-" + std::to_string(units)), units, level, runs,
                    filverto);
    printLoad("after the runs");
    std::error_code ignored;
    if (!keep)
        fs::remove_all(base, ignored);
    return 0;
}
