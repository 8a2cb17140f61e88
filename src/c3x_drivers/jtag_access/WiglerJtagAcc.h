#pragma once
// TAP-level access built from the controller's command stream. The TAP rests in Run-Test/Idle between
// operations: every scan enters its shift state from there and returns there.

#include "JtagAccBase.h"
#include "interfaces/IOrvJtagLow.h"

class WiglerJtagAcc : public JtagAccBase {
public:
    explicit WiglerJtagAcc(IOrvJtagLow* low) : low_(low) {}
    virtual ~WiglerJtagAcc() = default;

    int Initialize() override;
    int Flush() override;
    int WriteIR(int n, const unsigned char* data) override {
        return scan(true, n, MODE_WRITE, data, nullptr);
    }
    int TransferIR(int n, const unsigned char* in, unsigned char* out) override {
        return scan(true, n, MODE_TRANSFER, in, out);
    }
    int ReadIR(int n, unsigned char* out) override { return scan(true, n, MODE_READ, nullptr, out); }
    int RecirculateIR(int n, unsigned char* out) override {
        return scan(true, n, MODE_RECIRCULATE, nullptr, out);
    }
    int WriteDR(int n, const unsigned char* data) override {
        return scan(false, n, MODE_WRITE, data, nullptr);
    }
    int TransferDR(int n, const unsigned char* in, unsigned char* out) override {
        return scan(false, n, MODE_TRANSFER, in, out);
    }
    int ReadDR(int n, unsigned char* out) override { return scan(false, n, MODE_READ, nullptr, out); }
    int RecirculateDR(int n, unsigned char* out) override {
        return scan(false, n, MODE_RECIRCULATE, nullptr, out);
    }
    int GetXPins() override;
    int ChangeXPins(int value) override;
    int GetXPinsDelta() override;
    int SetClock(int kHz) override;
    IOrvJtagLow* GetLow() override { return low_; }

    // The scan count. A long one goes as its high part with the count bit and then its low byte, the
    // bytes a long count is, so that a controller object which right-aligns the last reply byte knows
    // the length of scans of 63 bits and more as well.
    static void scanCount(IOrvJtagLow& low, int n);

protected:
    static constexpr int MODE_WRITE = JLOW_SCAN_TDI_GIVEN;
    static constexpr int MODE_TRANSFER = JLOW_SCAN_TDI_GIVEN | JLOW_SCAN_GET_TDO;
    static constexpr int MODE_READ = JLOW_SCAN_TDI_ONE | JLOW_SCAN_GET_TDO;
    static constexpr int MODE_RECIRCULATE = JLOW_SCAN_CYCLE | JLOW_SCAN_GET_TDO;

    // One scan of `n` bits from Run-Test/Idle back to it; the result of the last TMS command.
    int scan(bool instruction, int n, int mode, const unsigned char* in, unsigned char* out);

    IOrvJtagLow* low_;
    int clockKHz_ = -1;
};
