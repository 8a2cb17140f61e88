// The diagnostics program as a user starts it: its own process, offscreen, connecting at once to a Strovik
// served over USB by a program of its own, and ended from outside (SIGTERM), which closes the dialog as
// its close box does. With log option 4 its log stream goes into "SondrelAll.log" in its folder.

#include "TempFolder.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/UsbDevice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// What was appended to the file after the given size.
std::string appendedText(const std::string& path, std::uintmax_t from) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(from));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Starts the emulator's program (with its fault arguments) and then Sondrel with the connection choices
// `allowed` (none: the program's own), waits until the log shows `until` (empty: a while), asks the
// program to end from outside and expects it to end cleanly with the log closed. Gives this run's log.
std::string runUntilAskedToEnd(const char* allowed, const std::vector<std::string>& faults,
                               const std::string& until) {
    TempFolder folder;
    ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
    ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (allowed)
        ::setenv("ORV_BREVOC_ALLOWED", allowed, 1);
    else
        ::unsetenv("ORV_BREVOC_ALLOWED");
    platform::ChildProcess device;
    std::vector<std::string> deviceArguments{KIV_STROVIK_USB, folder.file("usb"), "strovik", "5001"};
    deviceArguments.insert(deviceArguments.end(), faults.begin(), faults.end());
    EXPECT_TRUE(device.start(deviceArguments)) << device.error();
    for (int i = 0; i < 500 && platform::listUsbDevices(platform::USB_EMULATOR_CLASS).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);

    // The program log lies in the program's folder and is appended to: only this run's part is read. The
    // cases run in processes of their own at the same time, so one run at a time holds the log.
    const std::string log = std::string(KIV_BIN_DIR) + "/SondrelAll.log";
    const int logLock = ::open(log.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(logLock, 0);
    EXPECT_EQ(::flock(logLock, LOCK_EX), 0);
    std::error_code missing;
    std::uintmax_t start = std::filesystem::file_size(log, missing);
    if (missing)
        start = 0;
    platform::ChildProcess program;
    EXPECT_TRUE(program.start({std::string(KIV_BIN_DIR) + "/Sondrel", "/log=4"})) << program.error();
    std::string text;
    if (until.empty())
        std::this_thread::sleep_for(std::chrono::seconds(2));
    for (int i = 0; i < 1000 && text.find(until) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = appendedText(log, start);
    }
    EXPECT_NE(text.find(until), std::string::npos) << text;

    // A sanitizer's report at the end changes the exit code.
    EXPECT_EQ(program.terminate(std::chrono::seconds(60)), std::optional<int>(0));
    text = appendedText(log, start);
    EXPECT_NE(text.find(" **************** SondrelAll.log - started "), std::string::npos) << text;
    EXPECT_NE(text.find(" **************** SondrelAll.log - closed "), std::string::npos) << text;
    program.kill();
    device.kill();
    ::unsetenv("KIV_USB_DEVICES");
    ::unsetenv("ORV_BREVOC_ALLOWED");
    ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
    ::close(logLock);
    return text;
}

// A windowed program that must not ask connects at once and follows the search in a progress window.
constexpr const char* kWithoutAsking = "-auto;Emu=Strovik;Port=USB;Test=0;Log=0;NoShared";

TEST(SondrelProgramE2E, ConnectsAtStartAndEndsAsByTheCloseBoxWhenAskedFromOutside) {
    const std::string text = runUntilAskedToEnd(kWithoutAsking, {}, "Emulator Strovik found");
    EXPECT_NE(text.find("Channel Port=USB Strovik:5001 opened"), std::string::npos) << text;
}

// The search serves the progress window's events while it waits for the emulator; the request to end
// comes then. Done waits for the search to end and gives back the link it found and the module.
TEST(SondrelProgramE2E, AskedToEndWhileTheSearchWaitsForTheEmulator) {
    runUntilAskedToEnd(kWithoutAsking, {"late=0"}, "Channel Port=USB Strovik:5001 opened");
}

// Out of the box the module first asks how to connect; nobody answers, and the request to end comes.
TEST(SondrelProgramE2E, AskedToEndWhileTheModuleAsksHowToConnect) {
    runUntilAskedToEnd(nullptr, {}, "");
}

} // namespace
