// The register window's "Add all registers" on a target of 2,000 to 100,000 registers: every register made
// a row of the window, read once, and the list filled and painted (offscreen). Goal: linear time (Google
// Benchmark's fitted complexity "N"), 2,000 registers well under a second and 100,000 in a few seconds, in a
// release build.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FlatTargetMemory.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivState.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "KivView/KivSfr.h"
#include "core/KivRegManager.h"

namespace {

// A target whose registers are 32-bit words side by side, their names in no order the window keeps.
class RegisterTarget {
public:
    explicit RegisterTarget(int count)
        : state("SfrAddAll.state"), acc("SfrAddAll.acc", 1), eval("SfrAddAll.eval"),
          universe("SfrAddAll.mem", 1, std::size_t(count) * 4) {
        acc.addressUniverse().connect(&universe);
        acc.stateGate().connect(&state);
        eval.symAcc().connect(&acc);
        eval.addrUniv().connect(&universe);
        for (int i = 0; i < count; ++i) {
            RegDef reg;
            // Reversed digits spread the names over the whole sorted list.
            std::string digits = std::to_string(i);
            std::string name = "REG" + std::string(digits.rbegin(), digits.rend()) + "_" + digits;
            std::strncpy(reg.name, name.c_str(), sizeof reg.name - 1);
            reg.address = 4 * std::uint32_t(i);
            reg.space = CPU_SPACE_DATA;
            reg.size = 32;
            reg.flags = REG_READ | REG_WRITE;
            const int index = registers.addRegister(&reg);
            acc.defineRegister(&registers, std::uint32_t(index), false);
        }
    }
    ~RegisterTarget() {
        eval.symAcc().disconnect();
        eval.addrUniv().disconnect();
        acc.addressUniverse().disconnect();
        acc.stateGate().disconnect();
    }

    std::unique_ptr<KivSfr> window() {
        auto view = std::make_unique<KivSfr>();
        view->model().symAccGate.connect(&acc);
        view->model().evalGate.connect(&eval);
        view->model().setRegManager(&registers);
        view->model().setDocumentTitle("Bench:SFR.1");
        view->model().openNoDialogs();
        view->resize(600, 800);
        view->show();
        QApplication::processEvents();
        return view;
    }

    KivState state;
    KivRegManager registers;
    KivSymAccWithWrite acc;
    KivEval eval;
    FlatUniverse universe;
};

void AddAllRegisters(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    RegisterTarget target(count);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<KivSfr> view = target.window();
        state.ResumeTiming();
        view->execute(KivSfr::cmdAddAll);
        QApplication::processEvents();
        state.PauseTiming();
        if (view->model().rows().size() != std::size_t(count))
            state.SkipWithError("not every register was added");
        view.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
    state.counters["registers_per_second"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(AddAllRegisters)
    ->Arg(2000)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

int main(int argc, char** argv) {
    // The window is laid out and painted as on a screen, without one.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
