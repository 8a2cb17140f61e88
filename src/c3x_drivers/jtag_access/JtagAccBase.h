#pragma once
// The TAP-level slots that neither family of access objects carries out: they take their arguments
// and have no effect; the getters give 0, the state getters 1.

#include "IOrvJtagAcc.h"

class JtagAccBase : public IOrvJtagAcc {
public:
    virtual ~JtagAccBase() = default;

    int SetFlushMode(int) override { return 0; }
    int GetFlushMode() override { return 0; }
    int ScanCycles(int, const unsigned char*, int) override { return 0; }
    int SetParam(int, int) override { return 0; }
    int GetParam(int) override { return 0; }
    int SetEndState(int) override { return 0; }
    int GetEndState() override { return 1; }
    int GotoState(int) override { return 0; }
    int SetState(int) override { return 0; }
    int GetState() override { return 1; }
    int ClockTCK(int) override { return 0; }
    void Reserved() override {}
};
