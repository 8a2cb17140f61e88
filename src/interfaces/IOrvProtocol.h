#pragma once
// Request and response exchange over a link: the user writes a request into the protocol's data area,
// transmits it, and receives the answer into the same area, holding one of the protocol's locks around
// the whole exchange so that no other request comes between a request and its response.

#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_PROTOCOL_NAME = "IOrvProtocol";
constexpr int IORV_PROTOCOL_VERSION = 100;

// A lock handle, as LockCreate hands it out; pointer-sized.
using OrvLockHandle = void*;

class IOrvProtocol : public IOrvInterface {
public:
    // 7: the caller keeps ownership of the buffer; `protocol` -1 lets the protocol negotiate.
    virtual void SetBuffer(unsigned char* buffer, int size, int protocol) = 0;
    virtual int Attach(IOrvCom* link) = 0; // 8: the link may be null
    virtual IOrvCom* GetCom() = 0;         // 9
    virtual unsigned char* GetData() = 0;  // 10: where a request's data goes and a response's data lands
    virtual int GetDataSize() = 0;         // 11: the largest data length that fits
    virtual int Tx(int length) = 0;        // 12: `length` on success, -1 on failure
    // 13: the received data length; -1 on failure; minus the length for a negative response. A negative
    // `expected` accepts any length.
    virtual int Rx(int expected) = 0;
    virtual int TxRx(int length, int expected) = 0;   // 14
    virtual const char* LastError() = 0;              // 15: empty after a success
    virtual OrvLockHandle LockCreate() = 0;           // 16
    virtual void LockDestroy(OrvLockHandle lock) = 0; // 17
    // 18: nonzero when the lock was taken; a negative time-out waits without limit.
    virtual int LockWait(OrvLockHandle lock, int timeoutMs) = 0;
    virtual void LockRelease(OrvLockHandle lock) = 0; // 19

protected:
    ~IOrvProtocol() = default;
};
