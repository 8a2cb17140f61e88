#pragma once
// A link protocol for the C3x module's tests: a data area of the emulator's size and nothing else; each
// test's stand-in answers TxRx.

#include "core/OrvProtocol.h"

class C3xFakeProtocol : public OrvProtocol {
public:
    explicit C3xFakeProtocol(const char* name = "Fake") : OrvProtocol(name, 100) {}
    int Attach(IOrvCom* link) override {
        link_ = link;
        return 1;
    }
    unsigned char* GetData() override { return data_; }
    int GetDataSize() override { return int(sizeof data_); }
    int Tx(int) override { return -1; }
    int Rx(int) override { return -1; }
    int TxRx(int, int) override { return -1; }
    OrvLockHandle LockCreate() override { return nullptr; }
    void LockDestroy(OrvLockHandle) override {}
    int LockWait(OrvLockHandle, int) override { return 1; }
    void LockRelease(OrvLockHandle) override {}

protected:
    unsigned char data_[2100] = {};
};
