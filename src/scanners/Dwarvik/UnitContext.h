#pragma once
// What the scan of one DWARF 2 compilation unit changes as it goes. The serial run keeps one of these
// for the whole file. A parallel run gives each unit in flight its own, with the unit's text and
// everything else it hands to the run (counts, console messages, names, code attributes), which the
// run takes over in unit order.

#include "DwarfHelpers.h"
#include "LineDecoder.h"
#include "NameMap.h"
#include "OxfUnitOutput.h"
#include "TypeMaps.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

constexpr int kAbbrevCacheSize = 100;

// The declarations of the abbreviation table read last, by code.
struct AbbrevCache {
    const uint8_t* key = nullptr;
    int count = 0;
    int dense = 0;
    uint32_t codes[kAbbrevCacheSize];
    const uint8_t* positions[kAbbrevCacheSize];
};

struct UnitScanState {
    uint32_t lowPc = 0;
    uint32_t lowest = 0xFFFFFFFF;
    uint32_t highest = 0;
    // The unit read before: a unit without an end address and with its name continues its module.
    std::string previousName;
    uint32_t previousLow = 0, previousHigh = 0;
    bool havePrevious = false;
    bool unknownForm = false;
    uint32_t unknownFormValue = 0;
    std::string unitName; // of the unit being read, once its DW_AT_name is read
    // Declaration-only structures of one unit and the entries that complete them, read when first asked.
    uint32_t completionsUnit = kNoUnit;
    std::unordered_map<uint32_t, uint32_t> completions;
    static constexpr uint32_t kNoUnit = 0xFFFFFFFF;
};

struct GhsValues {
    uint32_t flags = 0;       // 0x2083
    uint32_t frameOffset = 0; // 0x2086
    uint32_t third = 0;       // 0x2087
};

struct FunctionState {
    // The stack-variable map of the function being scanned, and those of the functions around it.
    UserTypeTable smap;
    int smapCount = 0;
    std::vector<std::pair<UserTypeTable, int>> saved;
    int depth = 0; // functions being scanned in mode 0
    int continuationDepth = 0;
    GhsValues ghs;
};

constexpr int kBlockStackSize = 1024;

struct BlockStack {
    int32_t entries[kBlockStackSize] = {-1};
    int index = 0;
};

struct UnitContext {
    AbbrevCache abbrevs;
    UnitScanState unit;
    FunctionState functions;
    TMap types;
    SZMap sizes;
    LineDecoder lines;
    BlockStack blocks;
    CompUnitHeader currentUnit;
    int rememberedUnit = 0;
    int typeDepth = 0;         // type references followed
    int inheritanceDepth = 0;  // base classes followed
    int continuationDepth = 0; // structure specifications followed

    // Of a unit scanned in a parallel run, for the run to take over.
    OxfUnitOutput output;
    uint32_t warnings = 0, notes = 0, unitsSeen = 0, unitsSkipped = 0, unitsDamaged = 0;
    std::string console;
    NameMap names;
    std::vector<std::pair<uint32_t, uint32_t>> codeAttrs; // address with its base, attribute
    const uint8_t* lineProgram = nullptr;                 // read, to be handed back
    size_t lineProgramSize = 0;
    // The stretch of the location lists the unit read, as offsets into them, to be handed back.
    uint32_t locationsFrom = UINT32_MAX, locationsTo = 0;
    // The unit whose producer names the compiler writes its attribute; the run knows it beforehand.
    bool writesCompiler = false;
    std::string compilerAttrib;

    // Before a unit of a parallel run: nothing of the unit before that the unit could find stays, and
    // the room it took is kept.
    void beginUnit();
};

// The unit this thread scans in a parallel run, or null. A plain pointer, set by each worker around its
// units: the library is unloaded after its run, and a thread-local object with a destructor would leave
// the exit code a record of a library that is gone. Most functions of the scan ask for it: kept in the
// static block of thread storage, where asking is one load, not a call.
extern thread_local UnitContext* parallelUnitContext [[gnu::tls_model("initial-exec")]];
extern UnitContext serialUnitContext;

// The context of the unit this thread scans: its own in a parallel run, else the serial one.
inline UnitContext& CurrentUnit() {
    UnitContext* unit = parallelUnitContext;
    return unit ? *unit : serialUnitContext;
}
inline UnitContext* ParallelUnit() {
    return parallelUnitContext;
}
inline void SetParallelUnit(UnitContext* unit) {
    parallelUnitContext = unit;
}
