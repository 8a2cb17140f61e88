#pragma once
// The TMS320C3x emulation layer: identifies a C30, C31 or C32 by probing its instruction register,
// loads the model's scan tables into scan memory, reads and writes memory by injecting load and store
// packets into the emulation chain and registers as fields of it, and runs, steps and halts the
// target. Latches the first error of each operation. With a link for it, a long block write goes to
// the network emulator as one batch whose steps carry only the scan words that change.

#include "C3xScanLayout.h"
#include "C3xScanPath.h"
#include "Vc33Emulation.h"

#include "interfaces/IOrvCom.h"

#include <cstdint>
#include <string>
#include <vector>

// Operation numbers of the layer.
enum C3xOperation : int {
    C3XOP_RUN_FROM_RESET = 3,
    C3XOP_REG_READ = 4,
    C3XOP_REG_WRITE = 5,
    C3XOP_MEM_READ = 6,
    C3XOP_MEM_WRITE = 7,
    C3XOP_MEM_FILL = 8,
    C3XOP_BP_PLANT = 9,
    C3XOP_BP_LIFT = 10,
    C3XOP_RUN = 11,
    C3XOP_RESET = 12,
    C3XOP_HALT = 13,
    C3XOP_STATUS = 14,
    C3XOP_STEP_MASKED = 15,
    C3XOP_CYCLE_COUNT = 16,
    C3XOP_RUN_COUNTED = 17,
    C3XOP_RUN_COUNTING = 18,
    C3XOP_IDENTIFY = 20,
    C3XOP_MEM_READ_LIFTED = 23,
    C3XOP_MEM_WRITE_RESTORED = 24,
    C3XOP_READ_PC = 25,
    C3XOP_STEP_OVER_BP = 26,
};

// Scan-memory word offsets from the layer's base.
namespace c3xmem {
constexpr std::uint32_t WORDS = 12500;
constexpr std::uint32_t IR_SEND = 256, IR_RECEIVE = 512, REGISTER_IMAGE = 1024, SAVED_CHAIN = 1280,
                        WORK_IMAGE = 1536, READ_BACK = 1792, FIELD_IMAGE_A = 2560, FIELD_IMAGE_B = 4096,
                        REGISTER_VALUES = 5632, FIELD_TABLE_A = 6144, FIELD_TABLE_B = 6656,
                        PACKET_TEMPLATE = 7168, TEMPLATE_ADDRESS = 7170, TEMPLATE_INSTRUCTION = 7172,
                        TRANSFER = 8192;
// Words a block moves through the transfer buffer at a time, so it stays inside the layer's memory.
constexpr std::uint32_t TRANSFER_WORDS = 2048;
// The field images, one word a register bit, each stay inside their region.
static_assert(FIELD_IMAGE_A + c3x::REGISTER_IMAGE_WORDS[c3x::C32] <= FIELD_IMAGE_B &&
              FIELD_IMAGE_B + c3x::REGISTER_IMAGE_WORDS[c3x::C32] <= REGISTER_VALUES);
} // namespace c3xmem

class C3xEmulationLayer : public Vc33Emulation {
public:
    explicit C3xEmulationLayer(C3xScanPath& path) : path_(path) {}

    int start(std::uint16_t port, std::uint32_t boardWord, std::uint32_t extraWord,
              const std::vector<std::uint8_t>& board, int position) override;
    int close() override;
    // Operation `number` of the command layer's numbering (Vc33Operation).
    int call(int number, TargetCommand* record) override;
    bool takeLatched(LatchedError& error) override;
    // The operation that latched the current error, -1 when none.
    int latchedOperation() const { return latchedOperation_; }

    // The batched block write's link; null switches batching off.
    void setBatchLink(IOrvCom* link) {
        batchLink_ = link;
        batching_ = link != nullptr;
    }
    // The emulator's name in the identification, before the revision.
    std::string emulatorText = "EVM Revision ";

    int model() const { return model_; }
    std::uint16_t emulatorRevision() const { return emulatorRevision_; }
    std::uint32_t base() const { return base_; }
    // The silicon text of a model.
    static std::string siliconText(int model);

private:
    int operation(int number, TargetCommand& r);
    int latch(int code, std::uint32_t errorClass, std::uint32_t address = 0);
    c3x::Family family() const { return model_ ? c3x::familyOf(model_) : c3x::C30; }
    std::uint32_t chainBits() const { return c3x::CHAIN_BITS[family()]; }
    std::uint32_t at(std::uint32_t offset) const { return base_ + offset; }

    // Scan primitives.
    int chainOut(std::uint32_t bits, std::uint32_t address, int state);
    int chainIn(std::uint32_t bits, std::uint32_t address, int state);
    int irOut(std::uint32_t bits, std::uint32_t address, int state);
    int irIn(std::uint32_t bits, std::uint32_t address, int state);
    int runFree(int state);
    int runCounted(std::uint32_t n, int state);
    int step(std::uint32_t n, int state);
    int readState(int state, std::uint16_t& out);
    int status(std::uint16_t& word);
    int readCounter(std::uint32_t& value);
    int translate(std::uint32_t bits, std::uint32_t from, std::uint32_t to, std::uint32_t fromList,
                  std::uint32_t toList);
    int writeWords(std::uint32_t address, const void* host, std::uint32_t bytes, int elementSize = 4);
    int readWords(std::uint32_t address, void* host, std::uint32_t bytes, int elementSize = 4);
    int writeWord32(std::uint32_t address, std::uint32_t value) { return writeWords(address, &value, 4); }

    // Sequences.
    int identify();
    int probe(std::uint32_t word, std::uint32_t bits, std::uint32_t& answer);
    int sendHalt();
    int loadImages();
    int registers(bool write, std::uint32_t first, std::uint32_t last, std::uint32_t* values);
    int readRegister(int n, std::uint32_t& value);
    int writeRegister(int n, std::uint32_t value);
    int memory(TargetCommand& r, int kind);
    int memoryChunk(std::uint32_t address, std::uint32_t words, std::uint32_t* data, int kind);
    int setInstruction(std::uint32_t instruction);
    int setAddress(std::uint32_t address);
    int writeOne(std::uint32_t data, std::uint32_t address);
    int readOne(std::uint32_t data, std::uint32_t address);
    int pairs(std::uint32_t data, std::uint32_t address, std::uint32_t count, int kind);
    int readTargetWord(std::uint32_t address, std::uint32_t& word);
    int writeTargetWord(std::uint32_t address, std::uint32_t word);
    int memoryWord(bool write, std::uint32_t address, std::uint32_t& word);
    int plant(TargetCommand& r);
    int lift(TargetCommand& r);
    int stepOver(TargetCommand& r);
    int runs(int number, TargetCommand& r);
    int stepsMasked(std::uint32_t count);
    int statusWord(std::uint32_t& out);
    int halt();
    int reset();
    int identification(TargetCommand& r);

    // The batched block write.
    void startBatch();
    // 1 sent, 0 not sent, negative on a link failure.
    int sendBatchedScanWords(std::uint32_t remainingPairs);
    int endBatch();

    C3xScanPath& path_;
    std::uint32_t handle_ = 0;
    bool open_ = false;
    std::uint32_t base_ = 0;
    int model_ = 0;
    std::uint16_t emulatorRevision_ = 0;
    std::uint32_t runState_ = 64;
    std::uint32_t cycleCount_ = 0;
    bool countingPending_ = false;
    bool pcAdjusted_ = false;
    LatchedError latched_;
    int latchedOperation_ = -1;
    std::string texts_[2];

    IOrvCom* batchLink_ = nullptr;
    bool batching_ = true;
    std::uint8_t batchMode_ = 0;
    bool batchSent_ = false, batchRefused_ = false, listBuilt_ = false;
    int batchSkip_ = 0;
    std::vector<bool> changed_;
    std::vector<std::uint16_t> changeList_;
};
