// A Microtek symbol file, plain or extended: any bytes.
#include "FerrowFuzz.h"

#include "SymbolFileReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    convertBytes(data, size, ferrow::compile_microtek);
    return 0;
}
