#include "UnitContext.h"

UnitContext serialUnitContext;
thread_local UnitContext* parallelUnitContext = nullptr;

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
    // The type map is keyed by the entry's place in the file, and no unit scanned apart looks at another
    // unit's entries: what earlier units of the worker left in it is never found, and clearing it would
    // cost every unit the whole map's room again. Sizes are keyed by the unit's own type numbers.
    sizes.clear();
    blocks.entries[0] = -1;
    blocks.index = 0;
    typeDepth = inheritanceDepth = continuationDepth = 0;
    warnings = notes = unitsSeen = unitsSkipped = unitsDamaged = 0;
    console.clear();
    names.clear();
    codeAttrs.clear();
    lineProgram = nullptr;
    lineProgramSize = 0;
    locationsFrom = UINT32_MAX;
    locationsTo = 0;
    writesCompiler = false;
    compilerAttrib.clear();
}
