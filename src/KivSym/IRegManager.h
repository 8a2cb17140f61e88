#pragma once
// What the register accessors ask of a register-definition set: registers by number with their bit
// fields and help texts.

#include <cstdint>
#include <string>
#include <vector>

struct RegDescription {
    std::string name;
    std::uint32_t address = 0;
    std::uint8_t space = 0;
    std::uint8_t bits = 0;
    std::uint32_t attributes = 0;
};

struct RegFieldRange {
    std::uint8_t position = 0, width = 0;
};

struct RegFieldDescription {
    std::string name;
    // The most significant part first; no zero-width entry.
    std::vector<RegFieldRange> ranges;
};

class IRegManager {
public:
    virtual bool getRegister(std::uint32_t number, RegDescription* out) = 0;
    // -1 for a number out of range or an empty entry.
    virtual std::int32_t getFieldCount(std::uint32_t number) = 0;
    virtual bool getField(std::uint32_t number, std::int32_t index, RegFieldDescription* out) = 0;
    virtual std::string getRegisterHelp(std::uint32_t number) = 0;
    virtual std::string getFieldHelp(std::uint32_t number, std::int32_t index) = 0;

protected:
    ~IRegManager() = default;
};
