/*
 * Models the scan side of a processor's emulation port. updateIr() selects a path through
 * instruction_, captureDr() hands out what that path holds, and updateDr() acts on what was
 * shifted in, so the instruction has to come first. The data path carries either the register file
 * or a tagged packet that reads or writes memory. Control words run, step or halt a core whose
 * steps just advance the program counter until they meet a trap word.
 */
#include "Vc33ScanModel.h"

namespace sim {

namespace {

// Where this model finds things in the data path.
constexpr int VC33_REGISTER_BASE = 0;
// The 48 registers of 32 bits end at bit 1535, below the packet, so one capture can carry both
// registers and read results.
constexpr int VC33_PACKET_BASE = 1540;
constexpr int VC33_TAG_AT = VC33_PACKET_BASE, VC33_TAG_WIDTH = 10;
constexpr int VC33_ADDRESS_AT = VC33_PACKET_BASE + 10;
constexpr int VC33_OPCODE_AT = VC33_PACKET_BASE + 42;
constexpr int VC33_DATA_AT = VC33_PACKET_BASE + 74;
constexpr std::uint32_t VC33_TAG = 540;
constexpr int VC33_DATA_PATH = 1717, VC33_CONTROL_PATH = 17, VC33_SELECT_PATH = 11, VC33_DIE_PATH = 64;

std::uint32_t field(const std::vector<bool>& bits, int at, int width) {
    std::uint32_t v = 0;
    // Bits past the end read as zero. The width may be 32 at most, the size of the result.
    for (int i = 0; i < width && at + i < int(bits.size()); ++i)
        if (bits[std::size_t(at + i)])
            v |= 1u << i;
    return v;
}

// The caller must size the vector to hold at + width bits beforehand, as nothing is grown here.
void put(std::vector<bool>& bits, int at, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i)
        bits[std::size_t(at + i)] = (value >> i) & 1;
}

} // namespace

bool Vc33ScanModel::inRom(std::uint32_t address) const {
    // Both ends of a range belong to the ROM.
    for (const auto& [first, last] : rom)
        if (address >= first && address <= last)
            return true;
    return false;
}

std::uint16_t Vc33ScanModel::captureIr() const {
    // Minor number above patch: minor 2 with patch 1 reads 0x21.
    if (siliconLowNext_)
        return std::uint16_t(siliconMinor << 4 | siliconPatch);
    if (instruction_ == 40 || instruction_ == 41)
        return std::uint16_t(siliconMajor << 4);
    // A run stopped by a trap word reads 0xC0, halted and trapped; a core still running reads
    // 0x04.
    return std::uint16_t((halted ? 0x80 : 0) | (halted && trapped ? 0x40 : 0) | (running ? 0x04 : 0));
}

void Vc33ScanModel::updateIr(std::uint16_t code) {
    instructions.push_back(code);
    siliconLowNext_ = code == 41;
    instruction_ = code;
    // Code 64 enters reset, which stops the run and puts register 36, the program counter, at
    // zero. halted keeps its value.
    if (code == 64) {
        inReset_ = true;
        running = trapped = false;
        regs[36] = 0;
    }
    if (code == 65)
        inReset_ = false;
}

void Vc33ScanModel::applyControl(std::uint32_t word) {
    // Stored before the switch, so a word that starts nothing is still read back by the control
    // path.
    controlWord = word;
    switch (word) {
    case 0x100CA: // free run
        freeRun(false);
        break;
    case 0x128CA: // counting run
        freeRun(true);
        break;
    case 0x100CC: // one step
        halted = trapped = false;
        step();
        // step() sets halted just at a trap, but a single step must end halted either way; trapped
        // then tells the two apart.
        halted = true;
        break;
    case 0x100A8: // halt
        running = false;
        halted = true;
        break;
    default:
        break;
    }
}

void Vc33ScanModel::step() {
    statusAtSteps.push_back(regs[29]);
    const std::uint32_t pc = regs[36] & 0xFFFFFF;
    const auto it = memory.find(pc);
    // The counter moves on before the trap is noticed: a trap word at 0x100 stops the core with
    // 0x101 here. The mask above is applied on reading, so a step from 0xFFFFFF stores 0x1000000
    // and the next one starts at zero.
    regs[36] = pc + 1;
    if (it != memory.end() && it->second == TRAP_WORD) {
        trapped = true;
        running = false;
        halted = true;
    }
}

void Vc33ScanModel::freeRun(bool counting) {
    halted = trapped = false;
    running = true;
    std::uint64_t cycles = 0;
    // The step that hits the trap is counted too. Without a trap the loop ends at maxRunSteps with
    // running still set, and the core reports itself as running until it is halted.
    for (int i = 0; i < maxRunSteps && running; ++i, ++cycles)
        step();
    // The analysis counter counts down: its low 12 bits in register 44, the rest in the counter.
    if (counting) {
        // 0x1005 cycles leave the complement of 5 here and the complement of 1 in counter.
        regs[44] = ~std::uint32_t(cycles & 0xFFF);
        counter = ~std::uint32_t(cycles >> 12);
    }
}

void Vc33ScanModel::dataUpdate(const std::vector<bool>& in) {
    // Without the tag the scan is a register load and replaces all 48 registers; a packet leaves
    // them alone.
    if (field(in, VC33_TAG_AT, VC33_TAG_WIDTH) != VC33_TAG) {
        for (int i = 0; i < 48; ++i)
            regs[i] = field(in, VC33_REGISTER_BASE + 32 * i, 32);
        return;
    }
    ++packets;
    const std::uint32_t address = field(in, VC33_ADDRESS_AT, 32) & 0xFFFFFF;
    const std::uint32_t opcode = field(in, VC33_OPCODE_AT, 32);
    // These two opcodes move a pair of words. A tagged packet with an opcode not tested below is
    // counted but does nothing.
    const int words = opcode == 0xC640C000u || opcode == 0xC240C000u ? 2 : 1;
    if (opcode == 0x0840C000u || opcode == 0xC640C000u) {
        for (int i = 0; i < words; ++i)
            results_[i] = memory[address + std::uint32_t(i)];
        resultsPending_ = true;
    } else if (opcode == 0x1540C000u || opcode == 0xC240C000u) {
        // ROM is checked word by word, so a pair that straddles its edge still writes the word
        // outside.
        for (int i = 0; i < words; ++i)
            if (!inRom(address + std::uint32_t(i)))
                memory[address + std::uint32_t(i)] = field(in, VC33_DATA_AT + 32 * i, 32);
    }
}

std::vector<bool> Vc33ScanModel::captureDr() {
    std::vector<bool> capture;
    switch (instruction_) {
    case 36:
        capture.assign(VC33_CONTROL_PATH, false);
        put(capture, 0, VC33_CONTROL_PATH, controlWord);
        return capture;
    case 34:
        capture.assign(VC33_SELECT_PATH, false);
        put(capture, 0, VC33_SELECT_PATH, selectWord);
        return capture;
    case 112:
        capture.assign(VC33_DIE_PATH, false);
        // The die id leaves the device least significant bit last.
        for (int i = 0; i < 32; ++i) {
            // Bit 31 of dieHigh goes to position 0 and its bit 0 to position 31; dieLow follows in
            // the same order from 32.
            capture[std::size_t(i)] = (dieHigh >> (31 - i)) & 1;
            capture[std::size_t(32 + i)] = (dieLow >> (31 - i)) & 1;
        }
        return capture;
    case 32:
    case 33:
        capture.assign(VC33_DATA_PATH, false);
        for (int i = 0; i < 48; ++i)
            put(capture, VC33_REGISTER_BASE + 32 * i, 32, regs[i]);
        // Results are handed out once; later data captures have zeros in their place until another
        // read packet.
        if (resultsPending_) {
            put(capture, VC33_DATA_AT, 32, results_[0]);
            put(capture, VC33_DATA_AT + 32, 32, results_[1]);
            resultsPending_ = false;
        }
        return capture;
    default:
        return {false};
    }
}

void Vc33ScanModel::updateDr(const std::vector<bool>& in) {
    switch (instruction_) {
    case 36:
        // A scan that is too short is dropped whole, since field() would fill the absent bits with
        // zeros and a false word would be acted on.
        if (in.size() >= VC33_CONTROL_PATH)
            applyControl(field(in, 0, VC33_CONTROL_PATH));
        break;
    case 34:
        if (in.size() >= VC33_SELECT_PATH)
            selectWord = field(in, 0, VC33_SELECT_PATH);
        break;
    case 32:
    case 33:
        if (in.size() >= VC33_DATA_PATH)
            dataUpdate(in);
        break;
    default:
        break;
    }
}

std::uint32_t Vc33ScanModel::counterReadWrite(std::uint32_t value) {
    // An exchange: reading the counter also replaces it, so the old value is saved first.
    const std::uint32_t old = counter;
    counter = value;
    return old;
}

} // namespace sim
