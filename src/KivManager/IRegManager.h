#pragma once
// What a target needs of its register-definition manager to save the registers a user defined: the
// definitions in order, each one's change stamp, and each written in definition-file syntax.

#include <cstdint>
#include <ostream>

class IRegManager {
public:
    // Negative when there is none.
    virtual std::int32_t first() = 0;
    virtual std::int32_t next(std::int32_t index) = 0;
    // The manager's change count when the definition last changed.
    virtual std::uint32_t changeStamp(std::int32_t index) = 0;
    virtual std::uint32_t changeCount() = 0;
    virtual void writeDefinition(std::int32_t index, std::ostream& out) = 0;

protected:
    ~IRegManager() = default;
};
