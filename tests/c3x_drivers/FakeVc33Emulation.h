/*
 * Serves numbered requests from fields that a test sets beforehand and inspects afterwards. Each
 * request goes through call(), which first logs its number, then applies the failure the test has
 * asked for, and only then acts on the memory map or the register image. An error put into the
 * latch stays there until takeLatched() collects it, so the layer above can fetch the details
 * after it has seen a failing return code.
 */
#pragma once
// An emulation layer over plain memory and a register image, for testing the command layer above it:
// it counts its operations, fails where a test says and latches as the real one does.

#include "Vc33Emulation.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

struct FakeVc33Emulation : Vc33Emulation {
    std::map<std::uint32_t, std::uint32_t> memory; // space 0 only: the tests need no other
    // Writes and fills skip these addresses and still return 0; planting a breakpoint is what
    // notices that the word did not change.
    std::set<std::uint32_t> rom;
    std::uint32_t regs[48] = {};
    std::uint32_t statusWord = 64;
    std::uint32_t cycles = 0;
    std::map<int, int> calls;
    std::vector<int> order;
    int failOperation = -1;
    int failCode = -1101;
    // A failure the layer latches wins over the command layer's own number; off, the command layer's shows.
    bool latchFailures = true;
    int closeResult = 0;
    int startResult = 0;
    LatchedError latched;

    int start(std::uint16_t, std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&, int) override {
        return startResult;
    }
    int close() override { return closeResult; }
    bool takeLatched(LatchedError& e) override {
        // Collecting empties the latch, so an error is handed over once; with nothing latched, e
        // is still overwritten with the empty value.
        e = latched;
        latched = {};
        return e.code != 0;
    }
    int latch(int code, std::uint32_t errorClass, std::uint32_t address) {
        // The first error wins: a later one returns its own code but leaves the latched details
        // alone until they are collected.
        if (latched.code == 0)
            latched = {code, errorClass, address};
        return code;
    }
    int call(int number, TargetCommand* r) override {
        ++calls[number];
        order.push_back(number);
        // The check comes after the logging and before the switch, so a failed operation is
        // counted but changes no memory or register.
        if (number == failOperation)
            return latchFailures ? latch(failCode, 0x80000000u, 0) : failCode;
        auto* words = static_cast<std::uint32_t*>(r ? r->data : nullptr);
        switch (number) {
        case EMUOP_REG_READ:
            // regIndex is the last register, inclusive, and words[0] belongs to regNumber: 4 to 6
            // moves three words. Indices from 48 up are dropped without an error.
            for (std::uint32_t i = r->regNumber; i <= r->regIndex && i < 48; ++i)
                words[i - r->regNumber] = regs[i];
            return 0;
        case EMUOP_REG_WRITE:
            for (std::uint32_t i = r->regNumber; i <= r->regIndex && i < 48; ++i)
                regs[i] = words[i - r->regNumber];
            return 0;
        case EMUOP_BLOCK_READ:
        case EMUOP_BLOCK_READ_LIFTED:
            for (std::uint32_t i = 0; i < r->bitLength / 32; ++i)
                words[i] = memory[r->address + i];
            return 0;
        case EMUOP_BLOCK_WRITE:
        case EMUOP_BLOCK_WRITE_RESTORED:
        case EMUOP_BLOCK_FILL:
            // The length is in bits, so 64 covers two addresses. A fill repeats words[0], while
            // the other writes take one word per address.
            for (std::uint32_t i = 0; i < r->bitLength / 32; ++i)
                if (!rom.count(r->address + i))
                    memory[r->address + i] = words[number == EMUOP_BLOCK_FILL ? 0 : i];
            return 0;
        case EMUOP_BP_PLANT:
            // Flags other than 1 succeed without touching memory. For 1, the old word is saved in
            // the caller's buffer before it is overwritten, because lifting restores it from
            // there.
            if (r->flags != 1)
                return 0;
            *words = memory[r->address];
            if (!rom.count(r->address))
                memory[r->address] = 0x66000000u;
            // The word is read back, so a rom address holding something else gives -1206, latched
            // even when latchFailures is off.
            return memory[r->address] == 0x66000000u ? 0 : latch(-1206, 8, r->address);
        case EMUOP_BP_LIFT:
            if (r->flags == 1)
                memory[r->address] = *words;
            return 0;
        case EMUOP_STATUS:
            *words = statusWord;
            return 0;
        case EMUOP_READ_PC:
            *words = regs[36];
            return 0;
        case EMUOP_CYCLE_COUNT:
            *words = cycles;
            return 0;
        // Register 36 is also what EMUOP_READ_PC returns, so a step shows up as a program counter
        // one higher.
        case EMUOP_STEP_OVER_BP:
            ++regs[36];
            return 0;
        default:
            return 0;
        }
    }
};
