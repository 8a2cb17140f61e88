#pragma once
// The type override file: lines of a symbol name, a type name and optionally "ARRAY [ n ]". It is a
// user's file, so any line it holds is taken apart without trusting its length or shape.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fst {

// The basic type number of a type word (UCHAR, BYTE, ...; any case), or none.
std::optional<uint16_t> override_type_number(std::string_view word);

struct TypeOverride {
    std::string name;
    uint16_t type = 0;
    std::optional<uint32_t> arrayCount;
};

// The override a line holds, or none when it names no known type or is not a line of the file.
std::optional<TypeOverride> parse_override_line(std::string_view line);

// The usable lines of a whole file's text, in file order.
std::vector<TypeOverride> parse_override_text(std::string_view text);

} // namespace fst
