#pragma once
// One line of TMS320C30 assembler text to one machine word, by the instruction table read backwards.

#include <cstdint>
#include <string>
#include <vector>

namespace zephas {

// An operand as written.
struct OperandToken {
    enum Kind : std::uint32_t {
        Invalid = 0,
        Register = 1,
        Direct = 2,
        Float = 3,
        Integer = 4,
        Indirect = 5,
        Separator = 6
    };
    Kind kind = Invalid;
    std::uint32_t value =
        0; // register number, address, single-precision bits, integer or long indirect field
};

// A line split into its names and operand tokens.
struct SplitLine {
    std::string mnemonic;
    std::string second;
    std::vector<OperandToken> tokens;
    std::vector<std::string> texts; // each token's text as written, blanks dropped; "||" for the separator
    bool tooMany = false;           // more than MAX_TOKENS were written
    bool strayBar = false; // a "|" without a second one, which would drop the rest of the line unseen
};

constexpr std::size_t MAX_TOKENS = 7;

SplitLine splitLine(const char* text);
OperandToken classifyOperand(const std::string& text);

// The word for `text` assembled at `address`, or false when the line cannot be assembled; then `why`, when
// given, says what stands in the way.
bool assembleLine(const char* text, std::uint32_t address, std::uint32_t& word, std::string* why = nullptr);

} // namespace zephas
