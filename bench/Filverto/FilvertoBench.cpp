// The whole conversion of a generated ARM program by Filverto (ELF to OXF text to symbol database)
// beside readelf decoding the same debugging information, at three sizes, run alternately in one run.
// Prints per size two ratios Filverto/readelf, each as median and spread (minimum to maximum) over
// the runs: of the wall time, and of the CPU time (user + system). The CPU time does not depend on
// how many cores are free, so it is the figure that holds on a loaded machine or on one core. Then the
// peak memory of both beside the size of the database written, after the peak of a conversion of a
// program of one empty function.
//
//   build/release/bench/filverto_bench [runs [units...]]     default: 5 runs, 1 4 16 units
//
// FILVERTO_BENCH_PROGRAMS names a folder that keeps the generated programs from one run to the next (a
// program already there is used as it is), so that two builds of the converter can be measured, and
// their outputs compared, on the same programs; FILVERTO_BENCH_CONVERTER names the converter to measure
// in place of the one built beside the benchmark.

#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKb = 0;
};

pid_t spawnQuietly(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

double secondsOf(const struct timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Runs a program with its output thrown away: wall time, CPU time and peak resident memory. What wait4
// reports covers every thread of the child and the children it waited for itself, so the CPU time is
// that of the whole process tree.
RunResult run(const std::vector<std::string>& argv) {
    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawnQuietly(argv);
    if (pid < 0)
        return result;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    result.peakKb = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// One unit: eight C files of structures, enumerations, globals and functions with locals.
void writeUnit(const fs::path& folder, int unit, std::vector<std::string>& sources) {
    constexpr int files = 8, blocks = 300;
    for (int f = 0; f < files; ++f) {
        const std::string stem = "u" + std::to_string(unit) + "f" + std::to_string(f);
        std::ofstream c(folder / (stem + ".c"));
        for (int i = 0; i < blocks; ++i) {
            const std::string n = stem + "_" + std::to_string(i);
            c << "enum e" << n << " { A" << n << ", B" << n << ", C" << n << " = " << i << " };\n";
            c << "struct s" << n << " {\n    int a;\n    short b : " << (i % 15 + 1) << ";\n    char name["
              << (i % 7 + 1) << "];\n    enum e" << n << " kind;\n    struct s" << n << " *next;\n};\n";
            c << "struct s" << n << " g" << n << ";\n";
            c << "int f" << n << "(struct s" << n << " *p, int x)\n{\n    int y = x * " << i
              << ";\n    unsigned short z = (unsigned short)y;\n"
              << "    if (p && p->a > y)\n        y += p->b + z;\n    g" << n << ".a += y;\n"
              << "    return y + (p ? (int)p->kind : 0);\n}\n";
        }
        sources.push_back((folder / (stem + ".c")).string());
    }
}

// Compiles and links a program of the given number of units; its path, or empty.
std::string buildProgram(const fs::path& folder, int units) {
    if (fs::exists(folder / "prog.elf"))
        return (folder / "prog.elf").string();
    fs::create_directories(folder);
    std::vector<std::string> sources;
    for (int u = 0; u < units; ++u)
        writeUnit(folder, u, sources);
    {
        std::ofstream start(folder / "start.c");
        start << "void _start(void)\n{\n    for (;;) {\n    }\n}\n";
        sources.push_back((folder / "start.c").string());
    }
    // Compiled a few at a time: the machine may have several cores.
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<std::string> objects;
    std::vector<pid_t> running;
    bool ok = true;
    auto reap = [&] {
        int status = 0;
        ::waitpid(running.front(), &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        running.erase(running.begin());
    };
    for (const std::string& source : sources) {
        const std::string object = source.substr(0, source.size() - 2) + ".o";
        objects.push_back(object);
        if (long(running.size()) >= cores)
            reap();
        const pid_t pid = spawnQuietly({"arm-none-eabi-gcc", "-mthumb", "-g", "-gdwarf-2", "-gstrict-dwarf",
                                        "-O1", "-c", "-o", object, source});
        if (pid < 0)
            return {};
        running.push_back(pid);
    }
    while (!running.empty())
        reap();
    if (!ok)
        return {};
    const std::string elf = (folder / "prog.elf").string();
    std::vector<std::string> link = {"arm-none-eabi-gcc", "-mthumb", "-nostdlib", "-o", elf};
    link.insert(link.end(), objects.begin(), objects.end());
    return run(link).ok ? elf : std::string();
}

double megabytes(std::uintmax_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

// The machine is shared: the figures mean little without what else it was doing.
void printLoad(const char* when) {
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.back()};
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {1, 4, 16};
    const char* converter = std::getenv("FILVERTO_BENCH_CONVERTER");
    const std::string filverto = converter && *converter ? converter : std::string(KIV_BIN_DIR) + "/Filverto";
    const char* kept = std::getenv("FILVERTO_BENCH_PROGRAMS");
    const bool keep = kept && *kept;
    const fs::path base =
        keep ? fs::path(kept) : fs::temp_directory_path() / ("filverto-bench-" + std::to_string(::getpid()));

    int failures = 0;
    // What the converter holds whatever it converts (its code, the libraries, the scanner): the peak of
    // converting a program of one empty function. A peak within twice the database has this to spare.
    {
        const std::string empty = buildProgram(base / "0", 0);
        const RunResult converted = empty.empty() ? RunResult{} : run({filverto, "-q", "-c", empty});
        if (converted.ok)
            std::printf("Filverto peak for a program of one empty function: %.1f MiB\n",
                        converted.peakKb / 1024.0);
        else
            ++failures;
    }
    printLoad("before the runs");
    std::printf("ratios Filverto/readelf as median [min-max] over %d alternating runs\n", runs);
    std::printf("%6s %8s %8s | %-20s | %-20s | %9s %9s %8s\n", "units", "ELF MiB", "kdb MiB", "wall ratio",
                "CPU ratio", "Filverto", "readelf", "peak/kdb");
    for (int units : sizes) {
        const fs::path folder = base / std::to_string(units);
        const std::string elf = buildProgram(folder, units);
        if (elf.empty()) {
            std::printf("%6d: arm-none-eabi-gcc could not build the program\n", units);
            ++failures;
            continue;
        }
        std::vector<double> wallRatios, cpuRatios;
        long filvertoPeak = 0, readelfPeak = 0;
        for (int r = 0; r < runs; ++r) {
            const RunResult converted = run({filverto, "-q", "-c", elf});
            const RunResult decoded = run({"readelf", "--debug-dump=info,decodedline", elf});
            if (!converted.ok || !decoded.ok) {
                std::printf("%6d: %s failed\n", units, converted.ok ? "readelf" : "Filverto");
                ++failures;
                break;
            }
            wallRatios.push_back(converted.seconds / decoded.seconds);
            // A run shorter than the clock's tick would divide by nothing.
            cpuRatios.push_back(converted.cpuSeconds / std::max(decoded.cpuSeconds, 1e-3));
            filvertoPeak = std::max(filvertoPeak, converted.peakKb);
            readelfPeak = std::max(readelfPeak, decoded.peakKb);
        }
        if (wallRatios.empty())
            continue;
        const std::uintmax_t kdb = fs::file_size(folder / "prog.kdb");
        const Spread wall = spreadOf(wallRatios), cpu = spreadOf(cpuRatios);
        std::printf(
            "%6d %8.1f %8.1f | %5.2f [%5.2f-%5.2f] | %5.2f [%5.2f-%5.2f] | %5.1f MiB %5.1f MiB %8.2f\n",
            units, megabytes(fs::file_size(elf)), megabytes(kdb), wall.median, wall.min, wall.max, cpu.median,
            cpu.min, cpu.max, filvertoPeak / 1024.0, readelfPeak / 1024.0,
            double(filvertoPeak) * 1024.0 / double(kdb));
    }
    printLoad("after the runs");
    std::error_code ignored;
    if (!keep)
        fs::remove_all(base, ignored);
    return failures == 0 ? 0 : 1;
}
