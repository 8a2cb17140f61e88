// The diagnostics program as a user starts it: its own process, offscreen, connecting at once to a Strovik
// served over USB by a program of its own, and ended from outside (SIGTERM), which closes the dialog as
// its close box does. With log option 4 its log stream goes into "SondrelAll.log" in its folder.

#include "TempFolder.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/UsbDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// What was appended to the file after the given size.
std::string appendedText(const std::string& path, std::uintmax_t from) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(from));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SondrelProgramE2E, ConnectsAtStartAndEndsAsByTheCloseBoxWhenAskedFromOutside) {
    TempFolder folder;
    ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
    ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A windowed program asks the user how to connect and follows the search in a progress window;
    // here nobody answers, and the request to end may come while the search runs.
    ::setenv("ORV_BREVOC_ALLOWED", "-nogui;Emu=Strovik;Port=USB;Test=0;Log=0;NoShared", 1);
    platform::ChildProcess device;
    ASSERT_TRUE(device.start({KIV_STROVIK_USB, folder.file("usb"), "strovik", "5001"})) << device.error();
    for (int i = 0; i < 500 && platform::listUsbDevices(platform::USB_EMULATOR_CLASS).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);

    // The program log lies in the program's folder and is appended to: only this run's part is read.
    const std::string log = std::string(KIV_BIN_DIR) + "/SondrelAll.log";
    std::error_code missing;
    std::uintmax_t start = std::filesystem::file_size(log, missing);
    if (missing)
        start = 0;
    platform::ChildProcess program;
    ASSERT_TRUE(program.start({std::string(KIV_BIN_DIR) + "/Sondrel", "/log=4"})) << program.error();
    std::string text;
    for (int i = 0; i < 1000 && text.find("Emulator Strovik found") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = appendedText(log, start);
    }
    EXPECT_NE(text.find("Channel Port=USB Strovik:5001 opened"), std::string::npos) << text;
    EXPECT_NE(text.find("Emulator Strovik found"), std::string::npos) << text;

    EXPECT_EQ(program.terminate(std::chrono::seconds(20)), std::optional<int>(0));
    text = appendedText(log, start);
    EXPECT_NE(text.find(" **************** SondrelAll.log - started "), std::string::npos) << text;
    EXPECT_NE(text.find(" **************** SondrelAll.log - closed "), std::string::npos) << text;
    program.kill();
    device.kill();
    ::unsetenv("KIV_USB_DEVICES");
    ::unsetenv("ORV_BREVOC_ALLOWED");
    ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
}

} // namespace
