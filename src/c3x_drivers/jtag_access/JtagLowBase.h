#pragma once
// What every low-level JTAG object here shares: the command encoders, which send through the object's
// own Write, and the pending scan length that right-aligns the last byte of a scan's reply (the
// controller delivers a last part of fewer than eight bits in the high bits of its byte).

#include "interfaces/IOrvJtagLow.h"

#include <cstdint>

class JtagLowBase : public IOrvJtagLow {
public:
    virtual ~JtagLowBase() = default;

    int WriteByte(int byte) override;
    int ReadByte() override;
    int Cnt1(int n) override;
    int Tms(int count, int bits) override;
    int Tms5(int bits) override;
    int Cmd0(int code) override;
    int Cmd1(int code, int value) override;
    int Scan(int mode) override;
    int Cnt2(int high, int low) override;

    std::uint16_t pendingScanLength() const { return pending_; }

protected:
    // A short count, or with bit 6 of `n` set the high part of a long count whose low byte comes next.
    void recordScan(int n);
    // The first byte written after the high part of a long count completes it.
    void completeLongCount(int count, const unsigned char* bytes);
    // A scan that returns no TDO leaves nothing to align.
    void forgetScanUnlessReply(int mode);
    // Moves the last TDO bits of a reply of `count` bytes down to bit 0.
    void alignReply(unsigned char* reply, int count);
    void forgetScan() { pending_ = 0; }
    // Scan and scan mode byte for the objects that align their replies.
    int writeScanRecorded(int n);
    int writeScanModeRecorded(int mode);

private:
    std::uint16_t pending_ = 0;
};
