#pragma once
// The input a command reads further lines from: a multi-line command reads them from the same source
// as the shell that handed it its first line.

#include <cstdint>

class KivCommandInput {
public:
    virtual ~KivCommandInput() = default;

    // Non-zero when the user asked to stop.
    virtual std::int32_t isBreak() { return 0; }
    // Non-zero when no further line can be read.
    virtual std::int32_t atEnd() { return 1; }
    // Reads the next line into buffer (size bytes, terminator included); 0 when none was read.
    virtual std::int32_t getLine(char* buffer, std::int32_t size) {
        if (size > 0)
            buffer[0] = 0;
        return 0;
    }
    // The object that reads the lines (a shell), or null.
    virtual void* owner() { return nullptr; }
};
