/*
 * Finds the callers of a stopped ARM program. An enabled DWARF call-stack object answers first;
 * otherwise frames come from a cache or from a walk that takes each function's stack pointer and
 * return address from its location records. Each query calls refresh first, which drops the cached
 * frames when the state has a newer age. A selected frame is written to the base's current,
 * framePC, frameSP and frameSP2, from which the base lists locals. frameSP is the processor's own
 * stack pointer at every level, while frameSP2 belongs to the selected frame.
 */
#include "KivStack/KivStackFrameARM.h"

#include "KivDataSrc/KivDataSrc.h"
#include "KivDb/KivDbFormat.h"
#include "KivDb/KivDbTable.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivStack/dwarf/OrvCallStack.h"
#include "KivSym/KivSymBase.h"
#include "core/KivframeDebug.h"
#include "interfaces/IOrvCallStack.h"

#include <string>

using namespace kivdb;

namespace {

// The location records of a function that cover pc, as register-relative values: a register record
// names the register that holds the frame's stack pointer. False at a record of any other kind.
template <class Visit>
bool forEachLocation(KivSymBase& symbols, const std::uint32_t* function, std::uint32_t pc,
                     std::uint32_t defaultRegister, Visit visit) {
    KivDbTable* ranges = symbols.getTable(RANG);
    const std::uint32_t first = function[symb::location];
    const std::int32_t count = std::int32_t(function[symb::locationCount]);
    for (std::int32_t i = 0; ranges != nullptr && i < count; ++i) {
        std::uint32_t range[rang::COLUMNS] = {};
        // A record that cannot be read is passed over and does not end the search.
        if (ranges->get(int(first + std::uint32_t(i)), range) < 0)
            continue;
        if (pc < range[rang::blkbegin] || pc > range[rang::blkend])
            continue;
        std::uint32_t value = range[rang::value];
        if (range[rang::info] == 2) {
            // A negative value stands for the default register. The register number goes into bits
            // 24 to 27 and the bits below stay zero: register 13 gives 0x8D000000.
            const std::uint32_t reg = std::int32_t(value) < 0 ? defaultRegister : value;
            value = 0x80000000u + (reg & 0xF) * 0x1000000u;
        } else if (range[rang::info] != 1) {
            return false;
        }
        // A visitor that stops early still makes the result true, so it must note a failure of its
        // own itself.
        if (!visit(value))
            return true;
    }
    return true;
}

bool hasLocations(const std::uint32_t* function) {
    // The count is taken as signed, so 0xFFFFFFFF is -1 and means no locations.
    return std::int32_t(function[symb::locationCount]) > 0 && function[symb::location] != KIVDB_NONE;
}

} // namespace

KivStackFrameARM::KivStackFrameARM(std::string_view name, const char* stackSpecText)
    : KivStackFrame(name, stackSpecText), memGate_(std::string(name) + ".mem"),
      cpuGate_(std::string(name) + ".cpu") {}

KivStackFrameARM::~KivStackFrameARM() {
    shutdown();
}

std::uint32_t KivStackFrameARM::getStateAge() {
    KivKey<KivState> state(stateGate());
    // Without the state the answer 0 is never newer than the last age seen, so refresh keeps the
    // frame it has.
    return state ? state->getAge(stateCategories) : 0;
}

bool KivStackFrameARM::readCpu() {
    KivKey<KivLoCpu> cpu(cpuGate_);
    if (!cpu) {
        KIV_LOG(2, "No access to KivLoCpu");
        // A processor that cannot be reached counts as running, and no frames are read from it.
        running_ = true;
        return false;
    }
    // Memory is not read here; the key only tests that a walk could read the stack.
    KivKey<KivDataSrc> memory(memGate_);
    if (!memory)
        return false;
    running_ = cpu->isRunning();
    if (running_)
        return false;
    if (!cpu->getPcLinear(pc_) || !cpu->getRegister(spReg_, sp_)) {
        // Said once, and again only after a successful read in between, so repeated queries do not
        // fill the log.
        if (!unreadableSaid_)
            KIV_LOG(2, "Cannot read the processor's program counter and stack pointer");
        unreadableSaid_ = true;
        return false;
    }
    unreadableSaid_ = false;
    return true;
}

std::uint32_t KivStackFrameARM::refresh() {
    const std::uint32_t age = getStateAge();
    if (age <= lastStateAge)
        return frameAge;
    if (callStack && callStack->isEnabled())
        callStack->OnEvent(0, nullptr);
    // Cached frames belong to the earlier state and are dropped even if the processor cannot be
    // read now.
    cacheCount_ = 0;
    // The state counts as seen only once the processor was read: a state recorded without it would
    // keep the frames of the state before until the next stop.
    if (!readCpu())
        return frameAge;
    lastStateAge = age;
    spReg_ = 13;
    return updateFrameAge(age, pc_, sp_);
}

// Entry n of the cache is level n. Walks start at level 0, so known levels come by again and are
// skipped: after a walk to level 2, one to level 4 adds only levels 3 and 4. Once the cache is
// full, deeper levels are walked anew each time.
void KivStackFrameARM::remember(std::size_t depth, std::uint32_t pc, std::uint32_t sp,
                                const KivFrameRecord& record) {
    if (depth < cacheCount_ || cacheCount_ >= cacheCapacity)
        return;
    cache_[cacheCount_++] = CacheRecord{pc, sp, record};
}

// Gives the stack pointer from the first covering location that resolves to one, and leaves sp
// untouched otherwise. The record is filled by findFunction even when no stack pointer is found,
// and dwarfFrame relies on that.
bool KivStackFrameARM::stackPointerOf(ArmStack& stack, KivFrameRecord& record, std::uint32_t pc,
                                      std::uint32_t& sp) {
    if (findFunction(record, pc) == 0 || !hasLocations(record.function))
        return false;
    KivKey<KivSymBase> symbols(symGate());
    if (!symbols)
        return false;
    bool found = false;
    forEachLocation(*symbols, record.function, pc, stack.defaultRegister(), [&](std::uint32_t value) {
        const RelativeAddr::Result result = stack.resolve(value);
        if (result.kind != RelativeAddr::FrameSP)
            return true;
        sp = result.value;
        found = true;
        return false;
    });
    return found;
}

bool KivStackFrameARM::dwarfFrame(IOrvCallStack& object, ArmStack& stack, std::int32_t level, bool select) {
    const std::uint32_t pc = object.getFramePC(level);
    if (pc == 0) {
        localsBuilt = false;
        framePC = 0;
        return false;
    }
    const std::uint32_t cfa = object.getFrameCFA(level);
    // Asking for any caller also publishes where the innermost function returns to. Bit 0 marks
    // Thumb code and is no part of the address: 0x8001235 is published as 0x8001234.
    if (level > 0)
        if (const std::uint32_t returnAddress = object.getReturnAddress(0); returnAddress != 0)
            publishReturnAddress(returnAddress & ~1u);
    if (!select) {
        frameSP2 = cfa;
        return true;
    }
    framePC = pc & ~1u;
    frameSP = sp_;
    KivFrameRecord record;
    record.symGate = &symGate();
    std::uint32_t sp = 0;
    // The function's own location records come first; the CFA serves where they give no stack
    // pointer. Without a function the record stays invalid, and readLocals then gives no locals.
    frameSP2 = stackPointerOf(stack, record, framePC, sp) ? sp : cfa;
    current = record;
    return true;
}

// Each pass handles one frame. For level 1 the first pass finds the return address and lowers
// remaining to 0, and the second looks up the function there and stops. s carries over, so a frame
// whose records give no stack pointer keeps its callee's.
bool KivStackFrameARM::ownWalk(ArmStack& stack, std::int32_t level, bool select) {
    std::uint32_t p = pc_, s = sp_, previous = 0;
    std::int32_t remaining = level;
    for (int i = 0;; ++i) {
        // A return address equal to the frame's own PC would repeat the same frame, and the depth
        // limit ends longer loops. previous means nothing in the first pass, hence the test of i.
        if ((i > 0 && p == previous) || s == 0 || i == walkDepthLimit)
            return false;
        KivFrameRecord record;
        record.symGate = &symGate();
        if (findFunction(record, p) == 0) {
            // Only the level asked for may lack a function: without location records there is no
            // return address to go further.
            if (remaining != 0)
                return false;
            // The window ends its list at a frame without a function: it is found but not selected.
            remember(std::size_t(i), p, 0, record);
            return true;
        }
        if (!hasLocations(record.function))
            return false;
        std::uint32_t returnAddress = 0;
        bool returnFound = false, failed = false;
        {
            KivKey<KivSymBase> symbols(symGate());
            if (!symbols)
                return false;
            // All covering records are visited, so the last stack pointer and the last return
            // address count, unlike in stackPointerOf, which stops at the first.
            const bool known = forEachLocation(*symbols, record.function, p, stack.defaultRegister(),
                                               [&](std::uint32_t value) {
                                                   const RelativeAddr::Result result = stack.resolve(value);
                                                   switch (result.kind) {
                                                   case RelativeAddr::FrameSP:
                                                       s = result.value;
                                                       return true;
                                                   case RelativeAddr::ReturnAddress:
                                                       returnAddress = result.value & ~1u;
                                                       returnFound = true;
                                                       return true;
                                                   case RelativeAddr::Ignored:
                                                       return true;
                                                   default:
                                                       failed = true;
                                                       return false;
                                                   }
                                               });
            // known is false for a record of another kind; failed is needed besides, because a
            // visitor that stops leaves known true.
            if (!known || failed)
                return false;
        }
        remember(std::size_t(i), p, s, record);
        if (remaining <= 0) {
            if (select) {
                frameSP2 = s;
                framePC = p;
                frameSP = sp_;
                current = record;
            }
            return true;
        }
        // Tested only after the wanted level was served, so an outermost frame without a return
        // address still counts as found.
        if (!returnFound)
            return false;
        if (i == 0)
            publishReturnAddress(returnAddress);
        --remaining;
        previous = p;
        p = returnAddress;
    }
}

bool KivStackFrameARM::getStackFrame(std::int32_t level, bool select) {
    refresh();
    if (select) {
        localsBuilt = false;
        // If the selection fails below, framePC stays 0, while current and frameSP keep the
        // earlier frame.
        framePC = 0;
    }
    if (level < 0 || !readCpu())
        return false;
    // Only a test: the key is given back at the end of the if, and the functions that need symbols
    // take their own.
    if (KivKey<KivSymBase> symbols(symGate()); !symbols)
        return false;
    // This key and the memory key stay held to the end, because the ArmStack works on the objects
    // behind them.
    KivKey<KivLoCpu> cpu(cpuGate_);
    if (!cpu)
        return false;
    KivKey<KivDataSrc> memory(memGate_);
    if (!memory) {
        KIV_LOG(2, "No access to KivDataSrc");
        return false;
    }
    ArmStack stack(*cpu, *memory, spReg_);
    if (callStack && callStack->isEnabled())
        return dwarfFrame(*callStack, stack, level, select);
    // refresh has just dropped frames of an older state, so a level found here belongs to the
    // present one. Only ownWalk fills this cache.
    if (std::size_t(level) < cacheCount_) {
        const CacheRecord& cached = cache_[std::size_t(level)];
        // A frame without a function was found but is never selected.
        if (select && cached.frame.valid != 0) {
            framePC = cached.pc;
            frameSP = sp_;
            frameSP2 = cached.sp;
            current = cached.frame;
        }
        return true;
    }
    return ownWalk(stack, level, select);
}
