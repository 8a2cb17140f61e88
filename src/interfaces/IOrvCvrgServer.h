#pragma once
// The code-coverage server of a target: the coverage commands drive it by sub-command texts, range
// searches and ranges added directly; the code window reads which addresses ran, the change count and
// the state.

#include <cstdint>
#include <ostream>

class IOrvCvrgServer {
public:
    // Runs one sub-command ("save run.cvr /NOTIME", "list 0x100 0x1ff" ...), writing its report to out:
    // null when done, else an error text.
    virtual const char* execute(const char* command, std::ostream* out) = 0;
    // Kind -1: the first covered range from *start toward *end (backwards when *start > *end); negative
    // when there is none, else the range in *start and *end.
    virtual std::int32_t findRange(std::int32_t kind, std::uint32_t* start, std::uint32_t* end) = 0;
    virtual void addRange(std::uint32_t first, std::uint32_t last, std::uint32_t count) = 0;
    // -1 when no covered range meets first .. last, else the number of gaps (0: fully covered).
    virtual std::int32_t holeCount(std::uint32_t first, std::uint32_t last) = 0;
    virtual std::uint32_t getChangeCount() = 0;
    // 'D' disabled, 'A' collecting, 'E' enabled.
    virtual std::int32_t getState() = 0;
    // "Disabled", "Active" or "Enabled (<n> ranges)"; valid until the next call.
    virtual const char* getStateText() = 0;

protected:
    ~IOrvCvrgServer() = default;
};
