#pragma once
// Chain-level tools over a JTAG chain object: scan-path and clock tests, the pin-interference test,
// detection of a chain into a configuration of the database, verification of a configured chain and a
// device check. The eighteen common methods, then eight of its own.

#include "interfaces/IOrvInterface.h"

class IOrvJtag;
class IOrvJtagAcc;
struct JtagCfgRecord;

constexpr const char* IORV_JTAG_UTIL_NAME = "IOrvJtagUtil";
constexpr int IORV_JTAG_UTIL_VERSION = 100;

// Results of ScanTest beyond the chain layer's own codes.
constexpr int JTAG_UTIL_CHAIN_CHANGED = -100;
constexpr int JTAG_UTIL_PIN_STUCK = -101;
constexpr int JTAG_UTIL_XPIN_STUCK = -102;

class IOrvJtagUtil : public IOrvObject {
public:
    virtual int SetOutputEnable(int flag) = 0; // 18: the previous flag
    virtual void* SetOutput(void* target) = 0; // 19: the previous target
    virtual const char* LastErrorText() = 0;   // 20: "" when none
    // 21: masks: low byte JTAG pins, next byte extra pins. The disturbed passes as a mask, or a code.
    virtual int ScanTest(IOrvJtag* jtag, int masks) = 0;
    // 22: at *clock kHz, or, with *clock below 0, searching from |*clock| kHz for the best clock, which
    // then lands in *clock. The number of devices, or a negative code.
    virtual int ClockTest(IOrvJtag* jtag, int* clock, int flags) = 0;
    // 23, 24: the number of devices; 0 on failure, with the text in LastErrorText; -1 without a chain.
    virtual int DetectChain(IOrvJtag* jtag, JtagCfgRecord* configuration) = 0;
    virtual int VerifyChain(IOrvJtag* jtag, JtagCfgRecord* configuration) = 0;
    virtual int CheckDevice(IOrvJtagAcc* access, const char* family, const char* model) = 0; // 25

protected:
    ~IOrvJtagUtil() = default;
};
