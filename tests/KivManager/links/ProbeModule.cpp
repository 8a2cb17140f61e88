// A probe module that connects to any probe list and lends a pass-through layer over an open link; it
// keeps what it was handed for the test to read.

#include <algorithm>
#include <cstring>
#include <string>

#include "TextOut.h"
#include "core/ComProtocolDummy.h"
#include "core/OrvCom.h"
#include "interfaces/IOrvProbe.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

std::string calls;

class ProbeLink : public OrvCom {
public:
    ProbeLink() { setName("CVoidrel"); }
    int IsOpened() override { return 1; }
};

class ProbeModule : public IOrvProbe {
public:
    ProbeModule() {
        layer_.SetBuffer(buffer_, sizeof buffer_, -1);
        layer_.Attach(&link_);
    }
    virtual ~ProbeModule() = default;
    const char* InterfaceName() override { return IORV_PROBE_NAME; }
    int InterfaceVersion() override { return IORV_PROBE_VERSION; }
    const char* Name() override { return "OrvProbe"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char* name) override {
        return std::strcmp(name, "ComProtocol") == 0 ? &layer_ : nullptr;
    }
    void ReleaseInterface(IOrvInterface*) override {}
    // The connection uses none of the plug-in operations the PROBE command drives.
    bool AttachInterface(const char*, IOrvInterface*) override { return true; }
    const char* Init(std::intptr_t, std::intptr_t) override { return nullptr; }
    void Term() override {}
    const char* Execute(const char*, IOrvInterface*) override { return nullptr; }
    int Reserved10(std::intptr_t, std::intptr_t, std::intptr_t) override { return 0; }
    int Reserved11() override { return 0; }
    void Reserved12() override {}
    void OnEvent(int, void*) override {}
    int Attach(const char* linkName, void* object) override {
        calls += std::string("attach ") + linkName + (object != nullptr ? "" : " (none)") + ";";
        return 1;
    }
    int Connect(const char* probes, int which, int first, int second) override {
        calls += std::string("connect ") + probes + " " + std::to_string(which) + " " +
                 std::to_string(first) + " " + std::to_string(second) + ";";
        return 1;
    }

private:
    ProbeLink link_;
    ComProtocolDummy layer_;
    unsigned char buffer_[0x500] = {};
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<ProbeModule, IOrvProbe>(record, IORV_PROBE_NAME, "OrvProbe");
}

} // namespace

// What the probe was handed so far.
extern "C" __attribute__((visibility("default"))) int probeCalls(char* buffer, int size) {
    return copyTextOut(calls, buffer, size);
}

ORV_MODULE_RECORD(registerModuleClasses)
