#pragma once
// The TMS320C3x unwinder: a chain of 32-bit word-addressed frame pointers, each frame's return address in
// the word below its saved frame pointer. A program counter in a banked code area is looked up with the
// area and bank bits of the CPU's own program counter.

#include "KivStack/KivStackFrame.h"

class KivDataSrc;
class KivLoCpu;

class KivStackFrameC3x : public KivStackFrame {
public:
    // Frame pointers and return addresses lie in the 24-bit word space.
    static constexpr std::uint32_t addressLimit = 0xFFFFFF;
    static constexpr std::uint32_t bankBits = 0x7FF00000;

    KivStackFrameC3x(std::string_view name, const char* stackSpec);
    ~KivStackFrameC3x() override;

    std::uint32_t getStateAge() override;
    std::uint32_t refresh() override;
    bool getStackFrame(std::int32_t level, bool select) override;

    KivGate<KivDataSrc>& memGate() { return memGate_; }
    KivGate<KivLoCpu>& cpuGate() { return cpuGate_; }

private:
    bool readCpu();
    std::uint32_t stackItem(std::uint32_t address);
    // The function at pc, or at pc with the banked program counter's area and bank when there is none.
    int findBanked(KivFrameRecord& record, std::uint32_t& pc);

    KivGate<KivDataSrc> memGate_;
    KivGate<KivLoCpu> cpuGate_;
    bool running_ = true;
    std::uint32_t pc_ = 0;
    std::uint32_t sp_ = 0;
};
