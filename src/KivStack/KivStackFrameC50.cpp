#include "KivStack/KivStackFrameC50.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivDb/KivDbContent.h"
#include "KivDb/KivDbFormat.h"
#include "KivLo/KivLoCpu.h"
#include "KivStack/StackTargetAccess.h"
#include "core/KivframeDebug.h"

using namespace kivdb;

namespace {

constexpr std::uint32_t bankBits = 0x7FF00000u;

// One walk at a time in the whole process, across every unwinder of the class; a walk's refresh takes
// it again on the same thread.
std::recursive_mutex& walkLock() {
    static std::recursive_mutex lock;
    return lock;
}

template <class... Values> void trace(const char* format, Values... values) {
    char line[96];
    std::snprintf(line, sizeof line, format, values...);
    KIV_LOG(2, line);
}

// count code words from the address; false when any of them cannot be read.
template <std::size_t N>
bool readCode(KivDataSrc& code, std::uint32_t address, std::array<std::uint16_t, N>& words) {
    for (std::size_t i = 0; i < N; ++i) {
        std::uint32_t word = 0;
        if (!readStackItem(code, address + std::uint32_t(i), 2, word))
            return false;
        words[i] = std::uint16_t(word);
    }
    return true;
}

} // namespace

KivStackFrameC50::Registers KivStackFrameC50::registersOf(std::int32_t variant) {
    switch (variant) {
    case C50:
        return {6, 24, 25};
    case Lp2x:
        return {14, 6, 7};
    case C2x:
        return {146, 11, 92};
    case C5x:
        return {1296, 22032, 22288};
    default:
        return {};
    }
}

KivStackFrameC50::KivStackFrameC50(std::string_view name, const char* stackSpecText, std::int32_t variant)
    : KivStackFrame(name, stackSpecText), memGate_(std::string(name) + ".mem"),
      cpuGate_(std::string(name) + ".cpu"), codeGate_(std::string(name) + ".mem"), variant_(variant),
      registers_(registersOf(variant)) {}

KivStackFrameC50::~KivStackFrameC50() {
    shutdown();
}

std::uint32_t KivStackFrameC50::getStateAge() {
    return stackStateAge(memGate_, cpuGate_);
}

bool KivStackFrameC50::readCpu() {
    KivKey<KivLoCpu> cpu(cpuGate_);
    if (!cpuStopped(cpu, running_))
        return false;
    // The code after the PC is read once per change of the registers, not once per walk.
    const std::uint32_t age = cpu->getStateAge();
    if (age <= regAge_)
        return true;
    regAge_ = age;
    codeAfterPcRead_ = false;
    const auto read = [&](const std::optional<std::uint32_t>& id) {
        std::uint32_t value = 0;
        if (!(id ? cpu->getRegister(*id, value) : cpu->getSp(value)))
            value = 0;
        return value;
    };
    if (!cpu->getPcLinear(pc_))
        pc_ = 0;
    fp_ = read(registers_.fp);
    sp_ = read(registers_.sp);
    return true;
}

std::uint32_t KivStackFrameC50::refresh() {
    std::lock_guard lock(walkLock());
    const std::uint32_t age = getStateAge();
    if (age <= lastStateAge)
        return frameAge;
    lastStateAge = age;
    if (!readCpu())
        return frameAge;
    return updateFrameAge(age, pc_, fp_);
}

std::uint32_t KivStackFrameC50::stackWord(std::uint32_t address) {
    KivKey<KivDataSrc> memory(memGate_);
    if (!memory) {
        KIV_LOG(2, "No access to KivDataSrc");
        return 0;
    }
    std::uint32_t word = 0;
    if (!readStackItem(*memory, address & 0xFFFF, 2, word)) {
        KIV_LOG(2, "Cannot read memory");
        return 0;
    }
    return word;
}

bool KivStackFrameC50::findFunctionBanked(KivFrameRecord& record, std::uint32_t& pc) {
    if (findFunction(record, pc) != 0)
        return true;
    // Symbols of a banked code area carry the area and bank in their addresses; the CPU's own PC says
    // which bank it runs in.
    CpuAddress banked;
    {
        KivKey<KivLoCpu> cpu(cpuGate_);
        if (!cpu || !cpu->getPc(banked) || banked.type != CPU_ADDR_BANKED)
            return false;
    }
    pc = (pc & ~bankBits) | (banked.value & bankBits);
    return findFunction(record, pc) != 0;
}

bool KivStackFrameC50::innermostFrame(std::uint32_t pc, std::uint32_t start, std::int32_t level,
                                      std::uint32_t& fp, std::uint32_t& nextFp, bool& fromStk0) {
    if (level > 0)
        nextFp = pc >= start + prologueWords ? stackWord(fp - 1) : fp;
    if (pc < start + prologueWords) {
        // Before the prologue moved the return address and set up the frame, the frame lies at the
        // stack pointer, above the words pushed so far.
        KIV_LOG(2, " StackFrameC50 - Inside of prologue");
        fp = sp_;
        if (pc == start) {
            fp = sp_ + 2;
            fromStk0 = true;
        } else if (pc == start + 1) {
            fp = sp_ + 1;
        }
        trace("  FP = 0x%04x", fp);
        return true;
    }
    if (!codeAfterPcRead_) {
        KivKey<KivDataSrc> code(codeGate_);
        if (!code) {
            KIV_LOG(2, "No access to code memory");
            return false;
        }
        if (!readCode(*code, pc, codeAfterPc_)) {
            KIV_LOG(2, "Cannot read code memory");
            return false;
        }
        codeAfterPcRead_ = true;
        trace("Code AFTER PC = 0x%04x 0x%04x 0x%04x", codeAfterPc_[0], codeAfterPc_[1], codeAfterPc_[2]);
    }
    // Close before the return the epilogue has already taken the frame down again.
    for (std::size_t i = 0; i < codeAfterPc_.size(); ++i) {
        if (codeAfterPc_[i] != returnWord)
            continue;
        KIV_LOG(2, " RET instruction found close enough");
        if (i == 0) {
            fp = sp_ + 2;
            fromStk0 = true;
        } else if (i == 1) {
            if (level > 0)
                nextFp = fp;
            fp = sp_ + 2;
        } else {
            fp = sp_ + 1;
            if (level > 0)
                nextFp = stackWord(sp_);
        }
        break;
    }
    return true;
}

bool KivStackFrameC50::c54xCaller(const KivFrameRecord& record, std::uint32_t start, std::uint32_t& pc,
                                  std::uint32_t& fp) {
    std::int32_t frameSize = 0;
    bool far = false;
    {
        KivKey<KivDataSrc> code(codeGate_);
        if (!code) {
            KIV_LOG(2, "No access to code memory");
            return false;
        }
        std::array<std::uint16_t, 4> prologue{};
        if (!readCode(*code, start, prologue)) {
            KIV_LOG(2, "Cannot read memory");
            return false;
        }
        std::size_t pushes = 0;
        while (pushes < prologue.size() && (prologue[pushes] & pushMask) == pushWord)
            ++pushes;
        if (pushes == prologue.size() || (prologue[pushes] & allocationMask) != allocationWord)
            return false;
        frameSize = std::int32_t(pushes) - std::int8_t(prologue[pushes] & 0xFF);
        trace("FrameSize = %d", frameSize);
        // A function returns far when its block, which starts with it, ends with the far return.
        std::uint32_t last = 0;
        far = record.block != KIVDB_NONE && record.blockRecord[bloc::blkbegin] == start &&
              readStackItem(*code, record.blockRecord[bloc::blkend], 2, last) && last == farReturnWord;
    }
    KivKey<KivDataSrc> memory(memGate_);
    if (!memory) {
        KIV_LOG(2, "No access to data memory");
        return false;
    }
    const std::uint32_t slot = (fp + std::uint32_t(frameSize)) & 0xFFFF;
    std::uint32_t high = 0, low = 0;
    if (!readStackItem(*memory, slot, 2, far ? high : low) ||
        (far && !readStackItem(*memory, (slot + 1) & 0xFFFF, 2, low))) {
        KIV_LOG(2, "Cannot read stack memory");
        return false;
    }
    const std::uint32_t newPc = far ? (high & 0xF) * 65536 + low : low;
    if (newPc == pc || newPc == 0)
        return false;
    pc = newPc;
    fp = slot + 1;
    trace("  NewPC = 0x%04x", pc);
    trace("  NewSP = 0x%04x", fp);
    return true;
}

bool KivStackFrameC50::c28xCaller(std::uint32_t start, std::uint32_t& pc, std::uint32_t& fp) {
    // A call (LCR) leaves the 22-bit return address in the two words at the stack pointer it found, low
    // word first, and the stack grows upwards; a compiled function then allocates its frame with one
    // ADDB SP,#k at its start. So the return address lies k + 2 words below the frame's stack pointer,
    // and that slot is the stack pointer the caller had. Stopped on the first word, the allocation has
    // not run yet.
    std::uint32_t frameSize = 0;
    if (pc != start) {
        KivKey<KivDataSrc> code(codeGate_);
        if (!code) {
            KIV_LOG(2, "No access to code memory");
            return false;
        }
        std::array<std::uint16_t, 1> first{};
        if (!readCode(*code, start, first)) {
            KIV_LOG(2, "Cannot read memory");
            return false;
        }
        if ((first[0] & addbSpMask) == addbSpWord)
            frameSize = first[0] & ~addbSpMask;
    }
    trace("FrameSize = %d", int(frameSize));
    KivKey<KivDataSrc> memory(memGate_);
    if (!memory) {
        KIV_LOG(2, "No access to data memory");
        return false;
    }
    const std::uint32_t slot = (fp - frameSize - 2) & 0xFFFF;
    std::uint32_t low = 0, high = 0;
    if (!readStackItem(*memory, slot, 2, low) || !readStackItem(*memory, (slot + 1) & 0xFFFF, 2, high)) {
        KIV_LOG(2, "Cannot read stack memory");
        return false;
    }
    const std::uint32_t newPc = (high & 0x3F) << 16 | low;
    // A return to 0, or to where this frame stands, leads to no new frame.
    if (newPc == pc || newPc == 0)
        return false;
    pc = newPc;
    fp = slot;
    trace("  NewPC = 0x%04x", pc);
    trace("  NewSP = 0x%04x", fp);
    return true;
}

bool KivStackFrameC50::walk(std::int32_t level, bool select) {
    std::uint32_t pc = pc_, fp = fp_, nextFp = 0;
    if (fp == 0)
        return false;
    KivFrameRecord record;
    record.symGate = &symGate();
    bool fromStk0 = false;
    for (bool innermost = true;; innermost = false) {
        if (!findFunctionBanked(record, pc))
            return false;
        if (isC2xC5x() && record.function[symb::type] == T_LABEL) {
            KIV_LOG(2, "No C function detected at PC");
            return false;
        }
        const std::uint32_t start = record.function[symb::address];
        if (innermost && isC2xC5x() && !innermostFrame(pc, start, level, fp, nextFp, fromStk0))
            return false;
        if (innermost && select) {
            trace("TOPMOST_FP = 0x%04x", fp);
            topmostFp_ = std::uint16_t(fp);
        }
        if (level <= 0) {
            if (select) {
                framePC = pc;
                frameSP = fp;
                current = record;
            }
            return true;
        }
        const std::uint32_t calleePc = pc, calleeFp = fp;
        if (variant_ == C28x) {
            if (!c28xCaller(start, pc, fp))
                return false;
        } else if (variant_ == C54x) {
            if (!c54xCaller(record, start, pc, fp))
                return false;
        } else {
            if (fromStk0) {
                KivKey<KivLoCpu> cpu(cpuGate_);
                if (!cpu)
                    return false;
                std::uint32_t value = 0;
                pc = registers_.stk0 && cpu->getRegister(*registers_.stk0, value) ? value : 0;
                trace("  NewPC (from STK0) = 0x%04x", pc);
            } else {
                pc = stackWord(fp - 2);
                trace("  NewPC (from stack) = 0x%04x", pc);
            }
            // Every caller is past its prologue: its frame keeps its own caller's frame value below it.
            if (!innermost)
                nextFp = stackWord(fp - 1);
            fp = nextFp;
        }
        --level;
        fromStk0 = false;
        // A frame that repeats its callee would repeat for ever.
        if (fp == 0 || (pc == calleePc && fp == calleeFp))
            return false;
    }
}

bool KivStackFrameC50::getStackFrame(std::int32_t level, bool select) {
    std::lock_guard lock(walkLock());
    refresh();
    if (select) {
        localsBuilt = false;
        framePC = 0;
    }
    if (level >= listedLevels || !readCpu())
        return false;
    return walk(level, select);
}
