// A MUFOM text object file: any bytes.
#include "FerrowFuzz.h"

#include "Ieee695Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    convertBytes(data, size, ferrow::compile_mufom);
    return 0;
}
