/*
 * Turns the text of symbol type overrides into records, one line at a time. The text is cut at
 * newlines, a line gives up its first two blank-separated words as symbol name and type name, and
 * what remains is searched for an array count. A line lacking either word, or naming an unknown
 * type, is dropped without a report, so a bad line does not cost the others.
 */
#include "FstOverrideFile.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace fst {

namespace {

bool isBlank(char c) {
    // The cast is needed because isspace is undefined for negative char values. A carriage return
    // counts as blank, so lines ending in CR LF parse like the others.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Moves the caller's view past the word it returns, so successive calls walk along the line; an
// empty result means only blanks were left.
std::string_view nextWord(std::string_view& rest) {
    size_t start = 0;
    while (start < rest.size() && isBlank(rest[start]))
        ++start;
    size_t end = start;
    while (end < rest.size() && !isBlank(rest[end]))
        ++end;
    std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return word;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "ARRAY", blanks, "[", blanks and a decimal count, anywhere after the type name.
std::optional<uint32_t> arrayCount(std::string_view rest) {
    for (size_t at = 0; at + 5 <= rest.size(); ++at) {
        // A failed match moves on by one character, so in "ARRAY x ARRAY[4]" the second marker
        // still yields 4.
        if (!equalsNoCase(rest.substr(at, 5), "ARRAY"))
            continue;
        size_t k = at + 5;
        while (k < rest.size() && isBlank(rest[k]))
            ++k;
        if (k >= rest.size() || rest[k] != '[')
            continue;
        ++k;
        while (k < rest.size() && isBlank(rest[k]))
            ++k;
        uint64_t count = 0;
        size_t digits = 0;
        while (k < rest.size() && std::isdigit(static_cast<unsigned char>(rest[k]))) {
            // The count shares a word with the array marker bit; larger counts saturate below it.
            count = std::min<uint64_t>(count * 10 + static_cast<uint64_t>(rest[k] - '0'), 0x7FFFFFFF);
            ++k;
            ++digits;
        }
        if (digits > 0)
            return static_cast<uint32_t>(count);
    }
    return std::nullopt;
}

} // namespace

std::optional<uint16_t> override_type_number(std::string_view word) {
    static constexpr struct {
        const char* name;
        uint16_t type;
    } kTypes[] = {{"UCHAR", 1}, {"BYTE", 1}, {"USHORT", 3}, {"WORD", 3}, {"ULONG", 7},
                  {"DWORD", 7}, {"CHAR", 2}, {"SHORT", 4},  {"LONG", 8}};
    for (const auto& t : kTypes)
        if (equalsNoCase(word, t.name))
            return t.type;
    return std::nullopt;
}

std::optional<TypeOverride> parse_override_line(std::string_view line) {
    std::string_view rest = line;
    std::string_view name = nextWord(rest);
    std::string_view typeName = nextWord(rest);
    if (name.empty() || typeName.empty())
        return std::nullopt;
    std::optional<uint16_t> type = override_type_number(typeName);
    if (!type)
        return std::nullopt;
    return TypeOverride{std::string(name), *type, arrayCount(rest)};
}

std::vector<TypeOverride> parse_override_text(std::string_view text) {
    std::vector<TypeOverride> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        // Without a newline end is npos, and substr then takes the whole remainder as the last
        // line.
        std::string_view line = text.substr(0, end);
        if (std::optional<TypeOverride> o = parse_override_line(line))
            lines.push_back(std::move(*o));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace fst
