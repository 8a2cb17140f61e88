#pragma once
// The complex-events engine of a target as the EVT commands drive it: one script line at a time, its
// settings written back as a script, and its view redrawn after a change.

#include <cstdint>
#include <ostream>
#include <string>

class CevServ {
public:
    // Runs one EVT script line ("activate", "trig1= a b c", "m1 include 0x10 to 0x20" ...); error stays
    // empty on success. flag 1: the line comes from a command.
    virtual std::int32_t execute(const char* line, std::string& error, std::int32_t flag) = 0;
    // Recomputes the engine's layout and redraws its window.
    virtual void refresh() = 0;
    // Writes the current settings as an EVT script.
    virtual std::int32_t saveScript(std::ostream& out, std::int32_t flag) = 0;
    // True when the name is one of the engine's match objects rather than one of its other objects.
    virtual bool isMatch(const char* name) = 0;

protected:
    ~CevServ() = default;
};
