// The whole road of a module target's connection: the connection module of the program folder, made by
// the broker, searches the USB emulators with the choices of the emulator's definition and finds the
// simulated Strovik that a program of its own serves; the link goes back when the target goes.

#include "ModuleTargetRig.h"
#include "TempFolder.h"
#include "UsbEmulatorShows.h"

#include "interfaces/IOrvCom.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/UsbDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class KivTargetBrevocE2E : public ModuleTargetTest {
protected:
    void SetUp() override {
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1);
        ASSERT_TRUE(device.start({KIV_STROVIK_USB, folder.file("usb"), "strovik", "5001"})) << device.error();
        usbEmulatorShows();
        ASSERT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);
        IOrvAPI* broker = getOrvAPI();
        ASSERT_NE(broker, nullptr);
        broker->SetDllFolder(KIV_BIN_DIR);
        broker->SetBaseFolder(KIV_BIN_DIR);
    }
    void TearDown() override {
        device.kill();
        ::unsetenv("KIV_USB_DEVICES");
        ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
    }
    std::unique_ptr<KivTargetOrvEmu> make(const char* name) { return makeConnectingTarget(name, lines); }
    // The connection settings the build made, in a folder of the test's own: the connection module
    // writes its log into the folder it works in.
    std::string configs() {
        const std::string own = folder.file("brevoc-strovik");
        std::filesystem::create_directories(own);
        std::filesystem::copy_file(std::string(KIV_BREVOC_CONFIGS) + "/brevoc-strovik/Config.def",
                                   own + "/Config.def", std::filesystem::copy_options::overwrite_existing);
        return own;
    }
    bool logged(const std::string& line) const { return hasLine(lines, line); }

    TempFolder folder;
    platform::ChildProcess device;
    std::vector<std::string> lines;
};

TEST_F(KivTargetBrevocE2E, ATargetFindsTheSimulatedStrovikThroughTheConnectionModule) {
    CurrentFolder working(configs());
    auto target = make("U");
    ASSERT_EQ(target->connect(false), 1);
    EXPECT_TRUE(logged("U: Connecting to emulator - START"));
    std::string stored;
    ASSERT_TRUE(target->getProperty("Brevoc", stored));
    EXPECT_EQ(stored.rfind("Emu=Strovik;Port=USB Strovik:5001", 0), 0u) << stored;
    ASSERT_NE(target->getOrvCom(), nullptr);
    EXPECT_STREQ(target->getOrvCom()->Name(), "OrvComUSB");
    // An echo word comes back through the target's link.
    unsigned char word[4] = {1, 2, 4, 8};
    unsigned char back[4] = {};
    EXPECT_EQ(target->getOrvCom()->txrx(4, word, 4, back), 4);
    EXPECT_EQ(std::vector<unsigned char>(back, back + 4), std::vector<unsigned char>(word, word + 4));
    target.reset();

    // Given back, the device is free for the next target, which starts from the stored line.
    auto next = make("V");
    next->setProperty("Brevoc", stored);
    ASSERT_EQ(next->connect(true), 1);
    ASSERT_NE(next->getOrvCom(), nullptr);
    EXPECT_STREQ(next->getOrvCom()->Name(), "OrvComUSB");
}

// An instance that serves one processor of a shared JTAG chain opens the device in shared mode.
TEST_F(KivTargetBrevocE2E, AChainSharedWithOtherInstancesOpensTheDeviceShared) {
    CurrentFolder working(configs());
    KivTargetOrvEmu::setChainShared(true);
    auto target = make("J");
    const std::int32_t connected = target->connect(false);
    KivTargetOrvEmu::setChainShared(false);
    ASSERT_EQ(connected, 1);
    ASSERT_NE(target->getOrvCom(), nullptr);
    char shared[ORV_TEXT_BUFFER_SIZE] = {};
    ASSERT_TRUE(target->getOrvCom()->ParamGetValue("sharedmode", shared));
    EXPECT_STREQ(shared, "yes");
}

} // namespace
