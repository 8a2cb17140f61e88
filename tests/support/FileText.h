#pragma once
// What a file holds, byte for byte, for tests that compare what a program wrote; empty when it cannot be
// read.

#include <fstream>
#include <sstream>
#include <string>

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
