// An Intel HEX image; the width is detected, so merging and swapping run too.
#include "CodeImageFuzz.h"
#include "KivDataSrc/HexCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HexCode reader;
    reader.setAccessWidth(0);
    readCodeImage(reader, data, size);
    return 0;
}
