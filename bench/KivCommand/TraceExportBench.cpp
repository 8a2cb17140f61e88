// TRACE EXPORT of 1,000,000 samples of eight fields into a file, as a column listing and as quoted
// values, with time stamps in nanoseconds: the goal is under two seconds each (release).

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "KivCommand/KivComParserTrace.h"
#include "KivTrace/KivTraceTime.h"
#include "KivExpr/KivCommandEval.h"

namespace {

// Measures a whole TRACE EXPORT command, from command line to finished file, over a trace that
// exists only as arithmetic. The cursor's state is one position, at_: move and seek change it, and
// the value, byte and text methods compute their answer from it, so a reader positions first and
// reads after. exportTrace connects this cursor and a small number evaluator to the parser's
// gates, then executes the same line in each iteration. The two benchmarks differ only in the
// format word they pass.
constexpr std::uint32_t sampleCount = 1000000;

// Samples computed from their index, so the cursor costs no memory and nothing but the writer is timed.
class ComputedCursor : public KivTraceCursor {
public:
    ComputedCursor() : KivTraceCursor("Bench.traceCursor") {
        fields_ = {{"nr", KivTraceField::SampleNumber, 32, {}},
                   {"addr", KivTraceField::Hex, 32, {}},
                   {"data", KivTraceField::Hex, 16, {}},
                   {"cycle", KivTraceField::Enumeration, 2, {"FETCH", "READ", "WRITE"}},
                   {"status", KivTraceField::Hex, 8, {}},
                   {"irq", KivTraceField::Hex, 4, {}},
                   {"bus", KivTraceField::Enumeration, 1, {"CPU", "DMA"}},
                   {"time", KivTraceField::TimeStamp, 32, {}}};
    }
    // Shuts down here because fields_ and the overrides still exist; once this destructor has
    // finished, virtual calls no longer reach this class.
    ~ComputedCursor() { shutdown(); }

    std::uint32_t getFieldCount() override { return static_cast<std::uint32_t>(fields_.size()); }
    // The pointer leads into fields_, which is not changed after construction, so it holds as long
    // as the cursor does. An index past the last field gives null.
    const KivTraceField* getField(std::uint32_t index) override {
        return index < fields_.size() ? &fields_[index] : nullptr;
    }
    // The case numbers are positions in the constructor's list, so both must change together. At
    // sample 5 the row is nr 5, addr 0x0800000A, data 0x6075, cycle 2 (WRITE), status 0x05, irq 5,
    // bus 1 (DMA) and time 35.
    std::uint32_t getFieldValue(std::uint32_t field) override {
        switch (field) {
        case 0:
            return at_;
        case 1:
            return 0x08000000u + at_ * 2;
        case 2:
            // The unsigned product wraps by definition, and the mask keeps the 16 bits the field
            // declares: samples 1 and 2 give 0x79B1 and 0xF362, so neighbours look unrelated.
            return (at_ * 2654435761u) & 0xFFFF;
        case 3:
            return at_ % 3;
        case 4:
            return at_ & 0xFF;
        case 5:
            return at_ & 0xF;
        case 6:
            return at_ & 1;
        default:
            return at_ * 7;
        }
    }
    // Writes four bytes whatever the field's width, lowest byte first: 0x0800000A becomes 0A 00 00
    // 08.
    void getFieldBytes(std::uint32_t field, std::uint8_t* buffer) override {
        const std::uint32_t value = getFieldValue(field);
        for (int i = 0; i < 4; ++i)
            buffer[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    std::int32_t isActive() override { return 0; }
    std::int32_t setActive(std::int32_t) override { return 0; }
    std::int32_t isEmpty() override { return 0; }
    // Both ends are inclusive, so the last index is 999,999; move and seek clamp to the same
    // bound.
    std::int32_t getRange(KivTraceSampleIndex* first, KivTraceSampleIndex* last) override {
        *first = 0;
        *last = sampleCount - 1;
        return 1;
    }
    std::int32_t getFormat() override { return 0; }
    std::int32_t getFormatName(std::int32_t, std::string&) override { return 0; }
    std::int32_t setFormat(std::int32_t) override { return 0; }
    std::int32_t saveTrace(const char*, std::string&) override { return 0; }
    std::int32_t loadTrace(const char*, std::string&) override { return 0; }
    std::int32_t getMode(std::int32_t) override { return 0; }
    std::int32_t setMode(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    void clearFilter() override {}
    std::int32_t addFilterValue(std::uint32_t, std::uint32_t) override { return 0; }
    std::int32_t addFilterMasked(std::uint32_t, std::uint32_t, std::uint32_t) override { return 0; }
    std::int32_t addFilterRange(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    std::int32_t addFilterText(std::uint32_t, const char*) override { return 0; }
    // The field index is not checked here, so it must be below getFieldCount().
    std::string getFieldText(std::uint32_t field) override {
        const KivTraceField& f = fields_[field];
        char text[24];
        if (f.kind == KivTraceField::Enumeration)
            return f.getEnumName(getFieldValue(field));
        // Rounds the width up to whole hex digits: 32 bits give 8 digits, 16 give 4 and 4 give 1.
        if (f.kind == KivTraceField::Hex)
            std::snprintf(text, sizeof text, "%0*X", static_cast<int>((f.bits + 3) / 4),
                          getFieldValue(field));
        else
            std::snprintf(text, sizeof text, "%6" PRIu32, getFieldValue(field));
        return text;
    }
    std::int32_t isFieldPresent(std::uint32_t) override { return 1; }
    // Returns the distance really travelled, without sign. From 999,998 a move of 5 stops at
    // 999,999 and returns 1; from 3 a move of -10 stops at 0 and returns 3. At the last sample a
    // forward move returns 0.
    std::int32_t move(std::int32_t count) override {
        // Added in 64 bits, since a step back past sample 0 would wrap in unsigned 32-bit
        // arithmetic and clamp to the wrong end.
        const std::int64_t to = std::clamp<std::int64_t>(std::int64_t{at_} + count, 0, sampleCount - 1);
        const std::int64_t moved = to - at_;
        at_ = static_cast<std::uint32_t>(to);
        return static_cast<std::int32_t>(moved < 0 ? -moved : moved);
    }
    KivTraceSampleIndex seek(KivTraceSampleIndex index) override {
        at_ = std::min(index, sampleCount - 1);
        return at_;
    }
    IOrvTraceCallback* getCallback() override { return nullptr; }

private:
    std::vector<KivTraceField> fields_;
    std::uint32_t at_ = 0;
};

class NumberEval : public KivCommandEval {
public:
    NumberEval() : KivCommandEval("Bench.eval") {}
    ~NumberEval() { shutdown(); }
    std::int32_t exprLength(const char* text) override {
        std::int32_t length = 0;
        while (text[length] != 0 && text[length] != ' ')
            ++length;
        return length;
    }
    // Base 0 lets the prefix choose: 0x10 is 16, 010 is 8 and 10 is 10. Conversion stops by itself
    // at the first character that does not fit.
    std::int32_t evaluate(const char* text, std::uint32_t* value, std::uint32_t, std::uint32_t) override {
        *value = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
        return 0;
    }
};

void exportTrace(benchmark::State& state, const char* format) {
    // Declared before the parser, so that they are destroyed after it and its gates never outlive
    // what they are connected to.
    ComputedCursor cursor;
    NumberEval eval;
    KivComParserTrace set("Bench.KivComParserTrace");
    set.cursorGate.connect(&cursor);
    set.evalGate.connect(&eval);
    KivComParserTrace::setTimeStampFlags(KivTraceTimeFlags::nanoseconds | KivTraceTimeFlags::delta);
    // The process number keeps runs going on at the same time from writing to one file.
    const std::string file =
        (std::filesystem::temp_directory_path() / ("kiv_trace_bench_" + std::to_string(getpid()))).string();
    const std::string line = "TRACE EXPORT " + file + " FORMAT " + format;
    for (auto _ : state) {
        std::ostringstream out;
        if (set.execute(line.c_str(), nullptr, &out) != 1)
            state.SkipWithError(out.str().c_str());
    }
    // Taken after the loop, outside the timing, and before the file is removed.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove(file);
}

void BM_TraceExportList(benchmark::State& state) {
    exportTrace(state, "list");
}
void BM_TraceExportExcel(benchmark::State& state) {
    exportTrace(state, "excel");
}

// A fixed count, as each iteration exports the full million samples.
BENCHMARK(BM_TraceExportList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TraceExportExcel)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
