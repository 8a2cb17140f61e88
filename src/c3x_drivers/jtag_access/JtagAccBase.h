#pragma once
// The TAP-level slots that neither family of access objects carries out: they take their arguments
// and have no effect; the getters give 0, the state getters 1.

#include "interfaces/IOrvJtagAcc.h"

class JtagAccBase : public IOrvJtagAcc {
public:
    virtual ~JtagAccBase() = default;

    int SetScanOptions(int) override { return 0; }
    int GetScanOptions() override { return 0; }
    int ScanCycles(int, const unsigned char*, int) override { return 0; }
    int SetParam(int, int) override { return 0; }
    int GetParam(int) override { return 0; }
    int SetEndState(int) override { return 0; }
    int GetEndState() override { return 1; }
    int GotoState(int) override { return 0; }
    int SetState(int) override { return 0; }
    int GetState() override { return 1; }
    int ClockTCK(int) override { return 0; }
    void Reserved26() override {}
    // The chain layer's slots beyond the TAP moves: the VC33 driver never calls them.
    int CheckScanPath() override { return 0; }
    int LowCommand(int, void*) override { return 0; }
    int GetPins() override { return 0; }
    int ChangePins(int) override { return 0; }
    int GetStatus(int, unsigned char*) override { return 0; }
    const char* ErrorText(int, int) override { return ""; }
    int ShiftIR(int, int) override { return 0; }
    int ShiftDR(int, int) override { return 0; }
};
