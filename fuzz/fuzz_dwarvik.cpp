// Dwarvik on an ELF or COFF image, called as the converter calls the scanner library: Check, and Convert
// into an OXF file when the image was accepted.

#include "FuzzSupport.h"

#include <cstdint>

extern "C" int Check(const char* options, const char* inputs);
extern "C" const char* Convert(const char* options, const char* inputs, const char* oxfName, int testLevel);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::writeInput("image.elf", data, size);
    if (!Check(nullptr, path.c_str()))
        return 0;
    const std::string oxf = fuzz::scratchFile("image.oxf");
    Convert(nullptr, path.c_str(), oxf.c_str(), 0);
    return 0;
}
