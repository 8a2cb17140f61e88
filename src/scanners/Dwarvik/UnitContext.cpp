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
