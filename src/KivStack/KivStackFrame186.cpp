#include "KivStack/KivStackFrame186.h"

#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "KivStack/StackWalk.h"
#include "core/KivframeDebug.h"

#include <string>

namespace {

constexpr int farReturn = 1;

std::uint32_t linear(std::uint32_t segment, std::uint32_t offset) {
    return segment * 16 + offset;
}

} // namespace

KivStackFrame186::KivStackFrame186(std::string_view name, const char* stackSpecText)
    : KivStackFrame(name, stackSpecText), memGate_(std::string(name) + ".mem"),
      cpuGate_(std::string(name) + ".cpu") {}

KivStackFrame186::~KivStackFrame186() {
    shutdown();
}

std::uint32_t KivStackFrame186::getStateAge() {
    return stackStateAge(memGate_, cpuGate_);
}

bool KivStackFrame186::readCpu() {
    KivKey<KivLoCpu> cpu(cpuGate_);
    if (!cpu) {
        KIV_LOG(2, "No access to KivLoCpu");
        running_ = true;
        return false;
    }
    running_ = cpu->isRunning();
    if (running_)
        return false;
    const RegisterIds& ids = moduleNumbering_ ? moduleIds : emulatorIds;
    return cpu->getRegister(ids.cs, cs_) && cpu->getRegister(ids.ip, ip_) && cpu->getRegister(ids.ss, ss_) &&
           cpu->getRegister(ids.bp, bp_);
}

std::uint32_t KivStackFrame186::refresh() {
    const std::uint32_t age = getStateAge();
    if (age <= lastStateAge)
        return frameAge;
    lastStateAge = age;
    if (!readCpu())
        return frameAge;
    return updateFrameAge(age, linear(cs_, ip_), linear(ss_, bp_));
}

// Offsets wrap inside the segment, as the CPU's own BP-relative addressing does.
std::uint32_t KivStackFrame186::stackItem(std::uint32_t segment, std::uint32_t offset) {
    return readStackItem(memGate_, linear(segment, offset & 0xFFFF), 2) & 0xFFFF;
}

bool KivStackFrame186::getStackFrame(std::int32_t level, bool select) {
    refresh();
    if (select) {
        localsBuilt = false;
        framePC = 0;
    }
    if (!readCpu())
        return false;
    std::uint32_t cs = cs_, ip = ip_, bp = bp_;
    const std::uint32_t ss = ss_;
    KivFrameRecord reached;
    reached.symGate = &symGate();
    // Where the walk stopped becomes the current frame even when it failed, so that its users show where.
    const auto choose = [&](std::uint32_t frameBase) {
        if (!select)
            return;
        current = reached;
        framePC = linear(cs, ip);
        frameSP = frameBase;
    };
    StackWalkGuard guard(linear(cs, ip), linear(ss, bp));
    while (bp != 0) {
        const int kind = findFunction(reached, linear(cs, ip));
        if (kind == 0) {
            choose(linear(ss, bp));
            return false;
        }
        if (level <= 0) {
            choose(linear(ss, bp));
            return true;
        }
        const std::uint32_t callerIp = stackItem(ss, bp + 2);
        if (kind == farReturn)
            cs = stackItem(ss, bp + 4);
        ip = callerIp;
        bp = stackItem(ss, bp);
        --level;
        // The record is the callee's until the caller's function is looked up: a walk that ends here
        // shows the caller's address without a function rather than under the callee's name.
        reached.valid = reached.found = 0;
        if (!guard.step(linear(cs, ip), linear(ss, bp))) {
            choose(linear(ss, bp));
            return false;
        }
    }
    choose(linear(ss, 0));
    return false;
}
