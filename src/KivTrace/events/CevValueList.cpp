/*
 * Turns the text of a value list into numbered items. The parser walks the text once, cutting out
 * a name and then taking its number from "=", from the digits the name starts with, or from the
 * item before plus one. It stops at ";", at an empty name or at an unreadable number and keeps the
 * items found so far.
 */
#include "KivTrace/events/CevValueList.h"

#include <cctype>

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decimal or "0x" hexadecimal with an optional minus; false when no digit follows.
bool readNumber(std::string_view text, std::size_t& pos, std::int32_t& number) {
    // Works on a copy of the position; pos and number change only on success. "0x" without a
    // hexadecimal digit reads as decimal 0 and stops at the "x".
    std::size_t p = pos;
    const bool negative = p < text.size() && text[p] == '-';
    if (negative)
        ++p;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    if (p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        p + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[p + 2]))) {
        p += 2;
        for (; p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p])); ++p, ++digits) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[p])));
            value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
    } else {
        for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p, ++digits)
            value = value * 10 + static_cast<std::uint32_t>(text[p] - '0');
    }
    if (digits == 0)
        return false;
    // Negating in unsigned arithmetic is defined for every value: "-1" becomes 0xFFFFFFFF and then
    // -1.
    number = static_cast<std::int32_t>(negative ? 0u - value : value);
    pos = p;
    return true;
}

} // namespace

std::string CevValueItem::commandName() const {
    std::string result;
    for (char c : name)
        if (c != ' ')
            result += c;
    return result;
}

std::vector<CevValueItem> parseCevValueList(std::string_view text) {
    std::vector<CevValueItem> items;
    std::int32_t next = 0;
    std::size_t pos = 0;
    while (true) {
        while (pos < text.size() && isSeparator(text[pos]))
            ++pos;
        if (pos >= text.size() || text[pos] == ';')
            break;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] != '=' && text[pos] != ',' && text[pos] != ';')
            ++pos;
        std::size_t end = pos;
        while (end > start && isSeparator(text[end - 1]))
            --end;
        if (end == start)
            break; // an empty name ends the list
        CevValueItem item{std::string(text.substr(start, end - start)), next};
        if (pos < text.size() && text[pos] == '=') {
            ++pos;
            while (pos < text.size() && isSeparator(text[pos]))
                ++pos;
            if (!readNumber(text, pos, item.number))
                break;
        } else if (std::isdigit(static_cast<unsigned char>(item.name[0]))) {
            // A name that starts with a digit numbers itself: "16 bit,32 bit" gives 16 and 32, as
            // reading stops at the space.
            std::size_t namePos = 0;
            readNumber(item.name, namePos, item.number);
        }
        // Counting goes on from the last number, so "a,b=5,c" gives 0, 5 and 6. The unsigned
        // addition avoids signed overflow after 0x7FFFFFFF.
        next = static_cast<std::int32_t>(static_cast<std::uint32_t>(item.number) + 1);
        items.push_back(std::move(item));
        // Whatever follows the number up to the next item is not part of it.
        while (pos < text.size() && text[pos] != ',' && text[pos] != ';')
            ++pos;
        if (pos >= text.size() || text[pos] == ';')
            break;
        ++pos;
    }
    return items;
}
