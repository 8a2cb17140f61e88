#pragma once
// A register-relative address as the symbol database's location records write where an ARM function
// keeps its frame's stack pointer and its return address: a register, a signed offset, whether the word
// at the sum is meant rather than the sum, and which of the frame's values the result is.

#include <cstdint>

class KivDataSrc;
class KivLoCpu;

class RelativeAddr {
public:
    enum Kind : int { FrameSP = 0, Ignored = 1, ReturnAddress = 2, Unassigned = 3, Failed = 4 };
    struct Result {
        Kind kind = Failed;
        std::uint32_t value = 0;
    };

    explicit RelativeAddr(std::uint32_t defaultRegister = 13) : defaultRegister_(defaultRegister) {}
    virtual ~RelativeAddr() = default;

    virtual bool readRegister(std::uint32_t reg, std::uint32_t& value);
    virtual bool readMemory(std::uint32_t address, std::uint32_t& value);

    // A value whose top four bits are all 0 or all 1 is a plain offset from the default register.
    Result resolve(std::uint32_t encoded);
    // reg below 0 names the default register.
    std::uint32_t encode(Kind kind, bool indirect, int reg, std::int32_t offset) const;

    std::uint32_t defaultRegister() const { return defaultRegister_; }

private:
    std::uint32_t defaultRegister_;
};

// The walk's reader: registers through the CPU layer, words through the target's memory.
class ArmStack : public RelativeAddr {
public:
    ArmStack(KivLoCpu& cpu, KivDataSrc& memory, std::uint32_t defaultRegister)
        : RelativeAddr(defaultRegister), cpu_(cpu), memory_(memory) {}

    bool readRegister(std::uint32_t reg, std::uint32_t& value) override;
    bool readMemory(std::uint32_t address, std::uint32_t& value) override;

private:
    KivLoCpu& cpu_;
    KivDataSrc& memory_;
};
