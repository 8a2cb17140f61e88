#pragma once
// The communication interface of link modules: the eighteen common methods, then the twelve below.

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_COM_NAME = "IOrvCom";
constexpr int IORV_COM_VERSION = 100;

// Called with (context, kind, text); links write their trace lines with kind 3.
using OrvLogFun = void (*)(void* context, int kind, const char* text);
// Called when received data is waiting.
using OrvDataReadyFun = void (*)(void* context);

class IOrvCom : public IOrvObject {
public:
    virtual int Open() = 0;     // 19
    virtual int Close() = 0;    // 20
    virtual int IsOpened() = 0; // 21: nonzero while open
    virtual int Reset() = 0;    // 22
    // 23: sends `txCount` bytes, then receives up to `rxSize`; bytes received, negative on failure.
    virtual int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) = 0;
    virtual int tx(int count, const unsigned char* bytes) = 0; // 24: bytes sent, negative on failure
    virtual int rx(int size, unsigned char* buffer) = 0;       // 25: bytes received, negative on failure
    virtual int rxNoWait(int size, unsigned char* buffer) = 0; // 26: bytes already waiting, 0 when none
    virtual int ComEscape(int code, void* data) = 0;           // 27
    virtual void LastError(char* buffer) = 0;                  // 28: buffer of ORV_TEXT_BUFFER_SIZE, or null
    virtual void SetLogFun(OrvLogFun function, void* context) = 0;                  // 29
    virtual void SetDataReadyCallback(OrvDataReadyFun function, void* context) = 0; // 30

protected:
    ~IOrvCom() = default;
};
