// A terminal window shows what a worker writes: 100,000 lines of 80 characters written from a worker
// thread through the window's output stream, until the last one is on the screen (goal: under 2 s in a
// release build on the offscreen platform).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>
#include <thread>

#include "KivTerm/KivTerm2View.h"
#include "KivTerm/KivTermStreamBuf.h"
#include "core/KivOStream.h"

namespace {

void WorkerOutputShown(benchmark::State& state) {
    const int lineCount = static_cast<int>(state.range(0));
    const std::string line = std::string(78, 'x') + "\n";
    for (auto _ : state) {
        KivTerm2View view;
        view.resize(640, 480);
        view.show();
        auto* buffer = new KivTermStreamBuf;
        buffer->attachTerm(&view.screen());
        view.screen().slaves.add(new KivSlave<KivTermStreamBuf>(buffer));
        auto* out = new KivOStream(buffer, "Bench.out");
        view.screen().slaves.add(new KivSlave<KivOStream>(out));
        std::thread writer([&] {
            for (int i = 0; i < lineCount; ++i)
                *out << line;
            *out << "end" << std::flush;
        });
        while (view.screen().promptLength != 3)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * lineCount);
}
BENCHMARK(WorkerOutputShown)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
