// Which USB emulator a "USB <name>" port means, asked of the real USB link module the broker makes,
// with the devices served in this process.

#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectWait.h"
#include "tools/Brevoc/LinkDeviceScan.h"
#include "tools/Brevoc/PortSearch.h"

#include "core/ComProtocolDummy.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvSync.h"
#include "platform/ChildProcess.h"
#include "platform/MessageSink.h"
#include "platform/NamedMutex.h"

#include "StrovikFirmware.h"
#include "TempFolder.h"
#include "UsbDeviceSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>

#include <unistd.h>

using namespace brevoc;

namespace {

// Each test runs a real search over simulated devices that live in a temporary folder named by an
// environment variable. connectState() and the message sink are global, so SetUp puts them into a
// known state and TearDown undoes it.
class FindUsbDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        setOrvAPIFolder(KIV_BIN_DIR);
        IOrvAPI* broker = getOrvAPI();
        ASSERT_NE(broker, nullptr);
        broker->SetDllFolder(KIV_BIN_DIR);
        broker->SetBaseFolder(KIV_BIN_DIR);
        // Options are reset because one test sets "only", which would otherwise suppress the
        // questions in the tests after it.
        connectState().options = ConnectOptions{};
        connectState().logStream = &messages;
        // Takes the place of the message box: the text is kept and the current value of answer is
        // returned, so a test can change its reply between two searches.
        previousSink_ = platform::setMessageSink([this](const platform::MessageRequest& request) {
            questions.push_back(request.text);
            return int(answer);
        });
    }
    void TearDown() override {
        // The devices go first, while the folder and the firmware their handlers use still exist.
        devices.clear();
        // The stream and the sink's captured pointer belong to this fixture, so the global state
        // must let go of both before it is destroyed.
        connectState().logStream = nullptr;
        platform::setMessageSink(previousSink_);
        ::unsetenv("KIV_USB_DEVICES");
    }
    sim::UsbDeviceSim& addDevice(const std::string& name, const std::string& serial) {
        sim::UsbDeviceConfig config;
        config.productName = "Strovik";
        config.serial = serial;
        // Held by pointer so that the returned reference stays valid when a later device makes the
        // vector grow.
        devices.push_back(std::make_unique<sim::UsbDeviceSim>(config));
        EXPECT_TRUE(devices.back()->start(folder.file("usb"), name));
        return *devices.back();
    }

    // A device that answers as the emulator's firmware does.
    void addEmulator(const std::string& name, const std::string& serial) {
        // The simulator expects a list of replies. An empty answer becomes an empty list, so the
        // device stays silent instead of sending a reply of no bytes.
        addDevice(name, serial).setPeer([this](const std::vector<std::uint8_t>& request) {
            auto reply = firmware.answer(request);
            return reply.empty() ? std::vector<std::vector<std::uint8_t>>{}
                                 : std::vector<std::vector<std::uint8_t>>{reply};
        });
    }

    TempFolder folder;
    sim::StrovikFirmware firmware;
    std::vector<std::unique_ptr<sim::UsbDeviceSim>> devices;
    // Declared before search, which is built from it.
    BrokerLinkFactory links;
    PortSearch search{links};
    std::ostringstream messages;
    std::vector<std::string> questions;
    platform::MessageAnswer answer = platform::AnswerNo;

private:
    platform::MessageSink previousSink_;
};

TEST_F(FindUsbDeviceTest, ANamedDeviceIsFoundAndALoneOneStandsInForAnother) {
    sim::UsbDeviceSim& only = addDevice("a", "5001");
    // Product and serial number are joined by a colon; the result is the link class to create and
    // the path to open.
    auto [usbClass, path] = search.findUsbDevice("USB Strovik:5001");
    EXPECT_EQ(usbClass, "OrvComUSB");
    EXPECT_EQ(path, only.path());
    // The one device there is taken for a serial number that is not there, without a question.
    auto [otherClass, otherPath] = search.findUsbDevice("USB Strovik:9999");
    EXPECT_EQ(otherClass, "OrvComUSB");
    EXPECT_EQ(otherPath, only.path());
    EXPECT_TRUE(questions.empty());
    // Another product is no stand-in.
    EXPECT_EQ(search.findUsbDevice("USB Other:5001").first, "");
}

TEST_F(FindUsbDeviceTest, AmongSeveralDevicesTheUserIsAskedForAnother) {
    addDevice("a", "5001");
    sim::UsbDeviceSim& second = addDevice("b", "5002");
    // An exact serial number among several devices is taken without asking.
    EXPECT_EQ(search.findUsbDevice("USB Strovik:5002").second, second.path());
    EXPECT_TRUE(questions.empty());

    answer = platform::AnswerNo;
    EXPECT_EQ(search.findUsbDevice("USB Strovik:7").first, "");
    // Refusing leads on to the next candidate: two devices, two questions, and then no result.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0],
              "USB device Strovik:7 not found or is in use.\nDo you want to connect to Strovik:5001 "
              "instead?");

    questions.clear();
    answer = platform::AnswerYes;
    EXPECT_EQ(search.findUsbDevice("USB Strovik:7").first, "OrvComUSB");
    // The first Yes ends the asking, so the second device is never offered.
    EXPECT_EQ(questions.size(), 1u);

    // With "-only" no other device is offered.
    questions.clear();
    connectState().options.only = true;
    EXPECT_EQ(search.findUsbDevice("USB Strovik:7").first, "");
    EXPECT_TRUE(questions.empty());
}

// Takes no lock at all; it writes down the calls in order so a test can check the name, the
// timeout and the release.
class RecordingSync final : public IOrvSync {
public:
    const char* InterfaceName() override { return IORV_SYNC_NAME; }
    int InterfaceVersion() override { return IORV_SYNC_VERSION; }
    const char* Name() override { return "OrvSync"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int Create(const char* name, int owned) override {
        calls.push_back(std::string("Create ") + name + " " + std::to_string(owned));
        return 1;
    }
    int Close() override { return 1; }
    int Reserved8() override { return 0; }
    int Lock(int timeout) override {
        calls.push_back("Lock " + std::to_string(timeout));
        return 1;
    }
    int Unlock() override {
        calls.push_back("Unlock");
        return 1;
    }
    std::vector<std::string> calls;
};

// A device's lock is named by its serial number for every process of the machine: tests that take the
// lock give their device a number of their own process, so tests running beside them never hold it.
std::string processSerial() {
    return std::to_string(::getpid());
}

TEST_F(FindUsbDeviceTest, ASharedUsbLinkIsOpenedUnderTheDevicesLock) {
    const std::string serial = processSerial();
    addEmulator("a", serial);
    ComProtocolDummy protocol;
    auto kind = makeEmulatorKind("Strovik", &protocol);

    // The caller's lock object takes the device's name and is held until the link is given back.
    RecordingSync sync;
    // With an object set here the search locks through it instead of through a lock of its own.
    connectState().currentSync = &sync;
    IOrvCom* link =
        search.openAndVerify(*kind, "Emu=Strovik;Port=USB Strovik:" + serial, "Emu=Strovik;Port=USB;Shared");
    ASSERT_NE(link, nullptr) << messages.str();
    // The name is made of the product and the serial number, is created without being owned, and
    // is then waited for without a limit (-1).
    EXPECT_EQ(sync.calls, (std::vector<std::string>{"Create OrvSync_Strovik_" + serial + " 0", "Lock -1"}));
    char shared[ORV_TEXT_BUFFER_SIZE] = {};
    // Passes as well when the link has no such parameter; if it has one, the value must be "yes".
    EXPECT_TRUE(link->ParamGetValue("sharedmode", shared) == 0 || std::string(shared) == "yes");
    // openAndVerify leaves the protocol's link lock held in kind->lock. The test ends it as the
    // owner would: release, destroy, then clear the pointer so the kind can be used for the next
    // search.
    protocol.LockRelease(kind->lock);
    protocol.LockDestroy(kind->lock);
    kind->lock = nullptr;
    search.releaseChannel(link);
    // Releasing the channel is what frees the caller's lock, so this call must be the last one
    // recorded.
    EXPECT_EQ(sync.calls.back(), "Unlock");
    // The object is local to this test, and the second half needs the path without a caller's
    // lock.
    connectState().currentSync = nullptr;

    // Without one the module's own named lock is taken while opening and free again afterwards (the
    // protocol's link lock, of the same name here, is held until the kind's search ends).
    link =
        search.openAndVerify(*kind, "Emu=Strovik;Port=USB Strovik:" + serial, "Emu=Strovik;Port=USB;Shared");
    ASSERT_NE(link, nullptr) << messages.str();
    protocol.LockRelease(kind->lock);
    protocol.LockDestroy(kind->lock);
    kind->lock = nullptr;
    platform::NamedMutex lock;
    ASSERT_TRUE(lock.create("OrvSync_Strovik_" + serial, false));
    // A timeout of zero succeeds only if nobody holds the lock now, while the link is still open.
    // The lock therefore covers the opening and not the life of the link.
    EXPECT_EQ(lock.lock(0), platform::NamedMutex::Wait::Acquired);
    lock.unlock();
    search.releaseChannel(link);
}

TEST_F(FindUsbDeviceTest, ADevicesLockLeftByADeadProcessIsTakenOver) {
    const std::string serial = processSerial();
    addEmulator("a", serial);
    platform::ChildProcess crashed;
    // The child ends while it owns the lock with this device's name, and its exit code 0 confirms
    // that it got that far.
    ASSERT_TRUE(crashed.start({KIV_CHILD_PROGRAM, "die-owning", "OrvSync_Strovik_" + serial}));
    ASSERT_EQ(crashed.wait(std::chrono::seconds(30)), 0);

    // Without a protocol there is no link lock to release afterwards, unlike in the tests that
    // pass one.
    auto kind = makeEmulatorKind("Strovik", nullptr);
    IOrvCom* link =
        search.openAndVerify(*kind, "Emu=Strovik;Port=USB Strovik:" + serial, "Emu=Strovik;Port=USB;Shared");
    ASSERT_NE(link, nullptr) << messages.str();
    search.releaseChannel(link);
}

TEST_F(FindUsbDeviceTest, TheInterfaceRescanListsEveryDeviceByName) {
    addDevice("a", "5001");
    addDevice("b", "5002");
    LinkDeviceScan scan(links);
    std::vector<std::string> texts;
    for (const DeviceItem& item : scan.usbItems())
        texts.push_back(item.text + "/" + std::to_string(item.image));
    // The order in which the devices are found is not part of the rule under test.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"USB Strovik:5001/5", "USB Strovik:5002/5"}));
    EXPECT_FALSE(scan.rlinkPresent()) << "no RLink adapter in the device folder";
}

TEST_F(FindUsbDeviceTest, ALinkLockHeldElsewhereGivesUpAfterTenSecondsOfWaits) {
    const std::string serial = processSerial();
    addEmulator("a", serial);
    int waited = 0;
    // Adds up the requested waits instead of sleeping, so running into the limit takes no real
    // time.
    WaitFunction previous = setConnectWait([&](int milliseconds) { waited += milliseconds; });
    platform::NamedMutex holder;
    ASSERT_TRUE(holder.create("OrvSync_Strovik_" + serial, false));
    // Held under the device's name before the search starts, so the search cannot get its link
    // lock.
    ASSERT_EQ(holder.lock(0), platform::NamedMutex::Wait::Acquired);

    ComProtocolDummy protocol;
    auto kind = makeEmulatorKind("Strovik", &protocol);
    const std::string specification = "Emu=Strovik;Port=USB Strovik:" + serial;
    EXPECT_EQ(search.openAndVerify(*kind, specification, "Emu=Strovik;Port=USB"), nullptr);
    EXPECT_NE(messages.str().find("Cannot lock access to " + specification + ".\n"), std::string::npos)
        << messages.str();
    // The sum of the waits, in milliseconds, must be exactly the ten seconds of the limit.
    EXPECT_EQ(waited, 10000);
    // After giving up, no lock may remain in the kind, or a later release would act on one that
    // was never taken.
    EXPECT_EQ(kind->lock, nullptr);

    // Free again, the same device opens at once.
    holder.unlock();
    waited = 0;
    IOrvCom* link = search.openAndVerify(*kind, specification, "Emu=Strovik;Port=USB");
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_LT(waited, 10000) << "the link lock was taken without running out its limit";
    protocol.LockRelease(kind->lock);
    protocol.LockDestroy(kind->lock);
    kind->lock = nullptr;
    search.releaseChannel(link);
    // The replacement refers to the local counter, so it must not stay installed after this test.
    setConnectWait(previous);
}

} // namespace
