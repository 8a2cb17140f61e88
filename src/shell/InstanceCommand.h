#pragma once
// A command handed by a second start to the running instance of its configuration, through the instance
// block: "signal:", the command and its zero at the start of the block's data. The instance takes one
// command at a time (it empties the block when it has read it), so a sender waits for the block to be
// free and then for its command to be taken, each for a bounded time, and says why when it gives up.

#include <chrono>
#include <cstddef>
#include <string>

class OrvShMem;

struct InstanceCommandTiming {
    std::chrono::milliseconds free{30000};  // for a command before this one to be taken
    std::chrono::milliseconds taken{10000}; // for this one to be taken
    int lockMs = 5000;                      // for each look at the block
};

// Empty when the instance took the command; otherwise what went wrong, for the user. A command longer
// than the instance's command line takes (longest) or than the block holds, or one that holds a line end
// (two commands typed as one line), is refused before anything is written; one that was not taken in
// time is withdrawn.
std::string sendInstanceCommand(OrvShMem& block, const std::string& command, std::size_t longest,
                                const InstanceCommandTiming& timing = {});
