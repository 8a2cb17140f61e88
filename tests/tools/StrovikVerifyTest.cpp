/*
 * Runs the verification of the "Strovik" emulator kind against simulated firmware and checks its
 * result, its messages, its waits and the requests the firmware received. The fixture points the
 * shared connection state's log and the wait hook at its own members before a test and takes them
 * back afterwards. Waits are therefore noted instead of slept through. Tests that go through a
 * table build new firmware and a new link for each case, but their messages still arrive in the
 * fixture's stream.
 */
#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectWait.h"
#include "tools/Brevoc/EmulatorKind.h"

#include "StrovikFirmware.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace brevoc;
using sim::StrovikFirmware;

namespace {

// The firmware behind an opened link, the search's messages and waits collected.
class StrovikVerifyTest : public ::testing::Test {
protected:
    // The connection state outlives a single test, so the cancelled flag is cleared here in case
    // an earlier one left it set. The link has to be open before verify uses it.
    void SetUp() override {
        connectState().logStream = &messages;
        connectState().cancelled = false;
        previousWait_ = setConnectWait([this](int ms) { waits.push_back(ms); });
        link.Open();
    }
    // Both hooks refer to members of this object, so they must be undone before it is destroyed;
    // otherwise a later message or wait would reach dead memory.
    void TearDown() override {
        connectState().logStream = nullptr;
        setConnectWait(previousWait_);
    }
    // The new kind is kept in a member so that a test can read its firmwareVersion or verify
    // again.
    bool verify() {
        kind = makeEmulatorKind("Strovik", nullptr);
        return kind->verify(&link, 0);
    }

    // Must stay declared before link, which is built from it: members are initialised in
    // declaration order.
    StrovikFirmware firmware;
    sim::StrovikFirmwareLink link{firmware};
    std::unique_ptr<EmulatorKind> kind;
    std::ostringstream messages;
    std::vector<int> waits;

private:
    WaitFunction previousWait_;
};

// Requests are numbered from 0, so 0 to 14 come before the second echo test and number 15 is its
// first, as the fault table below relies on.
constexpr int ECHO_REQUESTS = 15;

TEST_F(StrovikVerifyTest, AnEmulatorWithItsModulesPassesAndTellsThem) {
    // Slot 4 answering 0x07 yields the HOZ51 line with version 7. The JTAG and FLASH modules are
    // there without being set.
    firmware.setModule(4, 0x07);
    ASSERT_TRUE(verify());
    EXPECT_EQ(messages.str(), "Verifying connection to Strovik emulator\n"
                              "Emulator Strovik found\n"
                              "JTAG module version 14\n"
                              "HOZ51 module version 7\n"
                              "FLASH module version 3\n");
    EXPECT_EQ(kind->firmwareVersion, 14);
    // A reset before the echo words and after each module found, each followed by its wait.
    EXPECT_EQ(link.resets(), 4);
    // 200 belongs to the reset before the echo words, and each 100 to one of the three modules
    // found: 1 + 3 makes the four resets.
    EXPECT_EQ(waits, (std::vector<int>{200, 100, 100, 100}));
    auto requests = firmware.requests();
    EXPECT_EQ(requests[4], (std::vector<std::uint8_t>{0x3C, 0xA5, 0x5A, 0xC3}));
    // The scan ends by selecting the first module again and asking the JTAG module for its mode.
    EXPECT_EQ(requests.back(), std::vector<std::uint8_t>{0x17});
    // A second stage is no further test for this kind.
    EXPECT_TRUE(kind->verify(&link, 1));
}

TEST_F(StrovikVerifyTest, TheJtagModulesVersionIsAskedForOnlyWhereTheNibbleCannotTellIt) {
    // Low nibbles 0xE and 0xC are taken as versions 14 and 12 directly. 0xD and 0xF cause the
    // extra query, whose answer 0x21 becomes the version.
    struct Case {
        std::uint8_t answer;
        int version;
        bool queried;
    } cases[] = {{0x0E, 14, false}, {0x0D, 0x21, true}, {0x0C, 12, false}, {0x0F, 0x21, true}};
    for (const Case& c : cases) {
        // New firmware for each case keeps the request list free of a query sent in an earlier
        // one.
        StrovikFirmware fresh;
        fresh.setModule(0, c.answer);
        fresh.setVersionQueryAnswer(0x21);
        sim::StrovikFirmwareLink freshLink(fresh);
        freshLink.Open();
        auto strovik = makeEmulatorKind("Strovik", nullptr);
        ASSERT_TRUE(strovik->verify(&freshLink, 0)) << int(c.answer);
        EXPECT_EQ(strovik->firmwareVersion, c.version) << int(c.answer);
        bool queried = false;
        for (const auto& request : fresh.requests())
            queried = queried || request == std::vector<std::uint8_t>{0x18, 0x04, 0x16};
        EXPECT_EQ(queried, c.queried) << int(c.answer);
    }
}

TEST_F(StrovikVerifyTest, EachFaultOfTheFirmwareFailsTheTestWithItsMessage) {
    struct Case {
        int request;
        StrovikFirmware::Fault fault;
        const char* message;
    } cases[] = {
        {0, StrovikFirmware::Fault::NoReply, "First communication to Strovik failed"},
        {3, StrovikFirmware::Fault::Short, "First communication to Strovik failed"},
        {7, StrovikFirmware::Fault::WrongByte,
         "Verification to Strovik failed - wrong response to echo test (1)"},
        {ECHO_REQUESTS, StrovikFirmware::Fault::WrongByte,
         "Verification to Strovik failed - wrong response to echo test (2)"},
        {ECHO_REQUESTS + 2, StrovikFirmware::Fault::NoReply, "First communication to Strovik failed"},
        {ECHO_REQUESTS + 3, StrovikFirmware::Fault::NoReply, "First communication to Strovik failed"},
    };
    for (const Case& c : cases) {
        StrovikFirmware fresh;
        fresh.setFault(c.request, c.fault);
        sim::StrovikFirmwareLink freshLink(fresh);
        freshLink.Open();
        // Several cases expect the same message, so text left from the case before could satisfy
        // the search wrongly.
        messages.str("");
        auto strovik = makeEmulatorKind("Strovik", nullptr);
        EXPECT_FALSE(strovik->verify(&freshLink, 0)) << c.request;
        EXPECT_NE(messages.str().find(c.message), std::string::npos) << c.request << "\n" << messages.str();
    }
}

TEST_F(StrovikVerifyTest, AnEmulatorWithoutModulesIsNotFound) {
    // Emptying these two slots leaves no module to find. An empty optional means no module at all,
    // as opposed to one that answers 0.
    firmware.setModule(0, std::nullopt);
    firmware.setModule(15, std::nullopt);
    EXPECT_FALSE(verify());
    EXPECT_NE(messages.str().find("Emulator Strovik NOT found"), std::string::npos) << messages.str();
}

// The first pass finds no delay and sets "0,0"; the second finds "3,4" complete and must leave it
// alone.
TEST_F(StrovikVerifyTest, AParallelLinksDelayIsSetUnlessItHasBothParts) {
    sim::StrovikFirmwareLink parallel(firmware, "PPORT");
    parallel.Open();
    auto strovik = makeEmulatorKind("Strovik", nullptr);
    ASSERT_TRUE(strovik->verify(&parallel, 0));
    EXPECT_EQ(parallel.parameter("delay"), "0,0");
    parallel.setParameter("delay", "3,4");
    ASSERT_TRUE(strovik->verify(&parallel, 0));
    EXPECT_EQ(parallel.parameter("delay"), "3,4");
}

} // namespace
