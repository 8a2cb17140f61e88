#pragma once
// The check that the emulator's JTAG controller listens for commands, run on the bare link before a
// packet object is made: a controller out of step or in its echo mode is brought into command mode,
// and newer controllers get their one-time link byte.

#include "interfaces/IOrvCom.h"

// True when the controller answers commands; false leaves the link without a packet object. `pause`
// waits the given milliseconds (null: the thread sleeps).
bool JtagLinkCheck(IOrvCom* link, void (*pause)(int ms) = nullptr);
