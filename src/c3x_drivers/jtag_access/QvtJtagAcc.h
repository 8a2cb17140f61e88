#pragma once
// TAP-level access that the network box carries out: every operation is a group 0x01 sub-command of
// a JTAG service request; reads wait for exactly their TDO bytes.

#include "JtagAccBase.h"
#include "QvtRequest.h"

class QvtJtagAcc : public JtagAccBase {
public:
    explicit QvtJtagAcc(IOrvProtocol* protocol, int group = 0x01)
        : protocol_(protocol), request_(protocol_), group_(group) {}
    virtual ~QvtJtagAcc() = default;

    // Requests fail until the object is given a protocol again.
    void setProtocol(IOrvProtocol* protocol) {
        protocol_ = protocol;
        request_.clear();
    }

    int Initialize() override;
    int Flush() override { return 0; }
    int WriteIR(int n, const unsigned char* data) override { return scan(1, n, data, nullptr); }
    int TransferIR(int n, const unsigned char* in, unsigned char* out) override {
        return scan(2, n, in, out);
    }
    int ReadIR(int n, unsigned char* out) override { return scan(3, n, nullptr, out); }
    int RecirculateIR(int n, unsigned char* out) override { return scan(4, n, nullptr, out); }
    int WriteDR(int n, const unsigned char* data) override { return scan(5, n, data, nullptr); }
    int TransferDR(int n, const unsigned char* in, unsigned char* out) override {
        return scan(6, n, in, out);
    }
    int ReadDR(int n, unsigned char* out) override { return scan(7, n, nullptr, out); }
    int RecirculateDR(int n, unsigned char* out) override { return scan(8, n, nullptr, out); }
    int GetXPins() override { return streamRead(0x13); }
    int ChangeXPins(int) override { return 0; }
    int GetXPinsDelta() override { return streamRead(0x11); }
    int SetClock(int kHz) override;
    IOrvJtagLow* GetLow() override { return nullptr; }

protected:
    // Scan ops 1-8: writes carry the data, transfers both, reads wait for the TDO bytes. 0, or 1 when
    // the exchange fails (the caller's buffer is then untouched).
    virtual int scan(int op, int n, const unsigned char* in, unsigned char* out);
    // Sends what is pending with this sub-command and waits for exactly `replyBytes`.
    int send(int replyBytes, unsigned char* out);
    int streamRead(int command);

    IOrvProtocol* protocol_;
    QvtRequest request_;
    int group_;
};
