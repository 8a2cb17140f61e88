#pragma once
// The CR32 unwinder: no frame chain on the stack; each function's symbol carries its frame size (low half
// of its attributes) and where its return address is (high half: bit 15 a register, bits 0 to 11 its
// number; otherwise a byte offset from the frame's stack pointer).

#include "KivStack/KivStackFrame.h"

class KivDataSrc;
class KivLoCpu;

class KivStackFrameCR32 : public KivStackFrame {
public:
    static constexpr std::uint32_t pcRegister = 0;
    static constexpr std::uint32_t spRegister = 1;

    KivStackFrameCR32(std::string_view name, const char* stackSpec);
    ~KivStackFrameCR32() override;

    std::uint32_t getStateAge() override;
    std::uint32_t refresh() override;
    bool getStackFrame(std::int32_t level, bool select) override;

    // The CPU layer's identifier of a return-address register number.
    static std::uint32_t registerId(std::uint32_t number) { return number == 14 ? 3 : number + 7; }

    KivGate<KivDataSrc>& memGate() { return memGate_; }
    KivGate<KivLoCpu>& cpuGate() { return cpuGate_; }

protected:
    // returnBytes: the width of a return address on the stack; pcShift: how far a return address is
    // shifted to give the program counter.
    KivStackFrameCR32(std::string_view name, const char* stackSpec, std::uint32_t returnBytes,
                      std::uint32_t pcShift);

private:
    bool readCpu();

    KivGate<KivDataSrc> memGate_;
    KivGate<KivLoCpu> cpuGate_;
    std::uint32_t returnBytes_;
    std::uint32_t pcShift_;
    bool running_ = true;
    std::uint32_t pc_ = 0;
    std::uint32_t sp_ = 0;
};
