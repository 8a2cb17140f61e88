// The Strovik line's link tests across a real boundary: the simulated emulator served as a USB device by
// a program of its own, found and opened by the connection module through the USB link module, then
// the mode switch, the echo passes of Reliability and the driver statistics over that link.

#include "UsbEmulatorShows.h"
#include "diag/Sondrel/ModeSwitch.h"
#include "diag/Sondrel/SondrelConnection.h"
#include "diag/Sondrel/UsbConnectionTest.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvCom.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/UsbDevice.h"

#include "StepClock.h"
#include "TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

namespace {

class UsbLinkTestsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        previousFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1);
        ASSERT_TRUE(device.start({KIV_STROVIK_USB, folder.file("usb"), "strovik", "5001", "1D", "3", "0"}))
            << device.error();
        usbEmulatorShows();
        ASSERT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);
        ASSERT_EQ(connection.initHost(KIV_BIN_DIR), "");
        ASSERT_EQ(connection.createConnectModule(), "");
        connection.connect(&log, nullptr);
        ASSERT_TRUE(connection.connected()) << log.str();
    }
    void TearDown() override {
        connection.disconnect();
        connection.releaseConnectModule();
        releaseOrvAPI();
        device.kill();
        ::unsetenv("KIV_USB_DEVICES");
        ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
        std::filesystem::current_path(previousFolder_);
    }

    TempFolder folder;
    platform::ChildProcess device;
    sondrel::SondrelConnection connection;
    std::ostringstream log;

private:
    std::filesystem::path previousFolder_;
};

TEST_F(UsbLinkTestsE2E, ModeSwitchReliabilityAndTheDriverStatisticsOverTheUsbLink) {
    EXPECT_TRUE(connection.isUsbLink());
    EXPECT_TRUE(connection.startsUpdateSequence());
    EXPECT_EQ(connection.connectLine().rfind("OK: Emu=Strovik;Port=USB", 0), 0u) << connection.connectLine();

    // The JTAG module answers 1D: firmware 13, whose version register the simulator reads as 0x0E.
    StepClock clock;
    std::uint16_t version = 0;
    EXPECT_TRUE(sondrel::readModuleVersion(connection.link(), &log, 2, version, clock)) << log.str();
    EXPECT_EQ(version, 0x0E);

    sondrel::UsbConnectionTest test(clock);
    std::ostringstream out;
    test.SetOutput(&out, 99);
    ASSERT_EQ(test.LinkAttach("Com", connection.link()), 0);
    EXPECT_EQ(test.Execute("Reliability"), 1) << out.str();
    EXPECT_THAT(out.str(),
                ::testing::HasSubstr("  Data:  00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF ... - OK\n"
                                     "Reliability - finished\n"));

    const auto statistics = sondrel::readDriverStatistics(connection.link());
    ASSERT_TRUE(statistics);
    EXPECT_EQ((*statistics)[0], 3u);
    EXPECT_EQ((*statistics)[1], 0u);
}

} // namespace
