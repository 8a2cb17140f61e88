#pragma once
// Moves the JTAG lines one by one with the pin commands of a real controller's command stream.

#include "interfaces/IOrvJtagLow.h"

class JtagPinDriver {
public:
    int WritePins(int value);  // 0
    int WriteXPins(int value); // 1
    int ReadPins();            // 2
    int ReadXPins();           // 3
    int Flush();               // 4
    int Delay(int units);      // 5
    // Only "JtagLow" is taken: 1, else 0.
    int LinkAttach(const char* name, IOrvJtagLow* low);

private:
    IOrvJtagLow* low_ = nullptr;
    int lastXPins_ = 0xFF;
    int lastPins_ = 0xFF;
};
