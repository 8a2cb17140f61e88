// LOAD BIN of a 4 MiB image into the emulator without hardware, through its memory layer, and SAVE BIN
// of it back into a file: the goal is under a second each (release).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "KivCommand/KivComParserFileIO.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivState.h"
#include "VoidrelModule.h"
#include "orvemu/KivLoMemoryOrvEmu.h"
#include "orvemu/OrvEmuTargetPort.h"

namespace {

// Equal to 0x400000, the length written out in the SAVE BIN line; the two have to change together.
constexpr std::uint32_t imageBytes = 4u << 20;
constexpr std::uint32_t imageBase = 0x100000;

// Hands the memory layer an emulator it does not own: the module that supplies the pointer must
// outlive the port. There is no bank manager, and log text is dropped.
class VoidrelPort : public OrvEmuTargetPort {
public:
    explicit VoidrelPort(IOrvEmu* emulator) : emu(emulator) {}
    IOrvEmu* emulator() override { return emu; }
    std::string targetName() override { return "Bench"; }
    std::string cpuName() override { return "ARM7TDMI"; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}
    IOrvEmu* emu;
};

// Wires the path a command takes: the command set reaches the evaluator and the address universe,
// the universe holds the code space, and that space reads and writes through the memory layer to
// the emulator behind the port.
struct Rig {
    explicit Rig(IOrvEmu* emu) : port(emu) {
        // The emulator is initialized before the memory layer is built on its port.
        emu->KivInit(nullptr);
        memory = std::make_unique<KivLoMemoryOrvEmu>(port, "Bench.mem", 0, MemoryMapRecord{});
        memory->stateGate().connect(&state);
        // Images go to the code space unless their address names another.
        code.setIndex(CPU_SPACE_CODE);
        code.dataSrc().connect(memory.get());
        universe.addSpace(&code);
        eval.addrUniv().connect(&universe);
        set.evalGate.connect(&eval);
        set.addrUnivGate.connect(&universe);
        folder = std::filesystem::temp_directory_path() / ("kiv-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::vector<char> bytes(imageBytes);
        // The second term moves the pattern on by one for each 4 KiB, so neighbouring pages
        // differ: offset 0 holds 0 and offset 0x1000 holds 1.
        for (std::uint32_t i = 0; i < imageBytes; ++i)
            bytes[i] = static_cast<char>(i * 7 + (i >> 12));
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a command loads it.
        std::ofstream((folder / "image.bin").string(), std::ios::binary).write(bytes.data(), bytes.size());
    }
    ~Rig() {
        // Connections are undone from the command set down to the memory layer, while both ends of
        // each still exist.
        set.evalGate.disconnect();
        set.addrUnivGate.disconnect();
        eval.addrUniv().disconnect();
        code.dataSrc().disconnect();
        memory->stateGate().disconnect();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void run(const std::string& line, benchmark::State& bench) {
        std::ostringstream out;
        // A result of 1 is success; for anything else the command's own output becomes the error
        // text.
        if (set.execute(line.c_str(), nullptr, &out) != 1)
            bench.SkipWithError(out.str().c_str());
    }

    // Comes before memory, which is built on it, and so is destroyed after it.
    VoidrelPort port;
    KivState state{"Bench.state"};
    std::unique_ptr<KivLoMemoryOrvEmu> memory;
    CpuAddressUniverse universe{"Bench.univ"};
    CpuAddressSpace code{"Bench.univ.code", "Code"};
    KivEval eval{"Bench.eval"};
    KivComParserFileIO set{"Bench.KivComParserFileIO"};
    std::filesystem::path folder;
};

void LoadBin4MiB(benchmark::State& bench) {
    VoidrelModule voidrel;
    if (voidrel.emu == nullptr) {
        bench.SkipWithError(voidrel.error.c_str());
        return;
    }
    // Declared after the module, so the rig is torn down while the emulator still exists.
    Rig rig(voidrel.emu);
    const std::string line = "LOAD BIN " + (rig.folder / "image.bin").string() + " 0x100000";
    for (auto _ : bench)
        rig.run(line, bench);
    bench.SetBytesProcessed(std::int64_t(bench.iterations()) * imageBytes);
}
BENCHMARK(LoadBin4MiB)->Unit(benchmark::kMillisecond);

void SaveBin4MiB(benchmark::State& bench) {
    VoidrelModule voidrel;
    if (voidrel.emu == nullptr) {
        bench.SkipWithError(voidrel.error.c_str());
        return;
    }
    Rig rig(voidrel.emu);
    // Loaded once outside the timed loop, so that the saved range holds the image and only saving
    // is measured.
    rig.run("LOAD BIN " + (rig.folder / "image.bin").string() + " 0x100000", bench);
    const std::string line = "SAVE BIN " + (rig.folder / "saved.bin").string() + " 0x100000 L 0x400000";
    for (auto _ : bench)
        rig.run(line, bench);
    bench.SetBytesProcessed(std::int64_t(bench.iterations()) * imageBytes);
}
BENCHMARK(SaveBin4MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
