/*
 * Finds a frame of a stopped processor by following saved frame pointers through stack memory.
 * Each request refreshes the frame age, reads the program counter and stack pointer again, and
 * starts the chain from them, looking up the function of each frame it reaches. A failed lookup or
 * read of the registers ends the request with false.
 */
#include "KivStack/KivStackFrameC3x.h"

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "KivStack/StackWalk.h"
#include "core/KivframeDebug.h"

#include <string>

KivStackFrameC3x::KivStackFrameC3x(std::string_view name, const char* stackSpecText)
    : KivStackFrame(name, stackSpecText), memGate_(std::string(name) + ".mem"),
      cpuGate_(std::string(name) + ".cpu") {}

KivStackFrameC3x::~KivStackFrameC3x() {
    shutdown();
}

std::uint32_t KivStackFrameC3x::getStateAge() {
    return stackStateAge(memGate_, cpuGate_);
}

bool KivStackFrameC3x::readCpu() {
    KivKey<KivLoCpu> cpu(cpuGate_);
    if (!cpu) {
        KIV_LOG(2, "No access to KivLoCpu");
        running_ = true;
        return false;
    }
    // The key lives only for this statement: it checks that memory can be reached before the
    // registers are read.
    if (KivKey<KivDataSrc> memory(memGate_); !memory)
        return false;
    running_ = cpu->isRunning();
    if (running_)
        return false;
    return cpu->getPcLinear(pc_) && cpu->getSp(sp_);
}

std::uint32_t KivStackFrameC3x::refresh() {
    const std::uint32_t age = getStateAge();
    if (age <= lastStateAge)
        return frameAge;
    lastStateAge = age;
    if (!readCpu())
        return frameAge;
    return updateFrameAge(age, pc_, sp_);
}

std::uint32_t KivStackFrameC3x::stackItem(std::uint32_t address) {
    if (address >= addressLimit)
        return 0;
    return readStackItem(memGate_, address, 1);
}

int KivStackFrameC3x::findBanked(KivFrameRecord& record, std::uint32_t& pc) {
    if (const int kind = findFunction(record, pc); kind != 0)
        return kind;
    CpuAddress banked;
    {
        KivKey<KivLoCpu> cpu(cpuGate_);
        if (!cpu || !cpu->getPc(banked) || banked.type != CPU_ADDR_BANKED)
            return 0;
    }
    // A pc of 0x012345 with a banked value of 0x40312345 becomes 0x40312345, and the caller's pc
    // is changed too.
    pc |= banked.value & bankBits;
    return findFunction(record, pc);
}

bool KivStackFrameC3x::getStackFrame(std::int32_t level, bool select) {
    refresh();
    if (select) {
        localsBuilt = false;
        // Stays 0 when a selecting walk fails, since only a frame that is reached sets it again.
        framePC = 0;
    }
    if (!readCpu())
        return false;
    std::uint32_t fp = sp_, pc = pc_;
    KivFrameRecord reached;
    reached.symGate = &symGate();
    StackWalkGuard guard(pc, fp);
    while (fp != 0 && fp <= addressLimit && pc <= addressLimit) {
        if (findBanked(reached, pc) == 0)
            return false;
        if (level <= 0) {
            if (select) {
                frameSP = fp;
                framePC = pc;
                current = reached;
            }
            return true;
        }
        // With fp at 0x1000 the return address comes from 0xFFF and the next frame pointer from
        // 0x1000, so this read must come before fp is overwritten.
        pc = stackItem(fp - 1);
        fp = stackItem(fp);
        --level;
        if (!guard.step(pc, fp))
            return false;
    }
    return false;
}
