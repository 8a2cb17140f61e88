#pragma once
// Parameter lines of module objects: "name=value", one a line; lines whose first non-blank character is
// ";" and empty lines are comments; a line without "=" is ignored. Every line found is handed to the
// object's ParamSet. With a report stream and a level above 1 each step is reported.

#include <cstddef>
#include <ostream>
#include <string_view>

class IOrvIParam;

// Lines are handed on in chunks of at most this many characters; a longer line continues as the next.
constexpr std::size_t ORV_PARAM_LINE_LENGTH = 199;

// Reads the parameter file `fileName` (backslashes and letter case as the system writes names).
// False when the file cannot be opened, is already being read by this thread (a file that names itself,
// directly or through others) or would be the ninth file of such a chain; nothing is set then, and a
// report stream is told why at every level.
bool readParameterFile(const char* fileName, std::ostream* report, IOrvIParam* object, int level);

// Reads parameter lines from a text whose lines end in any run of CR and LF. A null text does nothing.
void readParameterText(const char* text, std::ostream* report, IOrvIParam* object, int level);

// Splits one line at its first "=" and sets the parameter. The name loses surrounding blanks; the value
// keeps the blanks after "=" and loses those at its end, line end included.
void parseParameterLine(std::string_view line, IOrvIParam* object, int level, std::ostream* report);
