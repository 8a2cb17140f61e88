#pragma once
// The probe module a program started with the probe switch reaches its emulator through: it is handed
// the program's terminal log, connects to one of the probes it is offered, and lends the protocol layer
// over its link as its "ComProtocol" interface. The same object serves the PROBE command as a plug-in,
// so its plug-in operations come first and its own follow them.

#include "interfaces/IOrvPlugIn.h"

constexpr const char* IORV_PROBE_NAME = "IOrvProbe";
constexpr int IORV_PROBE_VERSION = 100;

class IOrvProbe : public IOrvPlugIn {
public:
    // 14: `object` is whatever the link name stands for, in-process, so the argument is pointer-sized.
    virtual int Attach(const char* linkName, void* object) = 0;
    // 15: nonzero when one of the comma-separated probes answered; the other arguments are the probe's.
    virtual int Connect(const char* probes, int which, int first, int second) = 0;

protected:
    ~IOrvProbe() = default;
};
