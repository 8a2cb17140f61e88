/*
 * Computes callers from the frame size and return-address place packed into each function's symbol
 * attributes. A request refreshes the frame age, reads the two starting registers, then repeats
 * lookup, return address and stack-pointer adjustment until the wanted level is reached. The
 * return-address width and shift given to the constructor let the same loop serve a derived class
 * with narrower return addresses. Only a selecting walk that succeeds stores a new selected frame.
 */
#include "KivStack/KivStackFrameCR32.h"

#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "KivStack/StackWalk.h"
#include "core/KivframeDebug.h"

#include <string>

namespace {

constexpr std::uint32_t inRegister = 0x8000;
constexpr std::uint32_t registerNumber = 0xFFF;

} // namespace

KivStackFrameCR32::KivStackFrameCR32(std::string_view name, const char* stackSpecText)
    : KivStackFrameCR32(name, stackSpecText, 4, 0) {}

KivStackFrameCR32::KivStackFrameCR32(std::string_view name, const char* stackSpecText,
                                     std::uint32_t returnBytes, std::uint32_t pcShift)
    : KivStackFrame(name, stackSpecText), memGate_(std::string(name) + ".mem"),
      cpuGate_(std::string(name) + ".cpu"), returnBytes_(returnBytes), pcShift_(pcShift) {}

KivStackFrameCR32::~KivStackFrameCR32() {
    // Called in this destructor because the gates declared here are already destroyed when the
    // base destructor runs.
    shutdown();
}

std::uint32_t KivStackFrameCR32::getStateAge() {
    return stackStateAge(memGate_, cpuGate_);
}

bool KivStackFrameCR32::readCpu() {
    KivKey<KivLoCpu> cpu(cpuGate_);
    if (!cpu) {
        KIV_LOG(2, "No access to KivLoCpu");
        running_ = true;
        return false;
    }
    running_ = cpu->isRunning();
    if (running_)
        return false;
    return cpu->getRegister(pcRegister, pc_) && cpu->getRegister(spRegister, sp_);
}

std::uint32_t KivStackFrameCR32::refresh() {
    const std::uint32_t age = getStateAge();
    if (age <= lastStateAge)
        return frameAge;
    // Recorded before the registers are read, so after a failed read refresh does not try again
    // until the age rises.
    lastStateAge = age;
    if (!readCpu())
        return frameAge;
    return updateFrameAge(age, pc_, sp_);
}

bool KivStackFrameCR32::getStackFrame(std::int32_t level, bool select) {
    refresh();
    if (select) {
        localsBuilt = false;
        framePC = 0;
    }
    if (!readCpu())
        return false;
    KivKey<KivLoCpu> cpu(cpuGate_);
    if (!cpu) {
        KIV_LOG(2, "No access to KivLoCpu");
        return false;
    }
    // Both keys stay held until the method returns, so the loop can read registers and memory
    // without asking for access again at each level.
    KivKey<KivDataSrc> memory(memGate_);
    if (!memory) {
        KIV_LOG(2, "No access to KivDataSrc");
        return false;
    }
    std::uint32_t sp = sp_, pc = pc_;
    if (sp == 0)
        return false;
    KivFrameRecord reached;
    reached.symGate = &symGate();
    StackWalkGuard guard(pc, sp);
    for (bool innermost = true;; innermost = false) {
        if (findFunction(reached, pc) == 0)
            return false;
        if (level <= 0) {
            if (select) {
                frameSP = sp;
                framePC = pc;
                current = reached;
            }
            return true;
        }
        const std::uint32_t attributes = reached.function[kivdb::symb::attributes];
        // Without attributes there is neither a frame size nor a return-address place, so the
        // function can be shown but not left.
        if (attributes == 0)
            return false;
        // Attributes of 0x00040010 mean a 16-byte frame with the return address at offset 4: from
        // sp 0x1000 it is read at 0x1004, and the caller's sp becomes 0x1010.
        const std::uint32_t frameSize = attributes & 0xFFFF;
        const std::uint32_t place = attributes >> 16;
        std::uint32_t returnAddress = 0;
        if ((place & inRegister) != 0) {
            // Only the innermost function's return-address register still holds its return address: an
            // outer function's was overwritten by the calls it made, so reading it would repeat the
            // innermost caller.
            if (!innermost) {
                KIV_LOG(2, "return address of an outer frame is in a register: walk ended");
                return false;
            }
            // A place of 0x800E gives number 14, which registerId turns into 3.
            if (!cpu->getRegister(registerId(place & registerNumber), returnAddress))
                return false;
        } else {
            bool ok = false;
            returnAddress = readStackItem(*memory, sp + place, returnBytes_, &ok);
            if (!ok)
                return false;
        }
        pc = returnAddress << pcShift_;
        sp += frameSize;
        --level;
        // A sum that wraps to 0 is no usable stack pointer, so it ends the walk.
        if (sp == 0 || !guard.step(pc, sp))
            return false;
    }
}
