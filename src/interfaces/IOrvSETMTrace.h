#pragma once
// The ETM trace module, which lies outside this system. The diagnostics program attaches the link under
// "ComLink" and asks two things of it; only those slots are named.

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_SETM_TRACE_NAME = "IOrvSETMTrace";

class IOrvSETMTrace : public IOrvObject {
public:
    // 19: null or empty when the trace hardware answers, else what is wrong.
    virtual const char* CheckHardware(int reserved) = 0;
    // 20: a one-line description of the trace hardware.
    virtual const char* GetInfo(int reserved) = 0;

protected:
    ~IOrvSETMTrace() = default;
};
