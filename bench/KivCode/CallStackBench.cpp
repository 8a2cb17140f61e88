// The DWARF call-stack object on a large generated program (5,000 functions): a full 16-level unwind of
// a stop, as the call-stack window lists it, and loading the frame section beside readelf decoding it;
// and the call-stack window's rows refilled through the ARM unwinder, symbol lookups included.

#include "KivStack/dwarf/OrvCallStack.h"
#include "KivStack/KivCallStackRows.h"
#include "KivStack/KivStackFrameARM.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivState.h"
#include "KivSym/KivSymBase.h"
#include "core/OrvTerminalBuf.h"
#include "modules/frame/OrvEmuBase.h"

#include "StubLoCpu.h"
#include "SymDbBuilder.h"
#include "ToolOutput.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The ratio to levels also sets the spacing of the call chain: 5000 / 16 gives 312 functions
// between callers.
constexpr int functionCount = 5000;
constexpr int levels = 16;
constexpr std::uint32_t stackTop = 0x20008000;

// A stopped program 16 calls deep: every function of the chain pushes {r4, lr} first, so its caller's
// return address lies 4 bytes above its stack pointer plus 8 for each frame below it.
class StoppedProgram final : public OrvEmuBase {
public:
    // Registers 0 to 16 are answered; a higher number fails the call, with the values before it
    // already written. The link register reads 0, so return addresses have to come from the stack
    // words.
    std::uint32_t CpuRegListGet(std::uint8_t count, const std::uint32_t* list,
                                std::uint32_t* values) override {
        for (int i = 0; i < count; ++i) {
            if (list[i] > 16)
                return ORV_EMU_BAD_ARGUMENT;
            values[i] = list[i] == 13 ? stackTop : list[i] == 15 ? pc : 0;
        }
        return ORV_EMU_OK;
    }
    std::uint32_t MemRead(std::uint16_t, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override {
        // Bytes are cut from aligned little-endian words, so a read may start anywhere: for
        // 0x20008005 the word at 0x20008004 is shifted right by 8. An address without a word reads
        // as 0 and does not fail, which covers the saved r4 slots.
        for (std::uint32_t i = 0; i < len; ++i) {
            const auto it = stack.find((addr + i) & ~3u);
            const std::uint32_t word = it != stack.end() ? it->second : 0;
            buf[i] = static_cast<std::uint8_t>(word >> (8 * ((addr + i) & 3)));
        }
        return ORV_EMU_OK;
    }

    std::uint32_t pc = 0;
    // Keys must be word-aligned, since MemRead clears the low two address bits before its lookup.
    std::map<std::uint32_t, std::uint32_t> stack;
};

// The built program and the emulator state that matches it, shared by the benchmarks. An empty elf
// means that a tool failed and that pc and stack were not set, so each benchmark tests it first.
struct LargeProgram {
    fs::path folder;
    std::string elf;
    StoppedProgram emu;
    std::map<int, std::uint32_t> starts;

    LargeProgram() {
        folder = fs::temp_directory_path() / ("callstack-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        {
            // The inner block closes the stream, so the source is complete on disk before the
            // compiler opens it.
            std::ofstream c(folder / "large.c");
            // The volatile sink and noipa keep the optimizer from inlining or seeing through the
            // calls, so at -O2 each function still makes a real call and has to save its return
            // address.
            c << "volatile int sink;\nint next(int);\n";
            for (int i = 0; i < functionCount; ++i)
                c << "__attribute__((noipa)) int f" << i << "(int x) {\n    int r = next(x + " << i
                  << ");\n    sink = r;\n    return r + " << i << ";\n}\n";
            c << "__attribute__((noipa)) int next(int x) { return x; }\nvoid _start(void) { f0(1); for (;;) "
                 "{} }\n";
        }
        elf = (folder / "large.elf").string();
        bool built = false, listed = false;
        captureOutput({"arm-none-eabi-gcc", "-g", "-mthumb", "-mcpu=cortex-m3", "-O2", "-nostdlib", "-o", elf,
                       (folder / "large.c").string()},
                      &built);
        // A failed build leaves this stream empty and listed false, so one test covers both tools.
        std::istringstream lines(built ? captureOutput({"arm-none-eabi-nm", elf}, &listed) : std::string());
        if (!listed) {
            elf.clear();
            return;
        }
        std::string address, kind, name;
        // A defined symbol has three fields in nm's output; an undefined one lacks the address and
        // would shift the reading, so this relies on a fully linked program. The name filter
        // passes over next, _start and sink.
        while (lines >> address >> kind >> name)
            if (name.size() > 1 && name[0] == 'f' &&
                name.find_first_not_of("0123456789", 1) == std::string::npos)
                starts[std::stoi(name.substr(1))] =
                    static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)) & ~1u;
        // The chain spreads over the whole program, so that every FDE search walks a good part of the
        // section; each function stands after its push.
        emu.pc = starts[functionCount - 1] + 4;
        std::uint32_t sp = stackTop;
        for (int level = 0; level < levels; ++level) {
            // The chain runs f4999, f4687, f4375 and so on down to f319 at level 15. There the
            // formula gives 7, but that caller goes unused: the return address is 0 and ends the
            // chain. In the others bit 0 is set, as in a Thumb return address.
            const int caller = functionCount - 1 - (level + 1) * (functionCount / levels);
            const std::uint32_t returnAddress = level + 1 < levels ? (starts[caller] + 4) | 1 : 0;
            // Level 0 stores at 0x20008004, level 1 at 0x2000800C, and level 15 puts the closing 0
            // at 0x2000807C.
            emu.stack[sp + 4] = returnAddress;
            sp += 8;
        }
    }
    ~LargeProgram() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// Built on first use, ahead of the timed loops, and destroyed with its folder at program exit.
// Google Benchmark may call a benchmark function several times to settle the iteration count; the
// compiler still runs once.
LargeProgram& program() {
    static LargeProgram p;
    return p;
}

void BM_Unwind16Levels(benchmark::State& state) {
    if (program().elf.empty()) {
        state.SkipWithError("arm-none-eabi-gcc could not build the program");
        return;
    }
    OrvCallStack stack;
    stack.AttachInterface("IOrvEmu", program().emu.asInterface());
    if (stack.loadSymbols(program().elf.c_str(), 0, "COMPILER=GNU") != nullptr) {
        state.SkipWithError("cannot load the frame section");
        return;
    }
    // Declared outside the loop so that the last pass can be checked after it. An unwind that
    // broke off early would be quicker and look like a gain, so it is reported as an error.
    int reached = 0;
    for (auto _ : state) {
        stack.OnEvent(0, nullptr); // a new stop
        reached = 0;
        for (int level = 0; level < levels; ++level) {
            if (stack.getFramePC(level) == 0)
                break;
            benchmark::DoNotOptimize(stack.getFrameCFA(level));
            ++reached;
        }
    }
    if (reached != levels)
        state.SkipWithError(("only " + std::to_string(reached) + " levels unwound").c_str());
    state.counters["levels"] = reached;
}
BENCHMARK(BM_Unwind16Levels)->Unit(benchmark::kMicrosecond);

// The registers of the stopped program as the CPU layer reads them.
class StoppedCpu final : public StubLoCpu {
public:
    using StubLoCpu::StubLoCpu;
    bool getPcLinear(std::uint32_t& address) override { return getRegister(15, address); }
};

void BM_RefillCallStackRows16Levels(benchmark::State& state) {
    if (program().elf.empty()) {
        state.SkipWithError("arm-none-eabi-gcc could not build the program");
        return;
    }
    // The builder takes its names up front and the records refer to them through db.name(), so the
    // names used below are gathered first.
    std::multiset<std::string> names{"int_t"};
    for (const auto& [number, address] : program().starts)
        names.insert("f" + std::to_string(number));
    SymDbBuilder db(names);
    db.add(kivdb::TYPE, {kivdb::T_FUNCTION, db.name("int_t"), 0, 0, kivdb::T_INT, 0xFFFFFFFF, 0});
    for (const auto& [number, address] : program().starts)
        db.add(kivdb::SYMB, {address, db.name("f" + std::to_string(number)), 100, 0, 0, 0, 0xFFFFFFFF,
                             0xFFFFFFFF, 0, address, 0});
    const std::string database = (program().folder / "large.kdb").string();
    KivSymBase symbols("Bench.KivSym");
    if (!db.write(database) || symbols.open(database) != 0) {
        state.SkipWithError("cannot write the symbol database");
        return;
    }
    KivState stopState("Bench.state");
    StoppedCpu cpu("Bench.cpu");
    // These have to agree with the emulator's registers 13 and 15: the unwinder is connected to
    // this CPU layer, its DWARF object to the emulator, and both must describe the same stop.
    cpu.registers[13] = stackTop;
    cpu.registers[15] = program().emu.pc;
    KivDataSrc memory("Bench.mem", 1, 0);
    KivStackFrameARM unwinder("Bench.KivStack", "*-4;SP");
    unwinder.stateGate().connect(&stopState);
    unwinder.symGate().connect(&symbols);
    unwinder.cpuGate().connect(&cpu);
    unwinder.memGate().connect(&memory);
    auto* object = dynamic_cast<OrvCallStack*>(unwinder.getCallStack(true));
    object->AttachInterface("IOrvEmu", program().emu.asInterface());
    if (object->loadSymbols(program().elf.c_str(), 0, "COMPILER=GNU") != nullptr) {
        state.SkipWithError("cannot load the frame section");
        return;
    }
    KivCallStackRows rows;
    rows.stackGate.connect(&unwinder);
    for (auto _ : state) {
        stopState.change(KivState::CPU_STATE | KivState::MEMORY_STATE); // a new stop
        rows.updateList();
    }
    if (rows.rows().size() != std::size_t(levels))
        state.SkipWithError(("only " + std::to_string(rows.rows().size()) + " rows").c_str());
    state.counters["rows"] = double(rows.rows().size());
    // The rows let go of the unwinder first, then the unwinder of its four sources, while all of
    // them are still alive.
    rows.stackGate.disconnect();
    unwinder.stateGate().disconnect();
    unwinder.symGate().disconnect();
    unwinder.cpuGate().disconnect();
    unwinder.memGate().disconnect();
}
BENCHMARK(BM_RefillCallStackRows16Levels)->Unit(benchmark::kMicrosecond);

void BM_LoadFrameSection(benchmark::State& state) {
    if (program().elf.empty()) {
        state.SkipWithError("arm-none-eabi-gcc could not build the program");
        return;
    }
    const std::string command = "init " + program().elf;
    for (auto _ : state) {
        // A new object in each pass has nothing loaded from the pass before, so the section is
        // read every time; construction and destruction are timed too.
        OrvCallStack stack;
        OrvTerminalBuf<256> out;
        if (stack.Execute(command.c_str(), &out) != nullptr)
            state.SkipWithError("cs init failed");
    }
}
BENCHMARK(BM_LoadFrameSection)->Unit(benchmark::kMillisecond);

void BM_ReadelfFrames(benchmark::State& state) {
    if (program().elf.empty()) {
        state.SkipWithError("arm-none-eabi-gcc could not build the program");
        return;
    }
    for (auto _ : state) {
        bool ok = false;
        // The time includes starting readelf and capturing its text, so it is a yardstick and not
        // a like-for-like measure.
        benchmark::DoNotOptimize(captureOutput({"readelf", "--debug-dump=frames", program().elf}, &ok));
        if (!ok)
            state.SkipWithError("readelf failed");
    }
}
BENCHMARK(BM_ReadelfFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
