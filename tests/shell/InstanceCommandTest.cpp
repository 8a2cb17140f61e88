// A second start's command and the instance block: refused before it is written when the command line
// would change it, told to its sender when the instance ends before it ran, never reported as taken when
// it was thrown away.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "Eventually.h"
#include "ShellTestSupport.h"
#include "core/OrvShMem.h"
#include "shell/InstanceCommand.h"

namespace {

class InstanceCommand : public ::testing::Test {
protected:
    void SetUp() override {
        useTestNamedObjects();
        block = OrvShMem::Open(("Krestovan-sent-" + std::to_string(::getpid())).c_str(), 2048);
        ASSERT_NE(block, nullptr);
        data = static_cast<char*>(OrvShMem::Data(block));
        std::memset(data, 0, 2048);
        OrvShMem::Unlock(block);
        timing.free = std::chrono::milliseconds(2000);
        timing.taken = std::chrono::milliseconds(5000);
        timing.lockMs = 1000;
    }
    void TearDown() override { OrvShMem::Close(block); }

    std::future<std::string> send(const std::string& command) {
        return std::async(std::launch::async,
                          [this, command] { return sendInstanceCommand(*block, command, 254, timing); });
    }
    // Waits until the block holds the command, as the instance sees it.
    bool arrived(const std::string& command) {
        return eventually([&] { return std::string(data) == "signal:" + command; });
    }

    OrvShMem* block = nullptr;
    char* data = nullptr;
    InstanceCommandTiming timing;
};

TEST_F(InstanceCommand, ACommandTheCommandLineWouldChangeIsNotSent) {
    const struct {
        std::string command, said;
    } cases[] = {
        {"ECHO sig-abc \xC3\xA9-def", "(byte 0xC3 at position 14): it was not sent"},
        {"ECHO a\tb", "(byte 0x09 at position 7): it was not sent"},
        {"ECHO \x7F", "(byte 0x7F at position 6): it was not sent"},
        {"ECHO one\nECHO two", "holds a line end"},
    };
    for (const auto& c : cases) {
        const std::string said = send(c.command).get();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(data[0], '\0') << "written: " << c.command;
    }
}

TEST_F(InstanceCommand, TheSenderHearsWhetherItsCommandWasTakenOrRefused) {
    // Taken: the instance empties the block.
    auto taken = send("ECHO taken");
    ASSERT_TRUE(arrived("ECHO taken"));
    data[0] = '\0';
    EXPECT_EQ(taken.get(), "");

    // Left in the block by an instance that ends: refused, and said so.
    auto left = send("ECHO left");
    ASSERT_TRUE(arrived("ECHO left"));
    closeInstanceBlock(*block);
    EXPECT_EQ(left.get(), "the running instance ended before it took the command: it was not run");
    // A later sender writes nothing into the block of an ending instance.
    EXPECT_EQ(send("ECHO later").get(), "the running instance is ending: the command was not sent");
    EXPECT_EQ(std::string(data + 7), "signal:ECHO left");
}

} // namespace
