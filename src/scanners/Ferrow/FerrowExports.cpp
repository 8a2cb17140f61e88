// The exports that the converter binds by name.

#include "Ferrow.h"

#include "BreakHandler.h"
#include "ExportGuard.h"

namespace {

void onBreak(int) {
    // Sets a flag on the same shared object that Convert runs on, so the break reaches the tables
    // of the conversion in progress.
    ferrow::library().tables.abort = true;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int Check(const char*, const char*) {
    // Both arguments are ignored: the answer is 1 whatever is passed.
    return 1;
}

__attribute__((visibility("default"))) const char* Convert(const char* key, const char* input,
                                                           const char* oxfName, int testLevel) {
    return scanner::guardedConvert("Error: not enough memory", "Internal error", [&] {
        fst::BreakHandler handler(onBreak);
        return ferrow::library().Convert(key, input, oxfName, testLevel);
    });
}
}
