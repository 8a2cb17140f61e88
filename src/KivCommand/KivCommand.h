#pragma once
// The command chain of a target or window, as a named server: a line goes through its parsers until
// one recognises it.

#include <cstdint>
#include <ostream>
#include <string_view>

#include "KivCommand/KivCommandInput.h"
#include "core/KivServer.h"

class KivCommand : public KivServer {
public:
    explicit KivCommand(std::string_view name) : KivServer(name) {}

    // Above 0 done; 0 no command recognised the line; -99 recognised with wrong syntax; other negative
    // values failed. A command may read further lines through input.
    virtual std::int32_t execute(const char* line, KivCommandInput* input, std::ostream* out) = 0;
    // The help of the commands whose names match the filter, all for an empty one.
    virtual void help(std::ostream& out, const char* filter) = 0;
};
