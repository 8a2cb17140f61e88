// A PLC IEEE-695 file for the Z8: any bytes.
#include "FerrowFuzz.h"

#include "Ieee695Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    convertBytes(data, size, ferrow::compile_plc_ieee695);
    return 0;
}
