#pragma once
// The module broker for the driver and the network box's emulator object.

#include "interfaces/IOrvAPI.h"

// The broker, loaded at most once per process; null when none can be had. It is looked for relative
// to the program's own folder, never the working folder, so no folder a user happens to work in can
// plant a broker.
IOrvAPI* LoadOrvAPI();
