/*
 * Lets a manager program and several debuggers share one target connection, and keeps a table of
 * the devices found on USB. Two named locks carry the state between processes: the manager holds
 * the active lock from Activate to Deactivate, and the access lock for as long as it has no
 * connection. A debugger's Connect probes both locks, then connects with the specification the
 * manager stored or with its own. ListDevices refreshes the table, and the accessors read it under
 * the access lock. A manager calls Activate before Connect, because a successful Connect gives up
 * the access lock that Activate took.
 */
#include "tools/OrvTManager/OrvTManager.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvComDevName.h"
#include "interfaces/IOrvProtocol.h"
#include "interfaces/IUOrvJtag.h"
#include "platform/Library.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tools/OrvTManager/TManagerStore.h"

#include <strings.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace orvtm {

namespace {

// What the manager program connects with when it names nothing, and the choices it allows.
constexpr const char* MANAGER_SPEC_FILE = "@OrvTManager.ini";
constexpr const char* MANAGER_CHOICES = "Emu=Strovik;Port=USB;Shared";
// What a debugger in concurrent debug mode is allowed. The comma makes "Port=USB" and "-only" part of
// the Emu item; the connection entry completes the choices with their Port item, which is what counts.
constexpr const char* CONCURRENT_CHOICES = "Emu=Strovik,Port=USB,-only;Shared";
constexpr const char* JTAG_OPTIONS = ",-appname=OrvTManager";
// How long a debugger waits for the access lock to learn that the manager is connected, and how long a
// second manager program waits after waking the first.
constexpr int ACCESS_PROBE_MS = 1000;
constexpr int WAKEUP_WAIT_MS = 1000;
// The longest device name the table compares.
constexpr int MAX_DEVICE_NAME = 100;

constexpr const char* ALREADY_CONNECTED = "Already connected - close to disconnect";
constexpr const char* NOT_RUNNING =
    "This debugger was recently used with OrvTManager, but OrvTManager is not running now.\n\n"
    "You have the following options:\n\n"
    "  1. Start OrvTManager, connect to the target and then click OK to continue.\n"
    "     This debugger will connect to the target in concurrent debug mode.\n\n"
    "  2. Do not start OrvTManager - just click OK to continue.\n"
    "     This debugger will have exclusive access to the target.\n\n";
constexpr const char* NOT_CONNECTED =
    "OrvTManager is running, but is not connected to the target yet.\n\n"
    "You have the following options:\n\n"
    "  1. Connect to the target using OrvTManager and then click OK below to continue.\n"
    "     This debugger will connect to the target in concurrent debug mode.\n\n"
    "  2. Close OrvTManager and then click OK to continue.\n"
    "     This debugger will have exclusive access to the target.\n\n";
constexpr const char* NOT_USED_RECENTLY =
    "This debugger was not used with OrvTManager recently, but OrvTManager is running now.\n\n"
    "You have the following options:\n\n"
    "  1. Close OrvTManager and then click OK to continue.\n"
    "     This debugger will have exclusive access to the target.\n\n"
    "  2. Do not close OrvTManager - just click OK to continue.\n"
    "     This debugger will connect to the target in concurrent debug mode.\n\n";

std::mutex pauseMutex;
Pause& currentPause() {
    static Pause pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return pause;
}

// Copies the function under the mutex and calls it after letting go, so a long wait does not block
// setPause.
void pause(int ms) {
    Pause copy;
    {
        std::lock_guard guard(pauseMutex);
        copy = currentPause();
    }
    copy(ms);
}

void warn(const std::string& text, const std::string& caption) {
    platform::MessageRequest request;
    request.text = text;
    request.caption = caption;
    request.icon = platform::MessageIcon::Warning;
    platform::showMessage(request);
}

// The path doubles as the name of the configuration entry that records a debugger's use of the
// manager. It is empty when the link cannot be read.
std::string runningProgram() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// This module's own file: the library every debugger is to load as its target manager.
std::string moduleFile() {
    // The function's own address lies inside this module, so the lookup finds the library's file
    // and not the program that loaded it.
    std::string file = platform::fileOfCode(reinterpret_cast<const void*>(&moduleFile));
    if (file.empty())
        return file;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::weakly_canonical(file, error);
    return error ? file : absolute.string();
}

// Ignores case, and a null text matches nothing.
bool named(const char* text, const char* name) {
    return text && ::strcasecmp(text, name) == 0;
}

// Holds the access lock for the length of a read of the table.
class AccessScope {
public:
    // Waits without limit. A manager thread that already holds the lock passes straight through,
    // since takes nest within a thread.
    explicit AccessScope(OrvSync& lock) : lock_(lock) { lock_.Lock(-1); }
    ~AccessScope() { lock_.Unlock(); }
    AccessScope(const AccessScope&) = delete;
    AccessScope& operator=(const AccessScope&) = delete;

private:
    OrvSync& lock_;
};

} // namespace

// Hands back the function it replaces, so that the caller can put it back later.
Pause setPause(Pause replacement) {
    std::lock_guard guard(pauseMutex);
    Pause previous = std::move(currentPause());
    currentPause() = std::move(replacement);
    return previous;
}

OrvTManager::OrvTManager() {
    // Both locks are opened without being taken: an object that merely exists must not look like a
    // running manager.
    active_.Create(ACTIVE_LOCK_NAME, 0);
    access_.Create(ACCESS_LOCK_NAME, 0);
    wakeup_.create(WAKEUP_EVENT_NAME, true, false);
    broker_ = getOrvAPI();
}

OrvTManager::~OrvTManager() {
    // Has to run before the locks are closed, because Unlock on a closed lock releases nothing.
    Deactivate();
    wakeup_.close();
    active_.Close();
    access_.Close();
}

// Returns 0 when the active lock can be taken, which means that no other thread holds it.
// Otherwise the sign of wait picks the answer, 1 for negative and 2 for the rest; the call itself
// does not wait.
int OrvTManager::GetState(int wait) {
    if (active_.Lock(0)) {
        active_.Unlock();
        return 0;
    }
    return wait < 0 ? 1 : 2;
}

int OrvTManager::Activate() {
    // Taken once per activation: a second take would outlive Deactivate and keep every debugger waiting
    // for a manager that has stopped.
    if (activeHeld_)
        return 1;
    if (active_.Lock(0)) {
        activeHeld_ = true;
        // Records this library's path for debuggers to load.
        if (auto key = platform::RegistryKey::open(TMANAGER_KEY, true))
            key->setString(FULL_DLL_PATH_VALUE, moduleFile());
        // Taken before the stored specification is cleared, so a debugger that is reading the
        // entry under this lock finishes first. From here on debuggers time out on the lock until
        // connectManager releases it.
        if (!accessHeld_) {
            access_.Lock(-1);
            accessHeld_ = true;
        }
        specification_.clear();
        configSet(CONNECT_SPEC_ENTRY, nullptr);
    } else {
        // Another manager is already active: it is signalled and given a moment to react. The
        // result is 1 here too, so it does not tell the caller which of the two managers is
        // active.
        if (wakeup_.isOpen())
            wakeup_.set();
        pause(WAKEUP_WAIT_MS);
    }
    return 1;
}

// Works from the inside out: JTAG object, connection, USB lister, then the locks. disconnect may
// take the access lock again, so the release of that lock has to follow it. The active lock goes
// last, so that other processes see a manager until everything else is down.
int OrvTManager::Deactivate() {
    const bool wasActive = activeHeld_;
    releaseJtag();
    if (connect_) {
        disconnect();
        if (broker_)
            broker_->ObjectRelease(connect_);
        connect_ = nullptr;
    }
    if (usbLister_ && broker_)
        broker_->ObjectRelease(usbLister_);
    usbLister_ = nullptr;
    // A stopped manager leaves no taken lock behind: other processes would otherwise see a manager that
    // is running and never connects until this thread ends.
    if (accessHeld_) {
        access_.Unlock();
        accessHeld_ = false;
    }
    if (wasActive) {
        active_.Unlock();
        activeHeld_ = false;
    }
    return 1;
}

// Detaches the link before giving up the object, so the object no longer refers to a link that is
// about to be closed. Does nothing when there is no JTAG object, which lets both Deactivate and
// disconnect call it.
void OrvTManager::releaseJtag() {
    if (!jtag_)
        return;
    jtag_->LinkAttach("ComLink", nullptr);
    if (broker_)
        broker_->ObjectRelease(jtag_);
    jtag_ = nullptr;
}

// Brings the manager back to its state between Activate and Connect: no connection, the access
// lock held again and the stored specification cleared. connect_ is kept, so a later Connect can
// use it again.
void OrvTManager::disconnect() {
    releaseJtag();
    if (connection_ && connect_) {
        connect_->Disconnect(connection_);
        // Only an active manager held the access lock before it connected; an object that never held
        // it would wait here behind the manager program for ever.
        if (activeHeld_ && !accessHeld_) {
            access_.Lock(-1);
            accessHeld_ = true;
        }
    }
    connection_ = nullptr;
    configSet(CONNECT_SPEC_ENTRY, nullptr);
}

// A caller object marks a debugger, which connects through that object. Without one this is the
// manager's own connection, and choices is ignored in favour of the fixed manager choices.
IOrvInterface* OrvTManager::Connect(const char* specification, const char* choices, IOrvConnect* caller) {
    return caller ? connectForDebugger(specification, choices, *caller) : connectManager(specification);
}

// Repeats until the debugger knows which connection to make; specification_ carries the decision
// out of the loop, and empty means the debugger's own. For example, a program with a stored entry
// but no manager is warned and loses the entry; if there is still no manager on the next pass, the
// loop ends and the debugger connects by itself.
IOrvInterface* OrvTManager::connectForDebugger(const char* specification, const char* choices,
                                               IOrvConnect& caller) {
    const std::string program = runningProgram();
    bool firstPass = true;
    for (;;) {
        // Taking the active lock proves that no manager holds it. It is given back at once, so
        // that this debugger does not pass for a manager.
        if (active_.Lock(0)) {
            active_.Unlock();
            if (!configGet(program.c_str(), nullptr)) {
                specification_.clear();
                break;
            }
            warn(NOT_RUNNING, program);
            configSet(program.c_str(), nullptr);
            continue;
        }
        const char* message = NOT_CONNECTED;
        // The manager keeps this lock until it is connected, so a timeout leaves the message at
        // NOT_CONNECTED and the loop tries again after the warning.
        if (access_.Lock(ACCESS_PROBE_MS)) {
            // A program with no entry of its own is warned once. On a later pass firstPass is
            // false, and it goes on with the manager's connection.
            if (!firstPass || configGet(program.c_str(), nullptr)) {
                std::string managerSpecification;
                // Read while the access lock is held, so the manager cannot be disconnecting and
                // clearing the entry under it. Storing the text under the program's name marks it
                // as a recent user for its next Connect.
                configGet(CONNECT_SPEC_ENTRY, &managerSpecification);
                specification_ = managerSpecification;
                configSet(program.c_str(), specification_.c_str());
                access_.Unlock();
                break;
            }
            firstPass = false;
            // Released before the warning appears, so the manager is not kept waiting while the
            // message is open.
            access_.Unlock();
            message = NOT_USED_RECENTLY;
        }
        warn(message, program);
    }
    if (!specification_.empty())
        return caller.Connect(specification_.c_str(), CONCURRENT_CHOICES);
    return caller.Connect(specification, choices);
}

IOrvInterface* OrvTManager::connectManager(const char* specification) {
    if (connection_) {
        warn(ALREADY_CONNECTED, "OrvTManager");
        return nullptr;
    }
    // Made on the first connection and kept until Deactivate. It comes from broker_, so broker_ is
    // known to be set in the rest of this method.
    if (!connect_ && broker_)
        connect_ = static_cast<IOrvConnect*>(broker_->ObjectCreate(IORV_CONNECT_NAME, "Brevoc", ""));
    if (!connect_)
        return nullptr;
    connection_ = connect_->Connect(specification ? specification : MANAGER_SPEC_FILE, MANAGER_CHOICES);
    if (!connection_)
        return nullptr;
    // The JTAG object needs the bare link. The connection may be that link or a protocol on top of
    // it; with any other interface link stays null.
    IOrvCom* link = nullptr;
    if (named(connection_->InterfaceName(), IORV_COM_NAME))
        link = static_cast<IOrvCom*>(connection_);
    else if (named(connection_->InterfaceName(), IORV_PROTOCOL_NAME))
        link = static_cast<IOrvProtocol*>(connection_)->GetCom();
    const char* connected = connect_->GetConnectSpec(connection_);
    // Stored before the access lock is released below, so the first debugger let through finds the
    // specification in place.
    configSet(CONNECT_SPEC_ENTRY, connected);

    // Only a configuration that ran and did not answer OK counts as failure. A missing JTAG or
    // configuration object leaves the connection standing. A result of 0x100 has a low byte of 0
    // and fails, while 0x101 passes.
    bool failed = false;
    jtag_ = static_cast<IOrvJtag*>(broker_->ObjectCreate(IORV_JTAG_NAME, "OrvJtag", ""));
    if (jtag_) {
        jtag_->LinkAttach("ComLink", link);
        if (auto* configuration =
                static_cast<IUOrvJtag*>(broker_->ObjectCreate(IUORV_JTAG_NAME, "UOrvJtag", ""))) {
            // The sheet answers OK in the low byte of its result.
            failed = (configuration->Configure(jtag_, JTAG_OPTIONS) & 0xFF) == 0;
            broker_->ObjectRelease(configuration);
        }
    }
    // The access lock has not been released yet at this point, so undoing the connection leaves an
    // active manager still holding debuggers back.
    if (failed) {
        releaseJtag();
        connect_->Disconnect(connection_);
        connection_ = nullptr;
        configSet(CONNECT_SPEC_ENTRY, nullptr);
        return nullptr;
    }
    // Lets waiting debuggers through, now that the connection and its stored specification are
    // both complete.
    if (accessHeld_) {
        access_.Unlock();
        accessHeld_ = false;
    }
    return connection_;
}

// Returns 1 when a row, the connection or the remembered specification changed, and 0 otherwise.
// The rows are refreshed first, so the check for a lost connection works on the devices present
// now.
int OrvTManager::ListDevices(int) {
    bool changed = false;
    if (!usbLister_ && broker_)
        usbLister_ = static_cast<IOrvCom*>(broker_->ObjectCreate(IORV_COM_NAME, "OrvComUSB", ""));
    if (usbLister_)
        changed = updateRowsFromLister();
    if (connection_ && connect_) {
        const char* text = connect_->GetConnectSpec(connection_);
        const std::string connected = text ? text : "";
        if (specification_.empty() && !connected.empty()) {
            specification_ = connected;
            changed = true;
        }
        bool any = false;
        for (DeviceRecord& device : devices_) {
            // A row belongs to the connection when its name occurs anywhere in the connection's
            // specification text.
            if (connected.find(device.name) == std::string::npos)
                continue;
            any = true;
            if (device.state != STATE_CONNECTED) {
                device.state = STATE_CONNECTED;
                changed = true;
            }
        }
        if (any)
            return changed ? 1 : 0;
        // The device the manager was connected to is gone.
        disconnect();
        changed = true;
    }
    // Reached only without a connection or after losing it, so no row may stay marked as
    // connected.
    for (DeviceRecord& device : devices_) {
        if (device.state == STATE_CONNECTED) {
            device.state = STATE_AVAILABLE;
            changed = true;
        }
    }
    return changed ? 1 : 0;
}

// Makes the table match the lister in two passes, first dropping or updating the known rows and
// then appending new devices. Rows that stay keep their order, title and sub-entries. Without the
// name interface the table is left as it is.
bool OrvTManager::updateRowsFromLister() {
    auto* names = static_cast<IOrvComDevName*>(usbLister_->AcquireInterface(IORV_COM_DEV_NAME_NAME));
    if (!names)
        return false;
    // The lister comes with the link module's own device class already set: nothing to add.
    const int count = names->Enumerate();
    auto nameOf = [&](int index, std::string& text) {
        char buffer[MAX_DEVICE_NAME + 1] = {};
        const int needed = names->GetDeviceName(index, sizeof buffer, buffer);
        // The buffer holds 101 bytes, so results from 1 to 101 are accepted, while 0 or 102 marks
        // the device as unreadable. Such a device gets no row, and a row it had before is dropped.
        if (needed <= 0 || needed > static_cast<int>(sizeof buffer))
            return false;
        text = buffer;
        return true;
    };
    auto stateOf = [&](int index) {
        switch (names->GetDeviceState(index)) {
        case ORV_DEVICE_IN_USE:
            return STATE_EXCLUSIVE;
        case ORV_DEVICE_SHARED:
            return STATE_SHARED;
        default:
            return STATE_AVAILABLE;
        }
    };
    bool changed = false;
    // A negative count is treated as no devices: the loops below do not run for it, and every row
    // is erased.
    std::vector<std::string> present(static_cast<std::size_t>(count > 0 ? count : 0));
    std::vector<bool> readable(present.size(), false);
    for (int i = 0; i < count; ++i)
        readable[static_cast<std::size_t>(i)] = nameOf(i, present[static_cast<std::size_t>(i)]);
    for (auto it = devices_.begin(); it != devices_.end();) {
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i)
            if (readable[static_cast<std::size_t>(i)] && present[static_cast<std::size_t>(i)] == it->name)
                found = i;
        if (found < 0) {
            it = devices_.erase(it);
            changed = true;
            continue;
        }
        // A connected row keeps its state here; ListDevices alone decides when the connection is
        // over.
        if (it->state != STATE_CONNECTED) {
            const char* state = stateOf(found);
            if (it->state != state) {
                it->state = state;
                changed = true;
            }
        }
        ++it;
    }
    for (int i = 0; i < count; ++i) {
        if (!readable[static_cast<std::size_t>(i)])
            continue;
        const std::string& name = present[static_cast<std::size_t>(i)];
        bool known = false;
        // The search includes rows added earlier in this loop, so a name the lister reports twice
        // still gets one row.
        for (const DeviceRecord& device : devices_)
            known = known || device.name == name;
        if (known)
            continue;
        DeviceRecord device;
        device.name = name;
        device.title = name;
        device.state = stateOf(i);
        devices_.push_back(std::move(device));
        changed = true;
    }
    usbLister_->ReleaseInterface(names);
    return changed;
}

// Gives null for an index outside the table. It takes no lock itself; the accessors hold the
// access lock around it.
const DeviceRecord* OrvTManager::row(int index) const {
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return nullptr;
    return &devices_[static_cast<std::size_t>(index)];
}

int OrvTManager::DeviceCount() {
    AccessScope scope(access_);
    return static_cast<int>(devices_.size());
}

// The text belongs to the row and the lock is released on return, so the pointer is good only
// until ListDevices next changes the table. Callers that need it longer must copy it.
const char* OrvTManager::DeviceName(int index) {
    AccessScope scope(access_);
    const DeviceRecord* device = row(index);
    return device ? device->name.c_str() : nullptr;
}

const char* OrvTManager::DeviceTitle(int index) {
    AccessScope scope(access_);
    const DeviceRecord* device = row(index);
    return device ? device->title.c_str() : nullptr;
}

int OrvTManager::DeviceValue(int index) {
    AccessScope scope(access_);
    const DeviceRecord* device = row(index);
    return device ? device->value : 0;
}

const char* OrvTManager::DeviceState(int index) {
    AccessScope scope(access_);
    const DeviceRecord* device = row(index);
    return device ? device->state.c_str() : nullptr;
}

int OrvTManager::HasDevice(int index) {
    AccessScope scope(access_);
    return row(index) ? 1 : 0;
}

// Returns -1 for a row that does not exist, which keeps it apart from a row with 0 sub-entries.
int OrvTManager::SubEntryCount(int index) {
    AccessScope scope(access_);
    const DeviceRecord* device = row(index);
    return device ? static_cast<int>(device->subEntries.size()) : -1;
}

const char* OrvTManager::subEntryText(int index, int entry, int text) {
    AccessScope scope(access_);
    const DeviceRecord* device = row(index);
    if (!device || entry < 0 || entry >= static_cast<int>(device->subEntries.size()))
        return nullptr;
    const std::vector<std::string>& texts = device->subEntries[static_cast<std::size_t>(entry)];
    // The cast also rejects a negative text: -1 becomes the largest size_t and fails the
    // comparison.
    return static_cast<std::size_t>(text) < texts.size() ? texts[static_cast<std::size_t>(text)].c_str()
                                                         : nullptr;
}

// A sub-entry is marked when its fourth text exists and is not empty. Of three sub-entries, one
// with three texts, one with an empty fourth and one with "x" there, only the last counts. A
// negative index adds up all rows.
int OrvTManager::CountMarkedSubEntries(int index) {
    AccessScope scope(access_);
    auto marked = [](const DeviceRecord& device) {
        int count = 0;
        for (const std::vector<std::string>& texts : device.subEntries)
            count += texts.size() > 3 && !texts[3].empty() ? 1 : 0;
        return count;
    };
    if (index >= 0) {
        const DeviceRecord* device = row(index);
        return device ? marked(*device) : 0;
    }
    int count = 0;
    for (const DeviceRecord& device : devices_)
        count += marked(device);
    return count;
}

// With a null value this only tells whether the entry exists. Otherwise value must have room for
// ORV_TEXT_BUFFER_SIZE bytes; longer text is cut to one byte less, so the ending zero always fits.
int OrvTManager::ConfigGet(const char* name, char* value) {
    std::string text;
    if (!configGet(name, value ? &text : nullptr))
        return 0;
    if (value) {
        const std::size_t length = std::min<std::size_t>(text.size(), ORV_TEXT_BUFFER_SIZE - 1);
        std::memcpy(value, text.data(), length);
        value[length] = '\0';
    }
    return 1;
}

int OrvTManager::ConfigSet(const char* name, const char* value) {
    return configSet(name, value) ? 1 : 0;
}

} // namespace orvtm
