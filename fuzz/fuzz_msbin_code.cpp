// A Windows CE binary image.
#include "CodeImageFuzz.h"
#include "KivDataSrc/MsBinCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsBinCode reader;
    readCodeImage(reader, data, size);
    return 0;
}
