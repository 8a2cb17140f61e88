/*
 * Passes characters on one at a time through overflow, where filterState alone decides whether the
 * second stream gets a character now, later together with the part held back, or not at all.
 */
#include "KivTerm/oteestreambuf.h"

namespace {

constexpr char escape = '\x1b';

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

oteestreambuf::int_type oteestreambuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return 0;
    const char ch = traits_type::to_char_type(c);
    if (first != nullptr)
        first->put(ch);
    if (second == nullptr)
        return 0;
    // A negative state bypasses the filter.
    if (filterState < 0) {
        second->put(ch);
    } else if (filterState == 0) {
        if (ch == escape)
            filterState = 1;
        else
            second->put(ch);
    } else if (filterState == 1) {
        if (ch == '[') {
            filterState = 2;
        } else {
            // ESC was held back in state 0, so a character other than "[" has to bring it along,
            // or ESC M would reach the second stream as a bare M.
            second->put(escape).put(ch);
            filterState = 0;
        }
    } else if (filterState == 2) {
        if (isDigit(ch)) {
            filterState = 3;
        } else {
            second->put(escape).put('[').put(ch);
            filterState = 0;
        }
    } else if (isDigit(ch)) {
        ++filterState;
    } else {
        // The letter that ends the sequence is dropped with it.
        filterState = 0;
    }
    return 0;
}

oteestreambuf::int_type oteestreambuf::underflow() {
    return traits_type::eof();
}

int oteestreambuf::sync() {
    if (first != nullptr)
        first->flush();
    if (second != nullptr)
        second->flush();
    return 0;
}
