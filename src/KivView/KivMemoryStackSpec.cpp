/*
 * Turns stack description texts into KivStackSpec values and tells which addresses hold stack
 * data. parseStackSpec is lenient and fills in what a text leaves out, whereas
 * parseStackModeVariable refuses a text without a direction, size or list. Both use the same
 * number reader and list splitter. stackWindowSetup picks a starting description in the syntax
 * parseStackSpec reads.
 */
#include "KivView/KivMemoryStackSpec.h"

#include <cctype>

namespace {

// The decimal number at the start; its length through digits.
std::uint32_t decimalAt(std::string_view text, std::size_t& digits) {
    // The value stops growing at six figures so it cannot overflow, but digits are still counted
    // so the caller learns where the number ends: "1234567" gives 123456 and 7 digits.
    std::uint32_t value = 0;
    digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        if (value < 100000)
            value = value * 10 + std::uint32_t(text[digits] - '0');
        ++digits;
    }
    return value;
}

// Empty parts are kept, so the result has at least one element: "SP,,ISP" gives three, an empty
// list one.
std::vector<std::string> splitList(std::string_view list) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        parts.emplace_back(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start));
        if (comma == std::string_view::npos)
            return parts;
        start = comma + 1;
    }
}

} // namespace

// With sp at 0x100 and an upward stack, 0xFF counts either way, but 0x100 itself only when the
// pointer addresses the last element pushed.
bool KivStackSpec::isStackData(std::uint32_t address, std::uint32_t sp) const {
    if (growsUp)
        return pointsAtFree ? address < sp : address <= sp;
    return pointsAtFree ? address > sp : address >= sp;
}

// Must branch as isStackData does; "above" stands for lower addresses.
const char* KivStackSpec::markerText() const {
    if (growsUp)
        return pointsAtFree ? " (stack data above)" : " (stack data on or above)";
    return pointsAtFree ? " (stack data below)" : " (stack data on or below)";
}

std::optional<KivStackSpec> parseStackSpec(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    KivStackSpec stackRule;
    if (text.front() == '*') {
        stackRule.pointsAtFree = false;
        text.remove_prefix(1);
    }
    // Taken before the direction character is dropped, so a text without ";" becomes the register
    // expression whole: "SP" gives register "SP", growing down by 1 byte.
    const std::string_view afterStar = text;
    stackRule.growsUp = !text.empty() && text.front() == '+';
    if (!text.empty())
        text.remove_prefix(1);
    std::size_t digits = 0;
    // A size of 0 would align nothing and step nowhere: one byte stands in.
    stackRule.elemSize = decimalAt(text, digits);
    if (stackRule.elemSize == 0)
        stackRule.elemSize = 1;
    const std::size_t semicolon = afterStar.find(';');
    if (semicolon == std::string_view::npos) {
        stackRule.registers.emplace_back(afterStar);
        return stackRule;
    }
    stackRule.listed = true;
    stackRule.registers = splitList(afterStar.substr(semicolon + 1));
    return stackRule;
}

std::optional<KivStackSpec> parseStackModeVariable(std::string_view text) {
    if (text.empty() || (text.front() != '+' && text.front() != '-'))
        return std::nullopt;
    std::size_t digits = 0;
    const std::uint32_t size = decimalAt(text.substr(1), digits);
    const std::size_t semicolon = text.find(';');
    // The ";" must follow the digits directly: in "+2;SP" it stands at 2, which is 1 + 1 digit. A
    // missing one is npos and fails the same test.
    if (digits == 0 || size == 0 || semicolon != 1 + digits || semicolon + 1 >= text.size())
        return std::nullopt;
    KivStackSpec stackRule;
    stackRule.growsUp = text.front() == '+';
    stackRule.elemSize = size;
    stackRule.listed = true;
    stackRule.registers = splitList(text.substr(semicolon + 1));
    return stackRule;
}

KivStackWindowSetup stackWindowSetup(bool hasTarget, const char* cpuFamily) {
    if (!hasTarget)
        return {};
    // Tested before the string_view is built, which must not be given a null pointer.
    if (cpuFamily == nullptr)
        return {"-2;SS:SP", true};
    const std::string_view family(cpuFamily);
    if (family == "2xlp")
        return {"+2;AR1"};
    struct Row {
        const char* part;
        const char* description;
    };
    // "Cortex" is this system's own name for ARM cores, so it shares the ARM row.
    static constexpr Row rows[] = {{"C50", "+2;AR1"},   {"C5x", "+2;AR1"},     {"C2x", "+2;AR1"},
                                   {"C54x", "+2;SP"},   {"CR32", "-4;SP,ISP"}, {"CR16", "-2;SP,ISP"},
                                   {"186", "-2;SP:SP"}, {"Tricore", "-4;A10"}, {"Z8", "-1;(GPR)SP,(XDATA)SP"},
                                   {"C166", "-2;SP"},   {"C3x", "+4;SP"},      {"ARM", "*-4;SP"},
                                   {"Cortex", "*-4;SP"}};
    // The search is case-sensitive and finds a part anywhere in the name, so "80186" matches
    // "186". A new row whose part contains that of another row must stand before it.
    for (const Row& row : rows)
        if (family.find(row.part) != std::string_view::npos)
            return {row.description};
    return {};
}
