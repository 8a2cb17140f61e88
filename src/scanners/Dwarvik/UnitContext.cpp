#include "UnitContext.h"

namespace {

UnitContext serialUnit;
// A plain pointer, set by each worker around its units: the library is unloaded after its run, and a
// thread-local object with a destructor would leave the exit code a record of a library that is gone.
// Most functions of the scan ask for it: kept in the static block of thread storage, one load each.
[[gnu::tls_model("initial-exec")]] thread_local UnitContext* parallelUnit = nullptr;

} // namespace

UnitContext& CurrentUnit() {
    UnitContext* unit = parallelUnit;
    return unit ? *unit : serialUnit;
}

UnitContext* ParallelUnit() {
    return parallelUnit;
}

void SetParallelUnit(UnitContext* unit) {
    parallelUnit = unit;
}

void UnitContext::beginUnit() {
    unit.unknownForm = false;
    unit.unknownFormValue = 0;
    unit.unitName.clear();
    unit.completionsUnit = UnitScanState::kNoUnit;
    unit.completions.clear();
    unit.lowPc = 0;
    unit.lowest = 0xFFFFFFFF;
    unit.highest = 0;
    functions.saved.clear();
    functions.smapCount = 0;
    functions.depth = 0;
    functions.continuationDepth = 0;
    functions.ghs = GhsValues{};
    types.clear();
    sizes.reset();
    blocks.entries[0] = -1;
    blocks.index = 0;
    typeDepth = inheritanceDepth = continuationDepth = 0;
    warnings = notes = unitsSeen = unitsSkipped = 0;
    console.clear();
    names.clear();
    codeAttrs.clear();
    lineProgram = nullptr;
    lineProgramSize = 0;
    writesCompiler = false;
    compilerAttrib.clear();
}
