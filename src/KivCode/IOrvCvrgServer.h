#pragma once
// What the code window reads of a target's coverage server: which addresses ran, and the server's
// change count and state.

#include <cstdint>

class IOrvCvrgServer {
public:
    // -1 when no executed range meets first .. last, else the number of gaps (0: fully executed).
    virtual std::int32_t holeCount(std::uint32_t first, std::uint32_t last) = 0;
    // The next executed range toward end: 0 or more when found (start and end updated), -1 when none.
    virtual std::int32_t findRange(std::uint32_t& start, std::uint32_t& end) = 0;
    virtual std::uint32_t getChangeCount() = 0;
    // 'D' disabled, 'A' collecting, 'E' enabled.
    virtual std::int32_t getState() = 0;

protected:
    ~IOrvCvrgServer() = default;
};
