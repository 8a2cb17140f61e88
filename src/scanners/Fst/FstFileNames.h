#pragma once
// File names of the inputs and outputs that belong together: prog.cod, prog.hex, prog.map, prog.fst.

#include <string>
#include <string_view>

namespace fst {

// The name with its extension replaced by "." and ext, or with them appended when it has none.
std::string set_extension(std::string_view name, std::string_view ext);
// The name unchanged when it has an extension, else with "." and ext appended.
std::string default_extension(std::string_view name, std::string_view ext);
// Cuts the name at its extension dot; true when it had one.
bool strip_extension(std::string& name);

} // namespace fst
