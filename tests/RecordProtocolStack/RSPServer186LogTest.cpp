/*
 * Compares the log that the server writes with exact expected text: dumps of requests and replies,
 * the decoded status bits, and the command log file. The first tests drive an Ice186Rig and read
 * its captured log. The file tests run in a temporary current folder with a configuration
 * connected to the process-wide gate, which has to be set before a rig is built. The status last
 * seen is remembered for the whole process, so a test that depends on it must first poll once or
 * run in a new process.
 */
#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "Ice186Rig.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"

namespace {

using LogBytes = Ice186Rig::Bytes;

// Builds the six lines of a status dump in label order. values must hold six texts; a trailing X
// in one marks a bit that differs from the remembered status.
std::string statusBits(const char* values[6]) {
    static const char* labels[] = {
        "DELTA_RUN =", "ERROR_FLG =", "USER_VCC  =", "VCC_SOURCE=", "TRACE_RUN =", "RUN_STATE ="};
    std::string text;
    for (int i = 0; i < 6; ++i)
        text += std::string(62, ' ') + labels[i] + values[i] + "\n";
    return text;
}

const std::string statusHeader = std::string(57, ' ') + "*--- STATUS\n";

TEST(RSPServer186LogTest, RequestsAndRepliesAreDumpedWithTheirCommandNames) {
    Ice186Rig rig;
    // Eight header bytes and 16 data bytes make 24, so the dump breaks after 16 bytes and puts
    // eight on a second line.
    LogBytes record = {0x05, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10};
    for (int i = 0; i < 16; ++i)
        record.push_back(static_cast<std::uint8_t>(i));
    ASSERT_EQ(rig.write(record), 24);
    LogBytes reply;
    // Asks for 17 bytes, one more than was written; the last comes back as FF and shows how a
    // reply wraps.
    ASSERT_EQ(rig.transact({0x06, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x11}, reply), 17);
    ASSERT_EQ(rig.write({0xA3, 0x01}), 2);
    ASSERT_EQ(rig.transact({0x7E}, reply), -1);
    // STOP and 53 blanks put the stars in column 57, the same column as in the status header. The
    // writes show an empty RX line since their replies carry no data.
    EXPECT_EQ(rig.logText(), "WRITE MEMORY BLOCK:\n"
                             " TX   = 05 08 00 00 01 00 00 10 00 01 02 03 04 05 06 07\n"
                             "        08 09 0A 0B 0C 0D 0E 0F\n"
                             "   RX =\n"
                             "READ MEMORY BLOCK:\n"
                             " TX   = 06 08 00 00 01 00 00 11\n"
                             "   RX = 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
                             "        FF\n"
                             "STOP" +
                                 std::string(53, ' ') +
                                 "***** STOP:\n"
                                 " TX   = A3 01\n"
                                 "   RX =\n"
                                 "***** CMD UNKNOWN:\n"
                                 " TX   = 7E\n"
                                 "   RX =Negative response\n");
}

TEST(RSPServer186LogTest, StatusPollsFollowTheStatusOption) {
    Ice186Rig rig;
    // This first poll makes 0x30 the remembered status, whatever earlier tests left there; its log
    // is thrown away.
    rig.emulator.setStatusByte(0x30);
    ASSERT_EQ(rig.poll(), 10);
    rig.clearLog();

    ASSERT_EQ(rig.poll(), 10);
    EXPECT_EQ(rig.logText(),
              "GET STATUS:\n TX   = A9\n   RX = 30 00 00 00 00 00 00 00 00 00\n" + statusHeader)
        << "an unchanged status writes the header only";
    rig.clearLog();

    rig.emulator.setStatusByte(0x61);
    ASSERT_EQ(rig.poll(), 10);
    // From 0x30 to 0x61 bits 0, 4 and 6 change. RUN_STATE and ERROR_FLG therefore become 1 with an
    // X, VCC_SOURCE becomes 0 with an X, and USER_VCC stays 1 without one.
    const char* changed[] = {"0", "1 X", "1", "0 X", "0", "1 X"};
    EXPECT_EQ(rig.logText(), "GET STATUS:\n TX   = A9\n   RX = 61 00 00 00 00 00 00 00 00 00\n" +
                                 statusHeader + statusBits(changed));
    rig.clearLog();

    rig.server.setOption("Status", "0");
    LogBytes reply;
    ASSERT_EQ(rig.poll(), 10);
    ASSERT_EQ(rig.transact({0xCC}, reply), 18);
    ASSERT_EQ(rig.transact({0x0F, 0x03, 0x00, 0x01}, reply), 1);
    EXPECT_EQ(rig.logText(), "") << "polls are quiet with option 0";
    // The same command with a fifth byte does not count as a poll, so option 0 does not silence
    // it.
    ASSERT_EQ(rig.transact({0x0F, 0x03, 0x00, 0x01, 0x07}, reply), 1);
    EXPECT_EQ(rig.logText(), "TECHNOLOGICAL COMMAND:\n TX   = 0F 03 00 01 07\n   RX = 07\n")
        << "the echo is no poll";
    rig.clearLog();
    rig.emulator.injectFault(sim::Ice186::Fault::BadChecksum);
    EXPECT_EQ(rig.poll(), -1);
    EXPECT_EQ(rig.logText(), "Wrong checksum\n") << "a failing poll is logged all the same";
}

// The remembered status starts as 0xFF in every process, so this runs in a fresh one.
TEST(RSPServer186LogTest, TheFirstPollShowsItsBitsUnlessTheyAreAllSet) {
    // In this style the test program is started again for the death test, so the child begins with
    // its static data in the initial state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto firstPolls = [] {
        Ice186Rig rig;
        rig.emulator.setStatusByte(0xFF);
        rig.poll();
        const bool quietFirst = rig.logText().find("RUN_STATE") == std::string::npos;
        rig.emulator.setStatusByte(0x31);
        rig.poll();
        // Going from 0xFF to 0x31 clears bits 7 and 6 and the trace bit, hence three values with
        // an X; bits 5, 4 and 0 stay set.
        const char* values[] = {"0 X", "0 X", "1", "1", "0 X", "1"};
        const bool bitsThen = rig.logText().find(statusBits(values)) != std::string::npos;
        // The exit code is the only thing handed to the parent, so both findings are folded into
        // it.
        std::exit(quietFirst && bitsThen ? 0 : 1);
    };
    EXPECT_EXIT(firstPolls(), ::testing::ExitedWithCode(0), "");
}

// Gives each test an empty folder as current directory, where the log file is created, and a
// configuration of its own. TearDown takes the configuration off the gate and leaves the folder
// before the members are destroyed.
class CommandLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
        kivConfigGate.connect(&config_);
    }
    void TearDown() override {
        kivConfigGate.disconnect();
        std::filesystem::current_path(previous_);
    }
    // Mode 0 writes no file, 1 writes cmd.log and 2 a file with digits in its name. Call it before
    // building the rig that is to open the log.
    void setMode(int mode) { config_.writeInt(0, "CmdLog", "Mode", mode); }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The order of these members matters: profile_ takes its path from folder_, and config_ works
    // on profile_.
    TempFolder folder_;
    platform::Profile profile_{folder_.file("demo.ini")};
    KivConfig config_{"KivConfig", nullptr, profile_};
    std::filesystem::path previous_;
};

TEST_F(CommandLogFile, TheOpenerLogsToItsFileUntilItGoesAndNoOtherServerClosesIt) {
    setMode(1);
    const Regex started(R"(LOG to cmd\.log started at \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\n)");
    const Regex ended(R"(End of cmd\.log LOG file at \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\n$)");
    // Built first, so this server opens cmd.log and the second one finds it taken.
    auto opener = std::make_unique<Ice186Rig>("T1:RSPServer", false);
    auto second = std::make_unique<Ice186Rig>("T2:RSPServer", false);
    std::atomic<bool> go{false};
    // Waits for go so that both servers poll at the same time. Each thread adds to its own
    // counter, which the test reads only after joining that thread.
    auto polling = [&go](Ice186Rig& rig, int count, int& done) {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < count; ++i)
            done += rig.poll() == 10 ? 1 : 0;
    };
    int openerPolls = 0, secondPolls = 0;
    std::thread first(polling, std::ref(*opener), 200, std::ref(openerPolls));
    std::thread other(polling, std::ref(*second), 100, std::ref(secondPolls));
    go = true;
    other.join();
    // The second server is destroyed while the opener may still be polling; its end must neither
    // close the file nor cut an entry.
    second.reset();
    first.join();
    ASSERT_EQ(openerPolls, 200);
    EXPECT_EQ(secondPolls, 100);
    ASSERT_EQ(opener->write({0xA3, 0x01}), 2) << "still logging after the other server went";
    // Destroying the opener writes the closing line, so the file is read after this point.
    opener.reset();

    std::string text = read(folder_.path() / "cmd.log");
    EXPECT_TRUE(regexSearch(text, started)) << text.substr(0, 200);
    EXPECT_TRUE(regexSearch(text, ended)) << text.substr(text.size() > 200 ? text.size() - 200 : 0);
    // Two servers made 300 polls in total, but 200 entries are expected because the second
    // server's polls stay out of the file.
    std::size_t polls = 0;
    for (std::size_t at = text.find("GET STATUS:\n"); at != std::string::npos;
         at = text.find("GET STATUS:\n", at + 1))
        ++polls;
    EXPECT_EQ(polls, 200u) << "the opener's polls only, each complete";
    EXPECT_NE(text.find("***** STOP:\n TX   = A3 01\n   RX =\nEnd of cmd.log"), std::string::npos);
}

TEST_F(CommandLogFile, ModeTwoNamesTheFileByItsStartAndModeZeroWritesNone) {
    setMode(0);
    { Ice186Rig rig("T1:RSPServer", false); }
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path()) ||
                !std::filesystem::exists(folder_.path() / "cmd.log"));
    setMode(2);
    { Ice186Rig rig("T1:RSPServer", false); }
    const Regex name(R"(cmd\d{14}\.log)");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        if (regexMatch(entry.path().filename().string(), name)) {
            ++files;
            std::string text = read(entry.path());
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the file begins with the line.
            EXPECT_EQ(text.rfind("LOG to " + entry.path().filename().string() + " started at ", 0), 0u)
                << text;
            EXPECT_NE(text.find("End of " + entry.path().filename().string() + " LOG file at "),
                      std::string::npos);
        }
    // One file in all: the mode 0 run left none, and the mode 2 run made a single one.
    EXPECT_EQ(files, 1);
}

} // namespace
