// The performance engine after a program load: 64 range expressions evaluated again over the symbols of a
// program of 10,000 functions; and a repaint of the performance window with 64 rows. The goal of each is
// one frame, 16 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "FlatTargetMemory.h"
#include "KivExpr/KivEval.h"
#include "KivSym/KivSymAccGlobals.h"
#include "KivTrace/perf/KivPerfAnlView.h"
#include "KivTrace/perf/PrfAnl.h"
#include "PerfTraceEmu.h"
#include "SymDbBuilder.h"
#include "orvemu/CevKivEval.h"
#include "orvemu/KivEvalService.h"
#include "platform/MessageSink.h"

using namespace kivdb;

namespace {

// Times two operations on one shared Session: evaluating the engine's ranges again and repainting
// its window. The session is built at the first call of session(), outside the timed loops.
// ProgramEval writes a symbol database to a temporary file, opens it and connects an evaluator to
// it; the engine then gets its ranges and measures a made-up trace once. The engine reaches the
// evaluator through a face and a small Service that forwards each expression.
constexpr int functionCount = 10000;
constexpr int rangeCount = 64;

std::string functionName(int i) {
    return "func" + std::to_string(i);
}
std::uint32_t functionAddress(int i) {
    return 0x10000 + 0x40 * static_cast<std::uint32_t>(i);
}

// The target's evaluator over a converted program of 10,000 functions, with the face the engine reaches
// it through.
class ProgramEval {
public:
    ProgramEval() {
        const char* dir = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp, and the process number keeps two runs at
        // the same time from writing one file.
        path_ =
            std::string(dir && *dir ? dir : "/tmp") + "/prfanl-bench-" + std::to_string(::getpid()) + ".kdb";
        std::multiset<std::string> names;
        for (int i = 0; i < functionCount; ++i)
            names.insert(functionName(i));
        SymDbBuilder db(names);
        db.add(TYPE, {T_FUNCTION, KIVDB_NONE, 0, 0, T_INT, KIVDB_NONE, 0});
        for (int i = 0; i < functionCount; ++i)
            db.add(SYMB, {functionAddress(i), db.name(functionName(i)), 100, SC_STATIC, 0, KIVDB_NONE,
                          KIVDB_NONE, KIVDB_NONE, 0, functionAddress(i), 5u << 16});
        if (!db.write(path_) || server_.open(path_) != 0)
            throw std::runtime_error("cannot build the benchmark database");
        acc_.symbolGate().connect(&server_);
        acc_.addressUniverse().connect(&memory_);
        eval_.symServer().connect(&server_);
        eval_.symAcc().connect(&acc_);
        eval_.addrUniv().connect(&memory_);
    }
    ~ProgramEval() {
        // The gates are released while both ends still exist, which is why this is done here and
        // not left to the destruction of the members.
        eval_.symServer().disconnect();
        eval_.symAcc().disconnect();
        eval_.addrUniv().disconnect();
        acc_.symbolGate().disconnect();
        acc_.addressUniverse().disconnect();
        std::remove(path_.c_str());
    }

    CevEval* face() { return &face_; }

private:
    class Service final : public KivEvalService {
    public:
        explicit Service(KivEval& eval) : eval_(eval) {}
        bool evaluate(const char* expression, std::uint32_t& value) override {
            return eval_.evaluate(expression, value) >= 0;
        }

    private:
        KivEval& eval_;
    };

    std::string path_;
    KivSymBase server_{"PrfAnlBench.KivSym"};
    KivSymAccGlobals acc_{"PrfAnlBench.acc", 11};
    FlatUniverse memory_{"PrfAnlBench.memory", 1, 0x100};
    KivEval eval_{"PrfAnlBench.KivEval"};
    // The service refers to eval_ and the face to the service, so the order of declaration must
    // stay: each is built after what it uses and destroyed before it.
    Service service_{eval_};
    CevKivEval face_{&service_};
};

// 64 ranges over functions spread through the program, measured once.
struct Session {
    PerfTraceEmu emu;
    ProgramEval eval;
    // Declared last, so it is destroyed before the emulator and the evaluator it was given.
    PrfAnl engine;

    Session() {
        emu.limits[3] = rangeCount;
        engine.setEvaluator(eval.face());
        if (!engine.connect(&emu))
            throw std::runtime_error("not connected");
        for (int r = 0; r < rangeCount; ++r) {
            // The integer division gives a stride of 156, so the ranges start at func0, func156
            // and so on to func9828, and f + 1 stays below 10,000.
            const int f = r * (functionCount / rangeCount);
            std::string error;
            if (!engine.addRange("range" + std::to_string(r), functionName(f), functionName(f + 1), true,
                                 error))
                throw std::runtime_error(error);
            // Range r is hit r + 1 times, from 1 for the first to 64 for the last, 2,080 hits in
            // all. The 0 after each group lies below every function.
            for (int t = 0; t <= r; ++t)
                emu.trace.push_back(functionAddress(f) + 4);
            emu.trace.push_back(0);
        }
        PrfAnlItem last;
        engine.getItem(rangeCount - 1, last);
        // Checks that names resolve through the database: func9828 must come out at 0x10000 + 0x40
        // * 9828 = 0xA9900.
        if (last.start != functionAddress((rangeCount - 1) * (functionCount / rangeCount)))
            throw std::runtime_error("wrong address of " + last.startExpr);
        std::string error;
        if (!engine.activate(error) || !engine.readResults())
            throw std::runtime_error("no results: " + error);
    }
};

Session& session() {
    static Session s;
    return s;
}

void BM_UpdateRanges64Of10000Functions(benchmark::State& state) {
    Session& s = session();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.engine.updateRanges());
}
BENCHMARK(BM_UpdateRanges64Of10000Functions)->Unit(benchmark::kMillisecond);

void BM_RepaintWindowOf64Rows(benchmark::State& state) {
    Session& s = session();
    KivPerfAnlFrame frame(&s.engine, nullptr, "Bench:PerformanceAnalysis");
    frame.resize(1200, 1800);
    frame.show();
    QApplication::processEvents();
    for (auto _ : state) {
        frame.redraw();
        // repaint() paints at once, where update() would only queue an event and leave the
        // painting outside the measured loop.
        frame.view().viewport()->repaint();
    }
}
BENCHMARK(BM_RepaintWindowOf64Rows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform when the application object is built, so the variable must be set
    // before this line; the 0 passed to setenv keeps a value the user has already set.
    QApplication app(argc, argv);
    // Nobody answers the window's question about unsaved results.
    platform::setMessageSink([](const platform::MessageRequest&) { return int{platform::AnswerNo}; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
