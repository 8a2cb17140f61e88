#pragma once
// ARM programs generated at benchmark time and compiled by the cross compiler: units of eight C files of
// structures, enumerations, globals and functions with locals, as real sources of a firmware look to the
// converter and the symbol server; and the timed runs of the tools the benchmarks compare with.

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

namespace armprogram {

namespace fs = std::filesystem;

// Starts a program with its standard output into a file (thrown away by default), in a folder when one
// is named.
inline pid_t spawnQuietly(const std::vector<std::string>& argv, const fs::path& output = "/dev/null",
                          const fs::path& folder = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline bool waitFor(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct RunResult {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKb = 0;
    int exitCode = -1; // -1 when it did not run or did not end by itself
};

// Runs a program with its output thrown away, or into a file, in a folder when one is named: wall time,
// CPU time and peak resident memory. What wait4 reports covers every thread of the child and the children
// it waited for itself, so the CPU time is that of the whole process tree.
inline RunResult run(const std::vector<std::string>& argv, const fs::path& output = "/dev/null",
                     const fs::path& folder = {}) {
    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawnQuietly(argv, output, folder);
    if (pid < 0)
        return result;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return result;
    auto secondsOf = [](const struct timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    result.peakKb = usage.ru_maxrss;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.ok = result.exitCode == 0;
    return result;
}

// The machine is shared: the figures mean little without what else it was doing.
inline void printLoad(const char* when) {
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// The program sizes in units from the command line after the number of runs, or the defaults.
inline std::vector<int> sizesFrom(int argc, char** argv, std::vector<int> defaults) {
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    return sizes.empty() ? defaults : sizes;
}

// One unit: eight C files of structures, enumerations, globals and functions with locals.
inline void writeUnit(const fs::path& folder, int unit, std::vector<std::string>& sources) {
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

// Compiles and links a program of the given number of units in the folder, with the given flags after
// -mthumb -g (the optimisation and the debugging format); the ELF's path, or empty. A program already
// there is used as it is.
inline std::string buildProgram(const fs::path& folder, int units, const std::vector<std::string>& flags) {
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
    // Compiled a few at a time: the machine may have several cores. FILVERTO_BENCH_JOBS caps them on a
    // machine shared with others (256 units are some 2,000 files of a second each).
    long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    if (const char* jobs = std::getenv("FILVERTO_BENCH_JOBS"); jobs && std::atol(jobs) > 0)
        cores = std::min(cores, std::atol(jobs));
    std::vector<std::string> objects;
    std::vector<pid_t> running;
    bool ok = true;
    auto reap = [&] {
        ok = waitFor(running.front()) && ok;
        running.erase(running.begin());
    };
    for (const std::string& source : sources) {
        const std::string object = source.substr(0, source.size() - 2) + ".o";
        objects.push_back(object);
        if (long(running.size()) >= cores)
            reap();
        std::vector<std::string> argv = {"arm-none-eabi-gcc", "-mthumb", "-g"};
        argv.insert(argv.end(), flags.begin(), flags.end());
        argv.insert(argv.end(), {"-c", "-o", object, source});
        const pid_t pid = spawnQuietly(argv);
        if (pid < 0)
            ok = false;
        else
            running.push_back(pid);
    }
    while (!running.empty())
        reap();
    if (!ok)
        return {};
    const std::string elf = (folder / "prog.elf").string();
    std::vector<std::string> link = {"arm-none-eabi-gcc", "-mthumb", "-nostdlib", "-o", elf};
    link.insert(link.end(), objects.begin(), objects.end());
    return waitFor(spawnQuietly(link)) ? elf : std::string();
}

} // namespace armprogram
