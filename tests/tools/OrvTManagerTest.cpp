// The target manager object in this process: its state, activation and deactivation against a second
// thread, and the device table's accessors.

#include "tools/OrvTManager/OrvTManager.h"

#include "core/OrvAPILocator.h"
#include "platform/NamedEvent.h"
#include "tools/OrvTManager/TManagerStore.h"

#include "TManagerTestFolders.h"
#include "UsbDeviceSim.h"

#include "platform/UsbDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <vector>

using orvtm::OrvTManager;

namespace {

// Runs f on a new thread and waits for its result, so the calls of a test still happen one after
// another. The explicit async policy matters: a deferred call would run inside get() on the test's
// own thread, and a lock that its holder may take again would then look free.
template <class F> auto onOtherThread(F f) {
    return std::async(std::launch::async, f).get();
}

class OrvTManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setOrvAPIFolder(KIV_BIN_DIR);
        // The replacement records the wait instead of sleeping. It captures the fixture, so
        // TearDown has to put the previous function back before the fixture is gone.
        previousPause_ = orvtm::setPause([this](int ms) { pauses.push_back(ms); });
    }
    void TearDown() override { orvtm::setPause(previousPause_); }

    TManagerRegistry registry;
    // Milliseconds of each pause asked for, in order. A second manager adds to it from another
    // thread, and waiting on the future makes that entry visible before the test reads it.
    std::vector<int> pauses;

private:
    orvtm::Pause previousPause_;
};

TEST_F(OrvTManagerTest, Identity) {
    OrvTManager manager;
    EXPECT_STREQ(manager.InterfaceName(), "IOrvTManager");
    EXPECT_EQ(manager.InterfaceVersion(), 101);
    EXPECT_STREQ(manager.Name(), "OrvTManager");
    EXPECT_EQ(manager.Version(), 101);
    EXPECT_EQ(manager.AcquireInterface("IOrvTManager"), nullptr);
}

// Activation is looked at from two sides: the thread that activated, which can take its locks
// again, and a second thread, which can't.
TEST_F(OrvTManagerTest, ActivateKeepsTheLocksAndDeactivateGivesThemBack) {
    OrvTManager manager;
    EXPECT_EQ(manager.GetState(0), 0) << "no manager yet";
    ASSERT_TRUE(orvtm::configSet(orvtm::CONNECT_SPEC_ENTRY, "Emu=Strovik;Port=USB"));
    ASSERT_TRUE(orvtm::configSet("/opt/debugger", "Emu=Strovik"));

    EXPECT_EQ(manager.Activate(), 1);
    EXPECT_TRUE(pauses.empty());
    // A null buffer asks only whether the entry exists.
    EXPECT_FALSE(orvtm::configGet(orvtm::CONNECT_SPEC_ENTRY, nullptr)) << "a fresh start holds no connection";
    EXPECT_TRUE(orvtm::configGet("/opt/debugger", nullptr)) << "other entries stay";
    auto key = platform::RegistryKey::open(orvtm::TMANAGER_KEY, false);
    ASSERT_TRUE(key);
    // A missing value becomes an empty path, which is not absolute, so the checks below report it
    // instead of the test reading an empty optional.
    const std::string path = key->getString(orvtm::FULL_DLL_PATH_VALUE).value_or("");
    EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;

    // The manager's own thread takes the active lock again; other threads see it taken and the access
    // lock held while the manager is not connected.
    EXPECT_EQ(manager.GetState(0), 0);
    // The argument changes the answer for one and the same state: -1 gives 1 where 0 gives 2.
    EXPECT_EQ(onOtherThread([&] { return manager.GetState(-1); }), 1);
    EXPECT_EQ(onOtherThread([&] { return manager.GetState(0); }), 2);
    EXPECT_EQ(onOtherThread([&] { return manager.LockAccess(0); }), 0);
    EXPECT_EQ(manager.LockAccess(0), 1) << "the holder takes it again";
    // Pairs with the LockAccess above, so that the later check for a free access lock depends on
    // Deactivate alone.
    EXPECT_EQ(manager.UnlockAccess(), 1);

    // A second manager program wakes the first and waits a second.
    platform::NamedEvent wakeup;
    ASSERT_TRUE(wakeup.open(orvtm::WAKEUP_EVENT_NAME));
    // A wait of 0 only polls. The event is unset here and set after the second manager's Activate,
    // which ties the signal to that call.
    EXPECT_FALSE(wakeup.wait(0));
    EXPECT_EQ(onOtherThread([] {
                  // The second manager lives and dies inside the lambda, on its own thread, so it
                  // is gone before the first one is checked again. Its Activate answers 1 although
                  // the first is still active.
                  OrvTManager second;
                  return second.Activate();
              }),
              1);
    EXPECT_TRUE(wakeup.wait(0));
    EXPECT_EQ(pauses, std::vector<int>{1000});

    EXPECT_EQ(manager.Activate(), 1) << "again";
    EXPECT_EQ(manager.Deactivate(), 1);
    EXPECT_EQ(onOtherThread([&] { return manager.GetState(0); }), 0) << "one Deactivate ends any activation";
    EXPECT_EQ(onOtherThread([&] {
                  // Taking and giving back happen in one call on one thread, because the lock
                  // belongs to the thread that took it.
                  const int taken = manager.LockAccess(0);
                  manager.UnlockAccess();
                  return taken;
              }),
              1)
        << "a stopped manager leaves the access lock free";
}

TEST_F(OrvTManagerTest, ActivationWithoutARegistryGoesOn) {
    ::setenv(platform::REGISTRY_ROOT_VARIABLE, "relative/not/usable", 1);
    // The registry root is already unusable when the manager is made. Activation still takes the
    // locks, as the 2 seen from the other thread shows; only the store's calls answer 0.
    OrvTManager manager;
    EXPECT_EQ(manager.Activate(), 1);
    EXPECT_EQ(onOtherThread([&] { return manager.GetState(0); }), 2);
    EXPECT_EQ(manager.ConfigSet("ComLink", "x"), 0);
    // Filled beforehand to show that a failed read leaves the caller's buffer alone.
    char value[ORV_TEXT_BUFFER_SIZE] = "unchanged";
    EXPECT_EQ(manager.ConfigGet("ComLink", value), 0);
    EXPECT_STREQ(value, "unchanged");
}

TEST_F(OrvTManagerTest, TheStoreThroughTheInterface) {
    OrvTManager manager;
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(manager.ConfigSet("ComLink", "x"), 1);
    // Entry names are compared without regard to case: stored as ComLink, found as COMLINK and
    // comlink.
    EXPECT_EQ(manager.ConfigGet("COMLINK", value), 1);
    EXPECT_STREQ(value, "x");
    EXPECT_EQ(manager.ConfigGet("comlink", nullptr), 1);
    // A null name with a null value empties the store, so ComLink is gone afterwards.
    EXPECT_EQ(manager.ConfigSet(nullptr, nullptr), 1);
    EXPECT_EQ(manager.ConfigGet("ComLink", value), 0);
}

TEST_F(OrvTManagerTest, DeviceAccessorsAnswerForRowsOutsideTheTable) {
    OrvTManager manager;
    // The table is filled directly, without an emulator. A row is name, title, value, state and
    // its sub-entries of four texts each.
    manager.devices() = {
        {"Strovik:5001", "first", 0, "Available", {{"a", "b", "c", "marked"}, {"d", "e", "f", ""}}},
        {"Strovik:5002", "second", 7, "Used (shared)", {{"g", "h", "i", "x"}}},
    };
    EXPECT_EQ(manager.DeviceCount(), 2);
    EXPECT_STREQ(manager.DeviceName(1), "Strovik:5002");
    EXPECT_STREQ(manager.DeviceTitle(0), "first");
    EXPECT_EQ(manager.DeviceValue(1), 7);
    EXPECT_STREQ(manager.DeviceState(1), "Used (shared)");
    EXPECT_EQ(manager.HasDevice(1), 1);
    EXPECT_EQ(manager.SubEntryCount(0), 2);
    EXPECT_STREQ(manager.SubEntryText1(0, 1), "d");
    EXPECT_STREQ(manager.SubEntryText2(0, 1), "e");
    EXPECT_STREQ(manager.SubEntryText3(0, 1), "f");
    EXPECT_STREQ(manager.SubEntryText4(0, 0), "marked");
    // A sub-entry counts as marked when its fourth text is not empty. Row 0 has "marked" and "",
    // which gives 1; row -1 means the whole table, so the "x" of row 1 makes it 2.
    EXPECT_EQ(manager.CountMarkedSubEntries(0), 1);
    EXPECT_EQ(manager.CountMarkedSubEntries(-1), 2);
    // Just before the table, just past its end, and far outside. SubEntryCount answers -1 here,
    // which tells a missing row from a row without sub-entries.
    for (int row : {-1, 2, 1000}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(manager.DeviceName(row), nullptr);
        EXPECT_EQ(manager.DeviceTitle(row), nullptr);
        EXPECT_EQ(manager.DeviceValue(row), 0);
        EXPECT_EQ(manager.DeviceState(row), nullptr);
        EXPECT_EQ(manager.HasDevice(row), 0);
        EXPECT_EQ(manager.SubEntryCount(row), -1);
        EXPECT_EQ(manager.SubEntryText1(row, 0), nullptr);
        EXPECT_EQ(manager.SubEntryText4(row, 0), nullptr);
        EXPECT_EQ(manager.CountMarkedSubEntries(row), row < 0 ? 2 : 0);
    }
    EXPECT_EQ(manager.SubEntryText1(1, 1), nullptr) << "sub-entry outside the row";
    EXPECT_EQ(manager.SubEntryText2(1, -1), nullptr);
}

// The table follows the emulators the USB link lists: one row each, its state by how the emulator is used,
// and rows of emulators that went are removed.
TEST_F(OrvTManagerTest, ListDevicesTellsHowEachEmulatorIsUsed) {
    ::setenv("KIV_USB_DEVICES", registry.folder.file("usb").c_str(), 1);
    // The order of adding fixes the indexes used further down: 0 is 5001 and 2 is 5003. The
    // pointers keep each simulator in place while the vector grows.
    std::vector<std::unique_ptr<sim::UsbDeviceSim>> emulators;
    auto add = [&](const std::string& serial) -> sim::UsbDeviceSim& {
        sim::UsbDeviceConfig config;
        config.productName = "Strovik";
        config.serial = serial;
        emulators.push_back(std::make_unique<sim::UsbDeviceSim>(config));
        EXPECT_TRUE(emulators.back()->start(registry.folder.file("usb"), "s" + serial));
        return *emulators.back();
    };
    add("5001");
    add("5002").refusePipe(0);
    add("5003").setSharedElsewhere(true);
    // Held by another process, as a debugger holds the emulator it connected to alone.
    add("5004");
    platform::UsbHandle holder;
    for (const std::string& path : platform::listUsbDevices(platform::USB_EMULATOR_CLASS))
        if (path.ends_with("s5004")) {
            EXPECT_EQ(holder.open(path), platform::UsbOk);
        }
    // Without this check a listing that lacks s5004 would pass the loop unnoticed.
    ASSERT_TRUE(holder.isOpen());

    OrvTManager manager;
    EXPECT_EQ(manager.ListDevices(0), 1);
    // A map by name keeps the comparison free of the order of the rows.
    std::map<std::string, std::string> rows;
    for (int row = 0; row < manager.DeviceCount(); ++row) {
        EXPECT_STREQ(manager.DeviceTitle(row), manager.DeviceName(row));
        EXPECT_EQ(manager.SubEntryCount(row), 0);
        rows[manager.DeviceName(row)] = manager.DeviceState(row);
    }
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{"Strovik:5001", "Available"},
                                                        {"Strovik:5002", "Used (exclusive)"},
                                                        {"Strovik:5003", "Used (shared)"},
                                                        {"Strovik:5004", "Used (exclusive)"}}));
    EXPECT_EQ(manager.ListDevices(0), 0) << "nothing changed";

    // Three changes before one call: 5003 is no longer shared, 5001 goes and 5004 is let go. 5002
    // still refuses its pipe and keeps its state.
    emulators[2]->setSharedElsewhere(false);
    emulators[0]->stop();
    holder.close();
    EXPECT_EQ(manager.ListDevices(0), 1);
    // Without this the row of 5001 would stay in the map from the first round.
    rows.clear();
    for (int row = 0; row < manager.DeviceCount(); ++row)
        rows[manager.DeviceName(row)] = manager.DeviceState(row);
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{"Strovik:5002", "Used (exclusive)"},
                                                        {"Strovik:5003", "Available"},
                                                        {"Strovik:5004", "Available"}}));
    ::unsetenv("KIV_USB_DEVICES");
}

} // namespace
