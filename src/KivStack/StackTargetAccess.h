#pragma once
// What the unwinders of the families without a DWARF way share about the stopped target (the age of what
// their frames depend on is `stackStateAge`): reading one stack item of the family's width out of a data
// source, and whether the CPU stands still.

#include <cstdint>

#include "KivStack/StackWalk.h"
#include "core/KivGate.h"

class KivDataSrc;
class KivLoCpu;

// The item of itemBytes bytes (1, 2 or 4) at the address, in the source's byte order there; false when
// the source cannot read it.
bool readStackItem(KivDataSrc& memory, std::uint32_t address, std::uint32_t itemBytes, std::uint32_t& value);

// Whether the CPU layer behind the key stands still, so that its registers describe a stop; running says
// whether it runs, and counts as set when the layer cannot be reached (which is logged).
bool cpuStopped(const KivKey<KivLoCpu>& cpu, bool& running);
