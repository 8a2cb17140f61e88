#pragma once
// What the assembler servers ask of their target: which of the processor's assemblers is selected, and
// whether it switches by itself with the instruction set at an address. The target lives in a room above
// the assembler servers, so it implements this and the servers reach it through their "target" gates.

#include <cstdint>

class KivAsmTarget {
public:
    // The assemblers the processor definition offers.
    virtual std::int32_t getAsmCount() = 0;
    virtual std::int32_t getAsmSelected() = 0;
    // The automatic-switching flag, 0 with fewer than two assemblers.
    virtual std::int32_t getAsmAuto() = 0;
    // Answers the selection in force before the call. Mode 0 keeps the selection lock on return, mode 1
    // releases the lock the caller holds, other modes take and release it; a negative mode also tells the
    // memory windows. A negative index toggles automatic switching.
    virtual std::int32_t selectAsm(std::int32_t index, std::int32_t mode) = 0;
    // The instruction set at the address: 0 with fewer than two assemblers, else 1 or 2.
    virtual std::int32_t getAsmMode(std::uint32_t address) = 0;
    // On a processor of one instruction set getAsmMode asks nothing: the data marks the symbol ranges
    // hold for the address (0x80 data, 0xC0 characters), else 0.
    virtual std::int32_t getDataMark(std::uint32_t address) = 0;

    // Switches the assembler for one scope and keeps others from switching it meanwhile.
    class AsmSelection {
    public:
        AsmSelection(KivAsmTarget& target, std::int32_t index)
            : target_(target), previous_(target.selectAsm(index, 0)) {}
        ~AsmSelection() { target_.selectAsm(previous_, 1); }
        AsmSelection(const AsmSelection&) = delete;
        AsmSelection& operator=(const AsmSelection&) = delete;

    private:
        KivAsmTarget& target_;
        std::int32_t previous_;
    };

protected:
    ~KivAsmTarget() = default;
};
