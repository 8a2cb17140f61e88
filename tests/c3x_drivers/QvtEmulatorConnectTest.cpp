#include "JtagBench.h"
#include "StandInConnect.h"

#include "OrvWigler.h"
#include "QvtEmulator.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvConnect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace jtagtest;

TEST(QvtEmulatorConnect, AStrovikKindHasNoVersionAndNoInterfaces) {
    BoxBench bench;
    ComProtocolDummy protocol;
    unsigned char buffer[256];
    protocol.SetBuffer(buffer, sizeof buffer, -1);
    // The protocol is complete, with buffer and box, before the emulator opens it, so the missing
    // version below is not due to a dead link.
    protocol.Attach(&bench.box);
    StandInConnect strovik("Strovik", &bench.box);
    QvtEmulator emulator;
    emulator.setPause([](int) {});
    EXPECT_EQ(emulator.LinkAttach("connect", &strovik), 0);
    EXPECT_EQ(emulator.Open(&protocol), 1);
    EXPECT_EQ(strovik.nameQueries, 1) << "Open asks for the name";
    EXPECT_EQ(emulator.GetVersion(), 0);
    // A version of 0 is no error here, whereas a QVTnet box that fails to give its version leaves
    // an error text.
    EXPECT_EQ(emulator.GetError(), nullptr);
    for (const char* name : {"IEmuHardware", "IOrvJtagLow", "IOrvJtagAcc", "IEmuConf"})
        EXPECT_EQ(emulator.GetInterface(name), nullptr) << name;

    // The packet object of a "wig" module never switches this box's mode.
    OrvWigler module;
    module.Open(&emulator, "wig");
    static_cast<IOrvJtagLow*>(module.AcquireInterface("IOrvJtagLow"))->Execute();
    static_cast<IOrvJtagLow*>(module.AcquireInterface("IOrvJtagLow"))->Tms5(0x1F);
    EXPECT_EQ(bench.box.modeEntries(), 0);
}

TEST(QvtEmulatorConnect, OnlyAConnectionModuleAttachesAsConnect) {
    BoxBench bench;
    StandInConnect module("QVTnet", &bench.box);
    QvtEmulator emulator;
    EXPECT_STREQ(emulator.kind(), "QVTnet") << "no module: the box is a QVTnet";
    // The results tell the cases apart: 3 for an unknown link name, 1 for a null or an object that
    // is no connection module, 0 for success. The link name is matched in either case.
    EXPECT_EQ(emulator.LinkAttach("Link", &module), 3);
    EXPECT_EQ(emulator.LinkAttach("Connect", static_cast<IOrvInterface*>(bench.box.asInterface())), 1);
    EXPECT_EQ(emulator.LinkAttach("Connect", nullptr), 1);
    EXPECT_EQ(emulator.LinkAttach("CONNECT", &module), 0);
}

TEST(QvtEmulatorConnect, ConnectViaOwnsAProtocolUntilClose) {
    BoxBench bench;
    StandInConnect module("QVTnet", &bench.box);
    // The cast picks the constructor that takes a plain interface; a module built this way has no
    // link to give.
    StandInConnect nothing("QVTnet", static_cast<IOrvInterface*>(nullptr));
    QvtEmulator emulator;
    EXPECT_EQ(emulator.ConnectVia(nullptr, "x", ""), nullptr);
    EXPECT_EQ(emulator.ConnectVia(&nothing, "x", ""), nullptr);
    IOrvInterface* link = emulator.ConnectVia(&module, "QVTnet;TCP", "");
    EXPECT_EQ(link, static_cast<IOrvInterface*>(bench.box.asInterface()));
    EXPECT_EQ(module.lastConnectLine, "QVTnet;TCP");
    // The version can be read without Open or AttachCom, so ConnectVia has set up a protocol on
    // the link by itself.
    EXPECT_EQ(emulator.GetVersion(), 0x30);
    EXPECT_EQ(emulator.Close(), 1);
    EXPECT_EQ(module.disconnected, std::vector<IOrvInterface*>{link});
    EXPECT_EQ(emulator.GetProtocol(), nullptr);
    EXPECT_STREQ(emulator.kind(), "QVTnet") << "the module is forgotten";
    // A second Close still reports success, but must not hand the same link back to the module
    // again.
    EXPECT_EQ(emulator.Close(), 1);
    EXPECT_EQ(module.disconnected.size(), 1u) << "released once";
}

TEST(QvtEmulatorConnect, WithoutABrokerTheModuleStays) {
    // The process number keeps test runs at the same time from sharing the folder.
    const std::string empty =
        std::filesystem::temp_directory_path() / ("kiv-noapi-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    // The API is released before the folder changes, and the new folder is empty, so there is no
    // broker to find and the attached module is returned.
    releaseOrvAPI();
    setOrvAPIFolder(empty.c_str());
    BoxBench bench;
    StandInConnect module("QVTnet", &bench.box);
    QvtEmulator emulator;
    emulator.LinkAttach("Connect", &module);
    EXPECT_EQ(emulator.LoadConnectionModule(), &module);
    // The folder setting is shared by the whole process, so it is put back before the folder is
    // deleted.
    setOrvAPIFolder(nullptr);
    std::filesystem::remove_all(empty);
}

} // namespace
