#pragma once
// The test side of the stand-in target driver: what a test asks of the library it shares with the
// bridge. The driver records every call of its C interface as a line, answers from the shared C3x
// target model and, on request, drives the scan-controller ports it was lent.

#include "interfaces/UrdoDriver.h"

namespace sim {
class C3xTarget;
}

extern "C" {
// The recorded calls since the last question, one per line; the log is emptied.
using StubTakeFun = const char* (*)();
// Settings: "init" (what Init returns), "error" (the driver's error text), "reset" (all state back to
// the start, the target a C3x one), "kind" (0-3: the target model's family).
using StubConfigureFun = void (*)(const char* key, const char* value);
// Called once at the start of the next command function, inside the bridge's call, as a driver would
// reach its ports.
using StubSetHookFun = void (*)(void (*hook)(void* context), void* context);
using StubCallbacksFun = const UrdoScanCallbacks* (*)();
using StubTargetFun = sim::C3xTarget* (*)();
}
