#pragma once
// The box's registers and link modes: register mode carries unframed register commands, JTAG stream
// mode the controller's command stream; both are entered with a framed request and left by the box's
// own way out.

#include "IEmuHardware.h"

#include "interfaces/IOrvProtocol.h"

#include <functional>

class QvtEmuHardware : public IEmuHardware {
public:
    using Pause = std::function<void(int ms)>;

    QvtEmuHardware(IOrvProtocol* protocol, Pause pause) : protocol_(protocol), pause_(std::move(pause)) {}
    virtual ~QvtEmuHardware() = default;

    int SetMode(const char* name) override;
    void WriteWord(int address, int value) override;
    int ReadWord(int address) override;
    void WriteByte(int address, int value) override;
    int ReadByte(int address) override;

    int mode() const { return mode_; }
    // The emulator closed its protocol: nothing reaches the box until it is given one again.
    void setProtocol(IOrvProtocol* protocol);

private:
    IOrvCom* link() const { return protocol_ ? protocol_->GetCom() : nullptr; }
    int read(const unsigned char* request, int requestLength, int replyLength);

    IOrvProtocol* protocol_;
    Pause pause_;
    int mode_ = 0; // 0 none, 1 register mode ("raw"), 2 JTAG stream mode ("wig")
};
