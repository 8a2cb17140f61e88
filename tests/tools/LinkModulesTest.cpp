// The search through the link modules that the broker binds by class name at run time, as it binds the
// outside ones: the Strovik firmware on a loopback port behind `CGarnel`, a network kind's `CWilbex`, the
// parallel ports of `CDolvan` over the driver stand-in, the RLink adapter of `CFandor` and the USB devices
// of `OrvComUSB_FTD`, with every link given back.

#include "tools/Brevoc/BuildConnectSpec.h"
#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectWait.h"
#include "tools/Brevoc/PortSearch.h"

#include "core/ComProtocolDummy.h"
#include "core/OrvAPILocator.h"
#include "platform/MessageSink.h"
#include "platform/ParallelPort.h"

#include "../core/NamedObjectFolder.h"
#include "LegacyUnit.h"
#include "LinkPeerServer.h"
#include "StrovikFirmware.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace brevoc;

namespace {

// The broker's links, counted so that a test sees each one given back.
class CountedBrokerLinks final : public LinkFactory {
public:
    // Counts a link only when the broker could make one, so a class name that cannot be bound
    // leaves the balance unchanged.
    IOrvCom* create(const std::string& className) override {
        IOrvCom* link = broker_.create(className);
        if (link)
            ++live;
        return link;
    }
    // Takes the link off the count before handing it back. A null link is still passed on to the
    // broker but not counted, which matches `create`.
    void release(IOrvCom* link) override {
        if (link)
            --live;
        broker_.release(link);
    }
    // Links handed out minus links given back. Zero at the end of a test means no path of the
    // search kept one; a negative value would mean one was released twice.
    int live = 0;

private:
    BrokerLinkFactory broker_;
};

// Joins a real search and the broker's link modules to simulated devices. Parallel ports and USB
// devices are files and sockets in `folder`, the network peer is `server`, and what the search
// says is collected in `messages` and `boxes`.
class LinkModules : public ::testing::Test {
protected:
    void SetUp() override {
        // The protocol's link lock is a named object: a test process beside this one holding it would
        // otherwise refuse the channel.
        useOwnNamedObjectFolder();
        // The folder is set before the broker is fetched on the next line, and the assertion stops
        // a test that could not bind any link module.
        setOrvAPIFolder(KIV_BIN_DIR);
        ASSERT_NE(getOrvAPI(), nullptr);
        ::setenv(platform::PARALLEL_DEVICES_VARIABLE, folder.path().c_str(), 1);
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        // The connect state is shared by the whole process, so a cancel or an option left by an
        // earlier test has to be cleared here.
        ConnectState& state = connectState();
        state.logStream = &messages;
        state.cancelled = false;
        state.options = ConnectOptions{};
        // An empty wait function takes the pauses out of the search; the previous one is kept for
        // TearDown.
        previousWait_ = setConnectWait([](int) {});
        // Message boxes are recorded as "caption: text" and answered with Cancel at once, so no
        // test stops for a user and a test can check that no box appeared.
        previousSink_ = platform::setMessageSink([this](const platform::MessageRequest& request) {
            boxes.push_back(request.caption + ": " + request.text);
            return int(platform::AnswerCancel);
        });
    }
    void TearDown() override {
        ::unsetenv(platform::PARALLEL_DEVICES_VARIABLE);
        ::unsetenv("KIV_USB_DEVICES");
        // The stream, and the sink that captures `this`, belong to the fixture. They are taken out
        // of the shared state before the fixture goes, or a later message would be written to a
        // destroyed object.
        connectState().logStream = nullptr;
        setConnectWait(previousWait_);
        platform::setMessageSink(previousSink_);
    }
    // The text must be followed by a line end but may start inside a line, so this also matches
    // the tail of a longer line.
    bool said(const std::string& line) const { return messages.str().find(line + "\n") != std::string::npos; }
    // The parallel-port driver's answers to opening ports 1, 2, ...
    void parallelPorts(const std::vector<std::string>& answers) {
        // Files are numbered from 1 while the answers count from 0: {"free"} writes only LPTWEX1,
        // so port 2 has no file and counts as absent.
        for (std::size_t i = 0; i < answers.size(); ++i)
            std::ofstream(folder.file("LPTWEX" + std::to_string(i + 1))) << answers[i] << "\n";
    }
    // The firmware answering on a device socket of the test's folder.
    std::unique_ptr<sim::LinkPeerServer> firmwareAt(const std::string& path) {
        // Each server made here answers from the fixture's one `firmware`, and its callbacks hold
        // `this`, so it must be destroyed before the fixture. The tests keep it in a local
        // variable for that reason.
        return std::make_unique<sim::LinkPeerServer>(
            path, [this](const std::vector<std::uint8_t>& request) { return firmware.answer(request); },
            [this] { firmware.linkReset(); });
    }
    // Keeps the log lines that begin with "Trying ", in the order they were written, so a test can
    // compare the whole sequence of attempts. `rfind` with position 0 matches only at the start of
    // the line.
    std::vector<std::string> tried() const {
        std::vector<std::string> lines;
        std::istringstream text(messages.str());
        for (std::string line; std::getline(text, line);)
            if (line.rfind("Trying ", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    TempFolder folder;
    // Declared ahead of `server`, whose callbacks use it. Members are destroyed in reverse order,
    // so the server ends while the firmware still exists.
    sim::StrovikFirmware firmware;
    sim::LinkPeerServer server{
        [this](const std::vector<std::uint8_t>& request) { return firmware.answer(request); },
        [this] { firmware.linkReset(); }};
    // Has to stay ahead of `search`, which is built on it.
    CountedBrokerLinks links;
    PortSearch search{links};
    ComProtocolDummy protocol;
    std::ostringstream messages;
    std::vector<std::string> boxes;

private:
    WaitFunction previousWait_;
    platform::MessageSink previousSink_;
};

TEST_F(LinkModules, TheStrovikOnANetworkPortIsVerifiedThroughTheLinkModule) {
    ASSERT_NE(server.port(), 0);
    const std::string port = "NET 127.0.0.1:" + std::to_string(server.port());
    IOrvCom* link = search.lookupEmulator("Emu=Strovik;Port=" + port, "Emu=Strovik;Port=NET", protocol);
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_STREQ(link->Name(), "CGarnel");
    EXPECT_TRUE(said("JTAG module version 14")) << messages.str();
    // The line built from the open link equals the one that was asked for, so it can be used again
    // to reach the same unit.
    EXPECT_EQ(buildConnectSpec(link, connectState().emulatorName), "Emu=Strovik;Port=" + port);
    // One connection served both the opening and the verification; a search that opened the port a
    // second time would raise this count.
    EXPECT_EQ(server.connections(), 1);
    search.releaseChannel(link);
    EXPECT_EQ(links.live, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LinkModules, ANetworkKindOpensItsLinkOrSaysTheAddressIsWrong) {
    ASSERT_NE(server.port(), 0);
    const std::string port = "NET 127.0.0.1:" + std::to_string(server.port());
    IOrvCom* link = search.lookupEmulator("Emu=SB-USB2;Port=" + port, "Emu=SB-USB2", protocol);
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_STREQ(link->Name(), "CWilbex");
    // Besides returning the link, the lookup has attached it to the caller's protocol object.
    EXPECT_EQ(protocol.GetCom(), link);
    search.releaseChannel(link);
    EXPECT_EQ(links.live, 0);

    // A port nobody listens on: the one of a server that has ended.
    int closedPort = 0;
    {
        // The short-lived server is given a port of its own and frees it at the end of the block,
        // so the number is valid but refuses connections.
        sim::LinkPeerServer gone{[](const std::vector<std::uint8_t>&) { return std::vector<std::uint8_t>{}; },
                                 {}};
        closedPort = gone.port();
    }
    const std::string text = "Emu=SB-USB2;Port=NET 127.0.0.1:" + std::to_string(closedPort);
    EXPECT_EQ(search.lookupEmulator(text, "Emu=SB-USB2", protocol), nullptr);
    // Stops the test before `boxes[0]` would read from an empty vector.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0], "Problem connecting to an emulator: Connection parameters:\n\n" + text +
                            "\n\nIncorrect host name (IP address) 127.0.0.1 or IP port number " +
                            std::to_string(closedPort) + ".");
    // The failed attempt returned no link to the caller, so the search itself must have released
    // whatever it created.
    EXPECT_EQ(links.live, 0);
}

TEST_F(LinkModules, TheStrovikOnAParallelPortIsFoundInTheFirstModeThatAnswers) {
    parallelPorts({"free", "free"});
    // Both ports can be opened, but only port 2 has a unit behind it, on the socket LPTWEX2.unit.
    auto unit = firmwareAt(folder.file("LPTWEX2.unit"));
    ASSERT_TRUE(unit->listening());
    IOrvCom* link = search.lookupEmulator("", "Emu=Strovik;Port=LPT", protocol);
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_STREQ(link->Name(), "PPORT");
    // Port 1 has nothing on its cable: every mode is tried there before port 2 answers.
    EXPECT_EQ(tried(), (std::vector<std::string>{"Trying Strovik on Port=LPT1;Mode=AUTO ...",
                                                 "Trying Strovik on Port=LPT1;Mode=EPP ...",
                                                 "Trying Strovik on Port=LPT1;Mode=STD ...",
                                                 "Trying Strovik on Port=LPT2;Mode=AUTO ..."}));
    EXPECT_TRUE(said("Communication DLL CDolvan ver. 4.00 loaded"));
    EXPECT_TRUE(said("JTAG module version 14")) << messages.str();
    // The search asked for Mode=AUTO only; the built line also carries the V4 and VAUTO parts that
    // the open link adds.
    EXPECT_EQ(buildConnectSpec(link, connectState().emulatorName),
              "Emu=Strovik;Port=LPT2;Mode=AUTO,V4,VAUTO");
    char delay[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_TRUE(link->ParamGetValue("delay", delay));
    EXPECT_STREQ(delay, "0,0");
    // The port is held while the link is open.
    platform::ParallelPortDevice other;
    // A second opener is turned away while the link holds the port. The same call succeeds after
    // `releaseChannel`, which shows that the release really closes the device.
    EXPECT_EQ(other.open(2), platform::ParallelOpen::Busy);
    search.releaseChannel(link);
    EXPECT_EQ(other.open(2), platform::ParallelOpen::Opened);
    EXPECT_EQ(links.live, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LinkModules, ParallelPortsTheDriverRefusesOrThatDoNotExistGiveNoLink) {
    parallelPorts({"free"});
    // The kind is made by hand and `openChannel` called directly, so each refusal comes from one
    // known port text and not from a whole search.
    auto kind = makeEmulatorKind("Strovik", &protocol);
    EXPECT_EQ(search.openChannel(*kind, "Port=LPT2;Mode=AUTO"), nullptr);
    EXPECT_TRUE(said("Parallel port LPT2 does not exist ...")) << messages.str();

    // Port 1 exists but is already taken, so the driver's reason is "in use", unlike the missing
    // port 2 above.
    platform::ParallelPortDevice holder;
    ASSERT_EQ(holder.open(1), platform::ParallelOpen::Opened);
    EXPECT_EQ(search.openChannel(*kind, "Port=LPT1;Mode=EPP"), nullptr);
    EXPECT_TRUE(said("Cannot open Port=LPT1;Mode=EPP.")) << messages.str();
    EXPECT_TRUE(said("Error: Cannot open LPTWEX1: in use")) << messages.str();
    EXPECT_EQ(links.live, 0);
}

TEST_F(LinkModules, EachKindTriesItsModesOnParallelPortsWhereNothingAnswers) {
    parallelPorts({"free", "free"});
    // The search goes kind by kind, then port by port, then mode by mode. Strovik has three modes
    // on two ports and WEX only STD on two, which makes 3 x 2 + 1 x 2 = 8 attempts.
    EXPECT_EQ(search.lookupEmulator("", "Emu=Strovik,WEX;Port=LPT", protocol), nullptr);
    EXPECT_EQ(tried(),
              (std::vector<std::string>{
                  "Trying Strovik on Port=LPT1;Mode=AUTO ...", "Trying Strovik on Port=LPT1;Mode=EPP ...",
                  "Trying Strovik on Port=LPT1;Mode=STD ...", "Trying Strovik on Port=LPT2;Mode=AUTO ...",
                  "Trying Strovik on Port=LPT2;Mode=EPP ...", "Trying Strovik on Port=LPT2;Mode=STD ...",
                  "Trying WEX on Port=LPT1;Mode=STD ...", "Trying WEX on Port=LPT2;Mode=STD ..."}));
    // The eight failures end in a single box; the separate attempts appear only in the log.
    EXPECT_EQ(boxes, std::vector<std::string>{"Emulator lookup failed: Emu=Strovik,WEX;Port=LPT emulator "
                                              "cannot be found"});
    EXPECT_EQ(links.live, 0);
}

TEST_F(LinkModules, AWexUnitOnAParallelPortAnswersTheRecordProtocol) {
    parallelPorts({"free"});
    sim::LegacyUnit wex("PPORT");
    wex.Open();
    sim::LinkPeerServer unit(
        folder.file("LPTWEX1.unit"),
        [&](const std::vector<std::uint8_t>& request) {
            // The request goes into the simulated unit first and its answer is then fetched
            // without waiting. The 512-byte buffer is cut to the number of bytes received, and a
            // negative result becomes an empty reply, since converting it to `std::size_t` would
            // ask for an enormous size.
            wex.tx(int(request.size()), request.data());
            std::vector<std::uint8_t> reply(512);
            reply.resize(std::size_t(std::max(0, wex.rxNoWait(int(reply.size()), reply.data()))));
            return reply;
        },
        [&] { wex.Reset(); });
    IOrvCom* link = search.lookupEmulator("", "Emu=WEX;Port=LPT", protocol);
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_EQ(connectState().emulatorName, "WEX");
    EXPECT_EQ(connectState().serialNumber, 1234);
    EXPECT_TRUE(said("Communication test with WEX passed")) << messages.str();
    char mode[ORV_TEXT_BUFFER_SIZE] = {};
    // The mode is read back from the link itself, which reports it in lower case.
    EXPECT_TRUE(link->ParamGetValue("mode", mode));
    EXPECT_STREQ(mode, "std");
    search.releaseChannel(link);
    EXPECT_EQ(links.live, 0);
}

TEST_F(LinkModules, AnRLinkIsReachedThroughItsAdapterOnlyWhenTheAdapterIsThere) {
    // The folder named by KIV_USB_DEVICES has not been created yet, so the first lookup has no
    // adapter to find. The same lookup succeeds further down once the socket is there.
    EXPECT_EQ(search.lookupEmulator("", "Emu=RLink;Port=RLinkUSB", protocol), nullptr);
    EXPECT_TRUE(said("Trying RLink ...")) << messages.str();
    EXPECT_EQ(links.live, 0);

    std::filesystem::create_directories(folder.file("usb"));
    auto adapter = firmwareAt(folder.file("usb/RLinkUSB"));
    ASSERT_TRUE(adapter->listening());
    IOrvCom* link = search.lookupEmulator("", "Emu=RLink;Port=RLinkUSB", protocol);
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_STREQ(link->Name(), "CFandor");
    EXPECT_EQ(buildConnectSpec(link, connectState().emulatorName), "Emu=RLink;Port=RLinkUSB");
    EXPECT_EQ(protocol.GetCom(), link);
    search.releaseChannel(link);
    EXPECT_EQ(links.live, 0);
}

TEST_F(LinkModules, AUsbEmulatorTheUsbModuleDoesNotKnowIsOpenedThroughTheFtdModule) {
    std::filesystem::create_directories(folder.file("usb/FTD"));
    auto device = firmwareAt(folder.file("usb/FTD/Strovik:7001"));
    ASSERT_TRUE(device->listening());
    // The answer is the class of the module that knows the device and the device's name without
    // its "USB " prefix. An unknown device gives an empty class name.
    EXPECT_EQ(search.findUsbDevice("USB Strovik:7001"),
              (std::pair<std::string, std::string>{"OrvComUSB_FTD", "Strovik:7001"}));
    EXPECT_EQ(search.findUsbDevice("USB Other:1").first, "");

    IOrvCom* link =
        search.lookupEmulator("Emu=Strovik;Port=USB Strovik:7001", "Emu=Strovik;Port=USB", protocol);
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_STREQ(link->Name(), "OrvComUSB_FTD");
    EXPECT_TRUE(said("JTAG module version 14")) << messages.str();
    search.releaseChannel(link);
    EXPECT_EQ(links.live, 0);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
