#pragma once
// The header of a register-set file: its first line, ";@@RseFile@@:" followed by the file's description.
// The selection dialog shows the description so that a wrong file is noticed before it is used.

#include <string>
#include <string_view>

// At most this many characters of the first line are read.
inline constexpr std::size_t rseHeaderLineLimit = 399;

// The description a first line carries: the text after the header without the blanks around it. Without
// the header, "ERROR: File format is invalid" when a file is to be loaded, else "".
std::string rseDescriptionOfLine(std::string_view line, bool load);

// The description of the named file; "ERROR: Cannot open file" (when loading, else "") when the name is
// empty or the file does not open.
std::string rseFileDescription(const std::string& fileName, bool load);
