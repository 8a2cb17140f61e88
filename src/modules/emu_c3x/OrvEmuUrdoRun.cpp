// The C3x emulator object's run control: the target's status, reset, run, stop and step, the C54x
// pipeline's resynchronisation, and the program-counter samples of a running target.

#include "modules/emu_c3x/OrvEmuUrdo.h"

#include "core/LittleEndian.h"

#include <array>
#include <utility>

namespace {

// Opcodes after which the C54x pipeline needs a fresh resynchronisation, as (mask, value).
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 16> PIPELINE_SENSITIVE = {{
    {0xFFFF, 0xF273},
    {0xFFFF, 0xF274},
    {0xFFFF, 0xFE00},
    {0xFEFF, 0xF6E2},
    {0xFF80, 0x6E80},
    {0xFEFF, 0xF6E3},
    {0xFF00, 0xFB00},
    {0xFFFF, 0xF6EB},
    {0xFFFF, 0xF69B},
    {0xFF00, 0xFE00},
    {0xFF80, 0xFB80},
    {0xFEFF, 0xF6E6},
    {0xFEFF, 0xF6E7},
    {0xFFFF, 0xF6E4},
    {0xFFFF, 0xF6E5},
    {0xFFFF, 0xF272},
}};

} // namespace

// A closed link is reported before an inaccessible target, so callers can tell the two apart.
// `accessible_` is as fresh as the last CpuStatus.
bool OrvEmuUrdo::checkOpenAccessible(std::uint32_t& result) const {
    result = !linkOpen_ ? ORV_EMU_LINK_FAILED : !accessible_ ? ORV_EMU_REFUSED : ORV_EMU_OK;
    return result == ORV_EMU_OK;
}

// Gives the program counter in the form regAccess takes, number times 256 plus width: 0xD220 is
// register 0xD2 at 32 bits, 0x0010 is register 0 at 16 bits.
std::uint16_t OrvEmuUrdo::pcCode() const {
    return kind_ == C54X ? 0xD220 : kind_ == C3X ? 0x2420 : 0x0010;
}

// Refreshes `running_` and `accessible_`, on which the other run and register calls base their
// refusals. It also carries out what a stop requires, so a target that halts by itself is noticed
// here and nowhere else in the run control.
std::uint32_t OrvEmuUrdo::CpuStatus(std::uint8_t* status) {
    if (!linkOpen_)
        return ORV_EMU_LINK_FAILED;
    std::uint8_t local = 0;
    std::uint8_t& out = status ? *status : local;
    out = 0;
    // Cleared first, so that an early return leaves the target closed to register access until a
    // later status succeeds.
    accessible_ = false;
    const bool wasRunning = running_;
    if (strovik_) {
        const int pod = lowerLink_ ? readPodStatus(*lowerLink_) : -1;
        // A pod that cannot be read counts as one without power. That is a valid answer, not a
        // link failure, hence the OK with status 8.
        if (pod < 0 || (pod & POD_NO_POWER)) {
            out = 8;
            powerSeen_ = false;
            resyncNeeded_ = true;
            return ORV_EMU_OK;
        }
        const bool firstPower = !powerSeen_;
        powerSeen_ = true;
        if (pod & POD_RESYNC)
            resyncNeeded_ = true;
        if (!(pod & POD_READY)) {
            resyncNeeded_ = true;
            return ORV_EMU_OK;
        }
        // Power has just appeared, so the created link is reset once before the target is asked
        // anything, and a resynchronisation follows.
        if (firstPower) {
            if (createdLink_ && !createdLink_->Reset())
                return ORV_EMU_LINK_FAILED;
            resyncNeeded_ = true;
        }
    }
    // The request stays pending until a RESYNC succeeds, so a failed one is tried again at the
    // next status call.
    if (resyncNeeded_ && transport_.simple(UrdoTransport::RESYNC) == 0)
        resyncNeeded_ = false;
    transport_.simple(UrdoTransport::REFRESH);
    transport_.start(UrdoTransport::STATUS);
    if (!transport_.expect(4))
        return ORV_EMU_LINK_FAILED;
    if (const int code = transport_.exchange(); code != 0) {
        out = 0x80;
        return std::uint32_t(code);
    }
    const std::uint32_t word = transport_.takeU32();
    running_ = false;
    if (word & (1u << 1)) {
        running_ = true;
        out |= 0x02;
    }
    if (word & (1u << 16))
        out |= 0x04;
    // Bit 10 set means not accessible. A word of 0x0002 therefore gives status 0x03: running and
    // accessible.
    if (!(word & (1u << 10))) {
        out |= 0x01;
        accessible_ = true;
    }
    // An assignment, not an OR: either of bits 4 and 9 wipes the other status bits and leaves 0x80
    // alone.
    if (word & 0x210)
        out = 0x80;
    // Acts on the change from running to stopped, so repeated polls of a halted target do not
    // repeat the stop work.
    if (wasRunning && !running_)
        stopActions();
    return ORV_EMU_OK;
}

void OrvEmuUrdo::stopActions() {
    if (kind_ == C3X || kind_ == C54X)
        transport_.simple(UrdoTransport::BREAK_CLEAR_ALL);
    if (kind_ == C54X) {
        // Two steps are to pass before mode 1 resynchronises: CpuStep counts 2 to 1 and then to 0,
        // and at 0 syncPipeline acts. In another non-zero mode the call below rewrites the program
        // counter at once, which resets the state to 0.
        syncState_ = 2;
        if (syncMode_)
            syncPipeline();
    }
    if (setup_)
        setup_->Disarm();
    if (activeTrace_)
        activeTrace_->CpuRunningNotify(0);
}

// Resynchronises by reading the program counter and writing the same value back; writeRegister
// does the rest by sending it twice and clearing `syncState_`. Mode 1 holds this back until the
// state has reached 0.
void OrvEmuUrdo::syncPipeline() {
    if (syncMode_ == 1 && syncState_ != 0)
        return;
    std::uint32_t pc = 0;
    if (readRegister(0xD2, 32, pc) == 0)
        writeRegister(0xD2, 32, pc);
}

std::uint32_t OrvEmuUrdo::CpuReset() {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    const int code = transport_.simple(UrdoTransport::RESET);
    std::uint8_t status = 0;
    // Brings the flags up to date after the reset, but the caller gets the result of the reset
    // itself.
    CpuStatus(&status);
    return std::uint32_t(code);
}

std::uint32_t OrvEmuUrdo::CpuStop() {
    if (!linkOpen_)
        return ORV_EMU_LINK_FAILED;
    if (!accessible_ || !running_)
        return ORV_EMU_REFUSED;
    // Only the request is sent. `running_` stays true until CpuStatus sees the target halted, and
    // that change is what triggers stopActions.
    return std::uint32_t(transport_.simple(UrdoTransport::STOP));
}

std::uint32_t OrvEmuUrdo::CpuGo() {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (running_)
        return ORV_EMU_REFUSED;
    const auto breakAt = [&](std::uint32_t address) { return breaks_ && breaks_->indexOf(address) >= 0; };
    // A target standing on a breakpoint would halt again at once, so it is first stepped off it.
    // If a C2xx then stands on another breakpoint, that counts as the stop: the call succeeds and
    // the target is not started.
    if (kind_ == C3X || kind_ == C2XX) {
        const std::uint32_t code = pcCode();
        std::uint32_t pc = 0;
        if (CpuRegListGet(1, &code, &pc) == ORV_EMU_OK && breakAt(pc)) {
            const std::uint32_t stepped = CpuStep();
            if (kind_ == C2XX && stepped == ORV_EMU_OK && CpuRegListGet(1, &code, &pc) == ORV_EMU_OK &&
                breakAt(pc))
                return ORV_EMU_OK;
        }
    }
    // Arming: its result does not stop the run.
    if (breaks_ && transport_.simple(UrdoTransport::BREAK_CLEAR_ALL) == 0) {
        for (std::int32_t i = 0; i < breaks_->getCount(); ++i) {
            // Only breakpoints flagged FLAG_SOFT are sent to the target here; the others in the
            // list are passed over.
            if (!(breaks_->getFlags(i) & FLAG_SOFT))
                continue;
            transport_.start(UrdoTransport::BREAK_SET);
            transport_.appendU8(0);
            transport_.appendU32(breaks_->getAddress(i));
            if (transport_.exchange() != 0)
                break;
        }
    }
    if (setup_)
        setup_->Apply();
    // Comes before GO, so the recorder has been started by the time the target begins to run.
    traceRunChange(false);
    transport_.start(UrdoTransport::GO);
    if (!transport_.appendU16(0))
        return ORV_EMU_LINK_FAILED;
    if (const int code = transport_.exchange(); code != 0)
        return std::uint32_t(code);
    // Set before the status is read: if the target has already hit a breakpoint, CpuStatus then
    // sees a change from running to stopped and does the stop work.
    running_ = true;
    std::uint8_t status = 0;
    CpuStatus(&status);
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::CpuStep() {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (running_)
        return ORV_EMU_REFUSED;
    bool sensitive = false;
    if (kind_ == C54X && syncMode_) {
        std::uint32_t pc = 0;
        std::uint8_t bytes[2] = {};
        // The opcode has to be fetched before the step, while the program counter still points at
        // it. Bytes 0x73, 0xF2 form 0xF273, the first table entry. If either read fails, the step
        // is treated as not sensitive.
        if (readRegister(0xD2, 32, pc) == 0 && rangeTransfer(false, 0, pc, 2, bytes) == 0) {
            const std::uint16_t opcode = std::uint16_t(bytes[0] | bytes[1] << 8);
            for (const auto& [mask, value] : PIPELINE_SENSITIVE)
                if ((opcode & mask) == value) {
                    sensitive = true;
                    break;
                }
        }
    }
    if (activeTrace_) {
        activeTrace_->CpuRunningNotify(1);
        // The recorder is started for the step and, unless `traceSStep_` is set, stopped again
        // before the step is sent, so single steps are recorded only on request.
        if (traceStarted_) {
            TraceRun();
            if (!traceSStep_)
                activeTrace_->Stop();
        }
    }
    transport_.start(UrdoTransport::GO);
    if (!transport_.appendU16(1))
        return ORV_EMU_LINK_FAILED;
    if (const int code = transport_.exchange(); code != 0)
        return std::uint32_t(code);
    if (kind_ == C54X) {
        // The countdown is done here because `running_` stayed false during the step, so CpuStatus
        // does not call stopActions for it. A sensitive opcode restarts the count at 2; another
        // one lowers it by 1 until it reaches 0.
        if (sensitive)
            syncState_ = 2;
        else if (syncState_ > 0)
            --syncState_;
        if (syncMode_)
            syncPipeline();
    }
    std::uint8_t status = 0;
    if (const std::uint32_t code = CpuStatus(&status); code != ORV_EMU_OK)
        return code;
    // A target still running (0x02) or in error (0x80) after the step means that the step did not
    // complete.
    return status & 0x82 ? ORV_EMU_LINK_FAILED : ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::CpuPCTraceGet(std::uint8_t bufsize, std::uint8_t* count, std::uint32_t* values) {
    if (count)
        *count = 0;
    // The emulator samples the program counter of a running target, and only with the trace board in.
    if (!accessible_ || !running_ || !activeTrace_ || !linkOpen_)
        return ORV_EMU_REFUSED;
    unsigned char* data = framing_.GetData();
    if (!data || !count || (bufsize && !values))
        return ORV_EMU_BAD_ARGUMENT;
    // Request and reply share the framing buffer, so these four bytes are overwritten by the
    // samples read from `data` below.
    data[0] = 0x71, data[1] = 0x0C, data[2] = bufsize, data[3] = 0;
    const int received = framedExchange(4, -1);
    return takePcSamples(data, received, bufsize, values, *count) ? ORV_EMU_OK : ORV_EMU_LINK_FAILED;
}

// The reply is a 16-bit count followed by 32-bit values, low byte first: 3 samples need 2 + 4 * 3
// = 14 bytes. On a refusal `count` stays 0 and no value is written.
bool OrvEmuUrdo::takePcSamples(const unsigned char* reply, int received, std::uint8_t room,
                               std::uint32_t* values, std::uint8_t& count) {
    count = 0;
    if (!reply || received < 2)
        return false;
    const int n = reply[0] | reply[1] << 8;
    // Never more than asked for, and never more than the reply holds.
    if (n > room || received < 2 + 4 * n || (n && !values))
        return false;
    for (int i = 0; i < n; ++i)
        values[i] = std::uint32_t(getLe32(reply + 2 + 4 * i));
    count = std::uint8_t(n);
    return true;
}
