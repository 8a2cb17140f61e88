// A 2500AD symbol file, long- or short-name: any bytes.
#include "FerrowFuzz.h"

#include "SymbolFileReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    convertBytes(data, size, ferrow::compile_2500ad);
    return 0;
}
