// The connection module as the diagnostics program loads it, through the broker from the program folder,
// with no emulator to find: its "cannot be found" box goes to the one message sink of the process, so the
// program's sink answers it; without a sink the attempt ends at that box instead of retrying alone.

#include "diag/Sondrel/SondrelConnection.h"

#include "core/OrvAPILocator.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"

#include "TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

namespace {

using ::testing::EndsWith;

// Drives connection attempts through SondrelConnection with an empty USB device folder, so the
// search for an emulator fails and raises its box. SetUp moves the process into a temporary
// folder, points two environment variables there, takes the message sink away, then initialises
// the host and creates the module; TearDown undoes this. Both tests call connect and judge it by
// the number of boxes and of "Trying Strovik" lines in the log, one line for one search.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The search goes on behind the whole match, so matches do not overlap: "aa" in "aaa" counts
    // once.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

class ConnectionModuleBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        std::filesystem::create_directories(folder.file("usb"));
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1);
        // Both tests start without a sink. The previous one is kept for TearDown, since the sink
        // belongs to the whole process.
        previousSink_ = platform::setMessageSink(nullptr);
        ASSERT_EQ(connection.initHost(KIV_BIN_DIR), "");
        ASSERT_EQ(connection.createConnectModule(), "");
    }
    void TearDown() override {
        // The connection ends first, then its module goes, and the broker last, because the module
        // was loaded through it.
        connection.disconnect();
        connection.releaseConnectModule();
        releaseOrvAPI();
        platform::setMessageSink(std::move(previousSink_));
        ::unsetenv("KIV_USB_DEVICES");
        ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
        // Leaves the temporary folder before the fixture and its TempFolder member are destroyed.
        std::filesystem::current_path(previousFolder_);
    }

    TempFolder folder;
    sondrel::SondrelConnection connection;
    std::ostringstream log;

private:
    std::filesystem::path previousFolder_;
    platform::MessageSink previousSink_;
};

TEST_F(ConnectionModuleBoxTest, TheProgramsSinkAnswersTheModulesBoxAndRetrySearchesAgain) {
    std::vector<platform::MessageRequest> seen;
    platform::setMessageSink([&](const platform::MessageRequest& request) {
        seen.push_back(request);
        // The request is stored before the size is read, so the first box sees 1 and answers
        // Retry, the second sees 2 and answers Cancel.
        return seen.size() == 1 ? static_cast<int>(platform::AnswerRetry)
                                : static_cast<int>(platform::AnswerCancel);
    });
    connection.connect(&log, nullptr);
    EXPECT_FALSE(connection.connected());
    ASSERT_EQ(seen.size(), 2u) << log.str();
    for (const platform::MessageRequest& request : seen) {
        EXPECT_EQ(request.caption, "Emulator lookup failed");
        EXPECT_THAT(request.text, EndsWith(" emulator cannot be found"));
        EXPECT_EQ(request.buttons, platform::MessageButtons::RetryCancel);
        EXPECT_EQ(request.icon, platform::MessageIcon::Error);
    }
    EXPECT_EQ(occurrences(log.str(), "Trying Strovik"), 2u) << log.str();
}

TEST_F(ConnectionModuleBoxTest, WithoutASinkTheAttemptEndsAtTheFirstBox) {
    testing::internal::CaptureStderr();
    connection.connect(&log, nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(occurrences(errors, "Emulator lookup failed: "), 1u) << errors;
    EXPECT_EQ(occurrences(errors, " emulator cannot be found\n"), 1u) << errors;
    EXPECT_EQ(occurrences(log.str(), "Trying Strovik"), 1u) << log.str();
}

} // namespace
