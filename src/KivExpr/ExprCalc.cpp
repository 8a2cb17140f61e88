/*
 * Keeps a parse's error text in a fixed field and measures how much of a text could be the type
 * name of a cast.
 */
#include "KivExpr/ExprCalc.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

std::int32_t ExprCalc::castLength(const char* text) {
    const char* p = text;
    if (!isWordChar(*p))
        return 0;
    const char* end = p;
    while (true) {
        while (isWordChar(*p))
            ++p;
        end = p;
        const char* q = p;
        while (*q == ' ')
            ++q;
        if (!isWordChar(*q))
            break;
        p = q;
    }
    // Goes on from the end of the last word: for "unsigned int **)" that is 12, and the blank and
    // stars bring the result to 15.
    p = end;
    while (*p == '*' || *p == ' ')
        ++p;
    return static_cast<std::int32_t>(p - text);
}

void ExprCalc::setError(const char* text) {
    // One byte stays free for the terminating 0, so at most 99 characters are kept.
    const std::size_t length = std::min(std::strlen(text), errorSize - 1);
    std::memcpy(error_, text, length);
    error_[length] = 0;
}
