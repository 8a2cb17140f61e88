#pragma once
// What the COFF converters say of a file whose parts lie past its end or outside their tables. A file
// cut short is refused with the part it lost, rather than converted to the part of it that was read.

#include <string>

namespace coffDamage {

inline constexpr const char* SymbolTable = "damaged COFF file: its symbol table lies outside the file";
inline constexpr const char* StringTable = "damaged COFF file: its string table lies outside the file";
inline constexpr const char* Names = "damaged COFF file: a name lies outside its string table";
inline constexpr const char* SectionTable = "damaged COFF file: its section table lies outside the file";
inline constexpr const char* Stabs = "damaged COFF file: its line stabs lie outside the file";

inline std::string sectionContents(const std::string& section) {
    return "damaged COFF file: the contents of section " + section + " lie outside the file";
}

inline std::string sectionLines(const std::string& section) {
    return "damaged COFF file: the line numbers of section " + section + " lie outside the file";
}

} // namespace coffDamage
