// 100,000 lines through a chain of sixteen command sets, each with a table of the size the real sets
// hold, every line taken by the last descriptor of the last set: the goal is under a second (release).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "KivCommand/KivComParser.h"

namespace {

constexpr int setCount = 16;
constexpr int wordsPerSet = 10;
constexpr int formsPerWord = 4;

class BenchSet : public KivComParser {
public:
    BenchSet(const std::string& name, const std::vector<std::string>& table) : KivComParser(name) {
        std::vector<const char*> lines;
        for (const std::string& line : table)
            lines.push_back(line.c_str());
        lines.push_back(nullptr);
        addCommands(lines.data());
        setTitle(name);
    }
    ~BenchSet() override { shutdown(); }
    std::int32_t executeCommand(const char*, KivCommandParams& params, KivCommandInput*,
                                std::ostream*) override {
        return params.getCount("addr") + 1;
    }
};

// Forty descriptors a set: ten command words with four forms each, as the breakpoint and memory
// tables write them.
std::vector<std::string> table(int set) {
    std::vector<std::string> lines;
    for (int w = 0; w < wordsPerSet; ++w) {
        const std::string word = "CMD" + std::to_string(set) + "X" + std::to_string(w);
        lines.push_back("s" + std::to_string(w) + ": " + word + " SET $addr[value*1-10] ! set");
        lines.push_back("c" + std::to_string(w) + ": " + word +
                        " CLEAR # $index[value*1-10] ! clear by index");
        lines.push_back("l" + std::to_string(w) + ": " + word +
                        " LIST|L $from(value) $to[value*0-1] /ALL(string)");
        lines.push_back("f" + std::to_string(w) + ": " + word + " FILE $name(string) /NOCODE(string) ! file");
    }
    return lines;
}

void BM_DispatchThroughSixteenSets(benchmark::State& state) {
    std::vector<std::unique_ptr<BenchSet>> sets;
    KivCommand head("Bench.MainCommandHandler");
    KivCommand* previous = &head;
    for (int s = 0; s < setCount; ++s) {
        sets.push_back(std::make_unique<BenchSet>("Bench.set" + std::to_string(s), table(s)));
        previous->nextHandler.connect(sets.back().get());
        previous = sets.back().get();
    }
    const std::string line = "CMD15X9 FILE program.hex /NOCODE";
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int i = 0; i < 100000; ++i)
            sum += head.execute(line.c_str(), nullptr, nullptr);
        benchmark::DoNotOptimize(sum);
    }
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
        it->reset();
}
BENCHMARK(BM_DispatchThroughSixteenSets)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
