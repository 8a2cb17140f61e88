#pragma once
// Text output of a terminal object attached to a link ("VioTerminal", "dump"): its text-output
// operation, and the output stream that AcquireInterface("ostream") may hand out in the same shape.

#include "interfaces/IOrvInterface.h"

constexpr const char* ORV_OSTREAM_NAME = "ostream";

class IOrvTextOutput : public IOrvInterface {
public:
    virtual void TextOut(const char* text, int length) = 0; // 7

protected:
    ~IOrvTextOutput() = default;
};
