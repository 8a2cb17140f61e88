/*
 * Follows a program one single step at a time and checks the stack unwinder against a shadow stack
 * of its own. init seeds that stack with the current LR and SP; validate then classifies the step
 * from PC, LR and the previous PC, pushes or pops an entry, and compares the levels from the
 * innermost outwards. The classification rests on prevPc_ and expectedReturn_ left by the call
 * before, so init comes first and validate has to run after every instruction. A failure leaves
 * its text in error_ and its PC in bad_, which stat prints.
 */
#include "KivStack/dwarf/UnwindValidator.h"

#include "KivStack/dwarf/ArmCodePatterns.h"
#include "interfaces/IOrvCallStack.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvSym.h"
#include "interfaces/IOrvTerminal.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void report(IOrvTerminal* out, const char* text) {
    if (out != nullptr)
        out->Puts(text);
}

} // namespace

bool UnwindValidator::readRegisters() {
    if (emu_ == nullptr) {
        error_ = "No access to OrvEmu";
        return false;
    }
    const std::uint32_t numbers[] = {13, 14, 15};
    std::uint32_t values[3] = {};
    if (emu_->CpuRegListGet(3, numbers, values) != ORV_EMU_OK) {
        error_ = "Cannot read registers";
        return false;
    }
    sp_ = values[0];
    lr_ = values[1];
    pc_ = values[2];
    return true;
}

// The SP read here is later compared with the CFA, which holds only while the function has pushed
// nothing, hence the start on its first instruction.
bool UnwindValidator::init(IOrvCallStack* callStack, IOrvEmu* emu) {
    error_.clear();
    if (callStack == nullptr || emu == nullptr) {
        error_ = "Validator::Init - calling error";
        return false;
    }
    emu_ = emu;
    if (!readRegisters())
        return false;
    calls_.assign(1, Call{lr_, sp_});
    expectedReturn_ = lr_;
    bad_.clear();
    prevPc_ = pc_;
    return true;
}

bool UnwindValidator::returnsThroughRegister(std::uint32_t address) {
    char text[ORV_TEXT_BUFFER_SIZE] = {};
    // -1 marks the target's parameters as not read yet; both are fetched on first use and then
    // kept.
    if (bigEndian_ < 0) {
        bigEndian_ = emu_->ParamGetValue("BigEndian", text) != 0 ? std::atoi(text) : 0;
        text[0] = 0;
        cortexM_ = emu_->ParamGetValue("Processor", text) != 0 && ::strncasecmp(text, "Cortex-M", 8) == 0;
    }
    std::uint8_t bytes[4] = {};
    // The read is word-aligned and a Thumb halfword is picked out of it: for address 0x08000106
    // the base is 0x08000104 and half points at byte 2.
    const std::uint32_t base = address & ~3u;
    if (emu_->MemRead(0, 0, base, 4, bytes) != ORV_EMU_OK)
        return false;
    std::uint32_t status = 0;
    const std::uint32_t statusNumber = 16;
    // Bit 0x20 of the status register is the ARM T bit; it is read only when neither the address
    // nor the processor name has settled for Thumb.
    const bool thumb = (address & 1) != 0 || cortexM_ ||
                       (emu_->CpuRegListGet(1, &statusNumber, &status) == ORV_EMU_OK && (status & 0x20) != 0);
    std::uint32_t word = 0;
    if (thumb) {
        const std::uint8_t* half = bytes + (address & 2);
        word = bigEndian_ ? (half[0] << 8 | half[1]) : (half[1] << 8 | half[0]);
    } else {
        word = bigEndian_ ? (std::uint32_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3])
                          : (std::uint32_t{bytes[3]} << 24 | bytes[2] << 16 | bytes[1] << 8 | bytes[0]);
    }
    return armcode::returnRegister(word, thumb) >= 0;
}

void UnwindValidator::mismatch(int level, const char* what, std::uint32_t expected, std::uint32_t actual) {
    char text[96];
    // The level is written once, so a wrong return and a wrong CFA of the same level share one
    // text.
    if (error_.empty()) {
        std::snprintf(text, sizeof text, "LEVEL=%d - ", level);
        error_ = text;
    }
    std::snprintf(text, sizeof text, "expected: 0x%08x, actual: 0x%08x", expected, actual);
    error_ += what;
    error_ += text;
}

bool UnwindValidator::validate(IOrvCallStack* callStack, IOrvTerminal* out, const char* options) {
    error_.clear();
    if (callStack == nullptr) {
        error_ = "Validator::Validate - calling error";
        return false;
    }
    if (!readRegisters())
        return false;
    const auto has = [options](const char* word) { return options != nullptr && std::strstr(options, word); };

    enum { plain, call, ret } step = plain;
    // An advance by one 2- or 4-byte instruction. It is tested first, so a branch that lands there
    // counts as plain too.
    if (pc_ == prevPc_ || pc_ == prevPc_ + 2 || pc_ == prevPc_ + 4) {
        step = plain;
    } else if ((lr_ & ~1u) == prevPc_ + 2 || (lr_ & ~1u) == prevPc_ + 4) {
        // LR points just behind the previous instruction, as a call leaves it: a BL at 0x08000100
        // sets LR to 0x08000105, which without bit 0 is prevPc_ + 4.
        auto* sym = static_cast<IOrvSym*>(callStack->AcquireInterface("IOrvSym"));
        std::uint32_t start = 0;
        char name[ORV_SYM_NAME_SIZE] = {};
        if (sym == nullptr ||
            sym->FindSymbolName(pc_, ORV_SYM_FUNCTION | ORV_SYM_EXACT, &start, 0, name) != 0 ||
            returnsThroughRegister(pc_)) {
            step = call;
            expectedReturn_ = lr_;
        }
    } else if (pc_ == (expectedReturn_ & ~1u)) {
        step = ret;
    }
    if (calls_.empty()) {
        error_ = "Validator::Validate - already finished";
        return false;
    }
    if (step == call) {
        calls_.push_back(Call{lr_, sp_});
    } else if (step == ret) {
        calls_.pop_back();
        // The bottom entry came from init, so an empty stack means the watched function itself has
        // returned and no level is left to compare.
        if (calls_.empty()) {
            report(out, "DONE - Returned from original function\n");
            return true;
        }
        expectedReturn_ = calls_.back().returnAddress;
    }
    // Saved before the comparison, so that a mismatch below does not upset the classification of
    // the next step.
    prevPc_ = pc_;

    const int levels = static_cast<int>(calls_.size());
    for (int k = 0; k < levels; ++k) {
        // Level 0 is the innermost call, the last one pushed: with 3 entries, k = 0 takes index 2.
        const Call& expected = calls_[static_cast<std::size_t>(levels - 1 - k)];
        if (has("ret"))
            callStack->AttachInterface("os", out);
        const std::uint32_t actual = callStack->getReturnAddress(k);
        if (has("ret"))
            callStack->AttachInterface("os", nullptr);
        // Bit 0 of a return address marks Thumb state, so 0x08000105 and 0x08000104 agree.
        if ((actual ^ expected.returnAddress) & ~1u)
            mismatch(k, "Incorrect return (LR): ", expected.returnAddress, actual);
        const std::uint32_t cfa = callStack->getFrameCFA(k);
        if (cfa != expected.stackPointer)
            mismatch(k, "Incorrect stack (CFA): ", expected.stackPointer, cfa);
        // Stops at the first bad level, because outer frames are unwound from the inner ones and
        // would repeat the error.
        if (!error_.empty()) {
            if (std::find(bad_.begin(), bad_.end(), pc_) == bad_.end())
                bad_.push_back(pc_);
            return false;
        }
    }
    if (!has("quiet")) {
        char text[64];
        std::snprintf(text, sizeof text, "OK - %d levels at PC=0x%08x\n", levels, pc_);
        report(out, text);
    }
    return true;
}

void UnwindValidator::stat(IOrvTerminal* out) const {
    char text[64];
    if (bad_.empty()) {
        report(out, "All good\n");
        return;
    }
    std::snprintf(text, sizeof text, "%d bad:\n", static_cast<int>(bad_.size()));
    report(out, text);
    for (const std::uint32_t pc : bad_) {
        std::snprintf(text, sizeof text, "bad: 0x%08x\n", pc);
        report(out, text);
    }
}
