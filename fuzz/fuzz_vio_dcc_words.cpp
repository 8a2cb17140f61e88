// The reader of the words a target writes to the DCC channel: the bytes arrive in reads whose sizes
// the first byte chooses, and every piece the parser hands on must lie inside the read it came from.

#include "KivVio/DccWordParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct CheckingSink final : DccWordSink {
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;
    void check(const std::uint8_t* bytes, int count) {
        if (count < 0 || bytes < begin || bytes + count > end)
            std::abort();
    }
    void consoleText(const std::uint8_t* bytes, int count) override { check(bytes, count); }
    void consoleHeader(int length) override {
        if (length < 0 || length > 0xFFFF)
            std::abort();
    }
    void undefinedWord(std::uint32_t, int characters) override {
        if (characters < 1 || characters > 4)
            std::abort();
    }
    void ethHeader(int length) override { consoleHeader(length); }
    void ethBytes(const std::uint8_t* bytes, int count) override { check(bytes, count); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::size_t step = 1 + data[0] % 64;
    DccWordParser parser;
    CheckingSink sink;
    for (std::size_t at = 1; at < size; at += step) {
        const std::size_t n = size - at < step ? size - at : step;
        sink.begin = data + at;
        sink.end = data + at + n;
        parser.parse(data + at, static_cast<int>(n), sink);
        if (parser.consoleRemaining < 0 || parser.ethRemaining < 0)
            std::abort();
    }
    return 0;
}
