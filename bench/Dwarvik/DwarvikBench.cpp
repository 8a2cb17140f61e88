// Conversion time of a large generated program (thousands of functions, types and source lines)
// through the scanner library, beside readelf decoding the same debugging information.

#include "platform/Library.h"
#include "support/ArmProgram.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs a tool with its output thrown away; true when it ended with 0.
bool runQuietly(const std::vector<std::string>& argv) {
    return armprogram::run(argv).ok;
}

// Builds the program once and removes its folder at the end. An empty elf means that the compiler
// failed, which both benchmarks test before they measure.
struct LargeProgram {
    fs::path folder;
    std::string elf;

    LargeProgram() {
        folder = fs::temp_directory_path() / ("dwarvik-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::ofstream c(folder / "large.c");
        const int functions = 3000;
        // Each round adds a type, a global and a function of its own, so the debugging information
        // grows with the count. The name arrays cycle through lengths 1 to 7: round 6 gives 7,
        // round 7 gives 1 again.
        for (int i = 0; i < functions; ++i) {
            c << "struct s" << i << " { int a; short b; char name[" << (i % 7 + 1) << "]; struct s" << i
              << " *next; };\n";
            c << "int g" << i << ";\n";
            c << "int f" << i << "(struct s" << i << " *p, int x)\n{\n    int y = x * " << i << ";\n"
              << "    if (p && p->a > y)\n        y += p->b;\n    g" << i << " += y;\n    return y;\n}\n";
        }
        c << "void _start(void)\n{\n";
        // Only every hundredth function is called, 30 in all; the others have external linkage, so
        // the compiler still emits them.
        for (int i = 0; i < functions; i += 100)
            c << "    f" << i << "(0, " << i << ");\n";
        // Linked without a C runtime, _start has no caller to return to, hence the endless loop.
        c << "    for (;;) {\n    }\n}\n";
        // Writes out the buffered text before the compiler reads the file.
        c.close();
        elf = (folder / "large.elf").string();
        if (!runQuietly({"arm-none-eabi-gcc", "-mthumb", "-gdwarf-2", "-gstrict-dwarf", "-O1", "-nostdlib",
                         "-o", elf, (folder / "large.c").string()}))
            elf.clear();
    }
    ~LargeProgram() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

LargeProgram& program() {
    // Built at the first call and shared by both benchmarks. That call comes before their timed
    // loops, so the build is not measured.
    static LargeProgram p;
    return p;
}

void BM_DwarvikConvert(benchmark::State& state) {
    if (program().elf.empty()) {
        state.SkipWithError("arm-none-eabi-gcc could not build the program");
        return;
    }
    platform::Library library;
    if (!library.open(std::string(KIV_BIN_DIR) + "/Dwarvik.so")) {
        state.SkipWithError("Dwarvik.so not found");
        return;
    }
    using ConvertFn = const char* (*)(const char*, const char*, const char*, int);
    auto convert = library.function<ConvertFn>("Convert");
    std::string oxf = (program().folder / "large.oxf").string();
    // Keeps the real standard output, to be put back after each conversion so that the benchmark's
    // own report still appears.
    int saved = ::dup(1);
    int devNull = ::open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        ::dup2(devNull, 1); // the banner line of every run
        const char* error = convert("elf", program().elf.c_str(), oxf.c_str(), 0);
        // Flushed while descriptor 1 still points at /dev/null; a banner left in the buffer would
        // otherwise come out after the switch back.
        std::fflush(stdout);
        ::dup2(saved, 1);
        // Convert returns null on success and a message otherwise.
        if (error)
            state.SkipWithError(error);
    }
    ::close(devNull);
    ::close(saved);
    state.counters["oxf_bytes"] = static_cast<double>(fs::file_size(oxf));
}
BENCHMARK(BM_DwarvikConvert)->Unit(benchmark::kMillisecond);

void BM_ReadelfInfoAndLines(benchmark::State& state) {
    if (program().elf.empty()) {
        state.SkipWithError("arm-none-eabi-gcc could not build the program");
        return;
    }
    // Each iteration starts a new readelf process, so its start-up is part of the time, whereas
    // Convert runs inside this process.
    for (auto _ : state)
        if (!runQuietly({"readelf", "--debug-dump=info,decodedline", program().elf}))
            state.SkipWithError("readelf failed");
}
BENCHMARK(BM_ReadelfInfoAndLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
