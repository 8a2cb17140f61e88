#include "core/DefFieldBits.h"

#include <cctype>
#include <cstdint>

bool parseFieldBits(const char* text, RegBitRange (&ranges)[REG_FIELD_RANGES]) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    std::uint32_t covered = 0;
    std::size_t count = 0;
    auto number = [&p](std::uint32_t& value) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
        value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + static_cast<std::uint32_t>(*p++ - '0');
            if (value >= 32)
                return false;
        }
        return true;
    };
    for (;;) {
        std::uint32_t high = 0;
        if (!number(high))
            return false;
        std::uint32_t low = high;
        if (*p == '-') {
            ++p;
            if (!number(low))
                return false;
        }
        if (low > high)
            return false;
        const std::uint32_t bits =
            static_cast<std::uint32_t>((std::uint64_t{1} << (high + 1)) - (std::uint64_t{1} << low));
        // The record holds seven ranges and the terminator; more is a malformed field.
        if ((covered & bits) != 0 || count == REG_FIELD_RANGES - 1)
            return false;
        covered |= bits;
        ranges[count++] = {static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high - low + 1)};
        if (*p == ',') {
            ++p;
            continue;
        }
        while (*p == ' ' || *p == '\t')
            ++p;
        return *p == 0;
    }
}
