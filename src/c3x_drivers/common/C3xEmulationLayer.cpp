/*
 * Carries out debugger operations on a C3x target by scanning its data and instruction chains
 * through the link in path_. Work starts with start(), which opens the port, identifies the
 * silicon and loads the field tables that later operations use to place bits in a chain image.
 * Requests enter through call(), which maps their number and passes them to operation(). Memory is
 * reached by injecting load and store instructions into the chain, and breakpoints and stepping
 * build on those memory and register accesses. Failures return nonzero and latch the first error
 * until it is taken, while the run state, the cycle count and the adjusted program counter persist
 * between calls.
 */
#include "C3xEmulationLayer.h"

#include "C3xFieldTables.h"

#include <cstdio>

using namespace c3xmem;

namespace {

constexpr std::uint32_t FATAL = 0x80000000u;
constexpr int IDLE = 2, PAUSE_DR = 6, PAUSE_IR = 7;
constexpr int RUN_FREE = 8, RUN_COUNTED = 4, RUN_STEPS = 2;
// 66 is 64 with bit 1 added, so a test for bit 64 matches a plain halt and a stop at a trap alike.
constexpr std::uint32_t STATUS_RUNNING = 1, STATUS_BUSY = 0x810, STATUS_NO_POWER = 0x410,
                        STATUS_FROM_RESET = 128, STATUS_HALTED = 64, STATUS_AT_TRAP = 66;
// A batch carries at most this many changed scan words per step.
constexpr std::size_t BATCH_WORDS = 20;
// The bus-control words of a C32 and the bit the layer needs set while it reaches memory.
constexpr std::uint32_t C32_BUS_CONTROL[2] = {0x808064, 0x808068};
constexpr std::uint32_t C32_BUS_BIT = 0x20000;

// Low byte first: 0x1234 is appended as 0x34, 0x12.
void putU16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(std::uint8_t(value));
    bytes.push_back(std::uint8_t(value >> 8));
}

} // namespace

std::string C3xEmulationLayer::siliconText(int model) {
    static const char* const TEXTS[10] = {nullptr,
                                          "TMS320C30 Silicon Revision (PG) 1 or 2",
                                          "TMS320C30 Silicon Revision (PG) 4",
                                          "TMS320C30 Silicon Revision (PG) 5",
                                          "TMS320C31 Silicon Revision (PG) 1 or 2",
                                          "TMS320C31 Silicon Revision (PG) 4 or 5",
                                          "TMS320C30 Silicon Revision (PG) 7",
                                          "TMS320C32 Silicon Revision (PG) 1",
                                          "TMS320C31 Silicon Revision (PG) 6",
                                          "TMS320C32 Silicon Revision (PG) 2"};
    // Entry 0 is null and must not reach the string, so model 0, which means not identified, takes
    // the numbered text below and reads as ID -1.
    if (model >= 1 && model <= 9)
        return TEXTS[model];
    char text[48];
    std::snprintf(text, sizeof text, "TMS320C3x Silicon ID %d", model - 1);
    return text;
}

// Only the first error is kept, as later ones are often its consequences. The caller still gets
// its own code back, so a return statement can latch and fail in one go.
int C3xEmulationLayer::latch(int code, std::uint32_t errorClass, std::uint32_t address) {
    if (latched_.code == 0)
        latched_ = {code, errorClass, address};
    return code;
}

// Taking the error empties the latch, operation number included; until then a newer failure is not
// recorded.
bool C3xEmulationLayer::takeLatched(LatchedError& error) {
    if (latched_.code == 0)
        return false;
    error = latched_;
    latched_ = {};
    latchedOperation_ = -1;
    return true;
}

// ---- scan primitives ----

int C3xEmulationLayer::chainOut(std::uint32_t bits, std::uint32_t address, int state) {
    // In these four wrappers the first flag picks the instruction path over the data path and the
    // second picks receiving over sending. The address is a scan-memory word and the state is
    // where the controller is left. The link's own error code is replaced by -1101.
    return path_.scan(false, false, bits, address, state) == 0 ? 0 : latch(-1101, FATAL);
}

int C3xEmulationLayer::chainIn(std::uint32_t bits, std::uint32_t address, int state) {
    return path_.scan(false, true, bits, address, state) == 0 ? 0 : latch(-1101, FATAL);
}

int C3xEmulationLayer::irOut(std::uint32_t bits, std::uint32_t address, int state) {
    return path_.scan(true, false, bits, address, state) == 0 ? 0 : latch(-1101, FATAL);
}

int C3xEmulationLayer::irIn(std::uint32_t bits, std::uint32_t address, int state) {
    return path_.scan(true, true, bits, address, state) == 0 ? 0 : latch(-1101, FATAL);
}

int C3xEmulationLayer::runFree(int state) {
    return path_.execute(RUN_FREE, 0, state) == 0 ? 0 : latch(-1101, FATAL);
}

int C3xEmulationLayer::runCounted(std::uint32_t n, int state) {
    return path_.execute(RUN_COUNTED, n, state) == 0 ? 0 : latch(-1101, FATAL);
}

int C3xEmulationLayer::step(std::uint32_t n, int state) {
    return path_.execute(RUN_STEPS, n, state) == 0 ? 0 : latch(-1101, FATAL);
}

int C3xEmulationLayer::readState(int state, std::uint16_t& out) {
    return path_.readState(state, out) == 0 ? 0 : latch(-1101, FATAL);
}

int C3xEmulationLayer::status(std::uint16_t& word) {
    return path_.status(word) == 0 ? 0 : latch(-1101, FATAL);
}

// The controller counts down, so inverting gives the counts elapsed since 0xFFFFFFFF: a raw
// 0xFFFFFF9B becomes 100.
int C3xEmulationLayer::readCounter(std::uint32_t& value) {
    std::uint32_t raw = 0;
    if (path_.readCounter(raw) != 0)
        return latch(-1101, FATAL);
    value = ~raw;
    return 0;
}

// Moves single bits between two scan-memory areas: entry i of the source list says which bit to
// take and entry i of the target list where to put it. Swapping areas and lists reverses a
// transfer, which is how reads and writes share the same tables.
int C3xEmulationLayer::translate(std::uint32_t bits, std::uint32_t from, std::uint32_t to,
                                 std::uint32_t fromList, std::uint32_t toList) {
    return path_.translate(bits, from, to, fromList, toList) == 0 ? 0 : latch(-1101, FATAL);
}

int C3xEmulationLayer::writeWords(std::uint32_t address, const void* host, std::uint32_t bytes,
                                  int elementSize) {
    return path_.memoryWrite(bytes, elementSize, host, address) == 0 ? 0 : latch(-1109, FATAL);
}

int C3xEmulationLayer::readWords(std::uint32_t address, void* host, std::uint32_t bytes, int elementSize) {
    return path_.memoryRead(bytes, elementSize, host, address) == 0 ? 0 : latch(-1109, FATAL);
}

// ---- start, identification, tables ----

int C3xEmulationLayer::start(std::uint16_t port, std::uint32_t, std::uint32_t,
                             const std::vector<std::uint8_t>&, int) {
    // An error from an earlier session must go first, or it would hide the first one of this
    // start.
    latched_ = {};
    latchedOperation_ = -1;
    if (!open_) {
        const int rc = path_.open(port, handle_);
        if (rc != 0 && rc != -102)
            return latch(-1106, FATAL);
        // A port already open keeps the handle and scan memory it had.
        if (rc == 0 && path_.allocate(WORDS, base_) != 0)
            return latch(-1109, FATAL);
        open_ = true;
    }
    std::uint16_t state = 0;
    if (path_.stop() != 0)
        return latch(-1101, FATAL);
    // Only the success of the read matters here; halt() is where the state itself is checked.
    if (readState(2, state) != 0)
        return latched_.code;
    if (path_.readRevision(emulatorRevision_) != 0)
        return latch(-1101, FATAL);
    // The order matters: the images depend on the family, which is known only once identify() has
    // set the model.
    if (identify() != 0 || loadImages() != 0)
        return latched_.code;
    if (path_.enableEvents() != 0)
        return latch(-1101, FATAL);
    runState_ = 64;
    return 0;
}

// The state is cleared before the port is closed, so the layer counts as closed even if closing
// fails, and a second call does nothing to the link.
int C3xEmulationLayer::close() {
    const bool wasOpen = open_;
    open_ = false;
    model_ = 0;
    runState_ = 64;
    cycleCount_ = 0;
    countingPending_ = pcAdjusted_ = false;
    if (wasOpen && path_.close(handle_) != 0)
        return latch(-1107, FATAL);
    return 0;
}

// Sends a marker word through an instruction path of the supposed length and reads the path back.
// If the marker bit returns in its place, identify() takes the length as right. The answer starts
// at zero and stays so when a scan fails.
int C3xEmulationLayer::probe(std::uint32_t word, std::uint32_t bits, std::uint32_t& answer) {
    answer = 0;
    if (writeWord32(at(IR_SEND), word) != 0 || irOut(bits, at(IR_SEND), PAUSE_IR) != 0 ||
        irIn(bits, at(IR_RECEIVE), PAUSE_IR) != 0)
        return -1;
    return readWords(at(IR_RECEIVE), &answer, 4);
}

// Finds the model by trying instruction lengths of 20 and 23 bits and settling on 24 when neither
// marker returns, then decodes bits of the captured data chain. Model 0 means no pattern matched
// and ends in error -1203. Family-dependent calls such as sendHalt() may follow only once the
// model is set.
int C3xEmulationLayer::identify() {
    model_ = 0;
    std::uint32_t w = 0;
    std::uint32_t idBits = 0;
    if (probe(0x40000, 20, w) != 0)
        return -1;
    if (w & 0x40000) {
        if (irOut(20, at(IR_SEND), PAUSE_IR) != 0 || chainIn(25, at(IR_RECEIVE), PAUSE_DR) != 0 ||
            readWords(at(IR_RECEIVE), &w, 4) != 0)
            return -1;
        // Both bits of 0x300000 are needed for model 7; failing that, bit 0x80000 alone gives 9.
        // The link error and the unknown model stay apart, since only the latter leaves this line
        // with 0.
        model_ = (w & 0x300000) == 0x300000 ? 7 : w & 0x80000 ? 9 : 0;
        idBits = 25;
    } else {
        if (probe(0x200000, 23, w) != 0)
            return -1;
        if (w & 0x200000) {
            if (chainIn(23, at(IR_RECEIVE), PAUSE_DR) != 0 || readWords(at(IR_RECEIVE), &w, 4) != 0)
                return -1;
            // The patterns overlap, so the strictest is tried first: 0x1C0000 gives 8, 0x180000
            // gives 4 and 0x40000 gives 5. Tested the other way round, a chip with 0x1C0000 would
            // be taken for 5.
            model_ = (w & 0x1C0000) == 0x1C0000 ? 8 : (w & 0x180000) == 0x180000 ? 4 : w & 0x40000 ? 5 : 0;
            idBits = 23;
        } else {
            if (writeWord32(at(IR_SEND), 0x400000) != 0 || irOut(24, at(IR_SEND), PAUSE_IR) != 0 ||
                chainIn(24, at(IR_RECEIVE), PAUSE_DR) != 0 || readWords(at(IR_RECEIVE), &w, 4) != 0)
                return -1;
            // Here too the two-bit pattern leads: 0x280000 gives 6, while 0x200000 without 0x80000
            // gives 2.
            model_ = (w & 0x280000) == 0x280000 ? 6 : w & 0x200000 ? 2 : w & 0x100000 ? 3 : 0;
            idBits = 24;
        }
    }
    if (model_ == 0)
        return latch(-1203, FATAL);
    // The captured chain goes back in as it was read, so that looking at the ID bits does not
    // alter the target. The halt instruction follows and leaves the controller idle.
    if (chainOut(idBits, at(IR_RECEIVE), IDLE) != 0)
        return -1;
    return sendHalt();
}

int C3xEmulationLayer::sendHalt() {
    if (writeWord32(at(IR_SEND), c3x::HALT_INSTRUCTION[family()]) != 0)
        return -1;
    return irOut(c3x::IR_BITS[family()], at(IR_SEND), IDLE);
}

// Puts the bit lists for translate() and the packet template into scan memory. It runs again after
// a reset, because the lists marked by family must match the model just identified.
int C3xEmulationLayer::loadImages() {
    const auto tableA = c3x::fieldTableA();
    const auto packet = c3x::packetTemplate();
    if (writeWords(at(FIELD_TABLE_A), tableA.data(), 2 * c3x::FIELD_TABLE_WORDS, 2) != 0 ||
        writeWords(at(PACKET_TEMPLATE), packet.data(), 2 * c3x::TEMPLATE_WORDS, 2) != 0)
        return -1;
    if (model_) {
        const c3x::Family f = family();
        const auto imageA = c3x::registerImageA(f);
        const auto tableB = c3x::fieldTableB(f);
        const auto imageB = c3x::registerImageB(f);
        if (writeWords(at(FIELD_IMAGE_A), imageA.data(), std::uint32_t(2 * imageA.size()), 2) != 0 ||
            writeWords(at(FIELD_TABLE_B), tableB.data(), 2 * c3x::FIELD_TABLE_WORDS, 2) != 0 ||
            writeWords(at(FIELD_IMAGE_B), imageB.data(), std::uint32_t(2 * imageB.size()), 2) != 0)
            return -1;
    }
    // Clears 256 bytes, which are 128 scan words or room for 64 register values of 32 bits.
    const std::uint32_t zero = 0;
    return path_.memoryFill(2 * 128, 2, &zero, at(REGISTER_VALUES)) == 0 ? 0 : latch(-1109, FATAL);
}

// ---- registers ----

int C3xEmulationLayer::registers(bool write, std::uint32_t first, std::uint32_t last, std::uint32_t* values) {
    // The range is inclusive and must lie inside the register table, because both ends index the
    // offsets used below.
    if (first > last || last >= c3x::REGISTERS || !values)
        return latch(-1101, FATAL);
    const c3x::Family f = family();
    // Registers follow one another in the field lists, so the offset of the first and the offset
    // after the last give the span to move. For registers 3 to 5 the host side is (5 - 3) * 4 + 4
    // = 12 bytes, whatever their widths in the chain.
    const std::uint32_t position = c3x::registerOffset(f, int(first));
    const std::uint32_t bits = c3x::registerOffset(f, int(last) + 1) - position;
    const std::uint32_t bytes = (last - first) * 4 + 4;
    if (!write) {
        if (chainIn(chainBits(), at(REGISTER_IMAGE), f == c3x::C32 ? PAUSE_DR : IDLE) != 0 ||
            translate(bits, at(REGISTER_IMAGE), at(REGISTER_VALUES), at(FIELD_IMAGE_B) + position,
                      at(FIELD_IMAGE_A) + position) != 0)
            return -1;
        // Each value takes two 16-bit scan words, hence the doubled index.
        return readWords(at(REGISTER_VALUES) + 2 * first, values, bytes);
    }
    // A write captures the whole chain first and replaces only the bits of the chosen registers;
    // without that the scan out would overwrite the others with stale data.
    if (chainIn(chainBits(), at(REGISTER_IMAGE), IDLE) != 0 ||
        writeWords(at(REGISTER_VALUES) + 2 * first, values, bytes) != 0 ||
        translate(bits, at(REGISTER_VALUES), at(REGISTER_IMAGE), at(FIELD_IMAGE_A) + position,
                  at(FIELD_IMAGE_B) + position) != 0)
        return -1;
    return chainOut(chainBits(), at(REGISTER_IMAGE), IDLE);
}

int C3xEmulationLayer::readRegister(int n, std::uint32_t& value) {
    return registers(false, std::uint32_t(n), std::uint32_t(n), &value);
}

int C3xEmulationLayer::writeRegister(int n, std::uint32_t value) {
    return registers(true, std::uint32_t(n), std::uint32_t(n), &value);
}

// ---- memory ----

int C3xEmulationLayer::setInstruction(std::uint32_t instruction) {
    // The value is put into the template and then only its own bits are copied into the work
    // image, so the address, data and remaining chain bits there stay as they were.
    if (writeWord32(at(TEMPLATE_INSTRUCTION), instruction) != 0)
        return -1;
    return translate(32, at(PACKET_TEMPLATE), at(WORK_IMAGE), at(FIELD_TABLE_A) + c3x::FIELD_INSTRUCTION,
                     at(FIELD_TABLE_B) + c3x::FIELD_INSTRUCTION);
}

int C3xEmulationLayer::setAddress(std::uint32_t address) {
    if (writeWord32(at(TEMPLATE_ADDRESS), address) != 0)
        return -1;
    return translate(c3x::ADDRESS_BITS, at(PACKET_TEMPLATE), at(WORK_IMAGE),
                     at(FIELD_TABLE_A) + c3x::FIELD_ADDRESS, at(FIELD_TABLE_B) + c3x::FIELD_ADDRESS);
}

// Stores one word by patching a captured chain with a store instruction, the address and the data.
// Here `data` is the scan-memory address of the value, not the value. The caller must save the
// chain, as the target's own contents are replaced.
int C3xEmulationLayer::writeOne(std::uint32_t data, std::uint32_t address) {
    if (chainIn(chainBits(), at(WORK_IMAGE), IDLE) != 0 || setInstruction(c3x::STORE_ONE) != 0 ||
        setAddress(address) != 0 ||
        translate(32, data, at(WORK_IMAGE), at(FIELD_TABLE_A) + c3x::FIELD_DATA,
                  at(FIELD_TABLE_B) + c3x::FIELD_DATA) != 0)
        return -1;
    return chainOut(chainBits(), at(WORK_IMAGE), IDLE);
}

// Loads one word into scan memory at `data`. The first scan out makes the target perform the load,
// and a second capture is needed to bring the result back before its data bits are picked out.
int C3xEmulationLayer::readOne(std::uint32_t data, std::uint32_t address) {
    if (chainIn(chainBits(), at(WORK_IMAGE), IDLE) != 0 || setInstruction(c3x::LOAD_ONE) != 0 ||
        setAddress(address) != 0 || chainOut(chainBits(), at(WORK_IMAGE), IDLE) != 0 ||
        chainIn(chainBits(), at(WORK_IMAGE), IDLE) != 0)
        return -1;
    return translate(32, at(WORK_IMAGE), data, at(FIELD_TABLE_B) + c3x::FIELD_DATA,
                     at(FIELD_TABLE_A) + c3x::FIELD_DATA);
}

// Kinds of a block transfer.
enum { BLOCK_READ, BLOCK_WRITE, BLOCK_FILL };

int C3xEmulationLayer::pairs(std::uint32_t data, std::uint32_t address, std::uint32_t count, int kind) {
    if (count == 0)
        return 0;
    const std::uint32_t tableA = at(FIELD_TABLE_A), tableB = at(FIELD_TABLE_B);
    if (kind == BLOCK_READ) {
        // The oldest C30 loads one word per injected packet.
        const bool single = model_ == 1;
        if (setInstruction(single ? c3x::LOAD_ONE : c3x::LOAD_TWO) != 0)
            return -1;
        for (std::uint32_t i = 0; i < count; ++i) {
            // The result is captured into READ_BACK rather than the work image, which therefore
            // keeps the prepared instruction and needs only a new address for the next step.
            if (setAddress(address) != 0 || chainOut(chainBits(), at(WORK_IMAGE), IDLE) != 0 ||
                chainIn(chainBits(), at(READ_BACK), IDLE) != 0 ||
                translate(single ? 32 : 64, at(READ_BACK), data, tableB + c3x::FIELD_DATA,
                          tableA + c3x::FIELD_DATA) != 0)
                return -1;
            address += single ? 1 : 2;
            data += single ? 2 : 4;
        }
        return 0;
    }
    if (setInstruction(c3x::STORE_TWO) != 0)
        return -1;
    // Both data fields of the two-word store get the same value once, so each step afterwards
    // changes only the address.
    if (kind == BLOCK_FILL)
        return translate(32, data, at(WORK_IMAGE), tableA + c3x::FIELD_DATA, tableB + c3x::FIELD_DATA) != 0 ||
                       translate(32, data, at(WORK_IMAGE), tableA + c3x::FIELD_DATA,
                                 tableB + c3x::FIELD_DATA2) != 0
                   ? -1
                   : [&] {
                         for (std::uint32_t i = 0; i < count; ++i, address += 2)
                             if (setAddress(address) != 0 || chainOut(chainBits(), at(WORK_IMAGE), IDLE) != 0)
                                 return -1;
                         return 0;
                     }();
    // Batching starts at three pairs, as 2 * 3 is the first product above 4; shorter blocks are
    // scanned step by step.
    const bool batched = batching_ && batchLink_ && 2 * count > 4;
    if (batched)
        startBatch();
    int rc = 0;
    for (std::uint32_t i = 0; i < count && rc == 0; ++i, address += 2, data += 4) {
        if (setAddress(address) != 0 ||
            translate(64, data, at(WORK_IMAGE), tableA + c3x::FIELD_DATA, tableB + c3x::FIELD_DATA) != 0) {
            rc = -1;
            break;
        }
        // Zero means the step was not batched and has to be scanned here, one means it has been
        // sent, and a negative value ends the loop. With five pairs the first step announces four
        // remaining.
        const int sent = batched ? sendBatchedScanWords(count - 1 - i) : 0;
        if (sent < 0)
            rc = -1;
        else if (sent == 0 && chainOut(chainBits(), at(WORK_IMAGE), IDLE) != 0)
            rc = -1;
    }
    // Runs after a failure as well, because the write hook must come off and a batch already begun
    // must be closed.
    if (batched && endBatch() != 0)
        rc = -1;
    return rc;
}

// Moves at most one transfer buffer. An odd count is evened out by handling its first word alone:
// a write of five words at 0x100 stores one at 0x100 and then two pairs from 0x101 to 0x104.
int C3xEmulationLayer::memoryChunk(std::uint32_t address, std::uint32_t words, std::uint32_t* data,
                                   int kind) {
    const std::uint32_t buffer = at(TRANSFER);
    if (kind == BLOCK_READ) {
        std::uint32_t d = buffer;
        if (words & 1) {
            if (readOne(d, address) != 0)
                return -1;
            d += 2;
            ++address;
        }
        if (pairs(d, address, words / 2, BLOCK_READ) != 0)
            return -1;
        return readWords(buffer, data, 4 * words);
    }
    // A fill uploads just its one value, whatever the word count.
    if (writeWords(buffer, data, kind == BLOCK_FILL ? 4 : 4 * words) != 0)
        return -1;
    std::uint32_t d = buffer;
    if (words & 1) {
        if (writeOne(d, address) != 0)
            return -1;
        ++address;
        // Only a write moves on to the next value; a fill keeps pointing at the same one.
        if (kind == BLOCK_WRITE)
            d += 2;
    }
    return pairs(d, address, words / 2, kind);
}

int C3xEmulationLayer::memory(TargetCommand& r, int kind) {
    // Lengths are rounded down to whole words, so fewer than 32 bits succeed without touching the
    // target.
    const std::uint32_t words = r.bitLength / 32;
    auto* data = static_cast<std::uint32_t*>(r.data);
    if (words == 0)
        return 0;
    if (!data)
        return latch(-1109, FATAL, r.address);
    // The injected packets replace the chain's contents, so it is kept in an area of its own and
    // scanned back at the end.
    if (chainIn(chainBits(), at(SAVED_CHAIN), IDLE) != 0)
        return -1;
    bool fixed[2] = {false, false};
    std::uint32_t saved[2] = {};
    // Applies only to models 7 and 9, and only when the request carries flag 0x200.
    const bool busFix = (model_ == 7 || model_ == 9) && (r.flags & 0x200);
    int rc = 0;
    if (busFix)
        for (int i = 0; i < 2 && rc == 0; ++i) {
            rc = readTargetWord(C32_BUS_CONTROL[i], saved[i]);
            // A bus word that already has the bit is left alone. `fixed` marks the ones really
            // changed, so only those are written back later.
            if (rc == 0 && !(saved[i] & C32_BUS_BIT)) {
                rc = writeTargetWord(C32_BUS_CONTROL[i], saved[i] | C32_BUS_BIT);
                fixed[i] = rc == 0;
            }
        }
    // Target addresses count 32-bit words, so `done` offsets both the address and the host data. A
    // fill keeps its data pointer, because there is one value for all chunks.
    for (std::uint32_t done = 0; rc == 0 && done < words; done += TRANSFER_WORDS) {
        const std::uint32_t n = std::min(TRANSFER_WORDS, words - done);
        rc = memoryChunk(r.address + done, n, kind == BLOCK_FILL ? data : data + done, kind);
    }
    // The bus words and the chain go back whatever happened to the transfer.
    for (int i = 0; i < 2; ++i)
        if (fixed[i] && writeTargetWord(C32_BUS_CONTROL[i], saved[i]) != 0)
            rc = -1;
    if (chainOut(chainBits(), at(SAVED_CHAIN), IDLE) != 0)
        rc = -1;
    return rc;
}

// This and writeTargetWord() borrow the start of the transfer buffer that memoryChunk() uses, so
// they must run before or after a chunk and not in the middle of one.
int C3xEmulationLayer::readTargetWord(std::uint32_t address, std::uint32_t& word) {
    if (readOne(at(TRANSFER), address) != 0)
        return -1;
    return readWords(at(TRANSFER), &word, 4);
}

int C3xEmulationLayer::writeTargetWord(std::uint32_t address, std::uint32_t word) {
    if (writeWord32(at(TRANSFER), word) != 0)
        return -1;
    return writeOne(at(TRANSFER), address);
}

// ---- batched block write ----

void C3xEmulationLayer::startBatch() {
    // Sets up a hook that notes which words of the work image are written between steps, so that
    // later steps can send those words alone. The first four reports are skipped. endBatch() has
    // to remove the hook, since it refers to this object.
    batchMode_ = 0;
    batchSent_ = batchRefused_ = listBuilt_ = false;
    batchSkip_ = 4;
    changed_.assign((chainBits() + 15) / 16, false);
    changeList_.clear();
    // The hook is given bit addresses, hence the factor 16: bit 53 counted from the start of the
    // image marks word 53 / 16 = 3.
    const std::uint32_t first = at(WORK_IMAGE) * 16, end = first + 16 * std::uint32_t(changed_.size());
    path_.onWritten = [this, first, end](std::uint32_t bit) {
        if (listBuilt_)
            return;
        if (batchSkip_ > 0) {
            --batchSkip_;
            return;
        }
        if (bit >= first && bit < end)
            changed_[(bit - first) / 16] = true;
    };
}

// Sends one step of a block write over the batch link: the first carries the whole image and the
// list of changing words, the following ones only the new contents of those words.
int C3xEmulationLayer::sendBatchedScanWords(std::uint32_t remainingPairs) {
    if (!batching_ || !batchLink_ || batchRefused_)
        return 0;
    const std::uint32_t imageWords = std::uint32_t(changed_.size());
    std::vector<std::uint16_t> image(imageWords);
    if (readWords(at(WORK_IMAGE), image.data(), 2 * imageWords, 2) != 0)
        return -1;
    std::vector<std::uint8_t> bytes;
    if (!batchSent_) {
        if (changeList_.empty()) {
            // Freezes the record: from here on the hook ignores writes, so the list sent to the
            // other side stays the one used for every later step.
            listBuilt_ = true;
            for (std::uint32_t i = 0; i < imageWords; ++i)
                if (changed_[i])
                    changeList_.push_back(std::uint16_t(i));
        }
        if (changeList_.size() > BATCH_WORDS) {
            // Too much changes per step for the batch to pay: this block scans every step.
            changeList_.clear();
            // The refusal holds until startBatch() runs again. Returning 0 makes pairs() scan this
            // step itself.
            batchRefused_ = true;
            return 0;
        }
        const std::uint32_t length = chainBits();
        bytes = {0x09, 0x02, 0x02};
        putU16(bytes, std::uint32_t(changeList_.size()) + 1);
        putU16(bytes, imageWords + 4);
        putU16(bytes, batchMode_ == 2 ? 0xFFF6 : 0xFFFF);
        putU16(bytes, 0x0002);
        bytes.push_back(0x00);
        bytes.push_back(0x03);
        putU16(bytes, length);
        for (std::uint16_t w : image)
            putU16(bytes, w);
        bytes.insert(bytes.end(), {0x03, 0x00, 0x00});
        putU16(bytes, std::uint32_t(changeList_.size()));
        for (std::uint16_t index : changeList_)
            putU16(bytes, index);
        bytes.push_back(batchMode_);
        putU16(bytes, remainingPairs);
    } else {
        // Words go in the order of the list sent with the first step, which is all that identifies
        // them. Three changed words make six bytes.
        for (std::uint16_t index : changeList_)
            putU16(bytes, image[index]);
    }
    // A short transmission counts as failure, because the receiver could no longer tell where the
    // next step begins.
    if (!bytes.empty() && batchLink_->tx(int(bytes.size()), bytes.data()) != int(bytes.size()))
        return latch(-1101, FATAL);
    batchSent_ = true;
    return 1;
}

int C3xEmulationLayer::endBatch() {
    path_.onWritten = nullptr;
    // If every step was scanned directly, the other side knows of no batch and must not get an end
    // byte.
    if (!batchSent_)
        return 0;
    batchSent_ = false;
    batchMode_ = 0;
    const std::uint8_t end = 0x0F;
    std::uint8_t answer = 0;
    // Waiting for the one-byte answer holds the caller until the other side has responded to the
    // end of the batch.
    if (batchLink_->tx(1, &end) != 1 || batchLink_->rx(1, &answer) != 1)
        return latch(-1101, FATAL);
    return 0;
}

// ---- breakpoints ----

int C3xEmulationLayer::memoryWord(bool write, std::uint32_t address, std::uint32_t& word) {
    // As a block of one word of space 0, with the C32's bus fix.
    TargetCommand one;
    one.address = address;
    one.bitLength = 32;
    one.flags = 0x200;
    one.data = &word;
    return memory(one, write ? BLOCK_WRITE : BLOCK_READ);
}

// Saves the word at the address, replaces it with the trap and reads it back. Memory that does not
// take the write, such as ROM, shows up as error -1206. Flags other than 1 need no work here and
// succeed.
int C3xEmulationLayer::plant(TargetCommand& r) {
    if (r.flags != 1)
        return 0;
    auto* saved = static_cast<std::uint32_t*>(r.data);
    std::uint32_t word = 0, back = 0, trap = c3x::TRAP;
    if (memoryWord(false, r.address, word) != 0)
        return -1;
    // Handed over before the trap is written, so the caller holds the original word even if
    // planting then fails.
    if (saved)
        *saved = word;
    if (memoryWord(true, r.address, trap) != 0 || memoryWord(false, r.address, back) != 0)
        return -1;
    return back == c3x::TRAP ? 0 : latch(-1206, 8, r.address);
}

// Undoes what a breakpoint left behind. The stop register is cleared first whatever the kind,
// since the run and step loops end at once while it still shows a trap.
int C3xEmulationLayer::lift(TargetCommand& r) {
    if (writeRegister(c3x::REG_STOP, 0) != 0)
        return -1;
    std::uint32_t word = 0;
    if (r.flags == 1) {
        std::uint32_t saved = r.data ? *static_cast<std::uint32_t*>(r.data) : 0;
        if (memoryWord(false, r.address, word) != 0)
            return -1;
        // If the trap is no longer there, something else has been written since, and restoring the
        // saved word would destroy it.
        if (word != c3x::TRAP)
            return latch(-1206, 8, r.address);
        if (memoryWord(true, r.address, saved) != 0 || memoryWord(false, r.address, word) != 0)
            return -1;
        return word == (r.data ? *static_cast<std::uint32_t*>(r.data) : 0) ? 0 : latch(-1206, 8, r.address);
    }
    if (r.flags == 8) {
        std::uint32_t pc = 0;
        if (readRegister(c3x::REG_PC, pc) != 0 || memoryWord(false, pc, word) != 0)
            return -1;
        // A trap that belongs to the program is stepped past: with the counter at 0x100 execution
        // goes on from 0x101.
        if (word == c3x::TRAP)
            return writeRegister(c3x::REG_PC, pc + 1);
    }
    return 0;
}

// When the program counter was moved back onto a trap, the original word must be in place for the
// step, so the order is lift, step, plant again. Each stage runs only if the one before succeeded.
// Without that adjustment a plain single step is enough.
int C3xEmulationLayer::stepOver(TargetCommand& r) {
    int rc = 0;
    if (pcAdjusted_) {
        pcAdjusted_ = false;
        rc = lift(r);
        if (rc == 0)
            rc = stepsMasked(1);
        if (rc == 0)
            rc = plant(r);
    } else {
        rc = stepsMasked(1);
    }
    pcAdjusted_ = false;
    return rc;
}

// ---- run control ----

int C3xEmulationLayer::stepsMasked(std::uint32_t count) {
    // Steps with status bit 0x2000 held clear and sets it again at the end if it was found set.
    // The bit is checked before every step, because an instruction just executed may have set it.
    if (path_.enableEvents() != 0)
        return latch(-1101, FATAL);
    pcAdjusted_ = false;
    cycleCount_ = 0;
    runState_ = 1;
    bool cleared = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t stop = 0, st = 0;
        if (readRegister(c3x::REG_STOP, stop) != 0)
            return -1;
        // Leaves the loop rather than the method, so that the status bit is still put back below.
        if ((stop & c3x::STOPPED_ON_TRAP) == c3x::STOPPED_ON_TRAP)
            break;
        if (readRegister(c3x::REG_STATUS, st) != 0)
            return -1;
        if (st & 0x2000) {
            if (writeRegister(c3x::REG_STATUS, st & ~0x2000u) != 0)
                return -1;
            cleared = true;
        }
        if (step(1, IDLE) != 0)
            return -1;
    }
    if (cleared) {
        std::uint32_t st = 0;
        if (readRegister(c3x::REG_STATUS, st) != 0 || writeRegister(c3x::REG_STATUS, st | 0x2000) != 0)
            return -1;
    }
    return 0;
}

// Starts the target in one of several ways. Each sets bit 0 of runState_, which statusWord() uses
// to tell a run begun here from other activity and halt() to decide whether a stop is needed.
// Asking for the cycle count only hands out the stored number and leaves the target alone.
int C3xEmulationLayer::runs(int number, TargetCommand& r) {
    if (number == C3XOP_CYCLE_COUNT) {
        if (r.data)
            *static_cast<std::uint32_t*>(r.data) = cycleCount_;
        return 0;
    }
    if (number == C3XOP_STEP_MASKED)
        return stepsMasked(r.count);
    if (path_.enableEvents() != 0)
        return latch(-1101, FATAL);
    switch (number) {
    case C3XOP_RUN:
        pcAdjusted_ = false;
        cycleCount_ = 0;
        runState_ = 1;
        // A count of zero means run without limit; any other count is stepped one instruction at a
        // time and ends early at a trap.
        if (r.count == 0)
            return runFree(IDLE);
        for (std::uint32_t i = 0; i < r.count; ++i) {
            std::uint32_t stop = 0;
            if (readRegister(c3x::REG_STOP, stop) != 0)
                return -1;
            if ((stop & c3x::STOPPED_ON_TRAP) == c3x::STOPPED_ON_TRAP)
                return 0;
            if (step(1, IDLE) != 0)
                return -1;
        }
        return 0;
    case C3XOP_RUN_COUNTED:
        cycleCount_ = 0;
        runState_ = 1;
        return runCounted(r.count, IDLE);
    default: // counting cycles
        cycleCount_ = 0;
        pcAdjusted_ = false;
        // The count is not known yet: the target runs against the largest counter value, and the
        // statusWord() call that finds it stopped works out the cycles.
        countingPending_ = true;
        runState_ = 1;
        return runCounted(0xFFFFFFFFu, IDLE);
    }
}

// Decides in a fixed order: no power, still active, in reset, then stopped. The registers may be
// scanned only in the last case, which is why the others return early.
int C3xEmulationLayer::statusWord(std::uint32_t& out) {
    std::uint16_t s = 0;
    if (status(s) != 0)
        return -1;
    if (!(s & 0x10)) {
        out = STATUS_NO_POWER;
        return 0;
    }
    if (s & 0x3) {
        out = runState_ & 1 ? STATUS_RUNNING : STATUS_BUSY;
        return 0;
    }
    if (s & 0x4) {
        out = STATUS_FROM_RESET;
        return 0;
    }
    std::uint32_t counter = 0;
    // The failed read has latched its error, so the last line reports -1 even though a status word
    // was filled in.
    if (readCounter(counter) != 0)
        cycleCount_ = 0;
    std::uint32_t stop = 0;
    if (readRegister(c3x::REG_STOP, stop) != 0)
        return -1;
    runState_ = 64;
    // All bits of the mask have to be set; a partial match is an ordinary halt.
    if ((stop & c3x::STOPPED_ON_TRAP) != c3x::STOPPED_ON_TRAP) {
        out = STATUS_HALTED;
    } else {
        out = STATUS_AT_TRAP;
        // The trap word has run: the program counter goes back onto it, once per stop.
        if (!pcAdjusted_) {
            std::uint32_t pc = 0;
            if (readRegister(c3x::REG_PC, pc) != 0 || writeRegister(c3x::REG_PC, pc - 1) != 0)
                return -1;
            pcAdjusted_ = true;
        }
    }
    if (countingPending_) {
        // Seven counts are taken off the total, so 107 is reported as 100. Clearing the flag keeps
        // a second status call from computing it again.
        cycleCount_ = counter - 7;
        countingPending_ = false;
    }
    return latched_.code ? -1 : 0;
}

// Brings the target to a stop and insists on the controller ending in state 2, the idle state. A
// target shown in reset by bit 0x4 is sent the halt instruction first, and the link is told to
// stop only if a run begun here is still active.
int C3xEmulationLayer::halt() {
    std::uint16_t s = 0, state = 0;
    if (status(s) != 0)
        return -1;
    if (s & 0x4) {
        if (readState(2, state) != 0 || sendHalt() != 0)
            return -1;
    }
    if ((runState_ & 1) && (s & 0x3) && path_.stop() != 0)
        return latch(-1101, FATAL);
    if (readState(2, state) != 0)
        return -1;
    return state == 2 ? 0 : latch(-1101, FATAL);
}

// Starts over from the controller upwards: power is checked before any identification scan, then
// the model and the tables are renewed, and last a reset image is scanned into the target.
int C3xEmulationLayer::reset() {
    cycleCount_ = 0;
    pcAdjusted_ = false;
    std::uint16_t state = 0, s = 0;
    if (path_.resetController() != 0)
        return latch(-1101, FATAL);
    if (readState(2, state) != 0)
        return -1;
    // No answer and no target power both mean there is no target to reset.
    if (path_.status(s) != 0 || !(s & 0x10))
        return latch(-1202, FATAL);
    if (identify() != 0 || loadImages() != 0)
        return -1;
    if (model_ == 1)
        return latch(-1203, FATAL);
    // The zeroed array pads the image to 256 words, so whatever an earlier operation left in the
    // work image is overwritten before the tag bits are laid over it.
    std::uint16_t vector[256] = {};
    const auto image = c3x::resetVectorImage(model_);
    std::copy(image.begin(), image.end(), vector);
    if (writeWords(at(WORK_IMAGE), vector, sizeof vector, 2) != 0 ||
        translate(c3x::TAG_BITS, at(PACKET_TEMPLATE), at(WORK_IMAGE), at(FIELD_TABLE_A), at(FIELD_TABLE_B)) !=
            0 ||
        chainOut(chainBits(), at(WORK_IMAGE), PAUSE_DR) != 0 || runCounted(1, IDLE) != 0)
        return -1;
    if (path_.enableEvents() != 0)
        return latch(-1101, FATAL);
    runState_ = 64;
    return 0;
}

// The texts are kept in members because the record receives pointers to their characters. Those
// pointers hold only until the next identification or the end of this object.
int C3xEmulationLayer::identification(TargetCommand& r) {
    texts_[0] = siliconText(model_);
    // The revision is shown as a signed number, so 0xFFFF reads as -1.
    texts_[1] = emulatorText + std::to_string(int(std::int16_t(emulatorRevision_)));
    // Three words and two text pointers, pointer-sized here.
    auto* words = static_cast<std::uintptr_t*>(r.data);
    if (!words)
        return 0;
    // Six pointer-sized entries are written, counting the two zeros, so the caller's buffer has to
    // be that large.
    words[0] = std::uintptr_t(model_);
    words[1] = emulatorRevision_;
    words[2] = 0;
    words[3] = reinterpret_cast<std::uintptr_t>(texts_[0].c_str());
    words[4] = reinterpret_cast<std::uintptr_t>(texts_[1].c_str());
    words[5] = 0;
    return 0;
}

// ---- dispatch ----

int C3xEmulationLayer::call(int number, TargetCommand* record) {
    // The command layer numbers the operations as the VC33 layer does; these are this layer's.
    static constexpr int OPERATION[23] = {C3XOP_RUN_FROM_RESET,
                                          C3XOP_REG_READ,
                                          C3XOP_REG_WRITE,
                                          C3XOP_MEM_READ,
                                          C3XOP_MEM_WRITE,
                                          C3XOP_MEM_FILL,
                                          C3XOP_BP_PLANT,
                                          C3XOP_BP_LIFT,
                                          C3XOP_RUN,
                                          C3XOP_RESET,
                                          C3XOP_HALT,
                                          C3XOP_STATUS,
                                          C3XOP_STEP_MASKED,
                                          C3XOP_CYCLE_COUNT,
                                          -1,
                                          C3XOP_RUN_COUNTING,
                                          -1,
                                          C3XOP_IDENTIFY,
                                          C3XOP_MEM_READ_LIFTED,
                                          C3XOP_MEM_WRITE_RESTORED,
                                          C3XOP_READ_PC,
                                          C3XOP_STEP_OVER_BP,
                                          -1};
    // A missing record is replaced by an empty one so that the handlers can take a reference.
    TargetCommand empty;
    TargetCommand& r = record ? *record : empty;
    // Numbers outside the table and entries of -1 take the same path and end in error -1000.
    const int c3xNumber = number >= 0 && number < 23 ? OPERATION[number] : -1;
    const int rc = c3xNumber < 0 ? latch(-1000, 1) : operation(c3xNumber, r);
    // Kept from the first failure only, to match the error that latch() holds.
    if (rc != 0 && latchedOperation_ < 0)
        latchedOperation_ = c3xNumber;
    // Helpers often return a bare -1; the latched code, such as -1101, is what the caller gets
    // instead. An older error not yet taken has precedence over the new one.
    return rc == 0 ? 0 : (latched_.code ? latched_.code : rc);
}

int C3xEmulationLayer::operation(int number, TargetCommand& r) {
    if (!open_)
        return latch(-1106, FATAL);
    switch (number) {
    case C3XOP_RUN_FROM_RESET: {
        // 128 has bit 0 clear, so this does not count as a run begun by runs(), and halt() will
        // not stop the link for it.
        runState_ = 128;
        cycleCount_ = 0;
        pcAdjusted_ = false;
        return path_.setState(0) == 0 ? 0 : latch(-1101, FATAL);
    }
    case C3XOP_REG_READ:
    case C3XOP_REG_WRITE:
        // The record's regNumber is the first register and its regIndex the last, not a count.
        return registers(number == C3XOP_REG_WRITE, r.regNumber, r.regIndex,
                         static_cast<std::uint32_t*>(r.data));
    case C3XOP_MEM_READ:
    case C3XOP_MEM_READ_LIFTED:
        // The lifted variant is a plain read here, just as the restored one below is a plain
        // write.
        return memory(r, BLOCK_READ);
    case C3XOP_MEM_WRITE:
    case C3XOP_MEM_WRITE_RESTORED:
        return memory(r, BLOCK_WRITE);
    case C3XOP_MEM_FILL:
        return memory(r, BLOCK_FILL);
    case C3XOP_BP_PLANT:
        return plant(r);
    case C3XOP_BP_LIFT:
        return lift(r);
    case C3XOP_RESET:
        return reset();
    case C3XOP_HALT:
        return halt();
    case C3XOP_STATUS: {
        std::uint32_t word = 0;
        const int rc = statusWord(word);
        // The word is stored even on failure and is then zero unless statusWord() got far enough
        // to set it.
        if (r.data)
            *static_cast<std::uint32_t*>(r.data) = word;
        return rc;
    }
    case C3XOP_IDENTIFY:
        return identification(r);
    case C3XOP_READ_PC: {
        std::uint32_t pc = 0;
        const int rc = readRegister(c3x::REG_PC, pc);
        if (rc == 0 && r.data)
            *static_cast<std::uint32_t*>(r.data) = pc;
        return rc;
    }
    case C3XOP_STEP_OVER_BP:
        return stepOver(r);
    default:
        // What remains are the run, step and cycle-count operations, which runs() tells apart by
        // number.
        return runs(number, r);
    }
}
