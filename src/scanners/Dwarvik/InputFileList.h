#pragma once
// An input list: file names joined by '+', each optionally followed by a load offset "(0x...)".
// A '(' or '+' ends a name only where the name gathered so far exists, so "prog(1).elf" stays one name.

#include <cstdint>
#include <string>

class InputFileList {
public:
    // Null when the whole list is valid (it is then rewound), else the error text.
    const char* parse(const char* text);
    // The next file name, or null at the end or on an error.
    const char* nextFile();
    uint32_t getOffset() const { return offset_; }
    const char* getMessage() const { return current_.empty() ? nullptr : current_.c_str(); }

private:
    std::string text_;
    int position_ = 0;
    std::string current_;
    uint32_t offset_ = 0;
};
