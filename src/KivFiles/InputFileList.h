#pragma once
// A list of input files joined by '+', each with an optional load offset "(0x...)". A '(' or '+' ends a
// name only when what came before it names an existing file or folder, so "prog(1).elf" stays one name.

#include <cstdint>
#include <string>

class InputFileList {
public:
    // Reads the whole list to check it, then rewinds. Null when the list is valid (an empty one too),
    // else the error text, which stays valid until the list is used again.
    const char* parse(const std::string& text);
    // The next file name, or null at the end (message empty) or after an error (message holds it).
    const char* nextFile();
    std::uint32_t getOffset() const { return offset_; }
    const char* getMessage() const { return current_.empty() ? nullptr : current_.c_str(); }

private:
    const char* fail(const char* appended);

    std::string text_;
    int position_ = 0;
    std::string current_;
    std::uint32_t offset_ = 0;
};
