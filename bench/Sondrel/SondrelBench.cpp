// The diagnostics program's log: 100,000 lines written into the main dialog's list, which keeps the last
// 10,000 (goal: at least 20,000 lines a second in a release build on the offscreen platform).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <string>

#include "diag/Sondrel/SondrelDlg.h"
#include "ui/DialogControls.h"

namespace {

void LinesIntoTheLogList(benchmark::State& state) {
    const int lineCount = static_cast<int>(state.range(0));
    const std::string line = std::string(60, 'x');
    for (auto _ : state) {
        sondrel::CSondrelDlg dialog;
        dialog.show();
        for (int i = 0; i < lineCount; ++i)
            dialog.log() << line << ' ' << i << '\n';
        QApplication::processEvents();
        auto* list = ui::findControl<QListWidget>(&dialog, sondrel::IDC_Log);
        if (list->count() != sondrel::CSondrelDlg::kMaxLogLines)
            state.SkipWithError("the list does not hold the last lines");
    }
    state.SetItemsProcessed(state.iterations() * lineCount);
}
BENCHMARK(LinesIntoTheLogList)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
