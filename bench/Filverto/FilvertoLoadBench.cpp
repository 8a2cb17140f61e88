// A program far larger than any other benchmark's, generated here (256 units by default: 400 MB of ELF,
// some 2.3 GB of OXF text, 600,000 globals and functions): Krestovan loads it through its symbol cache,
// converting it, and reads the address of its last global, which must be the one nm gives; then the
// converter converts it once more by hand, as LOAD starts it, and readelf decodes its debugging
// information, each timed. Prints the sizes, the address both ways, the times and the converter's peak
// against the database. The goals: the load succeeds with nm's address, the converter's processor time
// stays below readelf's, its peak within twice the database.
//
//   build/release/bench/filverto_load_bench [units]     default: 256 units
//
// The program and everything made from it lie in a folder of the benchmark's own, removed at the end
// unless FILVERTO_BENCH_PROGRAMS names a folder that keeps the program for the next run. Check the free
// space first: 256 units take about 2.5 GB on the disk while the benchmark runs, and 2 GB of memory.

#include "support/ArmProgram.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using armprogram::RunResult;

double megabytes(std::uintmax_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The address nm gives the symbol, as a number; 0 when nm does not name it.
unsigned long nmAddress(const fs::path& elf, const std::string& symbol, const fs::path& scratch) {
    const fs::path listed = scratch / "nm.txt";
    if (!armprogram::run({"nm", elf.string()}, listed, scratch).ok)
        return 0;
    std::istringstream lines(readWhole(listed));
    fs::remove(listed);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name && name == symbol)
            return std::stoul(address, nullptr, 16);
    }
    return 0;
}

// The value the session printed after the echo of the command, as a number; 0 when it printed none.
unsigned long printedAddress(const std::string& log, const std::string& command) {
    const std::string echo = ">" + command + "\n";
    const std::size_t at = log.find(echo);
    if (at == std::string::npos)
        return 0;
    const std::string line =
        log.substr(at + echo.size(), log.find('\n', at + echo.size()) - at - echo.size());
    return line.rfind("0x", 0) == 0 ? std::stoul(line, nullptr, 16) : 0;
}

} // namespace

int main(int argc, char** argv) {
    const int units = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    const char* kept = std::getenv("FILVERTO_BENCH_PROGRAMS");
    const bool keep = kept && *kept;
    const fs::path base =
        keep ? fs::path(kept)
             : fs::temp_directory_path() / ("filverto-load-bench-" + std::to_string(::getpid()));
    const fs::path folder = base / std::to_string(units);
    const fs::path bin = KIV_BIN_DIR;
    int failures = 0;

    armprogram::printLoad("before the build");
    const auto built = std::chrono::steady_clock::now();
    const std::string elf = armprogram::buildProgram(folder, units, {"-gdwarf-2", "-gstrict-dwarf", "-O1"});
    if (elf.empty()) {
        std::printf("arm-none-eabi-gcc could not build the program\n");
        return 1;
    }
    std::printf("program of %d units: %.1f MiB of ELF, built in %.0f s\n", units,
                megabytes(fs::file_size(elf)),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count());
    // The generator's last global: unit units - 1, its file 7, its block 299.
    const std::string global = "gu" + std::to_string(units - 1) + "f7_299";
    const unsigned long expected = nmAddress(elf, global, folder);
    std::printf("nm: %s at 0x%08lx\n", global.c_str(), expected);
    if (expected == 0)
        ++failures;

    // Krestovan on the shipped demo configuration, in a world of its own: home, named objects, cache.
    const fs::path run = folder / "run", cache = folder / "cache", home = folder / "home",
                   named = folder / "named";
    for (const fs::path& made : {run, cache, home, named})
        fs::create_directories(made);
    fs::permissions(named, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("KIV_NAMED_OBJECTS", named.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    {
        std::string ini = readWhole(bin / "demo" / "demo.ini");
        ini.insert(ini.find('\n') + 1, "Global.SymCache=" + cache.string() + "\n");
        std::ofstream(run / "demo.ini") << ini;
    }
    const std::string query = "? &" + global;
    std::ofstream(run / "main.mac") << "onerror ignore\nLOG " << (run / "session.log").string() << "\nLOAD "
                                    << elf << "\n"
                                    << query << "\nLOG OFF\nQUIT\n";
    // Started in its run folder, where it finds its profile, as a user starts it.
    const RunResult loaded = armprogram::run(
        {(bin / "Krestovan").string(), "-config=demo", "-nohello", "main.mac"}, run / "out.txt", run);
    const std::string log = readWhole(run / "session.log");
    const unsigned long read = printedAddress(log, query);
    const bool loadedOk =
        log.find("KDB file " + (cache / "prog.kdb").string() + " loaded\n") != std::string::npos;
    std::printf("LOAD, converting: %s in %.1f s wall, %.1f s processor time; %s at 0x%08lx: %s\n",
                loadedOk ? "loaded" : "NOT loaded", loaded.seconds, loaded.cpuSeconds, query.c_str(), read,
                read == expected && expected != 0 ? "as nm gives it" : "NOT as nm gives it");
    if (!loadedOk || read != expected || expected == 0) {
        ++failures;
        std::printf("%s", log.c_str());
    }

    // The conversion by hand, as LOAD starts it, and readelf's decoding of the same program.
    const RunResult converted =
        armprogram::run({(bin / "Filverto").string(), elf, "-c" + cache.string(), "-q"});
    const RunResult decoded = armprogram::run({"readelf", "--debug-dump=info,decodedline", elf});
    const std::uintmax_t kdb = fs::exists(cache / "prog.kdb") ? fs::file_size(cache / "prog.kdb") : 0;
    if (!converted.ok || !decoded.ok || kdb == 0) {
        std::printf("%s failed\n", converted.ok ? "readelf" : "Filverto");
        ++failures;
    } else {
        std::printf("database: %.1f MiB; the cache holds no OXF text: %s\n", megabytes(kdb),
                    fs::exists(cache / "prog.oxf") ? "NO" : "yes");
        std::printf("Filverto: %.1f s processor time, %.1f s wall, peak %.1f MiB (%.2f times the database)\n",
                    converted.cpuSeconds, converted.seconds, converted.peakKb / 1024.0,
                    double(converted.peakKb) * 1024.0 / double(kdb));
        std::printf("readelf:  %.1f s processor time, %.1f s wall, peak %.1f MiB\n", decoded.cpuSeconds,
                    decoded.seconds, decoded.peakKb / 1024.0);
        std::printf("processor time Filverto/readelf %.2f, wall %.2f\n",
                    converted.cpuSeconds / decoded.cpuSeconds, converted.seconds / decoded.seconds);
    }
    armprogram::printLoad("after the runs");
    std::error_code ignored;
    if (keep) {
        for (const fs::path& made : {run, cache, home, named})
            fs::remove_all(made, ignored);
    } else {
        fs::remove_all(base, ignored);
    }
    return failures == 0 ? 0 : 1;
}
