#pragma once
// The controller's command stream written straight onto the emulator's link: bytes gather in a buffer
// and go out in one send per Execute, or together with the request for a reply in one exchange. For a
// QVTnet box the first use switches the box into its JTAG stream mode; a Strovik pod takes the stream
// as it is and delivers its replies unaligned.

#include "JtagLowBase.h"

#include "interfaces/IOrvCom.h"

class QvtEmulator;

class WiglerPacketLow : public JtagLowBase {
public:
    static constexpr int BUFFER_SIZE = 4096;

    explicit WiglerPacketLow(bool raw) : raw_(raw) {}

    void Attach(QvtEmulator* emulator);

    int Begin() override;
    int Execute() override;
    int Write(int count, const void* data) override;
    int Read(int count, void* out) override;
    int Cnt1(int n) override;
    int Scan(int mode) override;

    bool raw() const { return raw_; }

private:
    int send(int count, const unsigned char* bytes);

    bool started_ = false;
    QvtEmulator* emulator_ = nullptr;
    IOrvCom* link_ = nullptr;
    bool error_ = false;
    bool raw_;
    int count_ = 0;
    unsigned char buffer_[BUFFER_SIZE] = {};
};
