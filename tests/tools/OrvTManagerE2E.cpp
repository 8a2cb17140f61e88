// The target manager across processes: the stand-in manager program connects to the simulated Strovik,
// and debuggers (this test process with a recording connection object, or debugger programs through the
// real connection module) are told by the locks and the store whether they share it or connect alone.

#include "tools/OrvTManager/OrvTManager.h"

#include "core/OrvAPILocator.h"
#include "platform/MessageSink.h"
#include "tools/Brevoc/ConnectOptions.h"
#include "tools/OrvTManager/TManagerStore.h"

#include "TManagerRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

using orvtm::OrvTManager;

namespace {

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
constexpr const char* CONCURRENT_CHOICES = "Emu=Strovik,Port=USB,-only;Shared";

std::string thisProgram() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// A debugger's connection object that writes down what it is asked to connect with.
class RecordingConnect final : public IOrvConnect {
public:
    const char* InterfaceName() override { return IORV_CONNECT_NAME; }
    int InterfaceVersion() override { return IORV_CONNECT_VERSION; }
    const char* Name() override { return "OrvConnect"; }
    int Version() override { return 1; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    IOrvInterface* Connect(const char* specification, const char* choices) override {
        calls.push_back(std::string(specification ? specification : "(null)") + "|" +
                        (choices ? choices : "(null)"));
        return this;
    }
    const char* GetConnectSpec(IOrvInterface*) override { return ""; }
    void Disconnect(IOrvInterface*) override {}
    const char* GetConnectText(IOrvInterface*) override { return ""; }
    int GetFirmwareVersion(int) override { return -1; }
    int GetSerialNumber(int) override { return -1; }
    const char* GetEmulatorName(void*) override { return ""; }
    const char* GetInfoText() override { return ""; }
    void SetParentWindow(void*) override {}
    void SetLogStream(void*) override {}
    int SetReserved(int first, int) override { return first; }

    std::vector<std::string> calls;
};

class OrvTManagerE2E : public TManagerRig {
protected:
    void SetUp() override {
        TManagerRig::SetUp();
        previousSink_ = platform::setMessageSink([this](const platform::MessageRequest& request) {
            EXPECT_EQ(request.caption, thisProgram());
            EXPECT_EQ(request.icon, platform::MessageIcon::Warning);
            EXPECT_EQ(request.buttons, platform::MessageButtons::Ok);
            messages.push_back(request.text);
            // What the user does before pressing OK.
            if (messages.size() <= beforeOk.size() && beforeOk[messages.size() - 1])
                beforeOk[messages.size() - 1]();
            return platform::AnswerOk;
        });
    }
    void TearDown() override {
        platform::setMessageSink(previousSink_);
        TManagerRig::TearDown();
    }
    // The manager program running and connected to the simulated emulator.
    std::string connectedManager() {
        startEmulator();
        startHost();
        EXPECT_EQ(host->ask("activate"), "activate 1");
        EXPECT_EQ(host->ask("connect Emu=Strovik;Port=USB"), "connect IOrvProtocol") << host->errors();
        std::string specification;
        EXPECT_TRUE(orvtm::configGet(orvtm::CONNECT_SPEC_ENTRY, &specification));
        return specification;
    }

    std::vector<std::string> messages;
    std::vector<std::function<void()>> beforeOk;
    RecordingConnect caller;

private:
    platform::MessageSink previousSink_;
};

TEST_F(OrvTManagerE2E, NoManagerAndNoEntryConnectsAloneWithoutAWord) {
    OrvTManager manager;
    EXPECT_EQ(manager.Connect("Emu=Strovik;Port=USB", "Emu=Strovik;Port=USB", &caller), &caller);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(caller.calls, std::vector<std::string>{"Emu=Strovik;Port=USB|Emu=Strovik;Port=USB"});
}

TEST_F(OrvTManagerE2E, AnEntryWithoutAManagerIsShownOnceAndDeleted) {
    ASSERT_TRUE(orvtm::configSet(thisProgram().c_str(), "Emu=Strovik;Port=USB Strovik:5001"));
    OrvTManager manager;
    EXPECT_EQ(manager.Connect("Emu=WEX", nullptr, &caller), &caller);
    EXPECT_EQ(messages, std::vector<std::string>{NOT_RUNNING});
    EXPECT_FALSE(orvtm::configGet(thisProgram().c_str(), nullptr));
    EXPECT_EQ(caller.calls, std::vector<std::string>{"Emu=WEX|(null)"});
}

// The manager program runs but is not connected: the message comes again after every OK until the
// user closes the manager program, and the debugger then connects alone.
TEST_F(OrvTManagerE2E, AnUnconnectedManagerRepeatsItsMessageUntilItCloses) {
    startHost();
    ASSERT_EQ(host->ask("activate"), "activate 1");
    ASSERT_EQ(host->ask("state 0"), "state 0") << "the manager's own thread";
    OrvTManager manager;
    EXPECT_EQ(manager.GetState(-1), 1);
    EXPECT_EQ(manager.GetState(0), 2);
    beforeOk = {nullptr, nullptr, [this] { EXPECT_EQ(host->ask("deactivate"), "deactivate 1"); }};
    EXPECT_EQ(manager.Connect("Emu=Strovik;Port=USB", "Emu=Strovik;Port=USB", &caller), &caller);
    EXPECT_EQ(messages, (std::vector<std::string>{NOT_CONNECTED, NOT_CONNECTED, NOT_CONNECTED}));
    EXPECT_EQ(caller.calls, std::vector<std::string>{"Emu=Strovik;Port=USB|Emu=Strovik;Port=USB"});
    EXPECT_EQ(manager.GetState(0), 0);
}

// The manager connects while the user reads the message: the next pass shares its connection.
TEST_F(OrvTManagerE2E, AManagerThatConnectsMeanwhileIsShared) {
    startEmulator();
    startHost();
    ASSERT_EQ(host->ask("activate"), "activate 1");
    beforeOk = {[this] { EXPECT_EQ(host->ask("connect Emu=Strovik;Port=USB"), "connect IOrvProtocol"); }};
    OrvTManager manager;
    EXPECT_EQ(manager.Connect("Emu=WEX", nullptr, &caller), &caller);
    // Still the first pass for a debugger the manager does not know: it is asked once more.
    EXPECT_EQ(messages, (std::vector<std::string>{NOT_CONNECTED, NOT_USED_RECENTLY}));
    std::string specification;
    ASSERT_TRUE(orvtm::configGet(orvtm::CONNECT_SPEC_ENTRY, &specification));
    EXPECT_EQ(specification.rfind("Emu=Strovik;Port=USB Strovik:5001", 0), 0u) << specification;
    EXPECT_EQ(caller.calls, std::vector<std::string>{specification + "|" + CONCURRENT_CHOICES});
    std::string entry;
    EXPECT_TRUE(orvtm::configGet(thisProgram().c_str(), &entry));
    EXPECT_EQ(entry, specification);
}

// A connected manager and a debugger it does not know: one message, then concurrent debug mode with the
// manager's specification, and the debugger is known from then on.
TEST_F(OrvTManagerE2E, AConnectedManagerAndNoEntryShowTheThirdMessageOnceThenShare) {
    const std::string specification = connectedManager();
    OrvTManager manager;
    // While the user reads the message the debugger holds no lock: another thread of its process takes
    // the access lock at once.
    beforeOk = {[] {
        orvtm::OrvSync access;
        ASSERT_EQ(access.Create(orvtm::ACCESS_LOCK_NAME, 0), 1);
        EXPECT_EQ(std::async(std::launch::async,
                             [&] {
                                 const int taken = access.Lock(0);
                                 access.Unlock();
                                 return taken;
                             })
                      .get(),
                  1);
    }};
    EXPECT_EQ(manager.Connect("Emu=WEX", "Emu=WEX", &caller), &caller);
    EXPECT_EQ(messages, std::vector<std::string>{NOT_USED_RECENTLY});
    beforeOk.clear();
    EXPECT_EQ(caller.calls, std::vector<std::string>{specification + "|" + CONCURRENT_CHOICES});
    std::string entry;
    EXPECT_TRUE(orvtm::configGet(thisProgram().c_str(), &entry));
    EXPECT_EQ(entry, specification);

    // Known now: the next connection shares without a word.
    messages.clear();
    caller.calls.clear();
    EXPECT_EQ(manager.Connect("Emu=WEX", "Emu=WEX", &caller), &caller);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(caller.calls, std::vector<std::string>{specification + "|" + CONCURRENT_CHOICES});

    // The user closes the manager on the third message: the debugger connects alone.
    ASSERT_TRUE(orvtm::configSet(thisProgram().c_str(), nullptr));
    messages.clear();
    caller.calls.clear();
    beforeOk = {[this] { EXPECT_EQ(host->ask("deactivate"), "deactivate 1"); }};
    EXPECT_EQ(manager.Connect("Emu=WEX", "Emu=WEX", &caller), &caller);
    EXPECT_EQ(messages, std::vector<std::string>{NOT_USED_RECENTLY});
    EXPECT_EQ(caller.calls, std::vector<std::string>{"Emu=WEX|Emu=WEX"});
    EXPECT_FALSE(orvtm::configGet(orvtm::CONNECT_SPEC_ENTRY, nullptr)) << "disconnected on deactivation";
}

// The manager program's own connection: the store, the chain object with the link, the configuration
// asked with the manager's name, the lock it gives up for the debuggers, and no second connection.
TEST_F(OrvTManagerE2E, TheManagerConnectsConfiguresTheChainAndOpensTheAccessLock) {
    const std::string specification = connectedManager();
    EXPECT_EQ(specification.rfind("Emu=Strovik;Port=USB Strovik:5001", 0), 0u) << specification;
    EXPECT_EQ(jtagLog(), "Configure ,-appname=OrvTManager chain answers\n");
    auto key = platform::RegistryKey::open(orvtm::TMANAGER_KEY, false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->getString(orvtm::FULL_DLL_PATH_VALUE).value_or(""),
              std::filesystem::weakly_canonical(std::string(KIV_BIN_DIR) + "/OrvTManager.so").string());

    orvtm::OrvSync access;
    ASSERT_EQ(access.Create(orvtm::ACCESS_LOCK_NAME, 0), 1);
    EXPECT_EQ(access.Lock(0), 1) << "a connected manager leaves the access lock free";
    access.Unlock();

    EXPECT_EQ(host->ask("connect"), "connect none");
    EXPECT_TRUE(host->waitForErrors("OrvTManager: Already connected - close to disconnect", 1))
        << host->errors();

    EXPECT_EQ(host->ask("deactivate"), "deactivate 1");
    EXPECT_FALSE(orvtm::configGet(orvtm::CONNECT_SPEC_ENTRY, nullptr));
    EXPECT_EQ(access.Lock(0), 1) << "a stopped manager leaves no lock taken";
    access.Unlock();
}

TEST_F(OrvTManagerE2E, ARefusedConfigurationUndoesTheConnection) {
    startEmulator();
    ::setenv("KIV_UORVJTAG_ANSWER", "0", 1);
    startHost();
    ASSERT_EQ(host->ask("activate"), "activate 1");
    EXPECT_EQ(host->ask("connect Emu=Strovik;Port=USB"), "connect none");
    EXPECT_EQ(jtagLog(), "Configure ,-appname=OrvTManager chain answers\n");
    EXPECT_FALSE(orvtm::configGet(orvtm::CONNECT_SPEC_ENTRY, nullptr));
    orvtm::OrvSync access;
    ASSERT_EQ(access.Create(orvtm::ACCESS_LOCK_NAME, 0), 1);
    EXPECT_EQ(access.Lock(0), 0) << "still not connected";
}

// The device table of the manager program: the emulator as it is used, the row it is connected to, and
// a lost emulator, which also ends the manager's connection.
TEST_F(OrvTManagerE2E, ListDevicesFollowsTheEmulatorsAndTheirUse) {
    startEmulator();
    startHost();
    ASSERT_EQ(host->ask("activate"), "activate 1");
    EXPECT_EQ(host->ask("list"), "list 1 1");
    EXPECT_EQ(host->line().value_or(""), "row Strovik:5001|Strovik:5001|Available");
    EXPECT_EQ(host->ask("list"), "list 0 1") << "nothing changed";
    host->line();

    // A debugger that holds the emulator alone.
    auto alone = startDebugger("", "-nogui;Emu=Strovik;Port=USB;NoShared");
    const std::string connected = alone->line().value_or("");
    ASSERT_EQ(connected.rfind("connected IOrvProtocol|Emu=Strovik;Port=USB Strovik:5001", 0), 0u)
        << connected << "\n"
        << alone->errors();
    // Held alone by another process, the emulator keeps its row, used exclusively, until it is free.
    EXPECT_EQ(host->ask("list"), "list 1 1");
    EXPECT_EQ(host->line().value_or(""), "row Strovik:5001|Strovik:5001|Used (exclusive)");
    alone->closeInput();
    ASSERT_TRUE(alone->waitForEnd(std::chrono::seconds(30)));
    EXPECT_EQ(host->ask("list"), "list 1 1");
    EXPECT_EQ(host->line().value_or(""), "row Strovik:5001|Strovik:5001|Available");

    EXPECT_EQ(host->ask("connect Emu=Strovik;Port=USB"), "connect IOrvProtocol");
    EXPECT_EQ(host->ask("list"), "list 1 1");
    EXPECT_EQ(host->line().value_or(""), "row Strovik:5001|Strovik:5001|Connected");

    // Another process sees the manager's shared use.
    {
        setOrvAPIFolder(KIV_BIN_DIR);
        OrvTManager lister;
        EXPECT_EQ(lister.ListDevices(0), 1);
        ASSERT_EQ(lister.DeviceCount(), 1);
        EXPECT_STREQ(lister.DeviceState(0), "Used (shared)");
    }

    // The emulator goes: its row goes, and with it the manager's connection.
    device.kill();
    EXPECT_EQ(host->ask("list"), "list 1 0");
    EXPECT_FALSE(orvtm::configGet(orvtm::CONNECT_SPEC_ENTRY, nullptr));
    orvtm::OrvSync access;
    ASSERT_EQ(access.Create(orvtm::ACCESS_LOCK_NAME, 0), 1);
    EXPECT_EQ(access.Lock(0), 0) << "the manager holds the access lock again while it is not connected";
}

// The whole road with real debugger processes: each connects through the connection module, which
// hands the call to the target manager named in the registry, and shares the manager's emulator.
TEST_F(OrvTManagerE2E, DebuggerProcessesShareTheManagersEmulator) {
    const std::string specification = connectedManager();
    auto first = startDebugger("", "-nogui;Emu=Strovik;Port=USB");
    const std::string answer = first->line().value_or("");
    EXPECT_EQ(answer.rfind("connected IOrvProtocol|Emu=Strovik;Port=USB Strovik:5001", 0), 0u)
        << answer << "\n"
        << first->errors();
    EXPECT_TRUE(first->waitForErrors("This debugger was not used with OrvTManager recently", 1))
        << first->errors();
    EXPECT_EQ(first->errorCount("This debugger was not used with OrvTManager recently"), 1)
        << first->errors();
    std::string entry;
    EXPECT_TRUE(orvtm::configGet(std::filesystem::canonical(KIV_TMANAGER_DEBUGGER).c_str(), &entry))
        << "the debugger is known now";
    EXPECT_EQ(entry, specification);

    // A second debugger process, known already, shares without a word while the first holds on.
    auto second = startDebugger("", "-nogui;Emu=Strovik;Port=USB");
    EXPECT_EQ(
        second->line().value_or("").rfind("connected IOrvProtocol|Emu=Strovik;Port=USB Strovik:5001", 0), 0u)
        << second->errors();
    ASSERT_TRUE(second->finish());
    EXPECT_EQ(second->errorCount("OrvTManager"), 0) << second->errors();
    EXPECT_EQ(host->ask("list"), "list 1 1");
    EXPECT_EQ(host->line().value_or(""), "row Strovik:5001|Strovik:5001|Connected");
}

// The manager program runs but is not connected: a debugger process waits through its message until
// the manager connects, then shares.
TEST_F(OrvTManagerE2E, ADebuggerProcessWaitsForTheManagerToConnect) {
    startEmulator();
    startHost();
    ASSERT_EQ(host->ask("activate"), "activate 1");
    auto debugger = startDebugger("", "-nogui;Emu=Strovik;Port=USB");
    ASSERT_TRUE(debugger->waitForErrors("is not connected to the target yet", 2)) << debugger->errors();
    EXPECT_EQ(host->ask("connect Emu=Strovik;Port=USB"), "connect IOrvProtocol");
    EXPECT_EQ(
        debugger->line().value_or("").rfind("connected IOrvProtocol|Emu=Strovik;Port=USB Strovik:5001", 0),
        0u)
        << debugger->errors();
}

// The concurrent-mode choices name Port and -only inside the Emu item; the connection entry completes
// them with a Port item of their own.
TEST(OrvTManagerChoices, TheConnectionEntryCompletesTheConcurrentChoices) {
    brevoc::ConnectOptions options;
    std::string choices = brevoc::takeOptions(CONCURRENT_CHOICES, options);
    brevoc::completeChoices(choices, false);
    EXPECT_EQ(choices, "Emu=Strovik,Port=USB,-only;Shared;Port=USB");
}

} // namespace
