#pragma once
// The frame values of a target's stack unwinder that frame-relative addresses are based on: an address
// universe reads them through its "-stack" gate, whose server (the unwinder) implements this beside being
// a server. Which one counts depends on the CPU family's address style.

#include <cstdint>

class CpuAddressFrames {
public:
    // The C166 unwinder's caller register as its last walk past the innermost frame read it.
    virtual std::uint32_t currentFrameWord() = 0;
    // The ARM unwinder's frame base of the selected frame.
    virtual std::uint32_t frameBase() = 0;
    // The word-addressed DSP unwinders' innermost frame value as their last selecting walk computed it.
    virtual std::uint32_t frameWord16() = 0;

protected:
    ~CpuAddressFrames() = default;
};
