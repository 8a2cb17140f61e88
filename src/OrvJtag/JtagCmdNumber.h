#pragma once
// Decimal numbers as the JTAG command language writes them: an optional "-", digits, and any number of
// "_" after each digit; a value above 2147483647 or a "-" without digits is no number.

#include <cctype>
#include <cstdint>

inline bool jtagDecimal(const char*& p, long long& value) {
    const char* q = p;
    bool negative = false;
    if (*q == '-') {
        negative = true;
        ++q;
    }
    if (!std::isdigit(static_cast<unsigned char>(*q)))
        return false;
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*q))) {
        v = v * 10 + (*q++ - '0');
        if (v > 2147483647LL)
            return false;
        while (*q == '_')
            ++q;
    }
    value = negative ? -v : v;
    p = q;
    return true;
}

// The numbers of the ICEPICK and DAP commands: a decimal as above, or "0x" and at most eight
// hexadecimal digits ("_" allowed after each), as an unsigned 32-bit value.
inline bool jtagNumber32(const char*& p, std::uint32_t& value) {
    const char* q = p;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
        q += 2;
        int digits = 0;
        std::uint32_t v = 0;
        while (std::isxdigit(static_cast<unsigned char>(*q))) {
            if (++digits > 8)
                return false;
            const char c = *q++;
            v = v << 4 |
                std::uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                          : std::tolower(c) - 'a' + 10);
            while (*q == '_')
                ++q;
        }
        if (!digits)
            return false;
        value = v;
        p = q;
        return true;
    }
    long long v = 0;
    if (!jtagDecimal(q, v))
        return false;
    value = std::uint32_t(v);
    p = q;
    return true;
}
