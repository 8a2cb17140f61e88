// The type override file is the user's: any bytes, lines of any length.
#include "FstOverrideFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const fst::TypeOverride& o : fst::parse_override_text(text))
        if (o.name.empty() || o.type == 0 || (o.arrayCount && *o.arrayCount > 0x7FFFFFFF))
            __builtin_trap();
    return 0;
}
