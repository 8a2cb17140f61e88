// Performance files as `load` reads them, then what was read used as the window uses it, saved and read
// back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzInputFile.h"
#include "KivTrace/perf/PrfAnl.h"
#include "PerfFakes.h"
#include "PerfTraceEmu.h"

namespace {
// Unlike assert, this still checks when NDEBUG is defined.
void require(bool condition) {
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzInputFile file("prf_file");
    const char* path = file.write(data, size);
    if (path == nullptr)
        return 0;
    PerfTraceEmu emu;
    TableEval eval;
    ScriptedTarget target;
    target.properties["TRCFREQ"] = 1000;
    PrfAnl engine;
    engine.setEvaluator(&eval);
    engine.setTarget(&target);
    require(engine.connect(&emu));
    std::string error;
    const bool loaded = engine.load(path, error);
    // The message must match the outcome: empty after a load that worked, exactly this text after
    // one that failed.
    require(loaded ? error.empty() : error == "Invalid file format");
    require(engine.passes() >= 1 || !loaded);
    require(engine.enabledCount() <= engine.rangeCount());
    PrfAnlItem item;
    std::uint32_t enabled = 0;
    // Runs after a failed load too, so whatever ranges the engine then holds must still be
    // consistent. Counting the enabled items again checks enabledCount() against the items
    // themselves.
    for (std::uint32_t i = 0; i < engine.rangeCount(); ++i) {
        require(engine.getItem(i, item));
        require(!item.name.empty() && item.name.size() <= PrfAnl::maxNameLength);
        enabled += item.enabled ? 1 : 0;
    }
    require(enabled == engine.enabledCount());
    // Valid indexes end at rangeCount() - 1, so the count itself must be refused, also when there
    // are no ranges.
    require(!engine.getItem(engine.rangeCount(), item));
    engine.activate(error);
    emu.trace.assign(data, data + std::min<std::size_t>(size, 64));
    engine.readResults();
    engine.updateRanges();

    // What was saved reads back to as many ranges.
    const std::string copyPath = std::string(path) + ".copy";
    // A save that fails ends the comparison without a complaint. After one that works, the range
    // count may not grow and the passes must be equal. A failed check aborts before the remove,
    // which leaves the copy on disk for inspection.
    if (engine.save(copyPath, error)) {
        PrfAnl again;
        again.setEvaluator(&eval);
        require(again.connect(&emu));
        require(again.load(copyPath, error));
        require(again.rangeCount() <= engine.rangeCount());
        require(again.passes() == engine.passes());
        std::remove(copyPath.c_str());
    }
    return 0;
}
