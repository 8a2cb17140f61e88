#pragma once
// The TAP-level operations for ARM targets, carried out by the network box with batching: operations
// that need no reply gather in one pending request, sent when it grows beyond the flush limit or when
// a read needs its TDO bytes; 33-bit data writes gather in a batch sub-command while the flush mode
// asks for it.

#include "QvtJtagAcc.h"

class QvtJtagAccArm : public QvtJtagAcc {
public:
    explicit QvtJtagAccArm(IOrvProtocol* protocol) : QvtJtagAcc(protocol, 0x03) {}

    int Initialize() override;
    int Flush() override;
    int ChangeXPins(int value) override;
    int SetScanOptions(int mode) override;
    int GetScanOptions() override { return flushMode_; }
    int ScanCycles(int n, const unsigned char* data, int cycles) override;
    int SetParam(int, int) override { return 0; }
    int GetParam(int) override { return 0; }

private:
    int scan(int op, int n, const unsigned char* in, unsigned char* out) override;
    int flushLimit() const { return protocol_ ? protocol_->GetDataSize() - 12 : 0; }
    // Sends the pending request once it has grown beyond the flush limit.
    int flushIfFull();
    bool addBatchEntry(const unsigned char* data);

    int flushMode_ = 1;
    int batchCountAt_ = -1;
};
