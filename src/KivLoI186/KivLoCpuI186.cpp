/*
 * Drives an 80186 emulator through records sent over the rsp gate and keeps a cached picture of
 * its registers and status. Commands such as go, stop and step change the cached state, mark
 * run-state categories and wake the status thread, which polls the emulator through pollOnce and
 * reports changes by updateState. Register access works on one cached block that refreshBlock
 * renews when the run state has aged past it, and it is refused while the CPU runs. dataLock_
 * guards the cached state and is taken again by nested calls, so it must be recursive;
 * threadWordLock guards the thread word alone.
 */
#include "KivLoI186/KivLoCpuI186.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivDrm/KivLoDrm.h"
#include "KivLo/KivGuiRequests.h"
#include "KivLo/KivState.h"
#include "KivLo/KivTargetProperties.h"
#include "KivLoI186/RecordPacking.h"
#include "RecordProtocolStack/CommandCodes186.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "core/KivframeDebug.h"

namespace {

// One lock for the thread words of every 80186 CPU layer of the program.
std::mutex threadWordLock;

constexpr std::size_t recordCapacity = 64;
constexpr std::size_t statusReplyCapacity = 40;
constexpr std::size_t portReplyCapacity = 10;
constexpr std::size_t firmwareInfoLength = 18;
constexpr std::uint32_t basicInterval = 20;
constexpr std::uint32_t intervalStep = 20;
constexpr std::uint32_t longestInterval = 500;
constexpr std::uint32_t failedInterval = 300;
constexpr std::uint32_t sleepingPause = 100;
constexpr auto stopPause = std::chrono::milliseconds(300);

// Run-state categories this layer marks.
constexpr std::uint32_t maskCpu = 0x01;
// maskBus, maskClock and maskRegisterAge contain the bit of maskCpu, and maskClock equals maskCpu
// | maskStopped, so the value 0x21 alone does not tell a clock change from a stop.
constexpr std::uint32_t maskBus = 0x11;
constexpr std::uint32_t maskStopped = 0x20;
constexpr std::uint32_t maskClock = 0x21;
constexpr std::uint32_t maskRegisters = 0x40;
constexpr std::uint32_t maskRegisterAge = 0x41;
constexpr std::uint32_t maskEvents = 0x80;

constexpr std::uint8_t statusRunning = 0x01;
constexpr std::uint8_t statusInternalPower = 0x10;
constexpr std::uint8_t statusCpuPower = 0x20;
constexpr std::uint8_t statusPowerBits = 0x30;
constexpr std::uint8_t configClockBits = 0x03;
constexpr std::uint8_t configClockExternal = 0x02;
constexpr std::uint8_t configBit6 = 0x40;
constexpr std::uint8_t configEightBitBus = 0x80;
constexpr std::uint8_t opcodeCli = 0xFA;

// The block word of a register id, and for the byte registers the shift within it; false for refused
// ids.
bool blockSlot(std::uint32_t id, std::size_t& word, std::uint32_t& shift, std::uint32_t& width) {
    // Ids 0 to 7 follow the x86 register encoding, in which CX, DX and BX come in that order after
    // AX; the tables translate them to the block's own word order.
    static constexpr std::size_t general[8] = {KivLoCpuI186::AX, KivLoCpuI186::CX, KivLoCpuI186::DX,
                                               KivLoCpuI186::BX, KivLoCpuI186::SP, KivLoCpuI186::BP,
                                               KivLoCpuI186::SI, KivLoCpuI186::DI};
    static constexpr std::size_t segments[4] = {KivLoCpuI186::ES, KivLoCpuI186::CS, KivLoCpuI186::SS,
                                                KivLoCpuI186::DS};
    shift = 0;
    width = 16;
    if (id < 8) {
        word = general[id];
    } else if (id < 16) {
        // Ids 8 to 11 are the low bytes and 12 to 15 the high bytes of AX, CX, DX and BX: id 13
        // gives 13 & 3 = 1, which is CX, with shift 8, so CH.
        word = general[id & 3];
        shift = id < 12 ? 0 : 8;
        width = 8;
    } else if (id < 20) {
        word = segments[id - 16];
    } else if (id == KivLoCpuI186::ID_IP) {
        word = KivLoCpuI186::IP;
    } else if (id >= KivLoCpuI186::ID_FLAGS && id <= KivLoCpuI186::ID_FLAG_LAST &&
               (id == KivLoCpuI186::ID_FLAGS || id >= KivLoCpuI186::ID_FLAG_FIRST)) {
        // The ids of the single flags share the FLAGS word; flagBit picks the bit later. Ids
        // between ID_FLAGS and ID_FLAG_FIRST are refused.
        word = KivLoCpuI186::FLAGS;
    } else {
        return false;
    }
    return true;
}

// id must be one of the eight values from ID_FLAG_FIRST on, since it indexes the table directly;
// blockSlot has refused others before this is called. ID_FLAG_FIRST + 2 gives 0x200, the x86
// interrupt flag.
std::uint16_t flagBit(std::uint32_t id) {
    static constexpr std::uint16_t bits[8] = {0x800, 0x400, 0x200, 0x80, 0x40, 0x10, 0x4, 0x1};
    return bits[id - KivLoCpuI186::ID_FLAG_FIRST];
}

// What setRegister marks for a changed register.
std::uint32_t changeMaskOf(std::uint32_t id) {
    // CS carries both extra bits, the 0x02 that IP marks and the 0x04 that ES, SS and DS mark:
    // 0x40 | 0x02 | 0x04 = 0x46.
    switch (id) {
    case KivLoCpuI186::ID_ES:
    case KivLoCpuI186::ID_SS:
    case KivLoCpuI186::ID_DS:
        return 0x44;
    case KivLoCpuI186::ID_CS:
        return 0x46;
    case KivLoCpuI186::ID_IP:
        return 0x42;
    default:
        return 0x40;
    }
}

} // namespace

KivLoCpuI186::KivLoCpuI186(std::string_view name)
    : KivLoCpu186(name), rsp_(std::string(name) + ".rsp"), drm_(std::string(name) + ".drm"),
      mem_(std::string(name) + ".mem"), target_(std::string(name) + ".target") {
    // Starts as running, so register access is refused until a command or a poll clears the flag.
    // A first poll that finds the CPU stopped then counts as a change and is announced.
    runningFlag() = 1;
}

KivLoCpuI186::~KivLoCpuI186() {
    // The status thread uses the gates below, so it must have ended before they are disconnected.
    stopStatusPolling(1);
    shutdown();
    rsp_.disconnect();
    drm_.disconnect();
    mem_.disconnect();
    target_.disconnect();
}

std::int32_t KivLoCpuI186::isSupported(std::int32_t feature) {
    switch (feature) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
        return 1;
    default:
        return 0;
    }
}

// --- requests ------------------------------------------------------------------------------------

bool KivLoCpuI186::hasServer() {
    return rsp_.connectedServer() != nullptr;
}

// Answers the number of reply bytes, or -1 for a failure, which includes an empty record. A length
// of 0 from packRecord thus turns into -1 here, and callers pass the length on without a check.
int KivLoCpuI186::request(std::span<const std::uint8_t> record, std::span<std::uint8_t> reply) {
    KivKey<RSPServer186> server{rsp_};
    if (!server || record.empty())
        return -1;
    int length = 0;
    const int result = server->transact(record.data(), static_cast<int>(record.size()), reply.data(),
                                        static_cast<int>(reply.size()), &length);
    return result < 0 ? -1 : result;
}

int KivLoCpuI186::send(std::span<const std::uint8_t> record) {
    KivKey<RSPServer186> server{rsp_};
    if (!server || record.empty())
        return -1;
    return server->write(record.data(), static_cast<int>(record.size()));
}

template <class... Values>
int KivLoCpuI186::sendRecord(std::uint8_t code, std::string_view format, const Values&... values) {
    std::array<std::uint8_t, recordCapacity> record{};
    const std::uint32_t length = packRecord(record, code, format, values...);
    return length == 0 ? -1 : send({record.data(), length});
}

void KivLoCpuI186::markState(std::uint32_t mask) {
    if (KivKey<KivState> state{stateGate()})
        state->change(static_cast<std::int32_t>(mask));
}

// Without a connected state the age is 0, so comparisons of two ages come out equal and the cached
// registers do not grow old.
std::uint32_t KivLoCpuI186::stateAge(std::uint32_t mask) {
    KivKey<KivState> state{stateGate()};
    return state ? state->getAge(mask) : 0;
}

// The flag outlives the notification: a signal given while the thread is busy polling makes its
// next waitWake return at once. Several signals before that wait count as one.
void KivLoCpuI186::signalWake() {
    std::lock_guard lock(wakeLock_);
    wakeSignalled_ = true;
    wake_.notify_all();
}

bool KivLoCpuI186::waitWake(std::uint32_t milliseconds) {
    std::unique_lock lock(wakeLock_);
    const bool came =
        wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return wakeSignalled_; });
    wakeSignalled_ = false;
    return came;
}

void KivLoCpuI186::writeLog(const std::string& line) {
    KivKey<KivOStream> stream{logGate()};
    if (!stream)
        return;
    stream->write(line.data(), static_cast<std::streamsize>(line.size()));
    stream->flush();
}

bool KivLoCpuI186::running() {
    std::lock_guard lock(dataLock_);
    return runningFlag() != 0;
}

void KivLoCpuI186::setRunning(bool on) {
    std::lock_guard lock(dataLock_);
    runningFlag() = on ? 1 : 0;
    mirrorStatus();
}

// Reads the run flag and status_, so the caller must hold dataLock_; setRunning and pollOnce do.
void KivLoCpuI186::mirrorStatus() {
    // Mirrored so that the common queries (isRunning, isBusy) see the 80186 CPU run, and so that what
    // shows the run state in words (the target bar) sees the power come or go: it looks again only when
    // the word changes.
    std::uint32_t word = runningFlag() != 0 ? std::uint32_t{STATUS_RUNNING} : 0u;
    if ((status_ & statusCpuPower) != 0)
        word |= STATUS_POWER;
    setStatus(word);
}

// --- registers -----------------------------------------------------------------------------------

bool KivLoCpuI186::readBlock() {
    std::array<std::uint8_t, recordCapacity> record{};
    const std::uint32_t length = packRecord(record, command186::DisplayStatusRegisters, "b", 1);
    std::array<std::uint8_t, 2 * blockWords> reply{};
    const int result = request({record.data(), length}, reply);
    if (result <= 0)
        return false;
    std::array<std::uint16_t, blockWords> words{};
    if (!unpackRecord(std::span<const std::uint8_t>(reply.data(), static_cast<std::size_t>(result)), "W",
                      std::span<std::uint16_t>(words))) {
        KIV_LOG(2, "Register block reply too short");
        return false;
    }
    std::lock_guard lock(dataLock_);
    registerAge_ = stateAge(maskRegisterAge);
    char line[160];
    std::snprintf(line, sizeof line, "%X %s: status read, new age = %u\n",
                  static_cast<unsigned>(std::time(nullptr)), name().c_str(), registerAge_);
    writeLog(line);
    block_ = words;
    registersValid_ = 1;
    return true;
}

bool KivLoCpuI186::writeBlock() {
    std::lock_guard lock(dataLock_);
    // The record carries the whole block, so without a block read before, it would overwrite the
    // registers with values that did not come from the CPU.
    if (registersValid_ == 0)
        return false;
    return sendRecord(command186::WriteStatusRegisters, "bW", 1, std::span<const std::uint16_t>(block_)) > 0;
}

bool KivLoCpuI186::refreshBlock() {
    std::lock_guard lock(dataLock_);
    // The cached block serves as long as the registers' category is no newer than the block. The
    // run check comes after it, so a still valid block passes even while the CPU runs; getRegister
    // and setRegister therefore test the run flag themselves.
    if (registersValid_ != 0 && stateAge(maskRegisters) <= registerAge_)
        return true;
    if (runningFlag() != 0)
        return false;
    return readBlock();
}

bool KivLoCpuI186::getRegister(std::uint32_t id, std::uint32_t& value) {
    std::lock_guard lock(dataLock_);
    std::size_t word = 0;
    std::uint32_t shift = 0;
    std::uint32_t width = 0;
    if (!refreshBlock() || runningFlag() != 0 || !blockSlot(id, word, shift, width))
        return false;
    if (id >= ID_FLAG_FIRST) {
        value = (block_[word] & flagBit(id)) != 0 ? 1 : 0;
        return true;
    }
    value = (block_[word] >> shift) & ((1u << width) - 1);
    return true;
}

bool KivLoCpuI186::setRegister(std::uint32_t id, std::uint32_t value) {
    std::size_t word = 0;
    std::uint32_t shift = 0;
    std::uint32_t width = 0;
    {
        std::lock_guard lock(dataLock_);
        // A register is not sent alone: the cached block is brought up to date first, changed in
        // one place and written back whole, so an outdated block would undo changes to the other
        // registers.
        if (runningFlag() != 0 || !blockSlot(id, word, shift, width) || !refreshBlock())
            return false;
        if (id >= ID_FLAG_FIRST) {
            const std::uint16_t bit = flagBit(id);
            block_[word] = static_cast<std::uint16_t>(value != 0 ? block_[word] | bit : block_[word] & ~bit);
        } else {
            const std::uint32_t mask = ((1u << width) - 1) << shift;
            // Replaces just the register's own bits: value 0x56 for AH in 0x1234 has mask 0xFF00
            // and gives 0x5634. Bits of value beyond the width are dropped.
            block_[word] = static_cast<std::uint16_t>((block_[word] & ~mask) | ((value << shift) & mask));
        }
        writeBlock();
    }
    markState(changeMaskOf(id));
    return true;
}

// Packed as segment in the high half and offset in the low: CS 0x1000 with IP 0x0020 gives
// 0x10000020. Fails while the CPU runs, as getRegister does.
bool KivLoCpuI186::getPc(CpuAddress& address) {
    std::uint32_t cs = 0;
    std::uint32_t ip = 0;
    if (!getRegister(ID_CS, cs) || !getRegister(ID_IP, ip))
        return false;
    address = {cs << 16 | ip, CPU_ADDR_SEGMENTED, CPU_SPACE_CODE};
    return true;
}

bool KivLoCpuI186::getPcLinear(std::uint32_t& address) {
    return getLinear(ID_CS, ID_IP, address);
}

bool KivLoCpuI186::setPc(const CpuAddress& address) {
    if (address.type != CPU_ADDR_SEGMENTED)
        return false;
    return setRegister(ID_CS, address.value >> 16) && setRegister(ID_IP, address.value & 0xFFFF);
}

bool KivLoCpuI186::getSp(std::uint32_t& address) {
    return getLinear(ID_SS, ID_SP, address);
}

// The 20-bit address a segment register and an offset register point at.
bool KivLoCpuI186::getLinear(std::uint32_t segmentId, std::uint32_t offsetId, std::uint32_t& address) {
    std::uint32_t segment = 0;
    std::uint32_t offset = 0;
    if (!getRegister(segmentId, segment) || !getRegister(offsetId, offset))
        return false;
    // The mask wraps at 1 MB as the 20-bit address bus does: 0xFFFF:0x0010 gives 0x100000, which
    // becomes 0.
    address = ((segment << 4) + offset) & 0xFFFFF;
    return true;
}

bool KivLoCpuI186::setSp(std::uint32_t address) {
    return setRegister(ID_SS, address >> 16) && setRegister(ID_SP, address & 0xFFFF);
}

std::uint32_t KivLoCpuI186::getStateAge() {
    if (stateGate().connectedServer() == nullptr) {
        std::lock_guard lock(dataLock_);
        return registerAge_;
    }
    return stateAge(maskCpu);
}

std::uint32_t KivLoCpuI186::getRegisterAge() {
    // A write of SP or AX marks only the registers' category (a segment or IP adds an address category),
    // and a view that compares the register age must see it before the next run.
    return std::max(KivLoCpu186::getRegisterAge(), stateAge(maskRegisters));
}

// --- run control ---------------------------------------------------------------------------------

std::int32_t KivLoCpuI186::reset() {
    const int sent = sendRecord(command186::Reset, "");
    announce(maskCpu | maskStopped);
    return sent > 0 ? 1 : 0;
}

std::int32_t KivLoCpuI186::stop() {
    if (!hasServer())
        return -1;
    // The flag is cleared before the record goes out, and announce then marks maskCpu; pollOnce
    // compares that category's age and ignores the run bit of a reply that was requested before
    // the mark.
    setRunning(false);
    const int sent = sendRecord(command186::Stop, "b", 1);
    suspendCoverage();
    announce(maskCpu | maskStopped);
    // As at the start of a run: no poll sees this stop, so the windows are told here.
    updateState(true, 0);
    return sent;
}

// Runs one instruction with interrupts masked, so that the step ends at the next instruction and
// not in an interrupt handler. When IF was set it is cleared in the block beforehand and put back
// afterwards. The step is not treated as a run: the run flag is not set, and maskStopped is
// announced.
std::int32_t KivLoCpuI186::step() {
    if (!hasServer())
        return -1;
    bool restoreIf = false;
    {
        std::lock_guard lock(dataLock_);
        refreshBlock();
        if (registersValid_ != 0 && (block_[FLAGS] & flagIF) != 0) {
            block_[FLAGS] = static_cast<std::uint16_t>(block_[FLAGS] & ~flagIF);
            writeBlock();
            restoreIf = true;
            // Stepping over CLI must leave interrupts off, as the instruction itself would.
            const std::uint32_t at = ((std::uint32_t{block_[CS]} << 4) + block_[IP]) & 0xFFFFF;
            std::uint8_t opcode = 0;
            if (KivKey<KivDataSrc> memory{mem_};
                memory && kivDataSrcSucceeded(memory->readData(at, 1, &opcode, 0)) && opcode == opcodeCli)
                restoreIf = false;
        }
        traceFlag_ = 1;
    }
    const int sent = sendRecord(command186::SingleStep, "bw", 1, 1);
    if (restoreIf) {
        std::lock_guard lock(dataLock_);
        // The block is read afresh, since the step has changed the registers; setting IF in the
        // old one would write back the values from before the step. Nothing is written when IF is
        // already set again, as after STI.
        if (readBlock() && (block_[FLAGS] & flagIF) == 0) {
            block_[FLAGS] = static_cast<std::uint16_t>(block_[FLAGS] | flagIF);
            writeBlock();
        }
    }
    announce(maskCpu | maskStopped);
    return sent;
}

std::int32_t KivLoCpuI186::go(std::uint32_t) {
    if (!hasServer())
        return -1;
    std::uint32_t pc = 0;
    if (drm_.connectedServer() != nullptr && getPcLinear(pc) && [&] {
            KivKey<KivLoDrm> layer{drm_};
            return layer && layer->control(8, pc, 0, 0, 0) != 0;
        }()) {
        // A breakpoint at the PC would stop the run at once: step off it first.
        std::uint32_t flags = 0;
        if (getRegister(ID_FLAGS, flags) && (flags & flagIF) != 0) {
            holdStatus(Hold);
            const std::int32_t stepped = step();
            // Released before the result is checked, so a failed step does not leave the status
            // held.
            holdStatus(ReleaseSilently);
            if (stepped < 0)
                return -1;
            setRunning(true);
        }
    }
    // Coverage and the event setup are put in place before the Go record, since the CPU may run
    // from that record on.
    resumeCoverage();
    if (KivLoEventSetup* setup = eventSetup()) {
        setup->applyEventSetup();
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->sendGuiRequest21(setup->eventSetupTarget(), "X");
    }
    {
        std::lock_guard lock(dataLock_);
        traceFlag_ = 1;
    }
    const int sent = sendRecord(command186::Go, "b", 1);
    setRunning(true);
    // The mask goes into the poll with maskCpu set, so an answered poll announces the run even if
    // it sees no change itself. The run flag was set before, so a poll that already finds the CPU
    // stopped handles that as a normal stop.
    std::uint32_t mask = maskCpu;
    pollOnce(mask);
    // The run began here, not in a poll, so no poll sees the change and refreshes the windows: the run
    // state they show (the main window's among them) would stay at the stop until the next one.
    updateState(true, 0);
    signalWake();
    return sent;
}

void KivLoCpuI186::startRun() {
    setRunning(true);
    std::lock_guard lock(dataLock_);
    traceFlag_ = 1;
}

// The mark comes before the wake, so the poll it starts takes its starting age after this change
// and does not discard the run bit on account of it.
void KivLoCpuI186::announce(std::uint32_t mask) {
    markState(mask);
    signalWake();
}

std::int32_t KivLoCpuI186::emulatorStep() {
    startRun();
    const int sent = sendRecord(command186::SingleStep, "");
    announce(maskCpu);
    return sent > 0 ? 1 : 0;
}

std::int32_t KivLoCpuI186::lineStep() {
    if (!hasServer())
        return -1;
    // Set after the server check, so a refused call leaves the run flag as it was. The end of the
    // step is left to a later poll, hence maskCpu without maskStopped.
    startRun();
    const int sent = sendRecord(command186::GoTillNextLine, "bw", 1, 1);
    announce(maskCpu);
    return sent;
}

// --- ports ---------------------------------------------------------------------------------------

std::int32_t KivLoCpuI186::writeIoPort(std::uint32_t size, std::uint32_t port, std::uint32_t data) {
    if (size != 1 && size != 2) {
        KIV_LOG(2, "Incorrect port size");
        return 0;
    }
    if (port > 0xFFFF) {
        KIV_LOG(2, "Wrong port index");
        return 0;
    }
    if (data > 0xFFFF || (size == 1 && data > 0xFF)) {
        KIV_LOG(2, "Wrong port value");
        return 0;
    }
    std::array<std::uint8_t, recordCapacity> record{};
    const std::uint32_t length =
        size == 1 ? packRecord(record, command186::WriteBlockToIoSpace, "bwbb", size, port, 1, data)
                  : packRecord(record, command186::WriteBlockToIoSpace, "bwbw", size, port, 1, data);
    std::array<std::uint8_t, portReplyCapacity> reply{};
    if (request({record.data(), length}, reply) < 0) {
        KIV_LOG(2, "Cannot write port");
        return 0;
    }
    return 1;
}

std::int32_t KivLoCpuI186::readIoPort(std::uint32_t size, std::uint32_t port) {
    if (size != 1 && size != 2) {
        KIV_LOG(2, "Incorrect port size");
        return 0;
    }
    if (port > 0xFFFF) {
        KIV_LOG(2, "Wrong port index");
        return 0;
    }
    std::array<std::uint8_t, recordCapacity> record{};
    const std::uint32_t length = packRecord(record, command186::ReadBlockOfIoSpace, "bwb", size, port, 1);
    std::array<std::uint8_t, portReplyCapacity> reply{};
    const int result = request({record.data(), length}, reply);
    if (result < 0) {
        KIV_LOG(2, "Cannot read port");
        return 0;
    }
    // The reply must have exactly the number of bytes asked for. A failure answers 0, which a
    // caller cannot tell from a port that reads 0.
    if (static_cast<std::uint32_t>(result) != size) {
        KIV_LOG(2, "Wrong length of response received");
        return 0;
    }
    // The first reply byte is the high one: 0x12, 0x34 gives 0x1234.
    return size == 1 ? reply[0] : (reply[0] << 8 | reply[1]);
}

bool KivLoCpuI186::readPort(std::uint32_t offset, std::uint32_t& value) {
    std::array<std::uint8_t, recordCapacity> record{};
    // Just the low byte of the offset is sent, so 0x1FE reaches the same register as 0xFE.
    const std::uint32_t length = packRecord(record, command186::ReadSfrsByList, "bb", 1, offset & 0xFF);
    std::array<std::uint8_t, portReplyCapacity> reply{};
    const int result = request({record.data(), length}, reply);
    if (result != 2)
        return false;
    std::uint16_t word = 0;
    if (!unpackRecord(std::span<const std::uint8_t>(reply.data(), 2), "m", word))
        return false;
    value = word;
    return true;
}

bool KivLoCpuI186::writePort(std::uint32_t offset, std::uint16_t value) {
    if (!hasServer())
        return false;
    sendRecord(command186::WriteSfrsByList, "bbw", 1, offset & 0xFF, value);
    markState(maskCpu);
    return true;
}

// --- control -------------------------------------------------------------------------------------

// The requests of control(), one handler each: the request's value and its two further arguments in,
// what control() answers out.
struct KivLoCpuI186::ControlRequests {
    using Handler = std::int32_t (*)(KivLoCpuI186& cpu, std::uint32_t value, std::uint32_t p,
                                     std::uint32_t q);
    struct Entry {
        std::int32_t code;
        Handler handle;
    };

    static std::int32_t setClockSource(KivLoCpuI186& cpu, std::uint32_t value, std::uint32_t, std::uint32_t) {
        // Nonzero selects source 2, zero source 1, the values that the low two bits of the
        // configuration byte use. The cached byte is changed at once (0x81 becomes 0x82), so
        // getClockSource answers the new source before the next poll.
        const std::uint8_t source = value != 0 ? 2 : 1;
        cpu.sendRecord(command186::LoadClock, "bb", 1, source);
        cpu.markState(maskCpu);
        {
            std::lock_guard lock(cpu.dataLock_);
            cpu.configuration_ = static_cast<std::uint8_t>((cpu.configuration_ & ~configClockBits) | source);
        }
        cpu.signalWake();
        return 0;
    }
    static std::int32_t getClockSource(KivLoCpuI186& cpu, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::lock_guard lock(cpu.dataLock_);
        return (cpu.configuration_ & configClockBits) == configClockExternal ? 1 : 0;
    }
    static std::int32_t setPowerSource(KivLoCpuI186& cpu, std::uint32_t value, std::uint32_t, std::uint32_t) {
        cpu.sendRecord(command186::TechnologicalCommand, "bb", 8, value != 0 ? 2 : 1);
        cpu.markState(maskCpu);
        {
            std::lock_guard lock(cpu.dataLock_);
            cpu.status_ = static_cast<std::uint8_t>(value != 0 ? cpu.status_ & ~statusInternalPower
                                                               : cpu.status_ | statusInternalPower);
        }
        cpu.signalWake();
        return 0;
    }
    static std::int32_t getPowerSource(KivLoCpuI186& cpu, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::lock_guard lock(cpu.dataLock_);
        return (cpu.status_ & statusInternalPower) == 0 ? 1 : 0;
    }
    static std::int32_t lastStatusWord(KivLoCpuI186& cpu, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::lock_guard lock(cpu.dataLock_);
        return static_cast<std::int32_t>(cpu.statusDword_);
    }
    static std::int32_t resetIndication(KivLoCpuI186& cpu, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::lock_guard lock(cpu.dataLock_);
        return (cpu.configuration_ & configBit6) != 0 ? 1 : 0;
    }
    static std::int32_t cpuPower(KivLoCpuI186& cpu, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::lock_guard lock(cpu.dataLock_);
        return (cpu.status_ & statusCpuPower) != 0 ? 1 : 0;
    }
    static std::int32_t statusAvailable(KivLoCpuI186& cpu, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::lock_guard lock(cpu.dataLock_);
        return static_cast<std::int32_t>(cpu.setupState_);
    }
    // Reaches the I/O space through writeIoPort; the class's own writePort goes to the peripheral
    // control block instead. value is the access size in bytes, p the port and q the data.
    static std::int32_t writePort(KivLoCpuI186& cpu, std::uint32_t value, std::uint32_t p, std::uint32_t q) {
        return cpu.writeIoPort(value, p, q);
    }
    static std::int32_t readPort(KivLoCpuI186& cpu, std::uint32_t value, std::uint32_t p, std::uint32_t) {
        return cpu.readIoPort(value, p);
    }
    static std::int32_t setClockFrequency(KivLoCpuI186& cpu, std::uint32_t value, std::uint32_t,
                                          std::uint32_t) {
        bool changed = false;
        {
            std::lock_guard lock(cpu.dataLock_);
            changed = value != cpu.clockFrequency_;
            cpu.clockFrequency_ = value;
        }
        if (changed)
            cpu.markState(maskClock);
        return 0;
    }
    static std::int32_t getClockFrequency(KivLoCpuI186& cpu, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::lock_guard lock(cpu.dataLock_);
        return static_cast<std::int32_t>(cpu.clockFrequency_);
    }
    static std::int32_t eventFlags(KivLoCpuI186& cpu, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::lock_guard lock(cpu.dataLock_);
        // Asks the next poll to start the collected flags anew instead of adding to them. Until
        // then a second read gets the same flags, with nothing cleared here.
        cpu.flagsReset_ = 1;
        return cpu.eventFlags_;
    }
    static std::int32_t traceStatusWord(KivLoCpuI186& cpu, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::lock_guard lock(cpu.dataLock_);
        return cpu.traceStatus_;
    }
    static std::int32_t getPcbLocation(KivLoCpuI186& cpu, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::array<std::uint8_t, recordCapacity> record{};
        const std::uint32_t length = packRecord(record, command186::ReadPcbConfiguration, "");
        std::array<std::uint8_t, portReplyCapacity> reply{};
        const int result = cpu.request({record.data(), length}, reply);
        std::uint8_t flag = 0;
        std::uint32_t base = 0;
        if (result < 0 ||
            !unpackRecord(std::span<const std::uint8_t>(reply.data(), static_cast<std::size_t>(result)), "bd",
                          flag, base))
            return 0;
        // Bit 31 carries the flag byte: flag 1 with base 0xFF00 gives 0x8000FF00, and
        // setPcbLocation splits the value the same way. A failed request answers 0.
        return static_cast<std::int32_t>((flag != 0 ? 0x80000000u : 0u) | base);
    }
    static std::int32_t setPcbLocation(KivLoCpuI186& cpu, std::uint32_t value, std::uint32_t, std::uint32_t) {
        cpu.sendRecord(command186::WritePcbConfiguration, "bd", (value >> 31) & 1, value & 0x7FFFFFFF);
        cpu.markState(maskCpu);
        return 0;
    }
    static std::int32_t traceActive(KivLoCpuI186& cpu, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::lock_guard lock(cpu.dataLock_);
        return cpu.runningFlag() != 0 ? static_cast<std::int32_t>(cpu.traceFlag_) : 0;
    }
    static std::int32_t switchTrace(KivLoCpuI186& cpu, std::uint32_t value, std::uint32_t, std::uint32_t) {
        if (!cpu.running()) {
            std::lock_guard lock(cpu.dataLock_);
            cpu.traceFlag_ = value;
            return static_cast<std::int32_t>(cpu.traceFlag_);
        }
        std::array<std::uint8_t, recordCapacity> record{};
        const std::uint32_t length =
            packRecord(record, command186::TraceActions, "bb", command186::TraceActionsLead,
                       value != 0 ? command186::RecordTraceOn : command186::RecordTraceOff);
        std::array<std::uint8_t, statusReplyCapacity> reply{};
        const int result = cpu.request({record.data(), length}, reply);
        std::lock_guard lock(cpu.dataLock_);
        cpu.traceFlag_ = result < 1 ? 1 : value;
        return static_cast<std::int32_t>(cpu.traceFlag_);
    }

    // control searches this from the top and takes the first match, so a new request needs its
    // handler and one entry here.
    static constexpr Entry table[] = {
        {SET_CLOCK_SOURCE, setClockSource},
        {GET_CLOCK_SOURCE, getClockSource},
        {SET_POWER_SOURCE, setPowerSource},
        {GET_POWER_SOURCE, getPowerSource},
        {LAST_STATUS_WORD, lastStatusWord},
        {RESET_INDICATION, resetIndication},
        {CPU_POWER, cpuPower},
        {STATUS_AVAILABLE, statusAvailable},
        {WRITE_PORT, writePort},
        {READ_PORT, readPort},
        {SET_CLOCK_FREQUENCY, setClockFrequency},
        {GET_CLOCK_FREQUENCY, getClockFrequency},
        {EVENT_FLAGS, eventFlags},
        {TRACE_STATUS_WORD, traceStatusWord},
        {GET_PCB_LOCATION, getPcbLocation},
        {SET_PCB_LOCATION, setPcbLocation},
        {TRACE_ACTIVE, traceActive},
        {SWITCH_TRACE, switchTrace},
    };
};

// Without a server nothing is handled, not even requests that just read cached values. Unknown
// codes answer 0 as well, so 0 is no proof that a request was served.
std::int32_t KivLoCpuI186::control(std::int32_t code, std::uint32_t value, std::uint32_t p, std::uint32_t q,
                                   std::uint32_t) {
    if (!hasServer()) {
        KIV_LOG(2, "No rsp connected");
        return 0;
    }
    for (const ControlRequests::Entry& entry : ControlRequests::table)
        if (entry.code == code)
            return entry.handle(*this, value, p, q);
    return 0;
}

// --- status --------------------------------------------------------------------------------------

void KivLoCpuI186::applyBusWidth(bool eightBit, std::uint32_t& mask) {
    KivKey<KivTargetProperties> target{target_};
    if (target) {
        const char* width = eightBit ? "8" : "16";
        KIV_LOG(2, eightBit ? "BUSWIDTH = 8" : "BUSWIDTH = 16");
        target->setProperty("BUSWIDTH", width);
        target->applyOption("BUSWIDTH", width);
    }
    mask |= maskBus;
}

// Brings a newly answering emulator in line with the target's properties. Without a connected
// target those steps are skipped, yet setupState_ still becomes SetUp, so the target has to be
// connected before the first answered poll for its properties to take effect.
void KivLoCpuI186::setUp(std::uint32_t& mask) {
    KivKey<KivTargetProperties> target{target_};
    if (target) {
        std::uint32_t pcb = 0;
        // A property of 0 or none leaves the emulator's location alone, and so does one that
        // matches it already. The value has the form getPcbLocation answers, with the flag in bit
        // 31.
        if (target->getPropertyUInt("PCB", &pcb) && pcb != 0 &&
            pcb != static_cast<std::uint32_t>(control(GET_PCB_LOCATION, 0, 0, 0, 0))) {
            KIV_LOG(2, "Setting PCB");
            control(SET_PCB_LOCATION, pcb, 0, 0, 0);
        }
        std::uint32_t frequency = 0;
        if (!target->getPropertyUInt("CLKFREQ", &frequency) || frequency == 0)
            frequency = defaultClock;
        KIV_LOG(2, "Setting clock freq.");
        control(SET_CLOCK_FREQUENCY, frequency, 0, 0, 0);
        KIV_LOG(2, "Reading INFO from Firmare");
        std::array<std::uint8_t, recordCapacity> record{};
        const std::uint32_t length = packRecord(record, command186::DisplayIceInfo, "b", 1);
        std::array<std::uint8_t, firmwareInfoLength> r{};
        if (request({record.data(), length}, r) == static_cast<int>(firmwareInfoLength)) {
            char info[160];
            std::snprintf(info, sizeof info,
                          "Firmware ver=%02X info=CPU:%02X IROM:%03X CLK:%02X SPD:%02X BAUD:%02X TRP:%02X "
                          "VCC:%02X UPG:%02X",
                          r[1], r[0], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
            target->setProperty("INFO", info);
        }
        KIV_LOG(2, "Activating setup");
        if (KivLoEventSetup* setup = eventSetup())
            setup->applyEventSetup();
    }
    mask |= maskBus;
    // Set last, after which polls skip the setup. A failed poll in the status thread sets
    // NoAnswer, and startStatusPolling sets PollingStarted; either makes the next answered poll
    // run the setup again.
    std::lock_guard lock(dataLock_);
    setupState_ = SetUp;
}

// One status request and its evaluation: 0 when no usable reply came, 1 otherwise. mask is added
// to, so categories the caller put in are marked along with those found here. Decisions are made
// under dataLock_, while the target, coverage and window calls follow after it is released.
std::int32_t KivLoCpuI186::pollOnce(std::uint32_t& mask) {
    if (!hasServer())
        return 0;
    // Taken before the request; a different age after the reply means that a command changed the
    // run state meanwhile.
    const std::uint32_t ageBefore = stateAge(maskCpu);
    std::array<std::uint8_t, recordCapacity> record{};
    const std::uint32_t length = packRecord(record, command186::GetStatus, "");
    std::array<std::uint8_t, statusReplyCapacity> reply{};
    const int result = request({record.data(), length}, reply);
    std::uint8_t status = 0;
    std::uint8_t events = 0;
    std::uint8_t configuration = 0;
    std::uint8_t sticky = 0;
    std::uint16_t traceStatus = 0;
    std::uint32_t dword = 0;
    if (result < 0) {
        std::lock_guard lock(dataLock_);
        linkFailed_ = 1;
        return 0;
    }
    // A short reply is a failed poll, never a read past what the emulator sent.
    if (!unpackRecord(std::span<const std::uint8_t>(reply.data(), static_cast<std::size_t>(result)), "bbbbwd",
                      status, events, configuration, sticky, traceStatus, dword)) {
        KIV_LOG(2, "Status reply too short: " + std::to_string(result) + " bytes");
        std::lock_guard lock(dataLock_);
        linkFailed_ = 1;
        return 0;
    }
    bool setUpNow = false;
    bool busWidth = false;
    {
        std::lock_guard lock(dataLock_);
        linkFailed_ = 0;
        setUpNow = setupState_ != SetUp;
        // The bus-width bit is compared with the cached configuration: 0x02 to 0x82 differs in
        // 0x80 and applies the width. A poll that is going to run the setup applies it in any
        // case.
        busWidth = setUpNow || ((configuration ^ configuration_) & configEightBitBus) != 0;
    }
    if (busWidth)
        applyBusWidth((configuration & configEightBitBus) != 0, mask);
    bool refresh = false;
    bool stopped = false;
    {
        std::lock_guard lock(dataLock_);
        configuration_ = configuration;
        traceStatus_ = traceStatus;
        statusDword_ = dword;
        // Flags add up over polls until eventFlags has read them: 0x01 and then 0x04 give 0x05.
        // After a read the next reply replaces the sum.
        if (flagsReset_ != 0) {
            eventFlags_ = events;
            flagsReset_ = 0;
        } else {
            eventFlags_ |= events;
        }
        if (eventFlags_ != previousEventFlags_) {
            mask |= maskEvents;
            previousEventFlags_ = eventFlags_;
        }
        sticky_ |= sticky;
        status_ = status;
        const bool nowRunning = (status & statusRunning) != 0;
        bool runChanged = false;
        // If the age moved, a command came between request and reply, so this run bit may be
        // outdated and is left to the next poll. setRunning locks dataLock_ a second time here.
        if (nowRunning != (runningFlag() != 0) && stateAge(maskCpu) == ageBefore) {
            setRunning(nowRunning);
            runChanged = true;
            if (!nowRunning) {
                traceFlag_ = 0;
                stopped = true;
            }
        }
        if (runChanged || ((status ^ previousStatus_) & statusPowerBits) != 0) {
            mask |= maskCpu;
            refresh = true;
        }
        if (stopped)
            mask |= maskStopped;
        previousStatus_ = status;
        mirrorStatus();
    }
    if (stopped)
        suspendCoverage();
    // Comes before updateState, so the bus categories that setUp adds go out with the same mark.
    if (setUpNow)
        setUp(mask);
    updateState(refresh, mask);
    return 1;
}

std::int32_t KivLoCpuI186::updateState(bool refresh, std::uint32_t mask) {
    // Marks first and refreshes second, so that the windows find the new ages when they redraw. A
    // mask of 0 marks nothing, which go and stop use to refresh alone.
    if (mask != 0) {
        KIV_LOG(2, "KivLoCpuI186::updateState");
        markState(mask);
    }
    if (refresh) {
        KIV_LOG(2, "KivLoCpuI186::refresh");
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->refreshWindows("*", 0);
    }
    return 1;
}

// Answers 1 even for a failed poll; the windows are refreshed after each answered one, changed or
// not.
std::int32_t KivLoCpuI186::pollStatus() {
    std::uint32_t mask = 0;
    const std::int32_t result = pollOnce(mask);
    updateState(result != 0, mask);
    return 1;
}

// --- status thread -------------------------------------------------------------------------------

std::uint32_t KivLoCpuI186::threadWord() {
    std::lock_guard lock(threadWordLock);
    return threadWord_;
}

bool KivLoCpuI186::startStatusPolling() {
    {
        std::lock_guard lock(dataLock_);
        // Any state other than SetUp makes the next answered poll run the setup, so resuming the
        // polling sets the target up again.
        setupState_ = PollingStarted;
    }
    KIV_LOG(2, "startStatusPolling - BEGIN");
    bool start = false;
    {
        std::lock_guard lock(threadWordLock);
        if (threadWord_ != NoThread) {
            KIV_LOG(2, "Resuming thread execution");
        } else {
            KIV_LOG(2, "Starting thread for a first time");
            start = true;
        }
        // Set here as well as in the thread, so that a stop right after the start finds the thread.
        threadWord_ = Run;
    }
    // Done outside threadWordLock, which the new thread takes itself.
    if (start)
        startThread();
    signalWake();
    KIV_LOG(2, "startStatusPolling - TRUE");
    return true;
}

// A wait of 0 puts the thread to sleep for startStatusPolling to resume; any other value ends it
// and returns after run has set NoThread. The status thread must not ask for its own end this way,
// since it would wait for itself. False when there was no thread.
bool KivLoCpuI186::stopStatusPolling(std::uint32_t wait) {
    KIV_LOG(2, "stopStatusPolling - BEGIN");
    {
        std::lock_guard lock(threadWordLock);
        if (threadWord_ == NoThread) {
            KIV_LOG(2, "stopStatusPolling - FALSE");
            return false;
        }
        threadWord_ = wait != 0 ? End : Sleep;
    }
    signalWake();
    std::this_thread::sleep_for(stopPause);
    if (wait != 0) {
        for (;;) {
            {
                std::lock_guard lock(threadWordLock);
                if (threadWord_ == NoThread)
                    break;
            }
            // On the GUI thread the status thread may be waiting for this very thread to refresh the windows.
            if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate}; gui && gui->onGuiThread())
                gui->dropWaitingRequests();
            std::this_thread::yield();
        }
    }
    KIV_LOG(2, "stopStatusPolling - TRUE");
    return true;
}

bool KivLoCpuI186::isStatusPolling() {
    return threadWord() != NoThread;
}

// Each cycle looks at the thread word, waits for a wake or the interval, looks again and polls.
// The second look catches a sleep or an end asked for during the wait, so that the cycle does not
// go on to poll.
void KivLoCpuI186::run(KivServer*) {
    // The word was set by startStatusPolling: an end asked for before this thread ran is kept.
    KIV_LOG(2, "thread STARTED");
    std::uint32_t interval = basicInterval;
    bool firstCycle = true;
    bool sleeping = false;
    std::uint32_t counter = 0;
    auto wordSays = [&](bool& leave) {
        std::lock_guard lock(threadWordLock);
        leave = threadWord_ != Run && threadWord_ != Sleep;
        return threadWord_ == Sleep;
    };
    for (;;) {
        threadCheckpoint();
        if (sleeping)
            std::this_thread::sleep_for(std::chrono::milliseconds(sleepingPause));
        bool leave = false;
        if (wordSays(leave)) {
            if (!sleeping)
                KIV_LOG(2, "Thread - START SLEEPING");
            sleeping = true;
            continue;
        }
        if (leave)
            break;
        if (sleeping)
            KIV_LOG(2, "Thread - WAKEUP");
        sleeping = false;
        const bool cpuRuns = running();
        // A running CPU is polled ever more slowly: 20 grows to 40, 60 and so on up to 500, while
        // a stopped one resets the interval to 20.
        interval = cpuRuns ? std::min(interval + intervalStep, longestInterval) : basicInterval;
        // The first cycle polls without waiting. A wake sets the interval to 0, so during a run
        // the next wait is back at 20 and the pace starts over. With the CPU stopped the wait is
        // 500, which a command's wake cuts short.
        if (!firstCycle && waitWake(cpuRuns ? interval : longestInterval))
            interval = 0;
        firstCycle = false;
        if (wordSays(leave))
            continue;
        if (leave)
            break;
        // No busy loop results from skipping the poll: firstCycle is already false, so the next
        // cycle waits first.
        if (!statusPollingSwitch())
            continue;
        ++counter;
        std::uint32_t mask = 0;
        // NoAnswer makes the next answered poll set the emulator up again. The interval of 300
        // carries into the next cycle, which during a run waits 320.
        if (pollOnce(mask) == 0) {
            std::lock_guard lock(dataLock_);
            setupState_ = NoAnswer;
            interval = failedInterval;
            continue;
        }
        if (counter % 6 == 0) {
            std::array<std::uint8_t, recordCapacity> record{};
            const std::uint32_t length = packRecord(record, command186::DisplayIceConfigInfo, "");
            std::array<std::uint8_t, 18> reply{};
            if (request({record.data(), length}, reply) > 0) {
                std::lock_guard lock(dataLock_);
                extendedStatus_ = reply;
            }
        }
        // Polls 1, 11, 21 and so on send a number that the emulator must echo in the first reply
        // byte. It is the counter's low byte: poll 261 sends 5.
        if (counter % 10 == 1) {
            const auto n = static_cast<std::uint8_t>(counter & 0xFF);
            std::array<std::uint8_t, recordCapacity> record{};
            const std::uint32_t length =
                packRecord(record, command186::TechnologicalCommand, "bbbb", 3, 0, 1, n);
            std::array<std::uint8_t, statusReplyCapacity> reply{};
            const int result = request({record.data(), length}, reply);
            // A different echo means that replies no longer belong to their requests, so the
            // server is told of an error. A request that got no reply is not judged here.
            if (result > 0 && reply[0] != n) {
                KIV_LOG(2, "Record synchronization lost - rsp failure forced!");
                if (KivKey<RSPServer186> server{rsp_})
                    server->setErrorFlag();
            }
        }
    }
    {
        // stopStatusPolling, and with it the destructor, goes on as soon as it sees NoThread, so
        // nothing after this block may touch the object's members.
        std::lock_guard lock(threadWordLock);
        threadWord_ = NoThread;
    }
    KIV_LOG(2, "thread EXITING");
}
