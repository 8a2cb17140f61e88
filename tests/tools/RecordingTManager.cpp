// A target manager that records each connection call it is handed and calls the connection object back
// with a line of its own, as the real one does. Built twice: at the version connection modules accept
// and at the one before it.

#include "interfaces/IOrvConnect.h"
#include "interfaces/IOrvTManager.h"
#include "modules/frame/OrvAPIBase.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::string calls;

class RecordingTManager final : public IOrvTManager {
public:
    virtual ~RecordingTManager() { calls += "released;"; }
    const char* InterfaceName() override { return IORV_TMANAGER_NAME; }
    int InterfaceVersion() override { return TMANAGER_VERSION; }
    const char* Name() override { return "OrvTManager"; }
    int Version() override { return TMANAGER_VERSION; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int GetState(int) override { return 0; }
    IOrvInterface* Connect(const char* specification, const char* choices, IOrvConnect* caller) override {
        calls += std::string("Connect ") + (specification ? specification : "(null)") + "|" +
                 (choices ? choices : "(null)") + "|" + (caller ? "caller" : "none") + ";";
        if (!caller)
            return nullptr;
        // The shared road: the same object again, which must not come back here, without dialogs.
        return caller->Connect(specification, (std::string("-nogui;") + (choices ? choices : "")).c_str());
    }
    int Activate() override { return 1; }
    int Deactivate() override { return 1; }
    int LockAccess(int) override { return 1; }
    int UnlockAccess() override { return 1; }
    int ListDevices(int) override { return 0; }
    int DeviceCount() override { return 0; }
    const char* DeviceName(int) override { return nullptr; }
    const char* DeviceTitle(int) override { return nullptr; }
    int DeviceValue(int) override { return 0; }
    const char* DeviceState(int) override { return nullptr; }
    int HasDevice(int) override { return 0; }
    int SubEntryCount(int) override { return -1; }
    const char* SubEntryText1(int, int) override { return nullptr; }
    const char* SubEntryText2(int, int) override { return nullptr; }
    const char* SubEntryText3(int, int) override { return nullptr; }
    int CountMarkedSubEntries(int) override { return 0; }
    const char* SubEntryText4(int, int) override { return nullptr; }
    int ConfigGet(const char*, char*) override { return 0; }
    int ConfigSet(const char*, const char*) override { return 0; }
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<RecordingTManager, IOrvTManager>(record, IORV_TMANAGER_NAME, "OrvTManager");
}

} // namespace

// What the target manager was asked since the last call, then forgotten.
extern "C" __attribute__((visibility("default"))) int tmanagerCalls(char* buffer, int size) {
    int length = static_cast<int>(std::min<std::size_t>(calls.size(), static_cast<std::size_t>(size - 1)));
    std::memcpy(buffer, calls.data(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
    calls.clear();
    return length;
}

ORV_MODULE_RECORD(registerModuleClasses)
