// The whole conversion of a generated ARM program by Filverto (ELF to symbol database, as LOAD starts it:
// the input and "-c" joined to a cache folder of the benchmark's own) beside readelf decoding the same
// debugging information, at several sizes, run alternately in one run. Prints per size the processor
// time (user + system of the whole process tree) of one conversion and of one decoding, each the median
// over the runs, with their ratio as median and spread (minimum to maximum) of the runs paired one with
// the next; the same ratio of the wall time. The processor time does not depend on how many cores are
// free, so it is the figure that holds on a loaded machine or on one core. Then the peak memory of both
// beside the size of the database written, after the peak of a conversion of a program of one empty
// function (what the converter holds whatever it converts): the peak over the database, and what the
// peak has beyond that fixed cost over the database. The goals: processor time below readelf's at every
// size; a peak within twice the database, and where the fixed cost alone comes near that (one unit),
// within the fixed cost and twice the database.
//
//   build/release/bench/filverto_bench [runs [units...]]     default: 5 runs, 1 4 16 64 units
//
// FILVERTO_BENCH_PROGRAMS names a folder that keeps the generated programs from one run to the next (a
// program already there is used as it is), so that two builds of the converter can be measured, and
// their outputs compared, on the same programs; FILVERTO_BENCH_CONVERTER names the converter to measure
// in place of the one built beside the benchmark. FILVERTO_BENCH_BESIDE=1 converts with "-c" alone, the
// database and the OXF text written beside the program, as a user converting by hand keeps them.

#include "support/ArmProgram.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using armprogram::printLoad;
using armprogram::run;
using armprogram::RunResult;

// The programs of earlier measurements: DWARF 2, -O1.
std::string buildProgram(const fs::path& folder, int units) {
    return armprogram::buildProgram(folder, units, {"-gdwarf-2", "-gstrict-dwarf", "-O1"});
}

double megabytes(std::uintmax_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.back()};
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<int> sizes = armprogram::sizesFrom(argc, argv, {1, 4, 16, 64});
    const char* converter = std::getenv("FILVERTO_BENCH_CONVERTER");
    const std::string filverto = converter && *converter ? converter : std::string(KIV_BIN_DIR) + "/Filverto";
    const char* kept = std::getenv("FILVERTO_BENCH_PROGRAMS");
    const bool keep = kept && *kept;
    const fs::path base =
        keep ? fs::path(kept) : fs::temp_directory_path() / ("filverto-bench-" + std::to_string(::getpid()));
    const char* besideSet = std::getenv("FILVERTO_BENCH_BESIDE");
    const bool beside = besideSet && std::string(besideSet) == "1";
    // The switch that names where the database goes, and the database of a program's folder.
    const auto cacheSwitch = [&](const fs::path& folder) {
        if (beside)
            return std::string("-c");
        fs::create_directories(folder / "cache");
        return "-c" + (folder / "cache").string();
    };
    const auto database = [&](const fs::path& folder) {
        return beside ? folder / "prog.kdb" : folder / "cache" / "prog.kdb";
    };
    std::printf("converted %s\n", beside ? "with -c alone: database and OXF text beside the program"
                                         : "as LOAD converts: into a cache folder, which keeps no text");

    int failures = 0;
    long fixedKb = 0;
    // What the converter holds whatever it converts (its code, the libraries, the scanner): the peak of
    // converting a program of one empty function. A peak within twice the database has this to spare.
    {
        const std::string empty = buildProgram(base / "0", 0);
        const RunResult converted =
            empty.empty() ? RunResult{} : run({filverto, "-q", cacheSwitch(base / "0"), empty});
        if (converted.ok) {
            fixedKb = converted.peakKb;
            std::printf("Filverto peak for a program of one empty function: %.1f MiB\n", fixedKb / 1024.0);
        } else
            ++failures;
    }
    printLoad("before the runs");
    std::printf("processor time of one run (median) and ratios Filverto/readelf as median [min-max] over %d "
                "alternating runs\n",
                runs);
    std::printf("%6s %8s %8s | %9s %9s | %-20s | %-20s | %9s %9s %8s %16s\n", "units", "ELF MiB", "kdb MiB",
                "Filverto", "readelf", "CPU ratio", "wall ratio", "Filverto", "readelf", "peak/kdb",
                "(peak-fixed)/kdb");
    for (int units : sizes) {
        const fs::path folder = base / std::to_string(units);
        const std::string elf = buildProgram(folder, units);
        if (elf.empty()) {
            std::printf("%6d: arm-none-eabi-gcc could not build the program\n", units);
            ++failures;
            continue;
        }
        std::vector<double> wallRatios, cpuRatios, filvertoCpu, readelfCpu;
        long filvertoPeak = 0, readelfPeak = 0;
        for (int r = 0; r < runs; ++r) {
            const RunResult converted = run({filverto, "-q", cacheSwitch(folder), elf});
            const RunResult decoded = run({"readelf", "--debug-dump=info,decodedline", elf});
            if (!converted.ok || !decoded.ok) {
                std::printf("%6d: %s failed\n", units, converted.ok ? "readelf" : "Filverto");
                ++failures;
                break;
            }
            wallRatios.push_back(converted.seconds / decoded.seconds);
            // A run shorter than the clock's tick would divide by nothing.
            cpuRatios.push_back(converted.cpuSeconds / std::max(decoded.cpuSeconds, 1e-3));
            filvertoCpu.push_back(converted.cpuSeconds);
            readelfCpu.push_back(decoded.cpuSeconds);
            filvertoPeak = std::max(filvertoPeak, converted.peakKb);
            readelfPeak = std::max(readelfPeak, decoded.peakKb);
        }
        if (wallRatios.empty())
            continue;
        const std::uintmax_t kdb = fs::file_size(database(folder));
        const Spread wall = spreadOf(wallRatios), cpu = spreadOf(cpuRatios);
        std::printf(
            "%6d %8.1f %8.1f | %7.3f s %7.3f s | %5.2f [%5.2f-%5.2f] | %5.2f [%5.2f-%5.2f] | %5.1f MiB "
            "%5.1f MiB %8.2f %12.2f\n",
            units, megabytes(fs::file_size(elf)), megabytes(kdb), spreadOf(filvertoCpu).median,
            spreadOf(readelfCpu).median, cpu.median, cpu.min, cpu.max, wall.median, wall.min, wall.max,
            filvertoPeak / 1024.0, readelfPeak / 1024.0, double(filvertoPeak) * 1024.0 / double(kdb),
            double(filvertoPeak - fixedKb) * 1024.0 / double(kdb));
    }
    printLoad("after the runs");
    std::error_code ignored;
    if (!keep)
        fs::remove_all(base, ignored);
    return failures == 0 ? 0 : 1;
}
