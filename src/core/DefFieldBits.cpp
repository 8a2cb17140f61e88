/*
 * Reads a list of bits such as "7-4,2" from left to right into ranges of lowest bit and length,
 * kept in written order. Each element is checked against the width, its own high-low order and a
 * mask of the bits already taken before it is stored. The first problem ends the reading, and its
 * reason is passed out when the caller asked for one.
 */
#include "core/DefFieldBits.h"

#include <cctype>
#include <cstdint>

namespace {

bool refuse(std::string* why, std::string reason) {
    if (why != nullptr)
        *why = std::move(reason);
    return false;
}

} // namespace

bool parseFieldBits(const char* text, RegBitRange (&ranges)[REG_FIELD_RANGES], std::string* why,
                    std::uint32_t width) {
    const std::string written = text;
    const auto notAList = [&] {
        return refuse(why, "\"" + written + "\" is not a list of bits (\"hi-lo\" or \"n\" joined by \",\")");
    };
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    std::uint32_t covered = 0;
    std::size_t count = 0;
    // A bit number as written, however long: one beyond the width is named in the reason, not cut.
    auto number = [&p](std::uint64_t& value) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
        value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            // From 2^40 on, digits are still consumed but no longer added: the value cannot
            // overflow and stays above any 32-bit width, so it is refused below.
            if (value < (std::uint64_t{1} << 40))
                value = value * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        return true;
    };
    for (;;) {
        std::uint64_t high = 0;
        if (!number(high))
            return notAList();
        std::uint64_t low = high;
        if (*p == '-') {
            ++p;
            if (!number(low))
                return notAList();
        }
        if (high >= width)
            return refuse(why, "bit " + std::to_string(high) + " is beyond the register's " +
                                   std::to_string(width) + " bits");
        if (low > high)
            return refuse(why, std::to_string(high) + "-" + std::to_string(low) +
                                   " names the low bit first; the high bit comes first");
        // "7-4" gives 0x100 - 0x10 = 0xF0. The 64-bit shift is needed for bit 31, where high + 1
        // is 32.
        const std::uint32_t bits =
            static_cast<std::uint32_t>((std::uint64_t{1} << (high + 1)) - (std::uint64_t{1} << low));
        if ((covered & bits) != 0) {
            // For "7-4,5-0" the search starts at bit 0 and stops at 4, the lowest shared bit; the
            // overlap just found guarantees that it ends.
            std::uint32_t twice = static_cast<std::uint32_t>(low);
            while (((covered >> twice) & 1u) == 0)
                ++twice;
            return refuse(why, "bit " + std::to_string(twice) + " is named twice");
        }
        // The record holds seven ranges and the terminator; more is a malformed field.
        if (count == REG_FIELD_RANGES - 1)
            return refuse(why, "more than " + std::to_string(REG_FIELD_RANGES - 1) + " ranges");
        covered |= bits;
        ranges[count++] = {static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high - low + 1)};
        if (*p == ',') {
            ++p;
            continue;
        }
        while (*p == ' ' || *p == '\t')
            ++p;
        // "7 ,5" fails here: after a blank only the end of the text is accepted.
        return *p == 0 ? true : notAList();
    }
}
