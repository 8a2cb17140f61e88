#pragma once
// The unwinder of the TMS320C2x/C5x family (C50, C5x, C2x, the 2xlp core) and of the C54x and C28x.
// On the C2x/C5x a call leaves its return address on the CPU's hardware stack and compiled code moves it
// to the software stack in the prologue and back before the return, so the innermost frame's layout
// depends on where in its function the CPU stopped: the walk looks at the code around the PC. On the
// C54x it reads each function's prologue to learn its frame size. The variant of the family table
// chooses the CPU layer's registers. All unwinders of this class walk one at a time in the process.

#include "KivStack/KivStackFrame.h"

#include <array>
#include <optional>

class KivDataSrc;
class KivLoCpu;

class KivStackFrameC50 : public KivStackFrame {
public:
    // Variants of the family table.
    enum Variant : std::int32_t { C50 = 1, Lp2x = 2, C2x = 3, C5x = 4, C54x = 5, C28x = 6 };
    // The C2x/C5x return from the hardware stack.
    static constexpr std::uint16_t returnWord = 0xEF00;
    // C54x prologue words: a push, the frame allocation (low byte a signed word count) and, as the last
    // word of a function, the far return.
    static constexpr std::uint16_t pushMask = 0x4A18, pushWord = 0x4A10;
    static constexpr std::uint16_t allocationMask = 0xFF00, allocationWord = 0xEE00;
    static constexpr std::uint16_t farReturnWord = 0xF4E4;
    // The words from a function's start that its prologue takes on the C2x/C5x.
    static constexpr std::uint32_t prologueWords = 5;
    // C28x frame allocation, ADDB SP,#k with k a 7-bit word count, as a compiled function's first word.
    static constexpr std::uint16_t addbSpMask = 0xFF80, addbSpWord = 0xFE00;

    KivStackFrameC50(std::string_view name, const char* stackSpecText, std::int32_t variant);
    ~KivStackFrameC50();

    std::uint32_t getStateAge() override;
    std::uint32_t refresh() override;
    bool getStackFrame(std::int32_t level, bool select) override;

    KivGate<KivDataSrc>& memGate() { return memGate_; }
    KivGate<KivLoCpu>& cpuGate() { return cpuGate_; }
    KivGate<KivDataSrc>& codeGate() { return codeGate_; }

    std::int32_t variant() const { return variant_; }
    // The innermost frame's value as the last selecting walk computed it: the base of frame-relative
    // addresses on these targets.
    std::uint16_t topmostFp() const { return topmostFp_; }
    std::uint32_t frameWord16() override {
        const auto selection = holdSelection();
        return topmostFp();
    }

private:
    struct Registers {
        std::optional<std::uint32_t> stk0, fp, sp; // none: the CPU layer's stack pointer
    };
    static Registers registersOf(std::int32_t variant);

    bool readCpu();
    bool walk(std::int32_t level, bool select);
    // The word of data memory at the address, 0 when it cannot be read.
    std::uint32_t stackWord(std::uint32_t address);
    // The innermost frame's value on the C2x/C5x from where in its function the CPU stopped; sets the
    // caller's frame value when the walk goes on, and whether the return address is still in STK0.
    bool innermostFrame(std::uint32_t pc, std::uint32_t start, std::int32_t level, std::uint32_t& fp,
                        std::uint32_t& nextFp, bool& fromStk0);
    // The C54x caller from the function's prologue; false ends the walk.
    bool c54xCaller(const KivFrameRecord& record, std::uint32_t start, std::uint32_t& pc, std::uint32_t& fp);
    // The C28x caller from the return address below the function's frame; false ends the walk.
    bool c28xCaller(std::uint32_t start, std::uint32_t& pc, std::uint32_t& fp);
    bool findFunctionBanked(KivFrameRecord& record, std::uint32_t& pc);
    bool isC2xC5x() const { return variant_ >= C50 && variant_ <= C5x; }

    KivGate<KivDataSrc> memGate_;
    KivGate<KivLoCpu> cpuGate_;
    KivGate<KivDataSrc> codeGate_;
    std::int32_t variant_;
    Registers registers_;
    std::uint32_t regAge_ = 0;
    bool running_ = true;
    std::uint32_t pc_ = 0, fp_ = 0, sp_ = 0;
    bool codeAfterPcRead_ = false;
    std::array<std::uint16_t, 3> codeAfterPc_{};
    std::uint16_t topmostFp_ = 0;
};
