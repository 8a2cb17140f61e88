// A search as the find dialog and test playback make it: the first byte the options, then the pattern, a
// line feed, and the text searched, both as a user or a test file gives them.

#include "core/KivTextMatcher.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = input.find('\n');
    const std::string pattern = input.substr(0, split);
    const std::string text = split == std::string::npos ? std::string() : input.substr(split + 1);
    KivTextMatcher matcher;
    matcher.setOptions(data[0] & 7u);
    matcher.setPattern(pattern.c_str());
    if (matcher.find(text.c_str()) != 0 &&
        (matcher.matchPos() < 0 || matcher.matchLength() < 0 ||
         static_cast<std::size_t>(matcher.matchPos() + matcher.matchLength()) > text.size()))
        __builtin_trap();
    return 0;
}
