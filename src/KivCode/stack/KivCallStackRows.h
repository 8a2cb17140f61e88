#pragma once
// Moved to KivStack/KivCallStackRows.h; kept for the benchmarks that still include it here.

#include "KivStack/KivCallStackRows.h"
