// Test files are outside input: played back, every line goes through the executor's check for left-over
// responses, TEST reads the response lines after it, and each pair of lines is also compared as an
// expected response and an output line, tolerance markers and all.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "KivTerm/ShellResponse.h"
#include "ShellFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shellfuzz::runMacroText(data, size, 2, "Test >");

    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    std::string expected;
    std::string observed;
    while (readLine(lines, expected, responseLineSize) && readLine(lines, observed, responseLineSize)) {
        matchResponse(expected, observed, out);
        wildcardMatchesWhole(expected, observed);
    }
    return 0;
}
