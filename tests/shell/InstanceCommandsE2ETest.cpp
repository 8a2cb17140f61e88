// Commands handed to the running instance by second starts of Krestovan, each a process of its own: a
// sender ends with success only for a command that ran, and says why for one that did not, while the
// instance starts, while it ends, and for a command its command line would change.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DemoMacroRun.h"
#include "RunningKrestovan.h"
#include "ShellTestSupport.h"
#include "core/OrvShMem.h"

namespace {

namespace fs = std::filesystem;

struct Sender {
    explicit Sender(std::string text) : command(std::move(text)) {}
    std::string command;
    std::unique_ptr<RunningKrestovan> program;
    int exitCode = -1;
    std::string said;
};

class InstanceCommandsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        isolateProgramRuns(dir);
        fs::create_directories(run);
        writeDemoConfiguration(KIV_BIN_DIR, run, dir.file("cache"));
        std::ofstream((run / "main.mac").string()) << "LOG " << log.string() << "\nECHO ready\n";
    }
    std::unique_ptr<RunningKrestovan> startInstance() {
        auto instance = std::make_unique<RunningKrestovan>(
            std::vector<std::string>{"-config=demo", "-nohello", "main.mac"}, run.string());
        // A sender that came before the instance made its block would find nobody to send to.
        EXPECT_TRUE(eventually([] {
            OrvShMem* block = OrvShMem::Open("Krestovan-demo", -1);
            OrvShMem::Close(block);
            return block != nullptr;
        }));
        return instance;
    }
    void send(std::vector<Sender>& senders) {
        for (std::size_t i = 0; i < senders.size(); ++i)
            senders[i].program = std::make_unique<RunningKrestovan>(
                std::vector<std::string>{"-config=demo", "-signal=" + senders[i].command}, run.string(),
                std::string(KIV_BIN_DIR) + "/Krestovan", said(i));
    }
    void waitFor(std::vector<Sender>& senders) {
        for (std::size_t i = 0; i < senders.size(); ++i) {
            senders[i].exitCode = senders[i].program->waitForEnd(std::chrono::seconds(90));
            senders[i].said = readWholeFile(said(i));
        }
    }
    std::string said(std::size_t i) const { return (run / ("sender" + std::to_string(i) + ".txt")).string(); }
    // How often the session log holds the line as output of its own.
    std::size_t timesRun(const std::string& output) const {
        std::istringstream in(readWholeFile(log));
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);)
            count += line == output ? 1 : 0;
        return count;
    }

    ShellTempDir dir;
    const fs::path run = dir.file("run");
    const fs::path log = run / "session.log";
};

// Sent while the instance starts, before its target is active: each command waits for the target and
// runs once, after the start-up macro.
TEST_F(InstanceCommandsE2E, ACommandSentWhileTheInstanceStartsRunsOnceItsTargetIsActive) {
    const std::unique_ptr<RunningKrestovan> instance = startInstance();
    std::vector<Sender> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back("ECHO early" + std::to_string(i));
    send(senders);
    waitFor(senders);
    for (const Sender& sender : senders) {
        SCOPED_TRACE(sender.command);
        EXPECT_EQ(sender.exitCode, 0) << sender.said;
        EXPECT_TRUE(eventually([&] { return timesRun(sender.command.substr(5)) == 1; }, 20000))
            << readWholeFile(log);
        EXPECT_LT(readWholeFile(log).find("\nready\n"),
                  readWholeFile(log).find("\n" + sender.command.substr(5)));
    }
    EXPECT_EQ(instance->terminate(), 0);
}

// Senders racing an instance that is asked to end: a sender that ends with success had its command run
// once; every other one says why and ends with a failure, its command never run.
TEST_F(InstanceCommandsE2E, SendersToAnInstanceThatEndsAreToldWhetherTheirCommandRan) {
    const std::unique_ptr<RunningKrestovan> instance = startInstance();
    ASSERT_TRUE(eventually([&] { return timesRun("ready") == 1; }, 60000));
    std::vector<Sender> senders;
    for (int i = 0; i < 12; ++i)
        senders.emplace_back("ECHO raced" + std::to_string(i));
    send(senders);
    const auto ran = [&] {
        std::size_t count = 0;
        for (const Sender& sender : senders)
            count += timesRun(sender.command.substr(5));
        return count;
    };
    EXPECT_TRUE(eventually([&] { return ran() >= 2; }, 60000));
    EXPECT_EQ(instance->terminate(), 0);
    waitFor(senders);
    std::size_t succeeded = 0;
    for (const Sender& sender : senders) {
        SCOPED_TRACE(sender.command);
        ASSERT_NE(sender.exitCode, -1) << "a sender did not end";
        const std::size_t times = timesRun(sender.command.substr(5));
        if (sender.exitCode == 0) {
            ++succeeded;
            EXPECT_EQ(times, 1u) << "said to have run: " << readWholeFile(log);
        } else {
            EXPECT_EQ(times, 0u) << "said not to have run: " << sender.said;
            EXPECT_NE(sender.said, "") << "a sender that failed says why";
        }
    }
    EXPECT_GE(succeeded, 2u);
    EXPECT_LT(succeeded, senders.size());
}

// A command that a command line would take otherwise (characters beyond ASCII, which it drops) is
// refused to its sender and never runs, mangled or whole.
TEST_F(InstanceCommandsE2E, ACommandTheCommandLineWouldChangeIsRefused) {
    const std::unique_ptr<RunningKrestovan> instance = startInstance();
    ASSERT_TRUE(eventually([&] { return timesRun("ready") == 1; }, 60000));
    std::vector<Sender> senders;
    for (const std::string& command : {std::string("ECHO sig-abc \xC3\xA9-def \xC3\xB1 x"),
                                       "ECHO " + std::string(120, '\xE9'), std::string("ECHO plain")})
        senders.emplace_back(command);
    send(senders);
    waitFor(senders);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(senders[i].exitCode, 1) << senders[i].said;
        EXPECT_NE(senders[i].said.find("a command line does not take (byte 0x"), std::string::npos)
            << senders[i].said;
    }
    EXPECT_EQ(senders[2].exitCode, 0) << senders[2].said;
    EXPECT_TRUE(eventually([&] { return timesRun("plain") == 1; }, 20000));
    const std::string text = readWholeFile(log);
    EXPECT_EQ(text.find("sig-abc"), std::string::npos) << text;
    EXPECT_EQ(text.find(">ECHO\n"), std::string::npos) << text;
    EXPECT_EQ(instance->terminate(), 0);
}

} // namespace
