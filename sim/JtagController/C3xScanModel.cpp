/*
 * Models the target behind the scan chain. An instruction scan decides what the next data capture
 * shows: the identification or the long chain. A chain scan then acts either as a load or store
 * packet on memory, or as an image of the register file. Loaded words wait in results_ until the
 * next captureDr puts them in the packet's data fields. Register 36 serves as the program counter
 * and the low two bits of register 38 as the stop state, which step and pins share with the scans.
 */
#include "C3xScanModel.h"

#include "c3x_drivers/common/C3xScanLayout.h"

namespace sim {

namespace {

using namespace c3x;

// The identification answer of each model.
constexpr std::uint32_t ID_OF(int model) {
    return model >= 0 && model < 10 ? MODEL_ID[model] : 0;
}

// Fields lie least significant bit first; positions beyond the end of the scan read as 0.
std::uint32_t bitField(const Bits& bits, int at, std::uint32_t width) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < width && at + int(i) < int(bits.size()); ++i)
        if (bits[std::size_t(at) + i])
            v |= 1u << i;
    return v;
}

// Has no bounds check, unlike bitField: the whole field must lie inside bits.
void putField(Bits& bits, int at, std::uint32_t width, std::uint32_t value) {
    for (std::uint32_t i = 0; i < width; ++i)
        bits[std::size_t(at) + i] = (value >> i) & 1;
}

} // namespace

C3xScanModel::C3xScanModel(int model) : model_(model), family_(familyOf(model)) {}

int C3xScanModel::irLength() const {
    return int(IR_BITS[family_]);
}

std::uint32_t C3xScanModel::width(int n) const {
    return registerWidths(Family(family_))[n];
}

Bits C3xScanModel::captureIr() const {
    return bitsOf(IR_CAPTURE[family_], irLength());
}

void C3xScanModel::updateIr(std::uint32_t instruction) {
    instruction_ = instruction;
    instructions.push_back(instruction);
}

bool C3xScanModel::selectsChain() const {
    return instruction_ == HALT_INSTRUCTION[family_];
}

Bits C3xScanModel::captureDr() const {
    if (!selectsChain())
        return bitsOf(ID_OF(model_), int(ID_BITS[family_]));
    Bits chain(CHAIN_BITS[family_], false);
    int at = int(REGISTER_BASE[family_]);
    // The fields are packed without gaps, so each position is the sum of the widths before it;
    // updateDr walks them in the same order.
    for (int n = 0; n < 44; ++n) {
        putField(chain, at, width(n), regs[n]);
        at += int(width(n));
    }
    putField(chain, int(PACKET_BASE[family_] + DATA_AT), 32, results_[0]);
    putField(chain, int(PACKET_BASE[family_] + DATA2_AT), 32, results_[1]);
    return chain;
}

void C3xScanModel::updateDr(const Bits& shifted) {
    if (!selectsChain() || shifted.size() != CHAIN_BITS[family_])
        return;
    // The cycle that follows a reset image is the one that leaves reset; any other scan ends that.
    leavingReset_ = false;
    const int packet = int(PACKET_BASE[family_]);
    const std::uint32_t instruction = bitField(shifted, packet + int(INSTRUCTION_AT), 32);
    const std::uint32_t address = bitField(shifted, packet + int(ADDRESS_AT), 32) & 0xFFFFFF;
    const std::uint32_t data = bitField(shifted, packet + int(DATA_AT), 32),
                        data2 = bitField(shifted, packet + int(DATA2_AT), 32);
    // A packet returns before the register fields are read, so a load or store leaves the register
    // file as it was.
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
    const bool reset = bitField(shifted, packet + int(TAG_AT), TAG_BITS) == RESET_TAG;
    int at = int(REGISTER_BASE[family_]);
    for (int n = 0; n < 44; ++n) {
        // A reset sets the status register as its image says and leaves the other registers as they
        // were, as a processor's reset does.
        if (!reset || n == 29)
            regs[n] = bitField(shifted, at, width(n));
        at += int(width(n));
    }
    if (reset) {
        // Out of reset the target fetches its reset vector and waits, halted.
        ++resets;
        // The vector is taken from memory at this moment, so word 0 must be loaded before the
        // reset scan.
        regs[36] = memory[0] & 0xFFFFFF;
        regs[38] = 0;
        running = false;
        leavingReset_ = true;
    }
}

void C3xScanModel::step() {
    ++steps;
    std::uint32_t& pc = regs[36];
    if (leavingReset_) {
        // The counted cycle of the reset takes the target to its vector: no instruction runs.
        leavingReset_ = false;
        return;
    }
    // The trap sets the stop bits, yet the counter still moves on: a trap word at 0x100 leaves
    // register 36 at 0x101.
    if (memory[pc] == TRAP_WORD)
        regs[38] |= 3;
    pc = (pc + 1) & 0xFFFFFF;
}

void C3xScanModel::pins(std::uint8_t value) {
    if (value & 0x80)
        return;
    leavingReset_ = false;
    if (value == 0x05) {
        running = false;
        // Both stop bits set mean a trap ended the run; a later halt keeps that value instead of
        // replacing it with 1.
        if ((regs[38] & 3) != 3)
            regs[38] = 1;
    } else if (value == 0x06) {
        regs[38] = 0;
        running = true;
        // The whole run happens inside this call. Without a trap it ends after maxRunSteps steps
        // with running still true, so pinState goes on answering busy.
        for (int i = 0; i < maxRunSteps && running; ++i) {
            step();
            if ((regs[38] & 3) == 3)
                running = false;
        }
    }
}

} // namespace sim
