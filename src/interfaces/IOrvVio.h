#pragma once
// The virtual-I/O plug-in of a target: the plug-in operations, then the three the CPU layer uses when
// the program on the target stops.

#include <cstdint>

#include "interfaces/IOrvPlugIn.h"

constexpr const char* IORV_VIO_NAME = "IOrvVio";
constexpr int IORV_VIO_VERSION = 100;

// Event codes of OnEvent.
constexpr int ORV_VIO_EVENT_CONFIG = 1; // the emulator's configuration changed
constexpr int ORV_VIO_EVENT_STATUS = 2; // argument: the CPU status word (std::uint32_t*), or null
constexpr int ORV_VIO_EVENT_LOADED = 4; // a program was loaded

// Results of HandleStop.
constexpr int ORV_VIO_NOT_MINE = 0;
constexpr int ORV_VIO_PROGRAM_END = 1;
constexpr int ORV_VIO_RETURN = 3; // return from the handler function and run on

class IOrvVio : public IOrvPlugIn {
public:
    virtual std::int32_t HandleStop(std::uint32_t address) = 0; // 14
    virtual bool IsReadingInput() = 0;                          // 15
    virtual bool CancelInput() = 0;                             // 16

protected:
    ~IOrvVio() = default;
};
