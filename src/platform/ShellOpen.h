#pragma once
// Opening a file or a web page with the program the desktop associates with it, without any window of
// its own: callers decide what to tell the user. The opener is started with an argument vector (the
// opener program and the file or address as one argument), so a name with blanks or quotes reaches it
// unchanged and no shell ever parses it.

#include <string>

namespace platform {

// Whether the text is an address ("scheme://...") rather than a file name.
bool isShellAddress(const std::string& target);

// Starts the opener on a file that exists or on an address. False, with the reason in error, when the
// file is missing, the opener is not installed or cannot be started, or when it ends at once with a
// failure (the reason is the last line it wrote); an opener that keeps running runs on.
bool shellOpen(const std::string& target, std::string& error);

// The program that opens by association ("xdg-open"); tests put a program of their own in its place.
// Returns the previous one.
std::string setShellOpenProgram(std::string program);

} // namespace platform
