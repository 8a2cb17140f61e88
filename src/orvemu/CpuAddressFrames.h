#pragma once
// The frame values of a target's stack unwinder that frame-relative addresses are based on; the
// unwinder serves them under its "-stack" gate. Which one counts depends on the CPU family.

#include <cstdint>
#include <string_view>

#include "core/KivServer.h"

class CpuAddressFrames : public KivServer {
public:
    explicit CpuAddressFrames(std::string_view name) : KivServer(name) {}

    virtual std::uint32_t currentFrameWord() = 0; // C166
    virtual std::uint32_t frameBase() = 0;        // ARM
    virtual std::uint32_t frameWord16() = 0;      // word-addressed DSPs

protected:
    // Unwinders call shutdown() in their own destructor.
    ~CpuAddressFrames() = default;
};
