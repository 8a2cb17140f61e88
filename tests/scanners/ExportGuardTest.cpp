// What a scanner library's exports hand back when their work throws: the library's own texts, never the
// exception, which must not cross the C names the converter calls.

#include "ExportGuard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

TEST(ExportGuard, AThrowingConversionReturnsTheLibrarysText) {
    struct Case {
        const char* what;
        int throws; // 0 none, 1 out of memory, 2 another exception, 3 not even an exception
        const char* result;
    };
    const Case cases[] = {
        {"success", 0, nullptr},
        {"out of memory", 1, "sorry, no memory"},
        {"another exception", 2, "internal error"},
        {"no exception object", 3, "internal error"},
    };
    for (const Case& k : cases) {
        const char* result =
            scanner::guardedConvert("sorry, no memory", "internal error", [&]() -> const char* {
                if (k.throws == 1)
                    throw std::bad_alloc();
                if (k.throws == 2)
                    throw std::length_error("vector");
                if (k.throws == 3)
                    throw 7;
                return nullptr;
            });
        EXPECT_EQ(result == nullptr ? std::string("(null)") : std::string(result),
                  k.result == nullptr ? std::string("(null)") : std::string(k.result))
            << k.what;
    }
    EXPECT_EQ(scanner::guardedCall(0, [] { return 1; }), 1);
    EXPECT_EQ(scanner::guardedCall(0, []() -> int { throw std::bad_alloc(); }), 0);
}

} // namespace
