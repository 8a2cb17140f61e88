/*
 * Walks a stack of at most two frames from registers alone. readCpu takes the program counter and
 * stack value of a stopped CPU into pc_ and sp_, which refresh uses to bring the frame age up to
 * date and getStackFrame uses as the innermost frame. The caller, where a register for it was
 * given, is found from that register and keeps the same stack value.
 */
#include "KivStack/KivStackFrameSingleLevel.h"

#include <string>

#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "KivStack/StackTargetAccess.h"
#include "core/KivframeDebug.h"

KivStackFrameSingleLevel::KivStackFrameSingleLevel(std::string_view name, const char* stackSpecText,
                                                   std::optional<std::uint32_t> callerRegister)
    : KivStackFrame(name, stackSpecText), memGate_(std::string(name) + ".mem"),
      cpuGate_(std::string(name) + ".cpu"), callerRegister_(callerRegister) {}

KivStackFrameSingleLevel::~KivStackFrameSingleLevel() {
    shutdown();
}

std::uint32_t KivStackFrameSingleLevel::getStateAge() {
    return stackStateAge(memGate_, cpuGate_);
}

bool KivStackFrameSingleLevel::readCpu() {
    KivKey<KivLoCpu> cpu(cpuGate_);
    if (!cpuStopped(cpu, running_))
        return false;
    return cpu->getPcLinear(pc_) && cpu->getSp(sp_);
}

std::uint32_t KivStackFrameSingleLevel::refresh() {
    const std::uint32_t age = getStateAge();
    // An age no newer than the last one seen means the registers are not read again.
    if (age <= lastStateAge)
        return frameAge;
    lastStateAge = age;
    if (!readCpu())
        return frameAge;
    return updateFrameAge(age, pc_, sp_);
}

bool KivStackFrameSingleLevel::getStackFrame(std::int32_t level, bool select) {
    refresh();
    if (select) {
        // Cleared before the checks below, so a failed selection leaves framePC at 0 rather than
        // at the frame chosen earlier.
        localsBuilt = false;
        framePC = 0;
    }
    if (level >= listedLevels || !readCpu())
        return false;
    KivKey<KivLoCpu> cpu(cpuGate_);
    if (!cpu) {
        KIV_LOG(2, "No access to KivLoCpu");
        return false;
    }
    if (KivKey<KivDataSrc> memory(memGate_); !memory) {
        KIV_LOG(2, "No access to KivDataSrc");
        return false;
    }
    const std::uint32_t sp = sp_;
    std::uint32_t pc = pc_;
    if (sp == 0)
        return false;
    KivFrameRecord record;
    record.symGate = &symGate();
    // With a caller register, level 1 takes one step and ends at level 0; level 2 still has one
    // level left after that step, and callerTaken refuses it.
    for (bool callerTaken = false;; callerTaken = true) {
        if (findFunction(record, pc) == 0)
            return false;
        if (level <= 0) {
            if (select) {
                frameSP = sp;
                framePC = pc;
                current = record;
            }
            return true;
        }
        if (callerTaken || !callerRegister_)
            return false;
        std::uint32_t caller = 0;
        if (!cpu->getRegister(*callerRegister_, caller))
            return false;
        callerPC_ = caller;
        // The caller shares the stack value, so one at the same program counter would be this frame again.
        if (caller == pc)
            return false;
        pc = caller;
        --level;
    }
}
