#pragma once
// The responses of a test file: an expected output line after its "=" or "!" marker, compared with the
// line a command printed. Expected texts may hold a comment, surrounding double quotes, "*" and "?"
// wildcards and "[:t]" or "[:%p]" tolerances for the number that follows.

#include <ostream>
#include <string>
#include <string_view>

// Captured output and response lines are read within this many characters, terminator included.
inline constexpr std::size_t responseLineSize = 400;

// Whether the line, after its blanks, begins with a response marker.
bool isResponseLine(std::string_view line);

// The expected text of a response line as it is compared: without escapes, comment and surrounding
// quotes. The line is given without the blanks before its marker.
std::string expectedText(std::string_view response);

// Compares a response line (marker first) with an output line; tolerance checks and format errors are
// reported on out.
bool matchResponse(std::string_view response, std::string_view output, std::ostream& out);

// Whether the wildcard pattern ("?" any one character, "*" up to the first occurrence of the character
// after it, without going back, or the rest of the text at the end) takes the whole text from its start.
bool wildcardMatchesWhole(std::string_view pattern, std::string_view text);
