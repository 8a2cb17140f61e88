#pragma once
// Where the link writes text for an attached terminal object: its output stream when it offers one,
// else its text-output operation in lines of at most 300 characters, each ended at a carriage return
// or line feed.

#include "interfaces/IOrvTextOutput.h"

#include <mutex>
#include <string>
#include <string_view>

class UsbTextTarget {
public:
    static constexpr std::size_t LINE_LIMIT = 300;

    // `object` is the attached terminal (an IOrvTextOutput), or null.
    void attach(void* object);
    void* object() const { return object_; }
    bool attached() const { return object_ != nullptr; }
    void write(std::string_view text);

private:
    void flush();

    IOrvTextOutput* object_ = nullptr;
    IOrvTextOutput* stream_ = nullptr;
    std::string line_;
    std::mutex lock_;
};
