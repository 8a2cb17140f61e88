#pragma once
// What the frame walks of the families without a DWARF way share: the age of what a walk reads, one
// stack item read in the memory's own byte order, and the guard that ends a walk which loops in target
// memory.

#include "KivStack/KivStackFrame.h"
#include "core/KivGate.h"

#include <cstdint>

class KivDataSrc;
class KivLoCpu;

// The largest of the memory's data and attribute ages and the CPU layer's register age; a server that
// cannot be reached counts as 0.
std::uint32_t stackStateAge(KivGate<KivDataSrc>& memory, KivGate<KivLoCpu>& cpu);

// count elements at address, at most four bytes, in the memory's byte order at that address. A failed
// read logs "Cannot read memory" and gives 0 with ok cleared.
std::uint32_t readStackItem(KivDataSrc& memory, std::uint32_t address, std::uint32_t count,
                            bool* ok = nullptr);
// The same through the gate; an unreachable memory logs "No access to KivDataSrc".
std::uint32_t readStackItem(KivGate<KivDataSrc>& memory, std::uint32_t address, std::uint32_t count,
                            bool* ok = nullptr);

// Frame chains live in target memory, which a wild pointer or a stack overwritten by the program can turn
// into a loop. A walk asks the guard before each step outward: a frame that repeats its predecessor's
// program counter and stack value, or a walk as deep as the listings go, ends it.
class StackWalkGuard {
public:
    StackWalkGuard(std::uint32_t pc, std::uint32_t sp) : pc_(pc), sp_(sp) {}
    // False when the walk must stop before the caller at pc and sp.
    bool step(std::uint32_t pc, std::uint32_t sp);

private:
    std::uint32_t pc_;
    std::uint32_t sp_;
    std::int32_t depth_ = 0;
};
