/*
 * Turns the texts typed for a register, its fields and its bit lists into values, or into the
 * message that explains the refusal. The checks work on string views that are shortened from the
 * front as parts are consumed, and they share the small character and blank helpers at the top.
 * parseNumber serves the address, size and initial value, while bit lists use the stricter
 * takeDecimal, which knows no hexadecimal. Nothing is stored between calls, so the checks can run
 * in whatever order the caller likes.
 */
#include "tools/Kantelle/RegValidation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kantelle {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The cast matters: the character functions are undefined for negative values, which a plain char
// can hold for text beyond ASCII.
bool isLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool isNameChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_';
}

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

// Line ends are dropped only at the back; at the front only blanks and tabs go.
std::string_view trim(std::string_view text) {
    text = skipBlanks(text);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The first pass only measures the text, the second writes it. The extra one in the size lets the
// terminator fall on the string's own terminator.
template <class... Args> std::string format(const char* pattern, Args... args) {
    std::string text(static_cast<std::size_t>(std::snprintf(nullptr, 0, pattern, args...)), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args...);
    return text;
}

// A decimal number at the start of `text`, consumed; nothing when no digit stands there. Values too
// large for an int are held at a value every caller refuses; `digits` keeps the number as it was typed,
// for the message that refuses it.
struct Decimal {
    int value;
    std::string digits;
};
std::optional<Decimal> takeDecimal(std::string_view& text) {
    if (text.empty() || !isDigit(text.front()))
        return std::nullopt;
    Decimal number{0, {}};
    long value = 0;
    while (!text.empty() && isDigit(text.front())) {
        // The cap also keeps the product small: at most 100000 * 10 + 9 is ever computed, which
        // fits a 32-bit long however many digits follow.
        value = std::min(value * 10 + (text.front() - '0'), 100000L);
        number.digits.push_back(text.front());
        text.remove_prefix(1);
    }
    number.value = static_cast<int>(value);
    return number;
}

} // namespace

std::optional<std::uint32_t> parseNumber(std::string_view text) {
    bool outOfRange = false;
    return parseNumber(text, outOfRange);
}

// Collects digits up to the first character that is none in the base. "0x1F" goes to base 16 and
// gives 1 * 16 + 15 = 31; "0x" alone leaves no digit and gives nothing.
std::optional<std::uint32_t> parseNumber(std::string_view text, bool& outOfRange) {
    outOfRange = false;
    text = skipBlanks(text);
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size(); ++digits) {
        const char c = text[digits];
        int digit;
        if (isDigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        else
            break;
        // Held just beyond 32 bits: the rest of the digits still decides whether the text is a number.
        value = std::min<std::uint64_t>(value * base + digit, 0x100000000u);
    }
    // What follows the digits must be blank, so "12a" and "12 3" are refused rather than read as
    // 12.
    if (digits == 0 || !skipBlanks(text.substr(digits)).empty())
        return std::nullopt;
    // Tested after the syntax, so a text that is both too large and malformed counts as malformed
    // and leaves outOfRange false.
    if (value > 0xFFFFFFFFu) {
        outOfRange = true;
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Goes through all the checks instead of stopping at the first failure. The array count and
// initial value count only while their switches are on. One outOfRange serves two numbers because
// parseNumber resets it at the start of each call.
std::vector<std::string> validateRegister(const RegisterTexts& texts) {
    std::vector<std::string> messages;
    if (trim(texts.name).empty())
        messages.emplace_back("Name is empty");
    bool outOfRange = false;
    if (!parseNumber(texts.address, outOfRange))
        messages.emplace_back(outOfRange ? "Address is out of range (at most 0xFFFFFFFF)"
                                         : "Address is not correct (decimal or hex with 0x prefix expected)");
    const auto size = parseNumber(texts.size);
    if (!size || *size < 1 || *size > 32)
        messages.emplace_back("Size is not correct (number 1 .. 32 is allowed)");
    if (texts.array && texts.arrayCount < 2)
        messages.emplace_back("Array size is not correct (decimal number > 1 is expected)");
    if (texts.init && !parseNumber(texts.initialValue, outOfRange))
        messages.emplace_back(outOfRange
                                  ? "Initial value is out of range (at most 0xFFFFFFFF)"
                                  : "Initial value is not correct (decimal or hex with 0x prefix expected)");
    return messages;
}

std::string joinLines(const std::vector<std::string>& messages) {
    std::string text;
    for (const std::string& m : messages) {
        if (!text.empty())
            text += '\n';
        text += m;
    }
    return text;
}

// Blanks around the name are accepted and dropped, so "R_1 " gives "R_1", while "a-b" is refused
// with "-" as the bad character.
NameCheck checkFieldName(std::string_view text) {
    text = skipBlanks(text);
    if (text.empty())
        return {"", "Field name is empty"};
    if (!isLetter(text.front()) && text.front() != '_')
        return {"", "Field name does not start from letter or _"};
    std::size_t end = 0;
    while (end < text.size() && isNameChar(text[end]))
        ++end;
    const std::string_view rest = text.substr(end);
    if (!skipBlanks(rest).empty()) {
        // A blank inside the name is the bad character, not the letter after it.
        return {"", format("Bad character %c in field name.\nOnly letters, digits and _ are allowed.",
                           rest.front())};
    }
    return {std::string(text.substr(0, end)), ""};
}

// Reads numbers or high-low pairs separated by commas and marks each bit in a mask as it is taken.
// With width 8, "7-4,0" gives the ranges {4, 4} and {0, 1} and the mask 0xF1. The first error ends
// the parse and returns no ranges.
BitsCheck parseBits(std::string_view text, std::string_view fieldName, int width) {
    // A view need not end in a terminator, so the messages print from this copy.
    const std::string whole(text);
    if (trim(text).empty())
        return {{}, format("Bits for field %s not defined", std::string(fieldName).c_str())};
    const auto syntax = [&] { return BitsCheck{{}, format("Wrong syntax of bits in %s", whole.c_str())}; };
    BitsCheck result;
    std::uint32_t used = 0;
    std::string_view rest = skipBlanks(text);
    for (;;) {
        const std::optional<Decimal> first = takeDecimal(rest);
        if (!first)
            return syntax();
        // A number standing alone is treated as a range from itself to itself, which gives a count
        // of 1.
        Decimal second = *first;
        rest = skipBlanks(rest);
        bool range = false;
        if (!rest.empty() && rest.front() == '-') {
            rest = skipBlanks(rest.substr(1));
            const std::optional<Decimal> next = takeDecimal(rest);
            if (!next)
                return syntax();
            second = *next;
            range = true;
            rest = skipBlanks(rest);
        }
        // This has to come before the mask loop: with a width of at most 32 it keeps every shift
        // there below 32.
        for (const Decimal* n : {&first.value(), static_cast<const Decimal*>(&second)})
            if (n->value > width - 1)
                return {
                    {},
                    format("Bit index %s is too large.\nMax bit index is %d", n->digits.c_str(), width - 1)};
        const int high = first->value, low = second.value;
        if (range && high < low)
            return {{},
                    format("Sequence %d-%d is illegal.\nMost significant bit should be first", high, low)};
        // Runs from the lowest bit up, so in "7-4,5-4" the message names bit 4, although bit 5 is
        // taken as well.
        for (int bit = low; bit <= high; ++bit) {
            if ((used >> bit) & 1u)
                return {{}, format("Bit #%d specified twice", bit)};
            used |= 1u << bit;
        }
        result.ranges.push_back({low, high - low + 1});
        if (rest.empty())
            break;
        if (rest.front() != ',')
            return syntax();
        // After a comma the loop demands another number, so "7," ends as a syntax error.
        rest = skipBlanks(rest.substr(1));
    }
    // The record holds seven ranges and the pair that ends them.
    if (result.ranges.size() > MAX_BIT_RANGES)
        return {{}, format("Too many bit ranges in %s (max is 7)", whole.c_str())};
    return result;
}

// A range {8, 8} reaches bit 8 + 8 - 1 = 15, so it fits width 16 and is reported for width 8.
std::string fieldBeyondWidth(const std::string& fieldName, const std::vector<BitRange>& ranges, int width) {
    for (const BitRange& r : ranges) {
        const int high = r.low + r.count - 1;
        if (high > width - 1)
            return format("Field %s uses bit %d, beyond the register's %d bits", fieldName.c_str(), high,
                          width);
    }
    return {};
}

// Falling back to 32 lets bit lists still be checked at the full width while the size is
// unreadable; validateRegister reports the size itself.
int registerWidth(std::string_view sizeText) {
    const std::optional<std::uint32_t> size = parseNumber(sizeText);
    return size && *size >= 1 && *size <= 32 ? static_cast<int>(*size) : 32;
}

// Stricter than checkFieldName at the start, where an underscore is refused here. Blanks around
// the name are dropped, but one inside it is an error.
NameCheck checkNewName(std::string_view text) {
    text = trim(text);
    if (text.empty())
        return {"", "Name cannot be empty"};
    if (!isLetter(text.front()))
        return {"", "Name must start from letter"};
    for (char c : text)
        if (!isNameChar(c))
            return {"", "Only letters, digits and _ are allowed in name"};
    return {std::string(text), ""};
}

// Writes the form parseBits reads: {8, 8} becomes "15-8" and {3, 1} becomes "3". An empty list
// gives an empty text, which parseBits refuses.
std::string bitsText(const std::vector<BitRange>& ranges) {
    std::string text;
    for (const BitRange& r : ranges) {
        if (!text.empty())
            text += ',';
        const int high = r.low + r.count - 1;
        text += r.count == 1 ? std::to_string(r.low) : std::to_string(high) + "-" + std::to_string(r.low);
    }
    return text;
}

} // namespace kantelle
