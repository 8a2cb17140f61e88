#pragma once
// The C166 unwinder: the innermost frame and its caller, whose program counter the CPU layer reports as
// a register of its own. The module family's address universe bases frame-relative addresses on that
// caller's program counter.

#include "KivStack/KivStackFrameSingleLevel.h"

class KivStackFrameC166 : public KivStackFrameSingleLevel {
public:
    static constexpr std::uint32_t callerRegister = 0x80000000u;

    KivStackFrameC166(std::string_view name, const char* stackSpecText)
        : KivStackFrameSingleLevel(name, stackSpecText, callerRegister) {}
    ~KivStackFrameC166() { shutdown(); }

    // 0 until a walk went past the innermost frame.
    std::uint32_t callerPC() const { return lastCallerPC(); }
    std::uint32_t currentFrameWord() override {
        const auto selection = holdSelection();
        return callerPC();
    }
};
