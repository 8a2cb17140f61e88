// Scrolls a code listing up a page at a time: 1,000 backward moves of 100 lines over a 1 MB Thumb-2
// image with a line record every few instructions and a label every 512 bytes, through the ARM and
// Thumb-2 test assembler module. Goal: under 1 ms per move, so a page scroll fits well inside a 16 ms
// frame.

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ImageDataSrc.h"
#include "KivCode/KivAsmOrvEmu.h"
#include "KivCode/KivCodeDisas.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace {

constexpr std::uint32_t Base = 0x100000;
constexpr std::uint32_t ImageSize = 0x100000;

struct Program {
    Program() : memory("Bench.memory"), symbols("Bench.KivSym") {
        std::mt19937 random(7);
        std::vector<std::uint8_t> image;
        std::ofstream oxf(folder.file("bench.oxf"));
        oxf << "Attrib.0{\nname=\"CPU\";\nvalue=\"ARM\";\n}\nSource.0{\npath=\"/bench/code.c\";\n}\n"
               "Module.0{\nname=\"code\";\nlanguage=c;\n}\n";
        int lines = 0, labels = 0, sinceLine = 0;
        while (image.size() < ImageSize) {
            const std::uint32_t address = Base + static_cast<std::uint32_t>(image.size());
            if (address % 512 == 0)
                oxf << "Symbol." << labels++ << "{\nname=\"l" << address << "\";\naddress=0x" << std::hex
                    << address << std::dec << ";\ntype=label;\nstorageClass=static;\n}\n";
            if (sinceLine++ == 5) {
                sinceLine = 0;
                oxf << "Line." << lines << "{\naddress=0x" << std::hex << address << std::dec
                    << ";\nnumber=" << lines + 1 << ";\nmodule=@Module.0;\nsource=@Source.0;\n}\n";
                ++lines;
            }
            // One instruction in four is 32 bits wide.
            const bool wide = random() % 4 == 0 && image.size() + 4 <= ImageSize;
            const std::uint16_t first = wide ? static_cast<std::uint16_t>(0xF000 | (random() & 0x7FF))
                                             : static_cast<std::uint16_t>(random() % 0xE000);
            image.push_back(static_cast<std::uint8_t>(first));
            image.push_back(static_cast<std::uint8_t>(first >> 8));
            if (wide) {
                image.push_back(static_cast<std::uint8_t>(random()));
                image.push_back(static_cast<std::uint8_t>(random()));
            }
        }
        oxf.close();
        captureOutput({std::string(KIV_BIN_DIR) + "/Filverto", folder.file("bench.oxf"), "-f", "oxf",
                       "-c" + folder.path().string()});
        opened = symbols.open(folder.file("bench.kdb"));
        memory.load(Base, image);
    }
    TempFolder folder;
    ImageDataSrc memory;
    KivSymBase symbols;
    int opened = -1;
};

void BM_ScrollUpAPage(benchmark::State& state) {
    Program program;
    if (program.opened != 0) {
        state.SkipWithError("the symbols could not be converted");
        return;
    }
    KivAsmOrvEmu assembler("testmod_armasm.dll", 0, KIV_TESTLIB_DIR);
    if (!assembler.module) {
        state.SkipWithError("no test assembler module");
        return;
    }
    assembler.module->ParamSet("Mode", "THUMB");
    KivCodeGates gates("Bench");
    gates.symServer.connect(&program.symbols);
    gates.dataSrc.connect(&program.memory);
    gates.asmServer.connect(&assembler);
    KivCodeDisas cache(gates);
    const CpuAddress end{Base + ImageSize - 2, CPU_ADDR_LINEAR, CPU_SPACE_CODE};
    cache.gotoAddress(end);
    std::int64_t moves = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            if (cache.move(-100) != -100) {
                state.PauseTiming();
                cache.gotoAddress(end);
                state.ResumeTiming();
            }
        }
        moves += 1000;
    }
    state.counters["per_move"] = benchmark::Counter(
        static_cast<double>(moves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    gates.symServer.disconnect();
}

BENCHMARK(BM_ScrollUpAPage)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
