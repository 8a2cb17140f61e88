#pragma once
// A command server: one link of a target's command chain. A line goes down the chain until a command
// set recognises it, and the result comes back up through every link before it:
//
//     head ".MainCommandHandler" -> ".KivComParserGui" -> ".KivComParserCpu" -> ... -> last set
//
// The chain has no lock of its own; each forwarding step holds a key on the gate it passes, so the
// next server cannot go away while a line is inside it.

#include <cstdint>
#include <ostream>
#include <string_view>

#include "KivCommand/KivCommandInput.h"
#include "core/KivGate.h"
#include "core/KivOStream.h"
#include "core/KivServer.h"

class KivCommand : public KivServer {
public:
    explicit KivCommand(std::string_view name);
    // Virtual, so the owner of a chain can delete any set through its base.
    virtual ~KivCommand();

    // Above 0 done; 0 nothing recognised the line; -99 a set recognised the command word but no form
    // matched; other negative values failed after the set wrote its message. The base forwards.
    virtual std::int32_t execute(const char* line, KivCommandInput* input, std::ostream* out);
    // Every set prints the entries that fit the filter (null or empty: all) and forwards; callers do
    // not use the result.
    virtual std::int32_t help(std::ostream* out, const char* filter);

    // Left unconnected by the targets: command output goes to the stream handed in with each line.
    KivGate<KivOStream> logGate;
    KivGate<KivCommand> nextHandler;
};
