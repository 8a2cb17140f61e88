#pragma once
// A TMS320VC33 as its JTAG emulation logic shows it: an 8-bit instruction register whose captures
// report the target's state, the 17-bit control path, the 1717-bit data path with the register image
// and the injected load and store packets, the select word and the die id; behind it a memory of
// 24-bit word addresses with ROM ranges, the register file and run, step and halt. The field
// positions are this model's own reading of the scan layout, kept apart from the driver's packing.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace sim {

class Vc33ScanModel {
public:
    // Instruction scan: the capture of the previous state, then `code` takes effect.
    std::uint16_t scanIr(std::uint16_t code) {
        const std::uint16_t capture = captureIr();
        updateIr(code);
        return capture;
    }
    std::uint16_t captureIr() const;
    void updateIr(std::uint16_t code);
    // Data scan of `in` through the path the instruction selects; answers the captured bits. An empty
    // `in` only captures.
    std::vector<bool> scanDr(const std::vector<bool>& in) {
        std::vector<bool> capture = captureDr();
        if (!in.empty())
            updateDr(in);
        return capture;
    }
    std::vector<bool> captureDr();
    void updateDr(const std::vector<bool>& in);
    std::uint16_t instruction() const { return instruction_; }
    // The analysis counter: written with `value`, answers what it held.
    std::uint32_t counterReadWrite(std::uint32_t value);

    // The target.
    std::map<std::uint32_t, std::uint32_t> memory;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rom;
    std::uint32_t regs[48] = {};
    int siliconMajor = 1, siliconMinor = 2, siliconPatch = 4;
    std::uint32_t dieHigh = 0x12345678, dieLow = 0x9ABCDEF0;
    std::uint32_t counter = 0;
    bool halted = true;
    bool trapped = false;
    bool running = false;
    std::uint32_t selectWord = 0;
    std::uint32_t controlWord = 0;
    int maxRunSteps = 100000;

    // What the driver did, for the tests.
    std::vector<std::uint16_t> instructions;
    int packets = 0;
    // The status register (29) as each step found it.
    std::vector<std::uint32_t> statusAtSteps;

    static constexpr std::uint32_t TRAP_WORD = 0x66000000u;

private:
    bool inRom(std::uint32_t address) const;
    void applyControl(std::uint32_t word);
    void step();
    void freeRun(bool counting);
    void dataUpdate(const std::vector<bool>& in);

    std::uint16_t instruction_ = 0;
    bool siliconLowNext_ = false;
    bool inReset_ = false;
    std::uint32_t results_[2] = {};
    bool resultsPending_ = false;
};

} // namespace sim
