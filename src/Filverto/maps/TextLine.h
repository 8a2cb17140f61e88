#pragma once
// One line of a map or listing as a text-mode read gives it: without the carriage return of a CR LF
// ending, whatever its length.

#include <istream>
#include <string>

inline bool readTextLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}
