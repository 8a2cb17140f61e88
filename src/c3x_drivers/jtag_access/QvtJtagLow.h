#pragma once
// The controller's command stream inside the box's framed requests: stream bytes gather in one request
// until a read asks for reply bytes or the request is full, so a scan with its reply costs one exchange.

#include "JtagLowBase.h"

#include "interfaces/IOrvProtocol.h"

class QvtJtagLow : public JtagLowBase {
public:
    explicit QvtJtagLow(IOrvProtocol* protocol) : protocol_(protocol) {}

    int Begin() override;
    int Execute() override;
    int Write(int count, const void* data) override;
    int Read(int count, void* out) override;
    int Cnt1(int n) override;
    int Scan(int mode) override;

    // Requests fail until the object is given a protocol again.
    void setProtocol(IOrvProtocol* protocol);

private:
    int send();

    IOrvProtocol* protocol_;
    int position_ = 0;
    int lengthAt_ = 0;
};
