#pragma once
// A terminal whose characters go straight into an output stream, so a command can hand a service
// its own output stream where the service wants a terminal. Lives on the command's stack and must not
// outlive the stream.

#include <ostream>

#include "core/OrvTerminalBuf.h"

class OrvTerminalOS : public OrvTerminalBuf<4> {
public:
    // out may be null: the characters are then taken and dropped.
    explicit OrvTerminalOS(std::ostream* out) : out_(out) {}

    int PutChar(int c) override;
    // A terminal that a set keeps for its life follows each command's stream.
    void setStream(std::ostream* out) { out_ = out; }

private:
    std::ostream* out_;
};
