#pragma once
// Checks the DWARF unwinding while the user single-steps: started on the first instruction of a function,
// it records every call made since (its return address and the stack pointer at the call, which are what
// the unwinder must report for that level as return address and CFA) and, after each step, compares the
// call-stack object's answers with that record level by level.

#include <cstdint>
#include <string>
#include <vector>

class IOrvCallStack;
class IOrvEmu;
class IOrvTerminal;

class UnwindValidator {
public:
    bool init(IOrvCallStack* callStack, IOrvEmu* emu);
    // Options are searched for "ret" (trace the unwinding of each return address to `out`) and "quiet".
    bool validate(IOrvCallStack* callStack, IOrvTerminal* out, const char* options);
    void stat(IOrvTerminal* out) const;
    const std::string& errorText() const { return error_; }

private:
    struct Call {
        std::uint32_t returnAddress;
        std::uint32_t stackPointer;
    };

    bool readRegisters();
    bool returnsThroughRegister(std::uint32_t address);
    void mismatch(int level, const char* what, std::uint32_t expected, std::uint32_t actual);

    IOrvEmu* emu_ = nullptr;
    std::int32_t bigEndian_ = -1;
    bool cortexM_ = false;
    std::uint32_t sp_ = 0, lr_ = 0, pc_ = 0;
    std::uint32_t prevPc_ = 0;
    std::uint32_t expectedReturn_ = 0;
    std::vector<Call> calls_;
    std::string error_ = "not initialized";
    std::vector<std::uint32_t> bad_;
};
