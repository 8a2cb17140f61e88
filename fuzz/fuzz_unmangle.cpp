// Mangled names from object files as outside input: every output terminated within its size. A name that
// is one template name as a whole is decoded at any length, so no length is refused here; the sample
// input deep_nesting (20 KB) raises libFuzzer's own length limit, which follows the longest sample, to
// names nested far beyond the decoder's limit.
#include "Filverto/Unmangle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    char out[1024], qualifier[64], base[64];
    const std::size_t outSize = size ? 1 + data[0] % sizeof out : sizeof out;
    Unmangle(name.c_str(), out, outSize, qualifier, sizeof qualifier, base, sizeof base, size & 1);
    if (std::strlen(out) >= outSize || std::strlen(qualifier) >= sizeof qualifier ||
        std::strlen(base) >= sizeof base)
        std::abort();
    Unmangle(name.c_str(), nullptr, 0, nullptr, 0, base, sizeof base, true);
    return 0;
}
