// The memory a large profile costs: a profile of some 50 MB (the demo's configuration and a great many
// window sections behind it) read and changed in this process as the program's settings code does, and
// given to Krestovan as its configuration; then a profile of 200 MB, which is refused. Prints the file's
// size, each step's time and its peak resident memory beyond what the process held before it, over the
// file's size. The goal: that ratio stays at most 3 for every step that reads the file, and the refused
// profile costs the program nothing beyond its start and is left as it was.
//
//   build/release/bench/profile_bench [megabytes]     default: 50
//
// The profiles and the program's run folder lie in a folder of the benchmark's own, removed at the end.

#include "platform/Profile.h"
#include "platform/ProfileBatch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double mebibytes(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The kernel's counters of this process, in bytes: "VmRSS" now, "VmHWM" its peak since the last reset.
double statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size() + 1)) * 1024.0;
    return 0;
}

// The peak starts again from what the process holds now.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The demo's configuration, then window sections as the windows of a long life of the program leave
// them, until the file has the size; written in pieces, so that making it adds little to the peak.
std::uintmax_t writeProfile(const fs::path& path, const std::string& demo, std::uintmax_t size) {
    std::ofstream out(path, std::ios::binary);
    out << demo;
    std::string piece;
    for (long window = 0; static_cast<std::uintmax_t>(out.tellp()) < size; ++window) {
        piece.clear();
        const std::string n = std::to_string(window);
        piece += "\n[Kivframe.GLOBAL.Demo:Memory." + n + "]\n";
        piece += "Placement=44 44 0 1 -1 -1 -1 -1 " + n + " 120 620 480\n";
        piece += "Format=hex32\nAddress=0x20000000\nColumns=8\nFollow=0\n";
        piece += "Expression" + n + "=channels[" + n + "].count\n";
        piece += "Font=Monospace,10,-1,5,50,0,0,0,0,0\nColumnWidths=80 220 90 60\n";
        out << piece;
    }
    out << "\n";
    out.close();
    return fs::file_size(path);
}

struct Step {
    const char* what;
    double seconds = 0;
    double peakBytes = 0; // beyond what the process held before the step
};

void print(const Step& step, double fileBytes) {
    std::printf("  %-52s %7.2f s  peak %8.1f MiB  %5.2f x the file\n", step.what, step.seconds,
                mebibytes(step.peakBytes), step.peakBytes / fileBytes);
}

// Reads the profile as start-up does (each key once, the section counts), then changes it as the end of
// a run does: one batch of settings for every window, written once.
std::vector<Step> inProcess(const fs::path& path) {
    std::vector<Step> steps;
    platform::Profile profile(path.string());
    {
        resetPeak();
        const double before = statusBytes("VmRSS:");
        const auto start = Clock::now();
        long found = 0;
        for (int i = 0; i < 20000; ++i) {
            const std::string section = "Kivframe.GLOBAL.Demo:Memory." + std::to_string(i * 7);
            found += !profile.getString(section, "Placement", "").empty();
            found += profile.getInt(section, "Columns", 0);
        }
        found += static_cast<long>(profile.keyNames("GLOBAL").size());
        found += profile.getString("GLOBAL", "Target0.Name", "") == "Demo";
        steps.push_back({"read 40,000 keys", seconds(start), statusBytes("VmHWM:") - before});
        if (found == 0)
            std::printf("  (no key was found)\n");
    }
    {
        resetPeak();
        const double before = statusBytes("VmRSS:");
        const auto start = Clock::now();
        {
            platform::ProfileBatch batch(profile);
            for (int i = 0; i < 200; ++i) {
                const std::string section = "Kivframe.GLOBAL.Demo:Memory." + std::to_string(i * 13);
                profile.writeString(section, "Placement",
                                    "44 44 0 1 -1 -1 -1 -1 0 0 640 " + std::to_string(i));
                profile.getString(section, "Format", "");
            }
            profile.writeString("Kivframe.GLOBAL.New", "Placement", "1 2 3 4");
            if (!batch.finish())
                std::printf("  (the batch could not write the file)\n");
        }
        steps.push_back({"200 settings written and read back in one batch", seconds(start),
                         statusBytes("VmHWM:") - before});
    }
    {
        resetPeak();
        const double before = statusBytes("VmRSS:");
        const auto start = Clock::now();
        for (int i = 0; i < 5; ++i)
            profile.writeString("Kivframe.GLOBAL.Demo:Memory." + std::to_string(i), "Follow", "1");
        steps.push_back({"5 settings written one by one", seconds(start), statusBytes("VmHWM:") - before});
    }
    return steps;
}

struct ProgramRun {
    bool ended = false;
    int status = 0;
    double seconds = 0;
    double peakBytes = 0;
};

// Krestovan on the configuration, offscreen, with a start-up macro that ends the run once the demo's
// target has run it; its peak as the kernel counted it for the process.
ProgramRun runKrestovan(const fs::path& bin, const fs::path& run, const std::string& config) {
    std::ofstream(run / "end.mac") << "QUIT\n";
    std::vector<std::string> arguments = {(bin / "Krestovan").string(), "-config=" + config, "-nohello",
                                          "end.mac"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, run.c_str());
    const std::string output = (run / (config + ".out")).string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(), O_WRONLY | O_APPEND, 0600);
    ProgramRun result;
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return result;
    posix_spawn_file_actions_destroy(&actions);
    for (;;) {
        rusage usage{};
        int status = 0;
        if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
            result.ended = true;
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            result.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
            break;
        }
        if (seconds(start) > 300) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.seconds = seconds(start);
    return result;
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 50;
    const fs::path bin = KIV_BIN_DIR;
    const fs::path base = fs::temp_directory_path() / ("profile-bench-" + std::to_string(::getpid()));
    const fs::path run = base / "run";
    fs::create_directories(run / "home");
    fs::create_directories(base / "named");
    fs::permissions(base / "named", fs::perms::owner_all);
    // The program's world is the benchmark's: its named objects, its user folders, no display.
    ::setenv("HOME", (run / "home").c_str(), 1);
    ::setenv("KIV_NAMED_OBJECTS", (base / "named").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (run / "home/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (run / "home/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (run / "home/data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DISPLAY");

    std::string demo = readWhole(bin / "demo" / "demo.ini");
    demo.insert(demo.find('\n') + 1, "Global.SymCache=" + (run / "cache").string() + "\n");
    std::ofstream(run / "demo.ini") << demo;
    const std::uintmax_t size = writeProfile(run / "large.ini", demo, std::uintmax_t(megabytes) << 20);
    std::printf("profile of %.1f MiB (%ju bytes)\n", mebibytes(double(size)), size);

    std::printf("in this process:\n");
    for (const Step& step : inProcess(run / "large.ini"))
        print(step, double(size));

    std::printf("Krestovan, offscreen, to the end of its start-up macro:\n");
    writeProfile(run / "large.ini", demo, std::uintmax_t(megabytes) << 20);
    // The first run of a new home builds the font and other caches, which the next ones only read.
    runKrestovan(bin, run, "demo");
    const ProgramRun small = runKrestovan(bin, run, "demo");
    const ProgramRun large = runKrestovan(bin, run, "large");
    std::printf("  %-52s %7.2f s  peak %8.1f MiB  exit %d\n", "the demo's own profile", small.seconds,
                mebibytes(small.peakBytes), small.status);
    std::printf("  %-52s %7.2f s  peak %8.1f MiB  exit %d\n", "the large profile", large.seconds,
                mebibytes(large.peakBytes), large.status);
    print({"the large profile, beyond the demo's", large.seconds - small.seconds,
           large.peakBytes - small.peakBytes},
          double(size));

    // Too large to keep: the start is refused with its size, and the file is not touched.
    const std::uintmax_t tooLarge = writeProfile(run / "huge.ini", demo, std::uintmax_t(200) << 20);
    struct stat before {};
    ::stat((run / "huge.ini").c_str(), &before);
    const ProgramRun refused = runKrestovan(bin, run, "huge");
    struct stat after {};
    ::stat((run / "huge.ini").c_str(), &after);
    const bool untouched = before.st_ino == after.st_ino && before.st_size == after.st_size &&
                           before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
                           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
    std::printf("a profile of %.1f MiB:\n", mebibytes(double(tooLarge)));
    std::printf("  %-52s %7.2f s  peak %8.1f MiB  exit %d, the file %s\n", "refused", refused.seconds,
                mebibytes(refused.peakBytes), refused.status, untouched ? "untouched" : "CHANGED");
    std::printf("  it said: %s", readWhole(run / "huge.out").c_str());

    std::error_code ignored;
    fs::remove_all(base, ignored);
    return small.ended && large.ended && refused.ended && untouched ? 0 : 1;
}
