#pragma once
// A command handed by a second start to the running instance of its configuration, through the instance
// block: "signal:", the command and its zero at the start of the block's data. The instance takes one
// command at a time (it empties the block when it has read it), so a sender waits for the block to be
// free and then for its command to be taken, each for a bounded time, and says why when it gives up.
//
// After the command's zero the sender writes "from ", its process number and a zero, which the instance
// does not read: two senders of the same command are thereby told apart. An instance that ends marks
// its block "closed:" (followed by the text of a command it was left, which so is refused), so that no
// sender waits on it or takes a command thrown away for one that ran.

#include <chrono>
#include <cstddef>
#include <string>

class OrvShMem;

struct InstanceCommandTiming {
    std::chrono::milliseconds free{30000};  // for a command before this one to be taken
    std::chrono::milliseconds taken{20000}; // for this one to be taken
    int lockMs = 5000;                      // for each look at the block
};

// Empty when the instance took the command; otherwise what went wrong, for the user. A command longer
// than the instance's command line takes (longest) or than the block holds, one that holds a line end
// (two commands typed as one line) or any other character the command line does not take as it is (a
// control character, a byte beyond ASCII), is refused before anything is written; one that was not
// taken in time is withdrawn.
std::string sendInstanceCommand(OrvShMem& block, const std::string& command, std::size_t longest,
                                const InstanceCommandTiming& timing = {});

// Marks the block of an instance that ends: a command left there is refused to its sender, and no
// further one is written.
void closeInstanceBlock(OrvShMem& block);
