#pragma once
// The TriCore unwinder: the innermost frame and its caller, whose program counter the CPU layer reports
// as a register of its own.

#include "KivStack/KivStackFrameSingleLevel.h"

class KivStackFrameTricore : public KivStackFrameSingleLevel {
public:
    static constexpr std::uint32_t callerRegister = 0x2FFFFFACu;

    KivStackFrameTricore(std::string_view name, const char* stackSpecText)
        : KivStackFrameSingleLevel(name, stackSpecText, callerRegister) {}
    ~KivStackFrameTricore() { shutdown(); }
};
