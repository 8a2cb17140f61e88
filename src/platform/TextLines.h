#pragma once
// Text files read line by line within a bound: a line longer than its reader takes is counted to its end
// but never held whole, so that a file without line ends (or a device that never ends) cannot take the
// machine's memory; and only a regular file is read, so that a FIFO or a device given as a file name
// neither blocks the reader nor feeds it without end.

#include <cstddef>
#include <istream>
#include <string>

namespace platform {

// True when the path names a regular file (or a link to one).
bool isRegularFile(const std::string& path);

// Reads the next line into `text`, its end (LF, CR LF) left out, keeping at most `limit` characters of
// it; `length` gets the line's whole length. False at the end of the input with nothing read.
bool readBoundedLine(std::istream& in, std::size_t limit, std::string& text, std::size_t& length);

} // namespace platform
