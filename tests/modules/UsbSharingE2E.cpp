// Sharing one emulator between programs: the stand-in runs as a program of its own, this process holds
// the emulator through the module the broker makes, and a second program tries to open it.

#include "UsbEmulatorShows.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvCom.h"
#include "platform/ChildProcess.h"
#include "platform/UsbDevice.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

class UsbSharingE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        ASSERT_TRUE(device.start({KIV_USB_DEVICE_SIM, folder.file("usb"), "emulator", "80001"}))
            << device.error();
        usbEmulatorShows();
        ASSERT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        ASSERT_NE(broker, nullptr);
        link = static_cast<IOrvCom*>(broker->ObjectCreate("IOrvCom", "OrvComUSB", ""));
        ASSERT_NE(link, nullptr);
    }
    void TearDown() override {
        if (link)
            broker->ObjectRelease(link);
        device.kill();
        ::unsetenv("KIV_USB_DEVICES");
    }

    // What the second program got when it opened the emulator without shared mode.
    std::string openElsewhere() {
        platform::ChildProcess other;
        std::string result = folder.file("result");
        EXPECT_TRUE(other.start({KIV_USB_LINK_CHILD, "open", "80001", result}));
        EXPECT_EQ(other.wait(std::chrono::seconds(30)), 0);
        std::ifstream file(result);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TempFolder folder;
    platform::ChildProcess device;
    IOrvAPI* broker = nullptr;
    IOrvCom* link = nullptr;
};

TEST_F(UsbSharingE2E, AnEmulatorHeldSharedRefusesAnExclusiveOpenElsewhere) {
    ASSERT_EQ(link->ParamSet("sharedmode", "yes"), 1);
    ASSERT_EQ(link->ParamSet("device", "80001"), 1);
    ASSERT_EQ(link->Open(), 1);
    EXPECT_EQ(openElsewhere(), "0 Device already opened in shared mode - exclusive access rejected");
    link->Close();
    EXPECT_EQ(openElsewhere(), "1");
}

TEST_F(UsbSharingE2E, AnEmulatorHeldAloneIsInUseElsewhere) {
    ASSERT_EQ(link->ParamSet("device", "0"), 1);
    ASSERT_EQ(link->Open(), 1);
    // Its serial number can be read without access, so it is found, and its open says why it fails.
    EXPECT_EQ(openElsewhere(), "0 Cannot open USB device (device in use)");
    link->Close();
    EXPECT_EQ(openElsewhere(), "1");
}

} // namespace
