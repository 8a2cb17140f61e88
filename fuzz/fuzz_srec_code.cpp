// An S-record image.
#include "CodeImageFuzz.h"
#include "KivDataSrc/SrecCode.h"

// The reader is made anew per input, so no state carries over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SrecCode reader;
    readCodeImage(reader, data, size);
    return 0;
}
