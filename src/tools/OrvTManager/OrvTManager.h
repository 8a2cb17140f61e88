#pragma once
// The target manager: in the manager program it holds the emulator's connection and tells other
// processes through two named locks whether it is running and connected; in a debugger it decides, from
// those locks and the store, whether the debugger connects alone or shares the manager's connection.

#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvConnect.h"
#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvTManager.h"
#include "platform/NamedEvent.h"
#include "tools/OrvTManager/OrvSync.h"

#include <functional>
#include <string>
#include <vector>

namespace orvtm {

constexpr const char* ACTIVE_LOCK_NAME = "OrvTManager-active";
constexpr const char* ACCESS_LOCK_NAME = "OrvTManager-access";
constexpr const char* WAKEUP_EVENT_NAME = "OrvTManager-wakeup";

// The states of a device row.
constexpr const char* STATE_CONNECTED = "Connected";
constexpr const char* STATE_AVAILABLE = "Available";
constexpr const char* STATE_EXCLUSIVE = "Used (exclusive)";
constexpr const char* STATE_SHARED = "Used (shared)";

struct DeviceRecord {
    std::string name;
    std::string title;
    int value = 0;
    std::string state;
    // Four texts each; the module never adds any, the accessors only read them.
    std::vector<std::vector<std::string>> subEntries;
};

// How a second manager program waits after waking the first; tests hand in a clock of their own.
using Pause = std::function<void(int milliseconds)>;
Pause setPause(Pause pause);

class OrvTManager final : public IOrvTManager {
public:
    static constexpr int VERSION = 101;

    OrvTManager();
    virtual ~OrvTManager();
    OrvTManager(const OrvTManager&) = delete;
    OrvTManager& operator=(const OrvTManager&) = delete;

    const char* InterfaceName() override { return IORV_TMANAGER_NAME; }
    int InterfaceVersion() override { return IORV_TMANAGER_VERSION; }
    const char* Name() override { return "OrvTManager"; }
    int Version() override { return VERSION; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int GetState(int wait) override;
    IOrvInterface* Connect(const char* specification, const char* choices, IOrvConnect* caller) override;
    int Activate() override;
    int Deactivate() override;
    int LockAccess(int timeoutMs) override { return access_.Lock(timeoutMs); }
    int UnlockAccess() override { return access_.Unlock(); }
    int ListDevices(int ignored) override;
    int DeviceCount() override;
    const char* DeviceName(int row) override;
    const char* DeviceTitle(int row) override;
    int DeviceValue(int row) override;
    const char* DeviceState(int row) override;
    int HasDevice(int row) override;
    int SubEntryCount(int row) override;
    const char* SubEntryText1(int row, int entry) override { return subEntryText(row, entry, 0); }
    const char* SubEntryText2(int row, int entry) override { return subEntryText(row, entry, 1); }
    const char* SubEntryText3(int row, int entry) override { return subEntryText(row, entry, 2); }
    int CountMarkedSubEntries(int row) override;
    const char* SubEntryText4(int row, int entry) override { return subEntryText(row, entry, 3); }
    int ConfigGet(const char* name, char* value) override;
    int ConfigSet(const char* name, const char* value) override;

    // The rows, for a caller inside this module (the accessors above hold the access lock).
    std::vector<DeviceRecord>& devices() { return devices_; }

private:
    IOrvInterface* connectForDebugger(const char* specification, const char* choices, IOrvConnect& caller);
    IOrvInterface* connectManager(const char* specification);
    void disconnect();
    void releaseJtag();
    const DeviceRecord* row(int index) const;
    const char* subEntryText(int row, int entry, int text);
    bool updateRowsFromLister();

    IOrvAPI* broker_ = nullptr;
    IOrvCom* usbLister_ = nullptr;
    IOrvConnect* connect_ = nullptr;
    IOrvInterface* connection_ = nullptr;
    IOrvJtag* jtag_ = nullptr;
    std::string specification_;
    std::vector<DeviceRecord> devices_;
    OrvSync active_;
    OrvSync access_;
    platform::NamedEvent wakeup_;
    // Whether this object holds the active lock, and the access lock that came with it.
    bool activeHeld_ = false;
    bool accessHeld_ = false;
};

} // namespace orvtm
