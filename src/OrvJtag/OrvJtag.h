#pragma once
// The JTAG chain object: the chain behind one emulator link, its controller packet, the whole-chain
// access or one access per device, the chain geometry, and the state that every chain object of the
// same emulator product shares, in any process, through one named shared block.

#include "JtagAccess.h"
#include "JtagLowPacket.h"
#include "core/OrvObject.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvJtag.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class OrvShMem;
class OrvJtagCfg;
class OrvJtagUtil;

class OrvJtag : public OrvObjectImpl<IOrvJtag>, public JtagAccessOwner {
public:
    static constexpr const char* SHARED_PREFIX = "Orvane-OrvJtag-";
    static constexpr int SHARED_SIZE = 100;

    OrvJtag();
    ~OrvJtag() override;

    IOrvInterface* AcquireInterface(const char* name) override;
    void ReleaseInterface(IOrvInterface*) override {}
    int ParamCount() override { return 1; }
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;
    int LinkAttach(const char* linkName, void* object) override;
    int LinkRelease(const char* linkName) override;
    int InterfaceGetCount() override { return 3; }
    const char* InterfaceGetName(int index) override;
    int LinkGetCount() override { return 1; }
    int LinkGetID(int index) override { return index == 0 ? 0 : -1; }
    const char* LinkGetName(int index) override { return index == 0 ? IORV_COM_NAME : nullptr; }
    void* LinkGetInterface(int index) override {
        return index == 0 ? static_cast<IOrvInterface*>(link_) : nullptr;
    }

    int SetGeometry(int n, const int* irLengths) override;
    int GetDeviceCount() override { return int(irLengths_.size()); }
    int GetIRLength(int i) override;
    IOrvJtagAcc* JtagOpen() override;
    void JtagClose() override { chain_.reset(); }
    IOrvJtagAcc* DeviceOpen(int i) override;
    int IsDeviceOpen(int i) override;
    void DeviceClose(int i) override;
    void SetTag(int kind, const char* text) override;
    int GetTag() override { return tagKind_; }

    // JtagAccessOwner
    int ProbeKind() override { return tagKind_; }
    const char* RunInitScript(const char* script) override;

    // The command language runs "JtagInit" scripts and their ":term" tail for the chain object: null for
    // success, else an error text. The command language runs them unless a test puts another runner in;
    // null puts the command language back.
    using ScriptRunner = std::function<const char*(OrvJtag& chain, const char* script, bool oneLine)>;
    static void setScriptRunner(ScriptRunner runner);

    // How the chain object and the accesses it opens wait on the controller (null: the thread sleeps);
    // a scripted link answers at once, so its user need not wait.
    void setPause(void (*pause)(int ms)) { pause_ = pause; }

    // Where a device's entry lies in the list of devices with an instruction register (-1: none).
    int positiveIndex(int i) const;
    const std::vector<int>& positiveLengths() const { return positive_; }
    JtagSharedState& sharedState();
    bool usesSharedMemory() const { return block_ != nullptr || linked_ != nullptr; }

private:
    bool connectByItself();
    std::unique_ptr<JtagAccess> makeAccess();
    void attachSharedState();
    JtagLowPacket* packet();

    IOrvCom* link_ = nullptr;
    OrvJtag* linked_ = nullptr;
    std::unique_ptr<JtagLowPacket> low_;
    std::unique_ptr<JtagAccess> chain_;
    std::vector<int> irLengths_;
    std::vector<int> positiveIndex_;
    std::vector<int> positive_;
    std::vector<std::unique_ptr<JtagAccess>> devices_;
    int openDevices_ = 0;
    JtagSharedState shared_;
    OrvShMem* block_ = nullptr;
    bool attached_ = false;
    int test_ = 0;
    std::string jtagInit_;
    int tagKind_ = 0;
    std::string tagText_;
    IOrvInterface* connection_ = nullptr;
    void (*pause_)(int ms) = nullptr;
    // Made on the first request for them and kept as long as the chain object.
    std::unique_ptr<OrvJtagCfg> cfg_;
    std::unique_ptr<OrvJtagUtil> util_;
};
