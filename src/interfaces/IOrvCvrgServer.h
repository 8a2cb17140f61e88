#pragma once
// The code-coverage server of a target as the coverage commands drive it: sub-command texts, range
// searches and ranges added directly.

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

protected:
    ~IOrvCvrgServer() = default;
};
