// The value file of a settings key: what is read is written again and read back the same.

#include "platform/Registry.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto values = platform::parseRegistryValues(std::string_view(reinterpret_cast<const char*>(data), size));
    auto again = platform::parseRegistryValues(platform::formatRegistryValues(values));
    if (again.size() != values.size())
        std::abort(); // a value read once did not survive being written
    for (std::size_t i = 0; i < values.size(); ++i)
        if (again[i].name != values[i].name || again[i].type != values[i].type ||
            again[i].text != values[i].text || again[i].dword != values[i].dword)
            std::abort();
    return 0;
}
