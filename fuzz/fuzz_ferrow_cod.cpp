// A COD file: its directory names the blocks every table is read from.
#include "FerrowFuzz.h"

#include "CodReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    convertBytes(data, size, ferrow::compile_cod);
    return 0;
}
