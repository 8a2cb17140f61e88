// The search over network ports through link modules that the broker binds by class name at run time,
// as it binds the outside ones: the Strovik firmware on a loopback port behind `CGarnel`, and a network
// kind's `CWilbex`, with every link given back.

#include "tools/Brevoc/BuildConnectSpec.h"
#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectWait.h"
#include "tools/Brevoc/PortSearch.h"

#include "core/ComProtocolDummy.h"
#include "core/OrvAPILocator.h"
#include "platform/MessageSink.h"

#include "LinkPeerServer.h"
#include "StrovikFirmware.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace brevoc;

namespace {

// The broker's links, counted so that a test sees each one given back.
class CountedBrokerLinks final : public LinkFactory {
public:
    // Only a link that was really made raises the count, so a failed binding cannot look like a
    // leak.
    IOrvCom* create(const std::string& className) override {
        IOrvCom* link = broker_.create(className);
        if (link)
            ++live;
        return link;
    }
    // The count falls before the broker gets the link back. Null is forwarded without being
    // counted.
    void release(IOrvCom* link) override {
        if (link)
            --live;
        broker_.release(link);
    }
    // Balance of links made and given back; each test expects zero after its last release.
    int live = 0;

private:
    BrokerLinkFactory broker_;
};

// Runs the search against a firmware simulation on a loopback socket. The log goes to `messages`
// and message boxes to `boxes`, so a test can check both what was found and what the user would
// have been told.
class NetLinkModules : public ::testing::Test {
protected:
    void SetUp() override {
        setOrvAPIFolder(KIV_BIN_DIR);
        ASSERT_NE(getOrvAPI(), nullptr);
        // This state outlives a single test, so the cancel flag and options are reset before each
        // one.
        ConnectState& state = connectState();
        state.logStream = &messages;
        state.cancelled = false;
        state.options = ConnectOptions{};
        previousWait_ = setConnectWait([](int) {});
        // Answers a box with Cancel at once and keeps its caption and text, so a failing lookup
        // cannot hang the test.
        previousSink_ = platform::setMessageSink([this](const platform::MessageRequest& request) {
            boxes.push_back(request.caption + ": " + request.text);
            return int(platform::AnswerCancel);
        });
    }
    void TearDown() override {
        // The log stream and the sink both refer to this fixture, so they are detached before it
        // is destroyed.
        connectState().logStream = nullptr;
        setConnectWait(previousWait_);
        platform::setMessageSink(previousSink_);
    }
    // Looks for the text directly before a line end; what precedes it on the line is not checked.
    bool said(const std::string& line) const { return messages.str().find(line + "\n") != std::string::npos; }

    // Comes before `server` so that it outlives the callbacks that answer from it.
    sim::StrovikFirmware firmware;
    sim::LinkPeerServer server{
        [this](const std::vector<std::uint8_t>& request) { return firmware.answer(request); },
        [this] { firmware.linkReset(); }};
    CountedBrokerLinks links;
    PortSearch search{links};
    ComProtocolDummy protocol;
    std::ostringstream messages;
    std::vector<std::string> boxes;

private:
    WaitFunction previousWait_;
    platform::MessageSink previousSink_;
};

} // namespace

TEST_F(NetLinkModules, TheStrovikOnANetworkPortIsVerifiedThroughTheLinkModule) {
    ASSERT_NE(server.port(), 0);
    const std::string port = "NET 127.0.0.1:" + std::to_string(server.port());
    IOrvCom* link = search.lookupEmulator("Emu=Strovik;Port=" + port, "Emu=Strovik;Port=NET", protocol);
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_STREQ(link->Name(), "CGarnel");
    EXPECT_TRUE(said("JTAG module version 14")) << messages.str();
    // The line built from the open link gives back the specification that was passed in.
    EXPECT_EQ(buildConnectSpec(link, connectState().emulatorName), "Emu=Strovik;Port=" + port);
    // Finding and verifying the unit must share one connection.
    EXPECT_EQ(server.connections(), 1);
    search.releaseChannel(link);
    EXPECT_EQ(links.live, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(NetLinkModules, ANetworkKindOpensItsLinkOrSaysTheAddressIsWrong) {
    ASSERT_NE(server.port(), 0);
    const std::string port = "NET 127.0.0.1:" + std::to_string(server.port());
    IOrvCom* link = search.lookupEmulator("Emu=SB-USB2;Port=" + port, "Emu=SB-USB2", protocol);
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_STREQ(link->Name(), "CWilbex");
    // The protocol object handed to the lookup now works over the returned link.
    EXPECT_EQ(protocol.GetCom(), link);
    search.releaseChannel(link);
    EXPECT_EQ(links.live, 0);

    // A port nobody listens on: the one of a server that has ended.
    int closedPort = 0;
    {
        // Ending this server at the block's close leaves a port number that was valid a moment ago
        // and now refuses connections.
        sim::LinkPeerServer gone{[](const std::vector<std::uint8_t>&) { return std::vector<std::uint8_t>{}; },
                                 {}};
        closedPort = gone.port();
    }
    const std::string text = "Emu=SB-USB2;Port=NET 127.0.0.1:" + std::to_string(closedPort);
    EXPECT_EQ(search.lookupEmulator(text, "Emu=SB-USB2", protocol), nullptr);
    // Guards the access to the first box below.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0], "Problem connecting to an emulator: Connection parameters:\n\n" + text +
                            "\n\nIncorrect host name (IP address) 127.0.0.1 or IP port number " +
                            std::to_string(closedPort) + ".");
    // A link opened for the bad address must be given back by the search, since the caller
    // received none.
    EXPECT_EQ(links.live, 0);
}
