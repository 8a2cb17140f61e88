#pragma once
// What both link protocols share: identity, the caller's buffer, the attached link and the error text.

#include "interfaces/IOrvProtocol.h"

class OrvProtocol : public IOrvProtocol {
public:
    OrvProtocol(const char* name, int version) : name_(name), version_(version) {}
    OrvProtocol(const OrvProtocol&) = delete;
    OrvProtocol& operator=(const OrvProtocol&) = delete;
    virtual ~OrvProtocol() = default;

    const char* InterfaceName() override { return IORV_PROTOCOL_NAME; }
    int InterfaceVersion() override { return IORV_PROTOCOL_VERSION; }
    const char* Name() override { return name_; }
    int Version() override { return version_; }
    // The attached link for "IOrvCom", the protocol for "IOrvProtocol", without regard to case.
    IOrvInterface* AcquireInterface(const char* interfaceName) override;
    void ReleaseInterface(IOrvInterface*) override {}

    void SetBuffer(unsigned char* buffer, int size, int protocol) override;
    IOrvCom* GetCom() override { return link_; }
    const char* LastError() override { return error_; }

protected:
    // `text` must be a constant text: only the pointer is kept.
    void setError(const char* text) { error_ = text; }
    void clearError() { error_ = ""; }

    unsigned char* buffer_ = nullptr;
    int bufferSize_ = 0;
    int protocolChoice_ = -1;
    IOrvCom* link_ = nullptr;

private:
    const char* name_;
    int version_;
    const char* error_ = "";
};
