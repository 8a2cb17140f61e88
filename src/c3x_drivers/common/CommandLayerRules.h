#pragma once
// The VC33 and TMS320C3x command layers are one design with their own limits, error numbers and a few
// rules of their own; this names what differs, so one command layer serves both.

#include <cstdint>

struct CommandLayerRules {
    // Limits.
    int mapLimit;
    int breakpointLimit;
    // Error numbers of the events the two number apart.
    int mapFull;
    int notMapped;
    int mapRange;
    int runWhileRunning;
    int refusedInRunMode;
    int haltFailed;
    int resetFailed;
    int statusFailed;
    int registersWritten;
    int protectedWrite;
    int blockFailed;
    int registerFailed;
    int runFailed;
    int startFailed;
    int stopFailed;
    int identifyFailed;
    // Rules of the TMS320C3x layer.
    bool c3x;
};

inline constexpr CommandLayerRules VC33_RULES{75,    10000, -2060, -2062, -2063, -2070, -2012,
                                              -2072, -2073, -2074, -2140, -2141, -2150, -2151,
                                              -2154, -2156, -2157, -2158, false};

// Memory map: no 0x004 below 4096, no 0x010 rule, reserved ranges refused and a missing entry
// reported on deletion. Breakpoints need their kind's map bits. Registers 0-43 are read as a whole,
// and a command that needs the target stopped halts a running one and lets it run on afterwards.
inline constexpr CommandLayerRules C3X_RULES{1000,  500,   -2050, -2052, -2053, -2060, -2060,
                                             -2062, -2063, -2064, -2130, -2131, -2140, -2141,
                                             -2144, -2146, -2147, -2148, true};

// Running the target on after a temporary halt failed (TMS320C3x layer only).
constexpr int C3X_RESUME_FAILED = -2065;
