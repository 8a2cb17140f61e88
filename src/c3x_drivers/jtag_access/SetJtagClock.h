#pragma once
// The JTAG clock of a controller: its version says which clock source and divider range it has.

#include "core/JtagDivider.h"
#include "interfaces/IOrvJtagLow.h"

// The controller's version: the low four bits of its status byte.
int queryControllerVersion(IOrvJtagLow& low);

// Sets the clock of the controller behind `low` and returns the clock that results, in kHz. 0 asks
// for the controller's default clock without changing anything, -1 for adaptive clocking. A null
// `low` gives 0.
int SetJtagClock(IOrvJtagLow* low, int kHz);
