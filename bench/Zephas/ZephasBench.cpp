// The C30 disassembler's speed goal: random words (most of which decode to nothing, the rest spread over
// the table) at least 2 million a second in the release build, texts included; and the same for words
// that all decode, as a disassembly window over code sees them.

#include "tools/Zephas/C30Assembler.h"
#include "tools/Zephas/C30Disassembler.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

std::vector<std::uint32_t> randomWords(bool decodableOnly) {
    std::mt19937 random(11);
    std::vector<std::uint32_t> words;
    while (words.size() < 65536) {
        std::uint32_t word = random();
        if (!decodableOnly || zephas::decodeWord(word))
            words.push_back(word);
    }
    return words;
}

void disassembleAll(benchmark::State& state, const std::vector<std::uint32_t>& words) {
    char text[zephas::DISASSEMBLY_SIZE];
    for (auto _ : state) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            benchmark::DoNotOptimize(zephas::disassembleWord(words[i], static_cast<std::uint32_t>(i), text));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
}

void DisassembleRandomWords(benchmark::State& state) {
    disassembleAll(state, randomWords(false));
}
BENCHMARK(DisassembleRandomWords)->Unit(benchmark::kMillisecond);

void DisassembleDecodableWords(benchmark::State& state) {
    disassembleAll(state, randomWords(true));
}
BENCHMARK(DisassembleDecodableWords)->Unit(benchmark::kMillisecond);

void AssembleLines(benchmark::State& state) {
    const char* lines[] = {"ADDI R1,R2", "LDI *+AR3(5),R0", "MPYF3 *AR0++(1),*AR1,R0 || ADDF3 R5,R6,R2",
                           "BU 1000h",   "STI R0,*AR0",     "XOR3 R1,R2,R3"};
    for (auto _ : state) {
        for (const char* line : lines) {
            std::uint32_t word = 0;
            benchmark::DoNotOptimize(zephas::assembleLine(line, 0xFFF, word));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(lines)));
}
BENCHMARK(AssembleLines);

} // namespace

BENCHMARK_MAIN();
