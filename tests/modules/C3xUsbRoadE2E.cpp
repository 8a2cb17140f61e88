// The C3x module's raw road across processes: the emulator object made by the broker, the USB link
// module, and the simulated network emulator behind the USB emulator in a program of its own.

#include "UsbEmulatorShows.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "platform/ChildProcess.h"
#include "platform/UsbDevice.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class C3xUsbRoadE2E : public ::testing::Test {
protected:
    // The environment variable and the child program's second argument name the same folder, so
    // this process and the simulated device meet there. The objects are created only after exactly
    // one device is listed; otherwise a late device would show up as an unexplained Open failure.
    void SetUp() override {
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        ASSERT_TRUE(device.start({KIV_QVT_BOX_USB, folder.file("usb"), "emulator", "80001", "0"}))
            << device.error();
        usbEmulatorShows();
        ASSERT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        ASSERT_NE(broker, nullptr);
        link = static_cast<IOrvCom*>(broker->ObjectCreate("IOrvCom", "OrvComUSB", ""));
        ASSERT_NE(link, nullptr);
        emu = static_cast<IOrvEmu*>(broker->ObjectCreate("IOrvEmu", "EUrdo", ""));
        ASSERT_NE(emu, nullptr);
    }
    // gtest calls this even when an ASSERT in SetUp failed, so either pointer may still be null.
    // The emulator was handed the link in KivConnect, so it is released first, and the device
    // program is killed last, while nothing uses it any more.
    void TearDown() override {
        if (emu)
            broker->ObjectRelease(emu);
        if (link)
            broker->ObjectRelease(link);
        device.kill();
        ::unsetenv("KIV_USB_DEVICES");
    }

    TempFolder folder;
    platform::ChildProcess device;
    IOrvAPI* broker = nullptr;
    IOrvCom* link = nullptr;
    IOrvEmu* emu = nullptr;
};

TEST_F(C3xUsbRoadE2E, ConnectsReadsWritesRunsAndStops) {
    ASSERT_EQ(link->ParamSet("device", "80001"), 1);
    ASSERT_EQ(link->Open(), 1);
    char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
    ASSERT_EQ(emu->KivConnect(link, 0, nullptr, error), ORV_EMU_OK) << error;
    ASSERT_EQ(emu->KivInit(nullptr), ORV_EMU_OK);
    std::uint8_t status = 0;
    ASSERT_EQ(emu->CpuStatus(&status), ORV_EMU_OK);
    EXPECT_EQ(status, 0x01);

    // The values wrap at 256, so byte 86 holds 258 - 256 = 2. As 3 and 256 share no factor, the
    // first 256 bytes all differ, and a shifted or swapped block would not compare equal.
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 3);
    ASSERT_EQ(emu->MemWrite(0, 2, 0x100, 300, data.data()), ORV_EMU_OK);
    std::vector<std::uint8_t> back(300);
    ASSERT_EQ(emu->MemRead(0, 2, 0x100, 300, back.data()), ORV_EMU_OK);
    EXPECT_EQ(back, data);

    const std::uint32_t pc = 0x0010, value = 0x1234;
    ASSERT_EQ(emu->CpuRegListSet(1, &pc, &value), ORV_EMU_OK);
    std::uint32_t read = 0;
    ASSERT_EQ(emu->CpuRegListGet(1, &pc, &read), ORV_EMU_OK);
    EXPECT_EQ(read, 0x1234u);

    // One step moves the register on by one, from the 0x1234 written above to 0x1235, which shows
    // that the target really executed.
    ASSERT_EQ(emu->CpuStep(), ORV_EMU_OK);
    ASSERT_EQ(emu->CpuRegListGet(1, &pc, &read), ORV_EMU_OK);
    EXPECT_EQ(read, 0x1235u);
    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
    ASSERT_EQ(emu->CpuStatus(&status), ORV_EMU_OK);
    EXPECT_EQ(status, 0x03); // no breakpoint ahead: still running
    EXPECT_EQ(emu->CpuStop(), ORV_EMU_OK);
    // Bit 0x02 is the running bit: 0x03 after CpuGo falls back to 0x01 once the stop has taken
    // effect.
    ASSERT_EQ(emu->CpuStatus(&status), ORV_EMU_OK);
    EXPECT_EQ(status, 0x01);
}

} // namespace
