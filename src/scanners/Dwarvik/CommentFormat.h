#pragma once
// The text of a comment line as vsnprintf writes it. A large program gets a warning for every variable
// of some shapes, a million and more lines, and the library's formatting cost more than the rest of
// each: the conversions the messages use (%d %i %u %x %X %s %c and %%, with the flags # and 0, a width,
// and the lengths l, ll and z) are written here, anything else by vsnprintf.

#include <cstdarg>
#include <cstddef>

// Writes at most size - 1 characters and a terminator, as vsnprintf does; returns how many it wrote.
// size is at least 1.
std::size_t FormatComment(char* out, std::size_t size, const char* format, va_list args);
