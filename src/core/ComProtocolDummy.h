#pragma once
// The pass-through protocol: the buffer goes to the link unchanged. Its locks are a mutex named after
// the emulator product, so every process that drives the same emulator takes turns on it.

#include "core/OrvProtocol.h"

#include <string>

class ComProtocolDummy : public OrvProtocol {
public:
    ComProtocolDummy() : OrvProtocol("ComProtocolDummy", 102) {}

    // Names the mutex "OrvSync", or "OrvSync_" + the link's "*product" with every character other than a
    // letter or digit written as "_". Always 1.
    int Attach(IOrvCom* link) override;
    unsigned char* GetData() override { return buffer_; }
    int GetDataSize() override { return bufferSize_; }
    int Tx(int length) override;
    int Rx(int expected) override;
    int TxRx(int length, int expected) override;

    // A handle on the named mutex, not owned yet; null when the mutex can be neither made nor opened.
    OrvLockHandle LockCreate() override;
    void LockDestroy(OrvLockHandle lock) override;
    // An owner that died holding the mutex does not keep it: its abandoned mutex counts as taken.
    int LockWait(OrvLockHandle lock, int timeoutMs) override;
    void LockRelease(OrvLockHandle lock) override;

    const std::string& mutexName() const { return mutexName_; }

private:
    std::string mutexName_ = "OrvSync";
};
