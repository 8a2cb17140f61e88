#pragma once
// The extended trace module a target may acquire: it takes trace command texts of its own and writes
// its answers to a terminal.

#include "interfaces/IOrvInterface.h"

class IOrvTerminal;

constexpr const char* IORV_XTRACE_NAME = "IOrvXTrace";

class IOrvXTrace : public IOrvInterface {
public:
    // 7: null or an empty text when done; a text beginning with '*' is a message to show, any other
    // text an error.
    virtual const char* Execute(const char* command, IOrvTerminal* terminal) = 0;

protected:
    ~IOrvXTrace() = default;
};
