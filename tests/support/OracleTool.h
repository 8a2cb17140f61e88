#pragma once
// A test that compares with a real tool (the cross compiler, binutils, gdb, OpenOCD, the assemblers) or
// with what one builds skips itself where the tool is missing, so a developer without it still runs the
// rest. In CI (CI set) tools/setup.sh has installed every such tool, and a missing one fails the test
// instead: a comparison never stops running unnoticed.
//
//   if (!std::filesystem::exists("/usr/bin/nasm"))
//       KIV_TOOL_MISSING() << "nasm is not installed";

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kivtest {

inline bool toolsRequired() {
    const char* ci = std::getenv("CI");
    if (!ci)
        return false;
    const std::string_view value(ci);
    return !value.empty() && value != "0" && value != "false";
}

inline ::testing::TestPartResult::Type missingToolOutcome() {
    return toolsRequired() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* missingToolNote() {
    return toolsRequired() ? "a tool this test compares with is missing, and CI runs every comparison "
                             "(tools/setup.sh installs the tools)"
                           : "";
}

} // namespace kivtest

// Skips the test, or fails it in CI; what follows with << says what is missing. Like GTEST_SKIP() it
// returns from the function it stands in, so it is used in the test body or in SetUp.
#define KIV_TOOL_MISSING()                                                                                   \
    return ::testing::internal::AssertHelper(::kivtest::missingToolOutcome(), __FILE__, __LINE__,            \
                                             ::kivtest::missingToolNote()) = ::testing::Message()
