// Text that programs on the target print reaches the terminal's sequence recogniser unchecked; the
// first byte chooses where the input is split into output batches.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "KivTerm/AnsiOutput.h"

namespace {

class CountingSink : public AnsiTextSink {
public:
    void storeText(std::string_view text, std::uint8_t attribute) override {
        total += text.size() + attribute;
    }
    void eraseInLine(std::int32_t mode) override { total += static_cast<std::size_t>(mode & 3); }
    std::size_t total = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::size_t step = data[0] % 17 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    AnsiOutput output;
    CountingSink sink;
    for (std::size_t at = 0; at < text.size(); at += step)
        output.write(text.substr(at, step), sink);
    return output.attribute() > 15 ? 1 : 0;
}
