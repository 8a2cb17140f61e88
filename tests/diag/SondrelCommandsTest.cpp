// Test Connection, Test JTAG and JTAG Cmd of the diagnostics program without its window: the Strovik
// line's runs and their failure report, the test choice "Selection", the older units' sequence and the
// serial port's banner, and the command-entry library that is missing.

#include "diag/Sondrel/SondrelCommands.h"

#include "LegacyUnit.h"
#include "SondrelBench.h"
#include "StepClock.h"
#include "StrovikFirmware.h"
#include "TamperedLink.h"
#include "diag/test_interface/OrvTestBase.h"
#include "interfaces/IOrvTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace sondrel;
using sondreltest::Bytes;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The link is built on the firmware, and the connection is declared after the broker and the link
// it points at, so it is destroyed while both still exist. The constructor leaves it connected,
// with log as the stream handed to connect; a test sets tamper or a parameter on the link
// afterwards and then runs a command.
struct StrovikBench {
    StrovikBench() : link(firmware) {
        link.setParameter("*info", "USB 207");
        broker.connect.found = link.asInterface();
        connection.useHost(&broker);
        EXPECT_EQ(connection.createConnectModule(), "");
        connection.connect(&log, nullptr);
    }
    sim::StrovikFirmware firmware;
    sondreltest::TamperedLink link;
    sondreltest::SondrelBroker broker;
    SondrelConnection connection;
    StepClock clock;
    std::ostringstream log;
};

TEST(SondrelCommands, TestConnectionOnAStrovikRunsReliabilityThenPerfTest) {
    for (bool withPerformance : {true, false}) {
        // A new bench in both passes gives an empty log, which the check of the opening text
        // needs.
        StrovikBench b;
        TestConnectionChoice choice;
        choice.withPerformance = withPerformance;
        EXPECT_TRUE(onTestConnection(b.connection, &b.log, choice, b.clock)) << b.log.str();
        const std::string text = b.log.str();
        // rfind with position 0 can match at index 0 alone, so this is a test of how the log
        // begins.
        EXPECT_EQ(text.rfind("\nTest Connection STARTED.\n\nReliability - started\n", 0), 0u) << text;
        EXPECT_THAT(text, HasSubstr("Reliability - finished\n\nNO ERRORS - reliability test passed.\n\n"));
        EXPECT_EQ(text.find("PerfTest - finished\n") != std::string::npos, withPerformance);
        EXPECT_TRUE(text.ends_with("\nTest Connection DONE - NO ERRORS.\n\n"));
    }
}

TEST(SondrelCommands, AFailingReliabilityLogsTheTestsDriversAndLinksTexts) {
    StrovikBench b;
    // Spoils one reply: the answer to 00 FF AA 55 gets 7F in its second byte. Positions count from
    // zero, so the report names #1, with 0xFF as expected and 0x7F as received.
    b.link.tamper = [](const Bytes& request, Bytes& reply) {
        if (request == Bytes{0x00, 0xFF, 0xAA, 0x55})
            reply[1] = 0x7F;
    };
    // These two supply the lines below the data error: the driver's own text, and the link's *err
    // parameter, written as *err=E17.
    b.link.failWith("transfer stalled");
    b.link.setParameter("*err", "E17");
    EXPECT_FALSE(onTestConnection(b.connection, &b.log, {}, b.clock));
    const std::string text = b.log.str();
    EXPECT_THAT(text, HasSubstr("\nERROR: Wrong data on position #1 (expected 0xFF, received 0x7F)\n"
                                "  FROM Driver: transfer stalled\n"
                                "  *err=E17\n"));
    EXPECT_THAT(text, Not(HasSubstr("PerfTest")));
    EXPECT_THAT(text, Not(HasSubstr("NO ERRORS")));
}

TEST(SondrelCommands, SelectionHandsTheTestObjectOverAndAnswersTrue) {
    StrovikBench b;
    TestConnectionChoice choice;
    choice.selection = true;
    int listed = 0;
    // The callback runs inside onTestConnection and works on the test object itself. The name
    // lacks its last letter, so Execute answers 0 and logs the skipped name. The command still
    // returns true: with selection set, its result does not tell how the tests went.
    choice.selectTests = [&](IOrvTest& test) {
        listed = test.Count();
        char error[ORV_TEST_ERROR_SIZE];
        EXPECT_EQ(test.Execute("Reliabilit"), 0);
        test.LastError(error);
    };
    EXPECT_TRUE(onTestConnection(b.connection, &b.log, choice, b.clock));
    EXPECT_EQ(listed, 6);
    EXPECT_THAT(b.log.str(), HasSubstr("  WRONG TEST Reliabilit - SKIPPING\n"));
    EXPECT_THAT(b.log.str(), Not(HasSubstr("Test Connection STARTED")));
}

TEST(SondrelCommands, WithoutALinkTestConnectionDoesNothing) {
    SondrelConnection connection;
    std::ostringstream log;
    EXPECT_FALSE(onTestConnection(connection, &log, {}));
    EXPECT_EQ(log.str(), "");
}

TEST(SondrelCommands, AnOlderUnitRunsTheSevenFrameTestsAndASerialPortTheLoopTest) {
    for (const char* linkName : {"PPORT", "SPORT"}) {
        sim::LegacyUnit unit{linkName};
        unit.enableTestFirmware();
        unit.Open();
        sondreltest::SondrelBroker broker;
        broker.connect.found = unit.asInterface();
        // PPORT and SPORT share the emulator WEX, so the link's name alone decides between the
        // frame tests and the loop test.
        broker.connect.emulator = "WEX";
        SondrelConnection connection;
        connection.useHost(&broker);
        ASSERT_EQ(connection.createConnectModule(), "");
        std::ostringstream log;
        connection.connect(&log, nullptr);
        StepClock clock;
        EXPECT_EQ(onTestConnection(connection, &log, {}, clock), std::string(linkName) == "PPORT");
        if (std::string(linkName) == "SPORT") {
            // No parallel port library beside the tests: the loop test stops at once, no frame test runs.
            EXPECT_EQ(log.str(), "SERIAL PORT DETECTED - PARALLEL PORT LOOP TEST\n"
                                 "CANNOT OPEN PARALLEL PORT IN EPP MODE\n");
            EXPECT_TRUE(unit.transmitted().empty());
        } else {
            EXPECT_EQ(log.str().rfind("Test connection:\n", 0), 0u) << log.str();
            EXPECT_THAT(log.str(),
                        HasSubstr("TEchoV(cnt=10000,txd=0,in=2,outf=1,out=2,start=00,incr=FF)\nPASSED"));
        }
    }
}

TEST(SondrelCommands, AnOlderUnitWhoseRunFailsIsReportedAsFailed) {
    sim::LegacyUnit unit{"PPORT"};
    unit.enableTestFirmware().setFault(sim::LegacyTestFirmware::Fault::WrongByte, 5);
    unit.Open();
    sondreltest::SondrelBroker broker;
    broker.connect.found = unit.asInterface();
    broker.connect.emulator = "WEX";
    SondrelConnection connection;
    connection.useHost(&broker);
    ASSERT_EQ(connection.createConnectModule(), "");
    std::ostringstream log;
    connection.connect(&log, nullptr);
    StepClock clock;
    EXPECT_FALSE(onTestConnection(connection, &log, {}, clock));
    // The DONE line comes after a failed run as well, so the outcome has to be read from the
    // return value.
    EXPECT_THAT(log.str(), HasSubstr("Test connection: DONE\n"));
}

TEST(SondrelCommands, TestJtagDoesNothingWithoutAStrovikProduct) {
    StrovikBench b;
    b.link.setProduct("HOZ51");
    onTestJtag(b.connection);
    // The bench's own createConnectModule made the first entry of created; a list that still holds
    // just that entry shows that HOZ51 led to no request.
    EXPECT_EQ(b.broker.created, std::vector<std::string>{"IOrvConnect/OrvConnect"});
    b.link.setProduct("Strovik-USB");
    onTestJtag(b.connection);
    // Neither object can be made here: both asked for, nothing left to give back.
    EXPECT_EQ(b.broker.created,
              (std::vector<std::string>{"IOrvConnect/OrvConnect", "IOrvJtag/OrvJtag", "IUOrvJtag/UOrvJtag"}));
    EXPECT_EQ(b.broker.live, 1);
}

TEST(SondrelCommands, AMissingCommandEntryLibraryIsSilent) {
    StrovikBench b;
    CommandEntry entry("/nonexistent-sondrel-folder");
    OrvTestBase client;
    // The missing library shows in loaded() and not in the log. close and unload are called all
    // the same, since both have to accept an entry that holds nothing.
    entry.open(client.asInterface(), b.connection, &b.log);
    EXPECT_FALSE(entry.loaded());
    EXPECT_EQ(b.log.str(), "");
    entry.close();
    entry.unload();
}

// Records what the command-entry library runs on it; its Init fails while told to.
class EntryClient final : public OrvTestBase {
public:
    // 1 stands for success and 0 for failure; the text set here is the one that the entry logs,
    // indented, below its own failure line.
    int Init() override {
        if (!failInit)
            return 1;
        setError("No emulator is available");
        return 0;
    }
    int Execute(const char* command) override {
        ran.push_back(command);
        return 1;
    }
    bool failInit = false;
    std::vector<std::string> ran;
};

TEST(SondrelCommands, JtagCmdOpensTheCommandEntryAndLoadsItAgainAfterAFailedInit) {
    StrovikBench b;
    b.link.setProduct("Strovik-USB");
    CommandEntry entry(KIV_COMMAND_ENTRY_DIR);
    EntryClient client;
    client.failInit = true;
    entry.open(client.asInterface(), b.connection, &b.log);
    EXPECT_EQ(b.log.str(), "JTAG initialization failed:\n  No emulator is available\n");
    // A failed Init leaves the library unloaded and no command run, so the next open starts from
    // the beginning.
    EXPECT_FALSE(entry.loaded());
    EXPECT_TRUE(client.ran.empty());

    client.failInit = false;
    entry.open(client.asInterface(), b.connection, &b.log);
    EXPECT_TRUE(entry.loaded());
    // The product selects the command sent on opening: Strovik-USB gives opened JTAG, HOZ51
    // further down gives opened TEST.
    EXPECT_EQ(client.ran, std::vector<std::string>{"opened JTAG"});
    entry.close();
    // close ends the session but keeps the library for the next open. The last open is followed by
    // unload without a close, and the list still ends with closed.
    EXPECT_TRUE(entry.loaded());
    b.link.setProduct("HOZ51");
    entry.open(client.asInterface(), b.connection, &b.log);
    entry.unload();
    EXPECT_EQ(client.ran, (std::vector<std::string>{"opened JTAG", "closed", "opened TEST", "closed"}));
    EXPECT_FALSE(entry.loaded());
}

} // namespace
