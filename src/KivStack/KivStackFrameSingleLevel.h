#pragma once
// The walk of the families whose unwinder reads no target memory: it knows the innermost frame and, on
// families whose CPU layer reports the caller's program counter as a register, that caller, which
// shares the innermost frame's stack value. The families differ by that register and their deepest level.

#include "KivStack/KivStackFrame.h"

#include <optional>

class KivDataSrc;
class KivLoCpu;

class KivStackFrameSingleLevel : public KivStackFrame {
public:
    ~KivStackFrameSingleLevel();

    std::uint32_t getStateAge() override;
    std::uint32_t refresh() override;
    bool getStackFrame(std::int32_t level, bool select) override;

    KivGate<KivDataSrc>& memGate() { return memGate_; }
    KivGate<KivLoCpu>& cpuGate() { return cpuGate_; }

protected:
    // callerRegister: the CPU layer's identifier of the caller's program counter; none for a family
    // that knows the innermost frame only.
    KivStackFrameSingleLevel(std::string_view name, const char* stackSpecText,
                             std::optional<std::uint32_t> callerRegister);

    // The caller's program counter as the last walk past the innermost frame read it.
    std::uint32_t lastCallerPC() const { return callerPC_; }

private:
    bool readCpu();

    KivGate<KivDataSrc> memGate_;
    KivGate<KivLoCpu> cpuGate_;
    std::optional<std::uint32_t> callerRegister_;
    bool running_ = true;
    std::uint32_t pc_ = 0;
    std::uint32_t sp_ = 0;
    std::uint32_t callerPC_ = 0;
};
