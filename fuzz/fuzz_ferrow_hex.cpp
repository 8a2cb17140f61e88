// A HEX file with module and symbol lines: text of any shape.
#include "FerrowFuzz.h"

#include "HexReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    convertBytes(data, size, ferrow::compile_hex);
    return 0;
}
