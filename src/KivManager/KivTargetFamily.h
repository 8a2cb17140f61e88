#pragma once
// What a module target's CPU family text (its "SelectedTarget") decides when it activates: the target
// model the symbol accessors size basic types by, the stack unwinder with its stack-pointer rule, and
// how the trace sample cache is chunked; and the address space a memory kind serves.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/DefTree.h"

struct KivCpuFamily {
    std::int32_t targetModel = 0;
    // The unwinder's class name and stack-pointer rule; null for families without one.
    const char* unwinder = nullptr;
    const char* stackPointer = nullptr;
    // The DSP model of the C50 unwinder, 0 for the others.
    std::int32_t dspModel = 0;
    // The 80186 unwinder runs in its second mode.
    bool segmented = false;
    // The option text of the trace sample cache.
    const char* traceChunks = "chunk=512";
    // The cores run Thumb code only, so their instructions are known without an assembler module.
    bool thumbOnly = false;
};

KivCpuFamily cpuFamilyOf(std::string_view selectedTarget);

// The address space a "Memory" record's "Kind" selects; 0 (the plain linear space) for none or an unknown
// kind. Space 4 is never a memory's: in addresses it stands for the caller's default space.
std::uint32_t memoryKindSpace(std::string_view kind);

// The space of the CPU definition's memory of that name (compared exactly), 0 when there is none.
std::uint32_t memorySpaceOf(const DefTree* cpu, const std::string& memoryName);

// The trace clock in kHz from a "TraceClockMHz" text, truncated; nothing when the text is no number.
std::optional<std::uint32_t> traceClockKHz(const char* text);
// The same from the root field "TraceClockMHz" of a trace definition, however the file wrote the number.
std::optional<std::uint32_t> traceClockKHz(const DefTree& trace);
