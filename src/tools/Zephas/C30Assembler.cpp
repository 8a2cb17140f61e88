/*
 * Turns one line of TMS320C30 assembly text into its 32-bit instruction word. splitLine() cuts the
 * line into one or two mnemonics and operand tokens, which classifyOperand() gives a kind and a
 * value. assembleLine() then finds the table row with these names, and build() walks the row's
 * tree until buildLeaf() meets a leaf whose fields take all the tokens; the fitters decide what a
 * field takes and which value is placed. On the way Search collects the nearest miss and the
 * operand counts, from which missText() words a refusal.
 */
#include "tools/Zephas/C30Assembler.h"

#include "tools/Zephas/C30Registers.h"
#include "tools/Zephas/C30Table.h"
#include "tools/Zephas/ShortFloat.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace zephas {

namespace {

constexpr std::size_t MAX_NAME = 39;
constexpr std::size_t MAX_OPERAND = 79;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isPrintableNonBlank(char c) {
    return std::isgraph(static_cast<unsigned char>(c)) != 0;
}

const char* skipBlanks(const char* at) {
    while (isBlank(*at))
        ++at;
    return at;
}

// A run of printable non-blank characters; more than MAX_NAME of them is no name of the table.
const char* readName(const char* at, std::string& name) {
    name.clear();
    // Commas and bars are printable too, so one written directly against the name becomes part of
    // it; a blank has to come between.
    while (isPrintableNonBlank(*at))
        name.push_back(*at++);
    if (name.size() > MAX_NAME)
        name.clear();
    return at;
}

bool allOf(const std::string& text, std::size_t from, std::size_t to, int (*test)(int)) {
    if (from >= to)
        return false;
    for (std::size_t i = from; i < to; ++i) {
        if (!test(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// "0x" and hexadecimal digits, hexadecimal digits and "h", or a decimal number that may be negative;
// nothing that does not fit 32 bits.
std::optional<std::uint32_t> parseInteger(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    int base = 10;
    // strtoll would accept blanks and signs by itself, so each form has its digits checked first.
    // This also refuses a sign on a hexadecimal number, as in "-10h".
    std::string digits = text;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text.substr(2);
        if (!allOf(digits, 0, digits.size(), ::isxdigit))
            return std::nullopt;
    } else if (text.back() == 'h' || text.back() == 'H') {
        base = 16;
        digits = text.substr(0, text.size() - 1);
        if (!allOf(digits, 0, digits.size(), ::isxdigit))
            return std::nullopt;
    } else {
        std::size_t first = text[0] == '-' ? 1 : 0;
        if (!allOf(text, first, text.size(), ::isdigit))
            return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(digits.c_str(), &end, base);
    // The range runs from the lowest signed to the highest unsigned 32-bit number, so "-1" and
    // "4294967295" both come out as 0xFFFFFFFF.
    if (errno == ERANGE || *end != '\0' || value > 0xFFFFFFFFLL || value < -0x80000000LL)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The names of the table are tried first; after them "R" and a decimal number below REGISTER_COUNT
// gives the register of that index.
std::optional<std::uint32_t> registerByName(const std::string& text) {
    for (std::uint32_t i = 0; i < REGISTER_COUNT; ++i) {
        if (::strcasecmp(text.c_str(), REGISTER_NAMES[i]) == 0)
            return i;
    }
    // Only decimal digits may follow, otherwise parseInteger() would read "R1h" as a hexadecimal
    // number.
    if (text.size() >= 2 && (text[0] == 'R' || text[0] == 'r') && allOf(text, 1, text.size(), ::isdigit)) {
        auto number = parseInteger(text.substr(1));
        if (number && *number < REGISTER_COUNT)
            return *number;
    }
    return std::nullopt;
}

bool startsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    return text.size() >= at + n && ::strncasecmp(text.c_str() + at, prefix, n) == 0;
}

// "*" and the forms the disassembler prints, as the long-form field.
OperandToken indirectOperand(const std::string& text) {
    // The result has the modification code from bit 11 up, the auxiliary register in bits 8 to 10
    // and the displacement in bits 0 to 7. "*+AR3(5)" has code 0 and gives 0x305; "*AR2" has code
    // 24 and gives 0xC200. The text must begin with "*", as classifyOperand() sees to.
    const OperandToken invalid{};
    std::size_t open = text.find('(');
    std::string head = text.substr(1, open == std::string::npos ? std::string::npos : open - 1);
    if (open == std::string::npos) {
        // Only "*ARn" stands without an index.
        if (head.size() == 3 && startsWithNoCase(head, 0, "AR") && head[2] >= '0' && head[2] <= '7')
            return {OperandToken::Indirect, 24u << 11 | static_cast<std::uint32_t>(head[2] - '0') << 8};
        return invalid;
    }
    std::size_t close = text.rfind(')');
    if (close == std::string::npos || close < open)
        return invalid;
    std::string tail = text.substr(close + 1);
    bool circular = tail == "%";
    bool bitReversed = tail == "B" || tail == "b";
    if (!tail.empty() && !circular && !bitReversed)
        return invalid;

    // Codes 0 to 3 have the sign before the register, and 2 and 3 also change the register; 4 and
    // 5 change it afterwards, and 6 and 7 do so circularly. An index register moves these codes up
    // by 8 or 16 below.
    std::uint32_t code = 0;
    std::size_t arAt = 0;
    if (startsWithNoCase(head, 0, "++AR")) {
        code = 2;
        arAt = 2;
    } else if (startsWithNoCase(head, 0, "--AR")) {
        code = 3;
        arAt = 2;
    } else if (startsWithNoCase(head, 0, "+AR")) {
        code = 0;
        arAt = 1;
    } else if (startsWithNoCase(head, 0, "-AR")) {
        code = 1;
        arAt = 1;
    } else if (startsWithNoCase(head, 0, "AR") && head.size() == 5 &&
               (head.ends_with("++") || head.ends_with("--"))) {
        code = head.ends_with("++") ? 4 : 5;
        if (circular)
            code += 2;
    } else {
        return invalid;
    }
    // The register digit stands right after "AR" and ends the prefix, but for the post-modified forms.
    std::size_t digitAt = arAt + 2;
    // "AR3++" has its digit at 2 and "++AR3" at 4, and both are 5 characters long. The exact
    // length refuses a second digit or other text after the register.
    std::size_t expectedSize = code >= 4 ? digitAt + 3 : digitAt + 1;
    if (head.size() != expectedSize || head[digitAt] < '0' || head[digitAt] > '7')
        return invalid;
    std::uint32_t ar = static_cast<std::uint32_t>(head[digitAt] - '0');

    std::string index = text.substr(open + 1, close - open - 1);
    std::uint32_t displacement = 0;
    // "*AR1--(IR1)%" comes to code 5 + 2 + 16 = 23, and so to 0xB900.
    if (::strcasecmp(index.c_str(), "IR0") == 0) {
        code += 8;
    } else if (::strcasecmp(index.c_str(), "IR1") == 0) {
        code += 16;
    } else {
        auto number = parseInteger(index);
        // Other negative numbers wrap far above 255, but "-0" comes out as 0 and needs the test
        // for the sign.
        if (!number || *number > 255 || index[0] == '-')
            return invalid;
        displacement = *number;
    }
    if (bitReversed) {
        // Only "*ARn++(IR0)B".
        if (code != 4 + 8)
            return invalid;
        code = 25;
    }
    return {OperandToken::Indirect, code << 11 | ar << 8 | displacement};
}

// A token offered to a field, as the fitters read it.
struct FitCase {
    // The value is offered in two readings of the same bits, v unsigned and asSigned signed. The
    // kind is passed along because fitPcRelative() serves two of them; the token is only borrowed
    // for the call.
    const OperandToken& token;
    OperandKind kind;
    std::uint32_t address;
    std::uint32_t v;
    bool isRegister;
    bool isInteger;
    std::int32_t asSigned;
};

using Fitted = std::optional<std::uint32_t>;

// Like the other fitters, returns the value to place, not yet shifted or cut to the field, or
// nothing when the token does not fit; buildLeaf() does the rest.
Fitted fitExtendedRegister(const FitCase& c) {
    if (c.isRegister && c.v <= 7)
        return c.v;
    return std::nullopt;
}

Fitted fitAnyRegister(const FitCase& c) {
    if (c.isRegister)
        return c.v;
    return std::nullopt;
}

Fitted fitDataPageRegister(const FitCase& c) {
    if (c.isRegister && c.v == REGISTER_DP)
        return 0;
    return std::nullopt;
}

Fitted fitR0OrR1(const FitCase& c) {
    if (c.isRegister && c.v <= 1)
        return c.v;
    return std::nullopt;
}

// The field counts from R2, so R2 is placed as 0 and R3 as 1.
Fitted fitR2OrR3(const FitCase& c) {
    if (c.isRegister && (c.v == 2 || c.v == 3))
        return c.v - 2;
    return std::nullopt;
}

Fitted fitDirect(const FitCase& c) {
    // The data page holds the rest of the address.
    if (c.token.kind == OperandToken::Direct)
        return c.v;
    return std::nullopt;
}

Fitted fitShortFloat(const FitCase& c) {
    // A whole number is accepted as well, so "2" and "2.0" place the same bits. An empty answer
    // from singleToShortFloat() refuses the operand.
    float value = 0;
    if (c.token.kind == OperandToken::Float)
        value = std::bit_cast<float>(c.v);
    else if (c.isInteger)
        value = static_cast<float>(c.asSigned);
    else
        return std::nullopt;
    if (auto bits = singleToShortFloat(value))
        return *bits;
    return std::nullopt;
}

// The upper bits of a negative number are still set in the result; the field's mask removes them,
// so -2 leaves 0xFFFE in 16 bits.
Fitted fitSignedImmediate(const FitCase& c) {
    // A number the 16-bit field cannot hold is refused, not cut: 65535 there would read as -1.
    if (c.isInteger && c.asSigned >= -32768 && c.asSigned <= 32767)
        return c.v;
    return std::nullopt;
}

Fitted fitUnsignedImmediate(const FitCase& c) {
    // A negative number goes in as its 16-bit two's complement, as GNU as places it.
    if (c.isInteger && c.asSigned >= -32768 && c.asSigned <= 65535)
        return c.v;
    return std::nullopt;
}

Fitted fitIndirectLong(const FitCase& c) {
    if (c.token.kind == OperandToken::Indirect)
        return c.v;
    return std::nullopt;
}

Fitted fitIndirectShort(const FitCase& c) {
    if (c.token.kind != OperandToken::Indirect)
        return std::nullopt;
    // Takes the long form apart to pack it into eight bits, five of code and three of register,
    // which leaves no room for a displacement.
    std::uint32_t code = c.v >> 11, ar = (c.v >> 8) & 7, displacement = c.v & 0xFF;
    if (code == 24 || code == 25 || (code >= 8 && code <= 23 && displacement == 0))
        return code << 3 | ar;
    // Codes 0 to 7 imply a displacement of 1 here. With 0 the address is that of the bare
    // register, so code 24 is used instead: "*+AR2(1)" gives 2 and "*+AR2(0)" gives 194.
    if (code <= 7 && displacement <= 1)
        return (displacement == 0 ? 24 : code) << 3 | ar;
    return std::nullopt;
}

Fitted fitParallelSeparator(const FitCase& c) {
    if (c.token.kind == OperandToken::Separator)
        return 0;
    return std::nullopt;
}

// A branch counts from the word after it, a delayed one from the third.
Fitted fitPcRelative(const FitCase& c) {
    if (!c.isInteger)
        return std::nullopt;
    // From 0x100 to 0x110 the offset is 0xF, or 0xD when delayed. For a target further back the
    // unsigned difference wraps and turns negative in the cast: from 0x110 to 0x100 it is -0x11.
    std::uint32_t skip = c.kind == OperandKind::PcRelative ? 1 : 3;
    auto offset = static_cast<std::int32_t>(c.v - c.address - skip);
    if (offset >= -32768 && offset <= 32767)
        return static_cast<std::uint32_t>(offset);
    return std::nullopt;
}

Fitted fitAddress24(const FitCase& c) {
    if (c.isInteger && c.v < 0x1000000)
        return c.v;
    return std::nullopt;
}

Fitted fitDataPage(const FitCase& c) {
    // Takes a full address and keeps only its page: 0x809800 gives 0x80.
    if (c.isInteger && c.v < 0x1000000)
        return c.v >> 16;
    return std::nullopt;
}

Fitted fitAuxiliaryRegister(const FitCase& c) {
    if (c.isRegister && c.v >= REGISTER_AR0 && c.v < REGISTER_AR0 + 8)
        return c.v - REGISTER_AR0;
    return std::nullopt;
}

Fitted fitNumber5(const FitCase& c) {
    if (c.isInteger && c.v < 32)
        return c.v;
    return std::nullopt;
}

struct Fitter {
    OperandKind kind;
    Fitted (*fit)(const FitCase& c);
};

// One entry for each kind; fit() refuses a kind that has none. A new kind also needs its case in
// sameSort() and fieldTakes(), which otherwise answer false and "nothing".
const Fitter fitters[] = {
    {OperandKind::ExtendedRegister, fitExtendedRegister},
    {OperandKind::AnyRegister, fitAnyRegister},
    {OperandKind::DataPageRegister, fitDataPageRegister},
    {OperandKind::R0OrR1, fitR0OrR1},
    {OperandKind::R2OrR3, fitR2OrR3},
    {OperandKind::Direct, fitDirect},
    {OperandKind::ShortFloat, fitShortFloat},
    {OperandKind::SignedImmediate, fitSignedImmediate},
    {OperandKind::UnsignedImmediate, fitUnsignedImmediate},
    {OperandKind::IndirectLong, fitIndirectLong},
    {OperandKind::IndirectShort, fitIndirectShort},
    {OperandKind::ParallelSeparator, fitParallelSeparator},
    {OperandKind::PcRelative, fitPcRelative},
    {OperandKind::DelayedPcRelative, fitPcRelative},
    {OperandKind::Address24, fitAddress24},
    {OperandKind::DataPage, fitDataPage},
    {OperandKind::AuxiliaryRegister, fitAuxiliaryRegister},
    {OperandKind::Number5, fitNumber5},
};

// Whether `token` fits a field of `kind` at `address`, and the value to place.
std::optional<std::uint32_t> fit(const OperandToken& token, OperandKind kind, std::uint32_t address) {
    std::uint32_t v = token.value;
    bool isRegister = token.kind == OperandToken::Register;
    bool isInteger = token.kind == OperandToken::Integer;
    auto asSigned = static_cast<std::int32_t>(v);
    const FitCase offered{token, kind, address, v, isRegister, isInteger, asSigned};
    for (const Fitter& fitter : fitters)
        if (fitter.kind == kind)
            return fitter.fit(offered);
    return std::nullopt;
}

// Whether the token is of the sort the field takes, whatever its value: an integer for an immediate, a
// register for a register field. A miss of that sort says more about the line than one of another.
bool sameSort(const OperandToken& token, OperandKind kind) {
    switch (kind) {
    case OperandKind::ExtendedRegister:
    case OperandKind::AnyRegister:
    case OperandKind::DataPageRegister:
    case OperandKind::R0OrR1:
    case OperandKind::R2OrR3:
    case OperandKind::AuxiliaryRegister:
        return token.kind == OperandToken::Register;
    case OperandKind::Direct:
        return token.kind == OperandToken::Direct;
    case OperandKind::ShortFloat:
        return token.kind == OperandToken::Float || token.kind == OperandToken::Integer;
    case OperandKind::IndirectLong:
    case OperandKind::IndirectShort:
        return token.kind == OperandToken::Indirect;
    case OperandKind::ParallelSeparator:
        return token.kind == OperandToken::Separator;
    case OperandKind::SignedImmediate:
    case OperandKind::UnsignedImmediate:
    case OperandKind::PcRelative:
    case OperandKind::DelayedPcRelative:
    case OperandKind::Address24:
    case OperandKind::DataPage:
    case OperandKind::Number5:
        return token.kind == OperandToken::Integer;
    }
    return false;
}

// What a field takes, for the reason of a refusal.
const char* fieldTakes(OperandKind kind) {
    // Each text completes "must be" in missText() and repeats the limits of its fitter, so the two
    // have to change together.
    switch (kind) {
    case OperandKind::ExtendedRegister:
        return "one of R0-R7";
    case OperandKind::AnyRegister:
        return "a register";
    case OperandKind::DataPageRegister:
        return "DP";
    case OperandKind::R0OrR1:
        return "R0 or R1";
    case OperandKind::R2OrR3:
        return "R2 or R3";
    case OperandKind::Direct:
        return "a direct address (@ and a number)";
    case OperandKind::ShortFloat:
        return "a short float, -256.0 to 255.94";
    case OperandKind::SignedImmediate:
        return "a signed 16-bit integer, -32768 to 32767";
    case OperandKind::UnsignedImmediate:
        return "a 16-bit integer, 0 to 65535 (or -32768 to -1)";
    case OperandKind::IndirectLong:
        return "an indirect operand";
    case OperandKind::IndirectShort:
        return "an indirect operand with a displacement of 0 or 1, or with IR0 or IR1";
    case OperandKind::ParallelSeparator:
        return "\"||\"";
    case OperandKind::PcRelative:
        return "a target -32768 to 32767 words from the word after the branch";
    case OperandKind::DelayedPcRelative:
        return "a target -32768 to 32767 words from the third word after the branch";
    case OperandKind::Address24:
    case OperandKind::DataPage:
        return "a 24-bit address, 0 to 0FFFFFFh";
    case OperandKind::AuxiliaryRegister:
        return "one of AR0-AR7";
    case OperandKind::Number5:
        return "a number from 0 to 31";
    }
    return "nothing";
}

// The leaf that came nearest to the line: the most operands fitted, then a last operand of the right sort.
struct Miss {
    // Also the index of the operand that failed, as those before it all fitted.
    std::size_t fitted = 0;
    bool sameSort = false;
    OperandKind kind{};
    bool found = false;

    void consider(std::size_t at, bool sorted, OperandKind fieldKind) {
        // The old miss gives way only to one that got further, or that got equally far with the
        // right sort where the old one had the wrong sort. Among equals the first stays.
        if (found && (at < fitted || (at == fitted && (sameSort || !sorted))))
            return;
        *this = {at, sorted, fieldKind, true};
    }
};

struct Search {
    // Refers to the line's tokens, which must outlive the search. The miss and the counts gather
    // over the leaves tried and serve only missText().
    const std::vector<OperandToken>& tokens;
    std::uint32_t address;
    Miss miss;
    std::vector<std::size_t> counts; // the operand counts of the leaves, in the order met
};

std::optional<std::uint32_t> buildLeaf(const DecodeNode& leaf, std::uint32_t word, Search& search) {
    const std::vector<OperandToken>& tokens = search.tokens;
    // Noted before the length test, so that a leaf with another number of operands still appears
    // in the message.
    if (std::find(search.counts.begin(), search.counts.end(), leaf.operands.size()) == search.counts.end())
        search.counts.push_back(leaf.operands.size());
    if (leaf.operands.size() != tokens.size())
        return std::nullopt;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const OperandField& field = leaf.operands[i];
        auto value = fit(tokens[i], field.kind, search.address);
        if (!value) {
            search.miss.consider(i, sameSort(tokens[i], field.kind), field.kind);
            return std::nullopt;
        }
        // The mask stands in the position of the word, after the shift, and cuts off what lies
        // outside the field. The word is a copy, so a leaf that fails halfway leaves nothing
        // behind.
        word = (word & ~field.mask) | ((*value << field.shift) & field.mask);
    }
    return word;
}

std::optional<std::uint32_t> build(const std::vector<DecodeNode>& nodes, std::uint32_t word, Search& search) {
    // Goes depth first and takes the first leaf that fits, so the order of the nodes in the table
    // decides when several would.
    for (const DecodeNode& node : nodes) {
        std::uint32_t placed = node.place(word);
        auto result = node.isLeaf() ? buildLeaf(node, placed, search) : build(node.subTree, placed, search);
        if (result)
            return result;
    }
    return std::nullopt;
}

// Why no leaf took the operands.
std::string missText(const std::string& name, const SplitLine& line, const Search& search) {
    // Set only when some leaf had the right number of operands; otherwise the number itself is the
    // reason given.
    if (search.miss.found) {
        const std::size_t at = search.miss.fitted;
        return name + ": operand " + std::to_string(at + 1) + " (" + line.texts[at] + ") must be " +
               fieldTakes(search.miss.kind);
    }
    std::vector<std::size_t> counts = search.counts;
    std::sort(counts.begin(), counts.end());
    std::string list;
    for (std::size_t i = 0; i < counts.size(); ++i)
        list += (i == 0 ? "" : i + 1 == counts.size() ? " or " : ", ") + std::to_string(counts[i]);
    return name + " takes " + list + " operand" + (counts.size() == 1 && counts[0] == 1 ? "" : "s") +
           ", not " + std::to_string(line.tokens.size());
}

// Why an operand text is none: the form it starts like.
std::string notAnOperand(const std::string& text) {
    if (text[0] == '*')
        return "is no indirect operand (*ARn with a displacement of 0 to 255, IR0 or IR1)";
    if (text[0] == '@')
        return "is no direct address (@ and a number of 32 bits)";
    if (std::isalpha(static_cast<unsigned char>(text[0])))
        return "is no register";
    return "is no number of 32 bits";
}

} // namespace

// What the value holds depends on the kind: a register index, an address, the bits of a
// single-precision float, an integer's 32 bits or the packed indirect field. Empty and overlong
// texts are refused before anything is read.
OperandToken classifyOperand(const std::string& text) {
    const OperandToken invalid{};
    if (text.empty() || text.size() > MAX_OPERAND)
        return invalid;
    if (text[0] == '*')
        return indirectOperand(text);
    if (text[0] == '@') {
        auto address = parseInteger(text.substr(1));
        return address ? OperandToken{OperandToken::Direct, *address} : invalid;
    }
    if (auto number = registerByName(text))
        return {OperandToken::Register, *number};
    // Registers have been tried by now, so a number cannot begin with a letter: 255 is written
    // "0FFh", not "FFh".
    if (std::isalpha(static_cast<unsigned char>(text[0])))
        return invalid;
    if (text.find('.') != std::string::npos) {
        char* end = nullptr;
        errno = 0;
        float value = std::strtof(text.c_str(), &end);
        if (errno == ERANGE || *end != '\0')
            return invalid;
        return {OperandToken::Float, std::bit_cast<std::uint32_t>(value)};
    }
    auto number = parseInteger(text);
    return number ? OperandToken{OperandToken::Integer, *number} : invalid;
}

// Fills tokens and texts in step, so that one index names the same operand in both, as the
// messages need. Nothing is refused here: trouble is left in strayBar, tooMany or an Invalid token
// for assembleLine() to report. The text must not be null.
SplitLine splitLine(const char* text) {
    SplitLine line;
    const char* at = readName(skipBlanks(text), line.mnemonic);
    bool parallel = false;
    for (;;) {
        at = skipBlanks(at);
        if (*at == '|') {
            const char* second = skipBlanks(at + 1);
            if (*second != '|') {
                line.strayBar = true;
                break;
            }
            at = second + 1;
            if (!parallel) {
                parallel = true;
                // The separator takes a place among the tokens, so it counts towards MAX_TOKENS
                // and is later matched by a ParallelSeparator field.
                if (line.tokens.size() == MAX_TOKENS) {
                    line.tooMany = true;
                    break;
                }
                line.tokens.push_back({OperandToken::Separator, 0});
                line.texts.push_back("||");
                at = readName(skipBlanks(at), line.second);
            }
            continue;
        }
        std::string operand;
        // Blanks inside an operand are dropped, so "*+AR1 (1)" reads as "*+AR1(1)". A bar ends the
        // operand as a comma does, but is left for the next turn.
        while (*at && *at != ',' && *at != '|') {
            if (!isBlank(*at))
                operand.push_back(*at);
            ++at;
        }
        // The loop has no condition of its own; at the end of the text no character is collected,
        // and a complete line leaves here.
        if (operand.empty())
            break;
        if (line.tokens.size() == MAX_TOKENS) {
            line.tooMany = true;
            break;
        }
        line.tokens.push_back(classifyOperand(operand));
        line.texts.push_back(operand);
        if (*at == ',')
            ++at;
    }
    return line;
}

// Writes the word only on success and the reason only on refusal; a caller that wants no reason
// passes null.
bool assembleLine(const char* text, std::uint32_t address, std::uint32_t& word, std::string* why) {
    const auto refuse = [&](std::string because) {
        if (why != nullptr)
            *why = std::move(because);
        return false;
    };
    if (!text)
        return refuse("no instruction");
    SplitLine line = splitLine(text);
    if (line.mnemonic.empty())
        return refuse("no instruction");
    if (line.tooMany)
        return refuse("more than " + std::to_string(MAX_TOKENS) + " operands");
    if (line.strayBar)
        return refuse("a single \"|\" (two instructions are joined by \"||\")");
    // Invalid tokens are reported before the table is searched, so the message speaks of the
    // operand itself and not of a field it missed.
    for (std::size_t i = 0; i < line.tokens.size(); ++i) {
        if (line.tokens[i].kind == OperandToken::Invalid)
            return refuse("operand " + std::to_string(i + 1) + " (" + line.texts[i] + ") " +
                          notAnOperand(line.texts[i]));
    }
    const std::string name = line.second.empty() ? line.mnemonic : line.mnemonic + " || " + line.second;
    for (const InstructionRow& row : C30Table::instance().rows()) {
        if (::strcasecmp(row.mnemonic.c_str(), line.mnemonic.c_str()) != 0 ||
            ::strcasecmp(row.second.c_str(), line.second.c_str()) != 0)
            continue;
        Search search{line.tokens, address, {}, {}};
        auto built = build(row.tree, 0, search);
        // The first row with both names settles the matter; after a refusal no later row is tried.
        if (!built)
            return refuse(missText(name, line, search));
        word = *built;
        return true;
    }
    return refuse(name + " is no TMS320C30 instruction");
}

} // namespace zephas
