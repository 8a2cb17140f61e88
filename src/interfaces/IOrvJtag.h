#pragma once
// The JTAG chain object: one chain behind one emulator link. The eighteen common methods, then ten of
// its own. Accesses and packet objects it hands out through AcquireInterface or its open slots carry no
// common slots: a caller turns the pointer it gets for "IOrvJtagLow" or "IOrvJtagAcc" back into that
// interface.

#include "interfaces/IOrvInterface.h"
#include "interfaces/IOrvJtagAcc.h"

constexpr const char* IORV_JTAG_NAME = "IOrvJtag";
constexpr int IORV_JTAG_VERSION = 105;

class IOrvJtag : public IOrvObject {
public:
    // 19: only while the whole chain is open; closes every device access. Non-zero when set.
    virtual int SetGeometry(int n, const int* irLengths) = 0;
    virtual int GetDeviceCount() = 0;                    // 20
    virtual int GetIRLength(int i) = 0;                  // 21: 0 out of range
    virtual IOrvJtagAcc* JtagOpen() = 0;                 // 22: the whole-chain access, or null
    virtual void JtagClose() = 0;                        // 23
    virtual IOrvJtagAcc* DeviceOpen(int i) = 0;          // 24: device i's access, or null
    virtual int IsDeviceOpen(int i) = 0;                 // 25
    virtual void DeviceClose(int i) = 0;                 // 26
    virtual void SetTag(int kind, const char* text) = 0; // 27: the probe kind and its text
    virtual int GetTag() = 0;                            // 28: the probe kind

protected:
    ~IOrvJtag() = default;
};
