#pragma once
// A Cortex-M core reduced to what small unoptimised C programs compiled for Thumb execute: pushes and
// pops, moves, additions, subtractions and comparisons, word loads and stores, branches and calls.
// Memory is sparse and reads as zero where nothing was written. An instruction outside that set is not
// executed: the step fails and the PC stays on it.

#include <array>
#include <cstdint>
#include <map>

class ThumbCore {
public:
    static constexpr std::uint32_t REGISTER_COUNT = 17;
    static constexpr std::uint32_t SP = 13, LR = 14, PC = 15, XPSR = 16;

    void reset();
    std::uint32_t reg(std::uint32_t number) const { return number < REGISTER_COUNT ? regs_[number] : 0; }
    bool setReg(std::uint32_t number, std::uint32_t value);

    std::uint8_t readByte(std::uint32_t address) const;
    void writeByte(std::uint32_t address, std::uint8_t value);
    std::uint32_t readWord(std::uint32_t address) const;
    void writeWord(std::uint32_t address, std::uint32_t value);

    // Executes the instruction at the PC; false, with nothing changed, when it is not one this core knows.
    bool step();

private:
    static constexpr std::uint32_t PAGE = 4096;

    std::uint32_t readHalf(std::uint32_t address) const;
    void setFlags(std::uint32_t result, bool carry, bool overflow);
    std::uint32_t addWithCarry(std::uint32_t a, std::uint32_t b, bool carryIn, bool setFlags);
    bool condition(std::uint32_t code) const;
    bool step16(std::uint32_t hw, std::uint32_t pc);
    bool step32(std::uint32_t hw1, std::uint32_t hw2, std::uint32_t pc);

    std::array<std::uint32_t, REGISTER_COUNT> regs_{};
    std::map<std::uint32_t, std::array<std::uint8_t, PAGE>> pages_;
};
