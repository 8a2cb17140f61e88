// The tokenizer behind the text parsers: every token of the text, under each combination of its options
// (the first byte chooses them), with a position saved half-way and read again from there.

#include "core/TxtScan.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint32_t flags = data[0] & (TxtHexDefault | TxtRawStrings | TxtLongTokens);
    // The caller owns the text and the tokenizer cuts tokens in place: a copy of exactly the input.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    TxtScan scan(text.data(), static_cast<std::int32_t>(text.size()));
    scan.flags = flags;
    TxtScan::Position middle = scan.save();
    int tokens = 0;
    for (std::int32_t kind = scan.GetToken(); kind != TxtEnd && kind != TxtError; kind = scan.GetToken()) {
        if (++tokens == 8)
            middle = scan.save();
    }
    scan.restore(middle);
    while (scan.GetToken() != TxtEnd && scan.kind != TxtError) {
    }
    return 0;
}
