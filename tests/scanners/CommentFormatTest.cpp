// Comment lines formatted without the C library read exactly as vsnprintf writes them.

#include "CommentFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Both {
    std::string ours, library;
    std::size_t length = 0;
};

// The same arguments through both, into a buffer of the given size.
Both format(std::size_t size, const char* format, ...) {
    // Filled with a byte that no expected text holds: without a terminator from the formatter,
    // c_str() would read on through the filling and the texts would differ.
    std::string ours(size, '\x7f'), library(size, '\x7f');
    va_list args, again;
    va_start(args, format);
    // The first formatter uses up args, so the library needs a copy taken before it runs.
    va_copy(again, args);
    Both both;
    both.length = FormatComment(ours.data(), size, format, args);
    std::vsnprintf(library.data(), size, format, again);
    va_end(again);
    va_end(args);
    both.ours = ours.c_str();
    both.library = library.c_str();
    return both;
}

// The length must be that of the text in the buffer, also when it was cut. vsnprintf returns the
// uncut length instead, so its result is not compared.
#define EXPECT_LIKE_THE_LIBRARY(room, ...)                                                                   \
    do {                                                                                                     \
        const Both both = format(room, __VA_ARGS__);                                                         \
        EXPECT_EQ(both.ours, both.library) << #__VA_ARGS__;                                                  \
        EXPECT_EQ(both.length, both.ours.size()) << #__VA_ARGS__;                                            \
    } while (0)

TEST(CommentFormatTest, WritesWhatTheLibraryWrites) {
    for (const unsigned long value : {0ul, 1ul, 9ul, 10ul, 0xabul, 0xdeadbeeful, ULONG_MAX}) {
        // The value is passed four times for the format with four conversions; the others ignore
        // the surplus arguments. For 0, the # flag adds no 0x.
        for (const char* f : {"%#lx", "%lx", "%lu", "%04lx", "x=%#lx;", "%08lx|%#8lx|%#08lx|%8lu", "%lX"})
            EXPECT_LIKE_THE_LIBRARY(64, f, value, value, value, value);
    }
    for (const unsigned value : {0u, 5u, 0x7fu, 0xffffffffu}) {
        for (const char* f : {"%x", "%#x", "%0x", "%02x", "%08x", "%08X", "%u", "%#X"})
            EXPECT_LIKE_THE_LIBRARY(64, f, value);
    }
    // INT_MIN has no positive counterpart in int, and with %05d the sign counts towards the width:
    // -7 gives -0007.
    for (const int value : {0, 7, -7, 123456, INT_MIN, INT_MAX}) {
        for (const char* f : {"%d", "%2d", "%4d", "%05d", "%i"})
            EXPECT_LIKE_THE_LIBRARY(64, f, value);
    }
    for (const long value : {0l, -1l, LONG_MIN, LONG_MAX})
        EXPECT_LIKE_THE_LIBRARY(64, "%ld %lld", value, static_cast<long long>(value));
    EXPECT_LIKE_THE_LIBRARY(64, "%zu %zx", std::size_t(42), std::size_t(0x42));
    EXPECT_LIKE_THE_LIBRARY(64, "**** %s: unexpected AT2_xxx( %#lx ), form=%#lx", "ScanVariable2", 0x3eul,
                            0xbul);
    EXPECT_LIKE_THE_LIBRARY(64, "[%s|%6s|%c|%3c|%%]", "", "ab", 'q', 'r');
    EXPECT_LIKE_THE_LIBRARY(64, "%s", static_cast<const char*>(nullptr));
}

// Cut at the buffer's end as the library cuts it, and what it does not write is left to the library.
TEST(CommentFormatTest, CutsLikeTheLibraryAndLeavesTheRestToIt) {
    EXPECT_LIKE_THE_LIBRARY(1, "%s", "anything");
    // Seven characters fit in front of the terminator, so the cut falls inside the number:
    // "value=0". With a buffer of size 1, as above, the text is empty and the length 0.
    EXPECT_LIKE_THE_LIBRARY(8, "value=%#lx and more", 0x12345ul);
    EXPECT_LIKE_THE_LIBRARY(8, "%s", "a longer text than the buffer");
    EXPECT_LIKE_THE_LIBRARY(64, "%.3s|%-5d|%+d|% d|%p|%5.1f", "abcdef", 3, 4, 5, nullptr, 2.25);
    EXPECT_LIKE_THE_LIBRARY(64, "%.2047s tail", "short");
}

} // namespace
