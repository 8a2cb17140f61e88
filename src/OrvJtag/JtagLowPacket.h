#pragma once
// The chain layer's packet to the emulator's JTAG controller: command bytes gather in one packet of
// 4096 bytes, TMS moves are packed five to a byte, and the packet goes out when it is full, on Execute
// or together with the request for a reply, so that replies always follow the commands that make them.
// The link belongs to the chain object; the packet only borrows it.

#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvJtagLow.h"

class JtagLowPacket final : public IOrvJtagLow {
public:
    static constexpr int PACKET_SIZE = 4096;

    explicit JtagLowPacket(IOrvCom* link) : link_(link) {}
    virtual ~JtagLowPacket() = default;

    int Begin() override;
    int Execute() override;
    int Write(int n, const void* bytes) override;
    int Read(int n, void* out) override;
    int WriteByte(int b) override;
    int ReadByte() override;
    int Cnt1(int n) override;
    int Tms(int n, int bits) override;
    int Tms5(int bits) override;
    int Cmd0(int f) override;
    int Cmd1(int f, int value) override;
    int Scan(int mode) override;
    int Cnt2(int high, int low) override;

    IOrvCom* link() const { return link_; }

private:
    // Queued TMS bits go out before any other byte, so the TAP moves before the command that follows.
    void emitTms();
    void appendTms(int count, int bits);
    int append(int n, const unsigned char* bytes);
    int send(int n, const unsigned char* bytes);

    IOrvCom* link_;
    bool error_ = false;
    int position_ = 0;
    unsigned char packet_[PACKET_SIZE] = {};
    int tmsCount_ = 0;
    int tmsBits_ = 0;
};
