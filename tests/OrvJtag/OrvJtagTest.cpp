/*
 * Exercises the chain object against a simulated controller, from loading its module up to
 * recovering a shared block after a process died. The usual path attaches a link under "ComLink",
 * calls JtagOpen or DeviceOpen for an access object, drives the chain through it and compares the
 * result with what the simulator was sent. Whole-chain and single-device access exclude each
 * other, so the order of opening and closing is itself under test. The script runner and the host
 * broker outlive a chain object, so a test that installs one takes it out again. Tests that fork
 * pass results back through the exit status and shared memory.
 */
#include "OrvJtag/OrvJtag.h"
#include "ChainBench.h"

#include "core/OrvAPILocator.h"
#include "core/OrvShMem.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvAPIBase.h"
#include "interfaces/IOrvConnect.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace jtagchain;

// AcquireInterface is typed to return an IOrvInterface, but under this name the pointer is the
// IOrvJtagLow itself, so it is reinterpreted rather than converted. A null result stays null.
IOrvJtagLow* lowOf(OrvJtag& jtag) {
    return reinterpret_cast<IOrvJtagLow*>(jtag.AcquireInterface("IOrvJtagLow"));
}

// A chain object on the simulator's link.
struct JtagBench : ChainBench {
    // A member of the derived struct is destroyed before the base, so the chain object goes away
    // while the link and controller in ChainBench still exist.
    OrvJtag jtag;
    JtagBench() {
        addDevices({4, 5});
        EXPECT_EQ(jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(link.asInterface())), 0);
    }
};

TEST(OrvJtagModule, TheModuleRecordOffersTheChainObject) {
    // RTLD_NOW resolves the functions the module needs at load time, so a missing symbol fails
    // here and not at some later call. RTLD_LOCAL keeps its symbols out of the test program's own
    // lookups.
    void* library = dlopen((std::string(KIV_BIN_DIR) + "/OrvJtag.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto orvDll = reinterpret_cast<IOrvAPIBase* (*)()>(dlsym(library, "OrvDLL"));
    ASSERT_NE(orvDll, nullptr);
    IOrvAPIBase* record = orvDll();
    ASSERT_EQ(record->ClassGetCount(), 1);
    EXPECT_STREQ(record->ClassGetInterface(0), "IOrvJtag");
    EXPECT_STREQ(record->ClassGetName(0), "OrvJtag");
    IOrvInterface* object = record->ClassCreate(0);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->InterfaceName(), "IOrvJtag");
    EXPECT_EQ(object->InterfaceVersion(), 105);
    EXPECT_STREQ(object->Name(), "OrvJtag");
    EXPECT_EQ(object->Version(), 128);
    auto* jtag = static_cast<IOrvJtag*>(object);
    EXPECT_EQ(jtag->JtagOpen(), nullptr) << "no link, no \"test\"";
    EXPECT_EQ(jtag->ParamCount(), 1);
    // The object goes back to the record that made it, and before dlclose: its code and its
    // virtual table lie in the library, so no call on it can follow the unload.
    record->ClassDestroy(0, object);
    dlclose(library);
}

TEST(OrvJtagModule, TheBrokerCreatesItFromTheProgramFolder) {
    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    IOrvInterface* object = broker->ObjectCreate("IOrvJtag", "OrvJtag", "");
    ASSERT_NE(object, nullptr);
    auto* jtag = static_cast<IOrvJtag*>(object);
    ChainBench b;
    // The bench is declared after the object was created but lasts until the end of the test, so
    // the link is still there when ObjectRelease runs.
    b.chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F));
    EXPECT_EQ(jtag->LinkAttach("ComLink", static_cast<IOrvInterface*>(b.link.asInterface())), 0);
    IOrvJtagAcc* access = jtag->JtagOpen();
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->Initialize(), 0);
    // After a reset a JTAG device with an ID code has that register selected, so 32 bits can be
    // read without an IR scan first. They arrive low byte first: 7F 56 34 12 are joined to
    // 0x1234567F. The top byte is widened to unsigned before the shift so that it cannot run into
    // the sign bit of an int.
    unsigned char id[4] = {};
    EXPECT_EQ(access->ReadDR(32, id), 4);
    EXPECT_EQ(id[0] | id[1] << 8 | id[2] << 16 | std::uint32_t(id[3]) << 24, 0x1234567Fu);
    broker->ObjectRelease(object);
    releaseOrvAPI();
}

// Follows the lifetime of each interface through one open and close: the low-level one appears
// with the first successful open and then stays, while the access object can be had only while the
// chain is open.
TEST(OrvJtagModule, InterfacesByExactName) {
    JtagBench b;
    EXPECT_EQ(b.jtag.AcquireInterface("IOrvJtagLow"), nullptr) << "before the first open";
    EXPECT_EQ(b.jtag.AcquireInterface("IOrvJtagAcc"), nullptr) << "while closed";
    IOrvJtagAcc* access = b.jtag.JtagOpen();
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(reinterpret_cast<IOrvJtagAcc*>(b.jtag.AcquireInterface("IOrvJtagAcc")), access);
    EXPECT_EQ(lowOf(b.jtag), access->GetLow());
    EXPECT_EQ(b.jtag.AcquireInterface("IOrvJtag"), static_cast<IOrvInterface*>(b.jtag.asInterface()));
    EXPECT_EQ(b.jtag.AcquireInterface("IOrvCom"), static_cast<IOrvInterface*>(b.link.asInterface()));
    IOrvInterface* cfg = b.jtag.AcquireInterface("IOrvJtagCfg");
    ASSERT_NE(cfg, nullptr);
    EXPECT_STREQ(cfg->Name(), "OrvJtagCfg");
    EXPECT_EQ(b.jtag.AcquireInterface("IOrvJtagCfg"), cfg) << "one database per chain object";
    IOrvInterface* util = b.jtag.AcquireInterface("IOrvJtagUtil");
    ASSERT_NE(util, nullptr);
    EXPECT_STREQ(util->Name(), "OrvJtagUtil");
    EXPECT_EQ(util->Version(), 121);
    // Interface names are matched with their case, unlike the parameter names, where "JTAGINIT"
    // finds "JtagInit".
    for (const char* none : {"iorvjtag", "IOrvJtagXYZ"})
        EXPECT_EQ(b.jtag.AcquireInterface(none), nullptr) << none;
    b.jtag.JtagClose();
    EXPECT_EQ(b.jtag.AcquireInterface("IOrvJtagAcc"), nullptr);
    EXPECT_NE(b.jtag.AcquireInterface("IOrvJtagLow"), nullptr) << "the packet stays";
    // The enumeration is shorter than the set of names AcquireInterface answers: six names succeed
    // above, three are counted. Index 3 is the first one past the end and gives null.
    EXPECT_EQ(b.jtag.InterfaceGetCount(), 3);
    EXPECT_STREQ(b.jtag.InterfaceGetName(2), "IOrvJtagUtil");
    EXPECT_EQ(b.jtag.InterfaceGetName(3), nullptr);
}

TEST(OrvJtagModule, ParametersAndLinks) {
    JtagBench b;
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(b.jtag.ParamSet("jtaginit", "*j.i"), 1);
    EXPECT_EQ(b.jtag.ParamGetValue("JTAGINIT", value), 1);
    EXPECT_STREQ(value, "*j.i");
    // A null value is accepted and clears the parameter, so reading it back gives an empty string.
    EXPECT_EQ(b.jtag.ParamSet("JtagInit", nullptr), 1);
    b.jtag.ParamGetValue("JtagInit", value);
    EXPECT_STREQ(value, "");
    // "TEST" can be set, but it is not enumerated: index 0 names JtagInit and index 1 already
    // reports nothing.
    EXPECT_EQ(b.jtag.ParamSet("TEST", "1"), 1);
    EXPECT_EQ(b.jtag.ParamSet("other", "1"), 0);
    EXPECT_EQ(b.jtag.ParamGetName(0, value), 1);
    EXPECT_STREQ(value, "JtagInit");
    EXPECT_EQ(b.jtag.ParamGetName(1, value), 0);

    // A valid interface of the wrong kind: a chain object offered as the link of another must be
    // refused, and the check on slot 0 below shows that the attached link has stayed in place.
    OrvJtag other;
    EXPECT_EQ(b.jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(other.asInterface())), -1)
        << "not a link";
    EXPECT_EQ(b.jtag.LinkAttach("Other", nullptr), -1);
    EXPECT_EQ(b.jtag.LinkRelease("Other"), -1);
    EXPECT_EQ(b.jtag.LinkGetInterface(0), static_cast<IOrvInterface*>(b.link.asInterface()));
    EXPECT_EQ(b.jtag.LinkRelease("ComLink"), 0);
    EXPECT_EQ(b.jtag.LinkGetInterface(0), nullptr);
}

TEST(OrvJtagModule, OpenRulesAndGeometry) {
    JtagBench b;
    // The temporary vector lives until the end of the full expression, so its data pointer is
    // valid during the call.
    EXPECT_EQ(b.jtag.SetGeometry(2, std::vector<int>{4, 5}.data()), 0) << "closed";
    ASSERT_NE(b.jtag.JtagOpen(), nullptr);
    EXPECT_EQ(b.jtag.JtagOpen(), nullptr) << "already open";
    // The zero entry keeps its place in the device numbering but adds no IR bits. Of {4, 0, 5} the
    // positive lengths are {4, 5}; device 2 therefore maps to positive index 1, and device 1,
    // having no length, shares index 0 with the device before it.
    const int lengths[] = {4, 0, 5};
    EXPECT_EQ(b.jtag.SetGeometry(3, lengths), 1);
    EXPECT_EQ(b.jtag.positiveLengths(), (std::vector<int>{4, 5}));
    EXPECT_EQ(b.jtag.positiveIndex(0), 0);
    EXPECT_EQ(b.jtag.positiveIndex(1), 0);
    EXPECT_EQ(b.jtag.positiveIndex(2), 1);
    EXPECT_EQ(b.jtag.GetDeviceCount(), 3);
    EXPECT_EQ(b.jtag.GetIRLength(2), 5);
    EXPECT_EQ(b.jtag.GetIRLength(3), 0);
    EXPECT_EQ(b.jtag.DeviceOpen(0), nullptr) << "while the whole chain is open";
    b.jtag.JtagClose();
    IOrvJtagAcc* device = b.jtag.DeviceOpen(2);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(b.jtag.DeviceOpen(2), nullptr) << "already open";
    EXPECT_EQ(b.jtag.DeviceOpen(3), nullptr);
    EXPECT_EQ(b.jtag.IsDeviceOpen(2), 1);
    EXPECT_EQ(b.jtag.IsDeviceOpen(-1), 0);
    EXPECT_EQ(b.jtag.JtagOpen(), nullptr) << "while a device is open";
    // Drops what the earlier opens sent, so the bytes examined below come from the IR write alone.
    b.link.clearCalls();
    const unsigned char data[] = {0x1};
    device->WriteIR(5, data);
    device->Flush();
    const Bytes sent = b.sent();
    // The comparison takes bytes 1 to 3, so at least four must exist before the iterators are
    // formed.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(Bytes(sent.begin() + 1, sent.begin() + 4), (Bytes{0x85, 0x08, 0x01}))
        << "device 2 is the last entry of {4, 5}: no bits after it";
    b.jtag.DeviceClose(2);
    EXPECT_EQ(b.jtag.IsDeviceOpen(2), 0);
    EXPECT_NE(b.jtag.JtagOpen(), nullptr);
}

TEST(OrvJtagModule, AFailedLinkCheckIsTriedAgainOnTheNextOpen) {
    JtagBench b;
    // The bad echo affects one check only. A failed open must leave nothing behind, not even the
    // low-level interface, or the second attempt would start from a half-made state.
    b.controller.setCommandMode(false);
    b.controller.corruptEchoByte(1);
    EXPECT_EQ(b.jtag.JtagOpen(), nullptr);
    EXPECT_EQ(b.jtag.AcquireInterface("IOrvJtagLow"), nullptr);
    EXPECT_NE(b.jtag.JtagOpen(), nullptr) << "the echo is right this time";
}

TEST(OrvJtagModule, TheTermTailRunsWhenTheLastDeviceCloses) {
    JtagBench b;
    std::vector<std::string> ran;
    // The runner is static and this lambda holds a reference to the local vector, so it has to be
    // removed before the test returns. It runs no script, but records the text and whether it came
    // as a line or a file.
    OrvJtag::setScriptRunner([&](OrvJtag&, const char* script, bool oneLine) -> const char* {
        ran.push_back(std::string(oneLine ? "line " : "file ") + script);
        return nullptr;
    });
    b.jtag.ParamSet("JtagInit", "*j.i :term j.sel 0");
    ASSERT_NE(b.jtag.JtagOpen(), nullptr);
    // The geometry is set while the whole chain is open and survives the close, which is what lets
    // devices 0 and 1 be opened by index afterwards.
    const int lengths[] = {4, 5};
    b.jtag.SetGeometry(2, lengths);
    b.jtag.JtagClose();
    ASSERT_NE(b.jtag.DeviceOpen(0), nullptr);
    ASSERT_NE(b.jtag.DeviceOpen(1), nullptr);
    b.jtag.DeviceClose(0);
    // The vector also shows that neither the close of the whole chain nor the two device opens ran
    // a script. When the last device closes, only the part from ":term" on is handed over, not the
    // "*j.i" before it.
    EXPECT_TRUE(ran.empty()) << "another device is still open";
    b.jtag.DeviceClose(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"line :term j.sel 0"}));
    OrvJtag::setScriptRunner(nullptr);
}

// A broker that hands out a connection module whose Connect gives the simulator's link.
struct ConnectBroker : IOrvAPI, IOrvConnect {
    // Borrowed from the test's bench; the broker never deletes it.
    IOrvCom* link;
    std::string choices;
    int released = 0, disconnected = 0;
    explicit ConnectBroker(IOrvCom* l) : link(l) {}
    // One override answers for both bases, so the object also calls itself "IOrvAPI" when it is
    // reached as the connection module.
    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return 101; }
    const char* Name() override { return "Broker"; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    // The broker plays the connection module too. The cast to IOrvConnect selects that base, so a
    // caller can convert the returned pointer back to IOrvConnect. Any other pair of names gives
    // null.
    IOrvInterface* ObjectCreate(const char* interfaceName, const char* moduleName, const char*) override {
        return std::string(interfaceName) == "IOrvConnect" && std::string(moduleName) == "OrvConnect"
                   ? static_cast<IOrvConnect*>(this)
                   : nullptr;
    }
    // Only counts the call: the broker is a local of the test and must not be deleted.
    void ObjectRelease(IOrvInterface*) override { ++released; }
    void SetDllFolder(const char*) override {}
    void SetBaseFolder(const char*) override {}
    IOrvInterface* Connect(const char*, const char* allowed) override {
        choices = allowed ? allowed : "";
        return link;
    }
    const char* GetConnectSpec(IOrvInterface*) override { return ""; }
    void Disconnect(IOrvInterface*) override { ++disconnected; }
    const char* GetConnectText(IOrvInterface*) override { return ""; }
    int GetFirmwareVersion(int) override { return -1; }
    int GetSerialNumber(int) override { return -1; }
    const char* GetEmulatorName(void*) override { return ""; }
    const char* GetInfoText() override { return ""; }
    void SetParentWindow(void*) override {}
    void SetLogStream(void*) override {}
    int SetReserved(int first, int) override { return first; }
};

TEST(OrvJtagModule, WithTestSetItConnectsByItself) {
    ChainBench b;
    // The broker is declared outside the inner block, so it is still there when the chain object
    // is destroyed. That destruction, with the chain left open, is what has to disconnect and
    // release once each.
    ConnectBroker broker(&b.link);
    ASSERT_TRUE(setHostOrvAPI(&broker));
    {
        OrvJtag jtag;
        EXPECT_EQ(jtag.JtagOpen(), nullptr) << "no link and no \"test\"";
        jtag.ParamSet("test", "1");
        EXPECT_NE(jtag.JtagOpen(), nullptr);
        EXPECT_EQ(broker.choices, "Emu=Strovik;Port=USB");
    }
    EXPECT_EQ(broker.disconnected, 1);
    EXPECT_EQ(broker.released, 1);
    // The host broker is a pointer to a local, so it is withdrawn before the local goes out of
    // scope.
    setHostOrvAPI(nullptr);
}

TEST(OrvJtagModule, ProductsShareTheirStateAcrossProcesses) {
    // The process id gives each run its own block name, so state left by another run cannot be
    // picked up.
    const std::string product = "P" + std::to_string(getpid());
    const auto openOn = [](ChainBench& bench, OrvJtag& jtag, const std::string& name) {
        bench.link.setProduct(name.c_str());
        jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(bench.link.asInterface()));
        return jtag.JtagOpen();
    };
    ChainBench first;
    OrvJtag firstJtag;
    IOrvJtagAcc* firstAccess = openOn(first, firstJtag, product);
    ASSERT_NE(firstAccess, nullptr);
    ASSERT_TRUE(firstJtag.usesSharedMemory());
    firstAccess->SetState(JTAG_PAUSE_DR);
    firstAccess->SetClock(7000);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process on the same product sees both, and changes the TAP state for the parent.
        ChainBench second;
        OrvJtag secondJtag;
        IOrvJtagAcc* access = openOn(second, secondJtag, product);
        // Reads before writing: the child must first see the parent's state and clock. The parent
        // asked for 7000 and 6000 is expected back, so the value compared is not simply the
        // request.
        const bool same = access && access->GetState() == JTAG_PAUSE_DR && access->SetClock(-5) == 6000;
        if (access)
            access->SetState(JTAG_SHIFT_IR);
        // _exit skips destructors and exit handlers, so the child does not tear down its copies of
        // the parent's objects or finish the test run a second time. The exit code carries the
        // verdict, because a failed expectation in the child would not reach the parent.
        _exit(same ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process saw the state";
    EXPECT_EQ(firstAccess->GetState(), JTAG_SHIFT_IR);

    ChainBench third;
    OrvJtag thirdJtag;
    IOrvJtagAcc* other = openOn(third, thirdJtag, product + "-other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetState(), JTAG_TEST_LOGIC_RESET) << "another product has its own state";
}

TEST(OrvJtagModule, ABlockLeftHalfMadeByADeadProcessIsRepaired) {
    // The letter differs from that of the test above, which uses the same process id, so the two
    // do not share a block.
    const std::string product = "Q" + std::to_string(getpid());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Dies holding the block's mutex, before the words are written.
        OrvShMem* block = OrvShMem::Open((std::string(OrvJtag::SHARED_PREFIX) + product).c_str(), 100);
        // Exits without closing the block, which leaves the mutex held by a process that no longer
        // exists. The code only tells whether the block could be opened at all.
        _exit(block ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ChainBench b;
    // The same product name leads to the block the child left. The open must take over the mutex,
    // write the missing words and count itself as the one user.
    b.link.setProduct(product.c_str());
    OrvJtag jtag;
    jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(b.link.asInterface()));
    IOrvJtagAcc* access = jtag.JtagOpen();
    ASSERT_NE(access, nullptr) << "not blocked by the dead holder";
    EXPECT_EQ(jtag.sharedState().get(JtagSharedState::MARKER_WORD), JtagSharedState::MARKER);
    EXPECT_EQ(jtag.sharedState().get(JtagSharedState::IN_USE), 1);
    EXPECT_EQ(access->GetParam(11), 0);
}

} // namespace
