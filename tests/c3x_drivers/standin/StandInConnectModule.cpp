// A connection module for the tests, made by the broker like the real one: it connects to a Strovik
// pod of its own, with the tests' chain behind it, and hands out a protocol over the pod's link.

#include "JtagBench.h"
#include "StrovikFront.h"

#include "core/ComProtocolDummy.h"
#include "interfaces/IOrvConnect.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

// The pod lives inside the module object: Connect hands out a pointer to a member, so the protocol
// remains owned here and is valid only as long as this object.
class PodConnect : public IOrvConnect {
public:
    // The protocol gets its buffer and its link here, before anyone can call Connect, which then
    // has nothing left to set up.
    PodConnect() {
        chain_.add(jtagtest::makeDevice());
        controller_.setTargetPower(true);
        protocol_.SetBuffer(buffer_, sizeof buffer_, -1);
        protocol_.Attach(&front_);
    }
    virtual ~PodConnect() = default;

    const char* InterfaceName() override { return IORV_CONNECT_NAME; }
    int InterfaceVersion() override { return IORV_CONNECT_VERSION; }
    const char* Name() override { return "OrvConnect"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    // Both arguments are ignored and a repeated call returns the same protocol; the flag is the
    // only thing that changes.
    IOrvInterface* Connect(const char*, const char*) override {
        connected_ = true;
        return &protocol_;
    }
    const char* GetConnectSpec(IOrvInterface*) override { return "Emu=Strovik"; }
    void Disconnect(IOrvInterface*) override { connected_ = false; }
    const char* GetConnectText(IOrvInterface*) override { return "Strovik pod"; }
    int GetFirmwareVersion(int) override { return -1; }
    int GetSerialNumber(int) override { return -1; }
    // The name is given only for a non-null argument and while connected; otherwise the result is
    // an empty string, never null.
    const char* GetEmulatorName(void* which) override { return which && connected_ ? "Strovik" : ""; }
    const char* GetInfoText() override { return ""; }
    void SetParentWindow(void*) override {}
    void SetLogStream(void*) override {}
    int SetReserved(int first, int) override { return first; }

private:
    sim::TapChain chain_;
    // Declared after the chain and before the front, since each takes a reference to the one above
    // it.
    sim::JtagController controller_{chain_};
    sim::StrovikFront front_{controller_};
    ComProtocolDummy protocol_;
    unsigned char buffer_[2048] = {};
    bool connected_ = false;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<PodConnect, IOrvConnect>(record, IORV_CONNECT_NAME, "OrvConnect");
}

} // namespace

// Hands the function above to the module's record, which is how the broker finds the class.
ORV_MODULE_RECORD(registerModuleClasses)
