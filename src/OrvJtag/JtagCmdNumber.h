#pragma once
// Decimal numbers as the JTAG command language writes them: an optional "-", digits, and any number of
// "_" after each digit; a value above 2147483647 or a "-" without digits is no number.

#include <cctype>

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
