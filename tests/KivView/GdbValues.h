#pragma once
// What gdb prints for expressions on an ELF file, and the comparison of a watch row's value text with it.

#include "ToolOutput.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

// gdb's value of each expression, after " = ", with the print command given ("print", "print/x").
inline std::vector<std::string> gdb(const std::string& elf, const std::vector<std::string>& expressions,
                                    const char* print = "print") {
    std::vector<std::string> argv = {"gdb-multiarch", "-batch", "-nx"};
    for (const std::string& e : expressions)
        argv.insert(argv.end(), {"-ex", std::string(print) + " " + e});
    argv.push_back(elf);
    std::istringstream out(captureOutput(argv));
    std::vector<std::string> values;
    for (std::string text; std::getline(out, text);)
        if (text.starts_with("$"))
            values.push_back(text.substr(text.find(" = ") + 3));
    return values;
}

// The evaluator's text of a value and gdb's agree: reals as numbers of a float's precision; an integer
// shown in decimal (a signed type, whether a variable, an element or a member) as gdb prints it; one shown
// in hex (an unsigned type) by its bits (hexPrinted is gdb's "/x").
inline void expectSameValue(const std::string& shown, const std::string& printed,
                            const std::string& hexPrinted) {
    if (printed.find('.') != std::string::npos) {
        const double expected = std::stod(printed);
        EXPECT_NEAR(std::stod(shown), expected, std::fabs(expected) * 1e-6) << printed;
        return;
    }
    if (!shown.starts_with("0x") && !printed.empty() &&
        (std::isdigit(static_cast<unsigned char>(printed[0])) || printed[0] == '-')) {
        // gdb follows a character's number with the character.
        EXPECT_EQ(shown, printed.substr(0, printed.find(' ')));
        return;
    }
    ASSERT_TRUE(hexPrinted.starts_with("0x")) << hexPrinted;
    const std::size_t bits = (hexPrinted.size() - 2) * 4;
    const std::uint64_t mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    const std::uint64_t value = shown.starts_with("-") ? std::uint64_t(std::stoll(shown, nullptr, 0))
                                                       : std::stoull(shown, nullptr, 0);
    EXPECT_EQ(value & mask, std::stoull(hexPrinted, nullptr, 16)) << shown << " / " << printed;
}
