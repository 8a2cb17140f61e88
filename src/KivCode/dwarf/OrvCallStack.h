#pragma once
// Moved to KivStack/dwarf/OrvCallStack.h; kept for the benchmarks that still include it here.

#include "KivStack/dwarf/OrvCallStack.h"
