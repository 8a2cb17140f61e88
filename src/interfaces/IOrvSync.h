#pragma once
// A named lock that a client hands the connection module, which holds it while a shared link is opened.

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_SYNC_NAME = "IOrvSync";
constexpr int IORV_SYNC_VERSION = 100;

class IOrvSync : public IOrvInterface {
public:
    // 6: creates or opens the named lock (an empty name makes an unnamed one); nonzero when one came back.
    virtual int Create(const char* name, int initiallyOwned) = 0;
    virtual int Close() = 0;     // 7: 0 when there is none
    virtual int Reserved8() = 0; // 8: 0
    // 9: nonzero when there is no lock or it was taken in time; a negative time-out waits without limit.
    virtual int Lock(int timeoutMs) = 0;
    virtual int Unlock() = 0; // 10: 1

protected:
    ~IOrvSync() = default;
};
