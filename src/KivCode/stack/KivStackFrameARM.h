#pragma once
// Moved to KivStack/KivStackFrameARM.h; kept for the benchmarks that still include it here.

#include "KivStack/KivStackFrameARM.h"
