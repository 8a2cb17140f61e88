// A connection module that makes an open link from any connection line, describes it by the choices
// it was offered, and keeps the last line and choices it was handed for the test to read. Offered the
// choice "Refuse", it makes nothing.

#include <algorithm>
#include <cstring>
#include <string>

#include "TextOut.h"
#include "core/OrvCom.h"
#include "interfaces/IOrvConnect.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

std::string lastCall;

class HandedLink : public OrvCom {
public:
    HandedLink() {
        setName("CVoidrel");
        opened = 1;
    }
    int Open() override { return opened = 1; }
    int Close() override {
        opened = 0;
        return 1;
    }
    int IsOpened() override { return opened; }
    int opened = 0;
};

class ConnectModule : public IOrvConnect {
public:
    virtual ~ConnectModule() { delete link_; }
    const char* InterfaceName() override { return IORV_CONNECT_NAME; }
    int InterfaceVersion() override { return IORV_CONNECT_VERSION; }
    const char* Name() override { return "Brevoc"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    IOrvInterface* Connect(const char* line, const char* choices) override {
        lastCall = std::string(line) + "|" + choices;
        if (std::strstr(choices, "Refuse") != nullptr || link_ != nullptr)
            return nullptr;
        link_ = new HandedLink;
        description_ = std::string("Sim link for ") + choices;
        return handed();
    }
    const char* GetConnectSpec(IOrvInterface* object) override {
        return object != nullptr && object == handed() ? description_.c_str() : "";
    }
    void Disconnect(IOrvInterface* object) override {
        if (object != nullptr && object == handed()) {
            delete link_;
            link_ = nullptr;
            lastCall += "|given back";
        }
    }
    const char* GetConnectText(IOrvInterface*) override { return ""; }
    int GetFirmwareVersion(int) override { return -1; }
    int GetSerialNumber(int) override { return -1; }
    const char* GetEmulatorName(void*) override { return ""; }
    const char* GetInfoText() override { return ""; }
    void SetParentWindow(void*) override {}
    void SetLogStream(void*) override {}
    int SetReserved(int first, int) override { return first; }

private:
    // The link as the caller sees it: through its communication interface.
    IOrvInterface* handed() const { return link_ != nullptr ? static_cast<IOrvCom*>(link_) : nullptr; }

    HandedLink* link_ = nullptr;
    std::string description_;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<ConnectModule, IOrvConnect>(record, IORV_CONNECT_NAME, "Brevoc");
}

} // namespace

// The connection line and choices of the last Connect, "|given back" once its link came back.
extern "C" __attribute__((visibility("default"))) int brevocLastCall(char* buffer, int size) {
    return copyTextOut(lastCall, buffer, size);
}

ORV_MODULE_RECORD(registerModuleClasses)
