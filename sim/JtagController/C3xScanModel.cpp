#include "C3xScanModel.h"

namespace sim {

namespace {

// The family's lengths and words as this model reads the C3x scan logic.
constexpr int CHAIN[3] = {1923, 1874, 1881};
constexpr int IR[3] = {24, 23, 20};
constexpr std::uint32_t HALT[3] = {0x1FF000, 0xFF800, 0x1FF00};
constexpr std::uint32_t IR_ANSWER[3] = {0x000001, 0x200001, 0x040001};
constexpr int ID_LENGTH[3] = {24, 23, 25};
constexpr std::uint32_t ID[10] = {0,        0,        0x200000, 0x100000, 0x180000,
                                  0x040000, 0x280000, 0x300000, 0x1C0000, 0x080000};
constexpr int FAMILY[10] = {0, 0, 0, 0, 1, 1, 0, 2, 1, 2};

// Register fields end to end from a base per family; the C32 keeps register 28 whole.
constexpr int REGISTER_BASE[3] = {0, 16, 8};
std::uint32_t registerWidth(int family, int n) {
    if (n < 24)
        return 32;
    if (n < 28)
        return 24;
    switch (n) {
    case 28:
        return family == 2 ? 32 : 16;
    case 29:
        return 16;
    case 36:
    case 40:
    case 41:
        return 24;
    case 42:
    case 43:
        return 32;
    default:
        return 4;
    }
}

// The injected packet: tag, address, instruction, two data words.
constexpr int PACKET[3] = {1600, 1584, 1712};
constexpr int TAG = 0, ADDRESS = 16, INSTRUCTION = 52, DATA = 84, DATA2 = 116;
constexpr std::uint32_t RESET_TAG = 0x15;
constexpr std::uint32_t LOAD_ONE = 0x0840C000u, LOAD_TWO = 0xC640C000u, STORE_ONE = 0x1540C000u,
                        STORE_TWO = 0xC240C000u;

std::uint32_t field(const Bits& bits, int at, std::uint32_t width) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < width && at + int(i) < int(bits.size()); ++i)
        if (bits[std::size_t(at) + i])
            v |= 1u << i;
    return v;
}

void put(Bits& bits, int at, std::uint32_t width, std::uint32_t value) {
    for (std::uint32_t i = 0; i < width; ++i)
        bits[std::size_t(at) + i] = (value >> i) & 1;
}

} // namespace

C3xScanModel::C3xScanModel(int model)
    : model_(model), family_(FAMILY[model >= 0 && model < 10 ? model : 0]) {}

int C3xScanModel::irLength() const {
    return IR[family_];
}

std::uint32_t C3xScanModel::width(int n) const {
    return registerWidth(family_, n);
}

Bits C3xScanModel::captureIr() const {
    return bitsOf(IR_ANSWER[family_], IR[family_]);
}

void C3xScanModel::updateIr(std::uint32_t instruction) {
    instruction_ = instruction;
    instructions.push_back(instruction);
}

bool C3xScanModel::selectsChain() const {
    return instruction_ == HALT[family_];
}

Bits C3xScanModel::captureDr() const {
    if (!selectsChain())
        return bitsOf(ID[model_ >= 0 && model_ < 10 ? model_ : 0], ID_LENGTH[family_]);
    Bits chain(std::size_t(CHAIN[family_]), false);
    int at = REGISTER_BASE[family_];
    for (int n = 0; n < 44; ++n) {
        put(chain, at, width(n), regs[n]);
        at += int(width(n));
    }
    put(chain, PACKET[family_] + DATA, 32, results_[0]);
    put(chain, PACKET[family_] + DATA2, 32, results_[1]);
    return chain;
}

void C3xScanModel::updateDr(const Bits& shifted) {
    if (!selectsChain() || int(shifted.size()) != CHAIN[family_])
        return;
    const int packet = PACKET[family_];
    const std::uint32_t instruction = field(shifted, packet + INSTRUCTION, 32);
    const std::uint32_t address = field(shifted, packet + ADDRESS, 32) & 0xFFFFFF;
    const std::uint32_t data = field(shifted, packet + DATA, 32), data2 = field(shifted, packet + DATA2, 32);
    switch (instruction) {
    case LOAD_ONE:
        ++packets;
        results_[0] = memory[address];
        return;
    case LOAD_TWO:
        ++packets;
        results_[0] = memory[address];
        results_[1] = memory[address + 1];
        return;
    case STORE_ONE:
        ++packets;
        memory[address] = data;
        stores.emplace_back(address, data);
        return;
    case STORE_TWO:
        ++packets;
        memory[address] = data;
        memory[address + 1] = data2;
        stores.emplace_back(address, data);
        stores.emplace_back(address + 1, data2);
        return;
    default:
        break;
    }
    int at = REGISTER_BASE[family_];
    for (int n = 0; n < 44; ++n) {
        regs[n] = field(shifted, at, width(n));
        at += int(width(n));
    }
    if (field(shifted, packet + TAG, 5) == RESET_TAG) {
        // Out of reset the target fetches its reset vector and waits, halted.
        ++resets;
        regs[36] = memory[0] & 0xFFFFFF;
        regs[38] = 0;
        running = false;
    }
}

void C3xScanModel::step() {
    ++steps;
    std::uint32_t& pc = regs[36];
    if (memory[pc] == TRAP_WORD)
        regs[38] |= 3;
    pc = (pc + 1) & 0xFFFFFF;
}

void C3xScanModel::pins(std::uint8_t value) {
    if (value & 0x80)
        return;
    if (value == 0x05) {
        running = false;
        if ((regs[38] & 3) != 3)
            regs[38] = 1;
    } else if (value == 0x06) {
        regs[38] = 0;
        running = true;
        for (int i = 0; i < maxRunSteps && running; ++i) {
            step();
            if ((regs[38] & 3) == 3)
                running = false;
        }
    }
}

} // namespace sim
