#pragma once
// The chain layer and the programming module as the broker hands them to the trace-board programming,
// in-process over the Strovik firmware stand-in: the chain object takes the emulator's link as the
// program gives it and scans the trace board's chain behind the firmware's JTAG controller, which the
// firmware's own command answers do not carry.

#include "OrvJtag/OrvJtag.h"
#include "StrovikFirmware.h"
#include "tools/Fusewright/Fusewright.h"

#include <string>
#include <vector>

namespace traceboardbench {

class BoardJtag final : public OrvJtag {
public:
    explicit BoardJtag(sim::StrovikFirmware& firmware) : firmware_(firmware) {}
    int LinkAttach(const char* name, void* object) override {
        attachedTo = object;
        return OrvJtag::LinkAttach(
            name,
            object ? static_cast<IOrvInterface*>(firmware_.traceBoardChain().link.asInterface()) : nullptr);
    }
    int LinkRelease(const char* name) override {
        ++releases;
        return OrvJtag::LinkRelease(name);
    }
    void* attachedTo = nullptr;
    int releases = 0;

private:
    sim::StrovikFirmware& firmware_;
};

class BoardBroker final : public IOrvAPI {
public:
    explicit BoardBroker(sim::StrovikFirmware& firmware) : firmware_(firmware) {}
    bool offerJtag = true, offerModule = true;
    std::vector<std::string> created;
    std::vector<std::string> released;
    int live = 0;
    BoardJtag* jtag = nullptr;

    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return 101; }
    const char* Name() override { return "BoardBroker"; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    IOrvInterface* ObjectCreate(const char* interfaceName, const char* className,
                                const char* params) override {
        created.push_back(std::string(interfaceName) + "/" + className + "/" + (params ? params : "(none)"));
        if (std::string(interfaceName) == "IOrvJtag" && offerJtag) {
            ++live;
            return static_cast<IOrvJtag*>(jtag = new BoardJtag(firmware_));
        }
        if (std::string(interfaceName) == "IOrvFusewright" && offerModule) {
            ++live;
            return static_cast<IOrvFusewright*>(module_ = new fusewright::Fusewright);
        }
        return nullptr;
    }
    void ObjectRelease(IOrvInterface* object) override {
        --live;
        if (object == static_cast<IOrvJtag*>(jtag)) {
            released.push_back("IOrvJtag");
            jtagReleases = jtag->releases;
            delete jtag;
            jtag = nullptr;
        } else if (object == static_cast<IOrvFusewright*>(module_)) {
            released.push_back("IOrvFusewright");
            delete module_;
            module_ = nullptr;
        }
    }
    void SetDllFolder(const char*) override {}
    void SetBaseFolder(const char*) override {}
    // How often the chain object let go of its link before it was given back.
    int jtagReleases = 0;

private:
    sim::StrovikFirmware& firmware_;
    fusewright::Fusewright* module_ = nullptr;
};

} // namespace traceboardbench
