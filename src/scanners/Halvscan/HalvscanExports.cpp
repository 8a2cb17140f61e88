// The exports that the converter binds by name.

#include "Halvscan.h"

#include "BreakHandler.h"
#include "ExportGuard.h"

namespace {

// Sets just the abort flag of the current tables, and does nothing if no conversion has created
// any yet.
void onBreak(int) {
    halvscan::library().on_break();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int Check(const char*, const char* input) {
    return scanner::guardedCall(0, [input] { return halvscan::tasking_check(input); });
}

__attribute__((visibility("default"))) const char* Convert(const char*, const char* input,
                                                           const char* oxfName, int testLevel) {
    return scanner::guardedConvert("Error: not enough memory", "Internal error", [&] {
        // The handler object outlives the call below, because the return value is computed before
        // locals are destroyed.
        fst::BreakHandler handler(onBreak);
        return halvscan::library().Convert(input, oxfName, testLevel);
    });
}
}
