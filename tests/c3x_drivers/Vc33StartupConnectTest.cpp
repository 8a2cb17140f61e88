// The VC33 driver's start-up connecting on its own through the connection module of the program folder:
// the module searches the allowed ports, finds the Strovik pod on USB (its firmware served in-process on
// a device socket, with the pod's JTAG controller and the VC33's chain behind the JTAG module), verifies
// it, and the start-up brings the emulated 8990 up over that link.

#include "Vc33Pod.h"
#include "Vc33Startup.h"

#include "../core/NamedObjectFolder.h"
#include "StrovikFirmware.h"
#include "UsbDeviceSim.h"

#include "core/OrvAPILocator.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

class Vc33StartupConnect : public ::testing::Test {
protected:
    void SetUp() override {
        // The protocol's link lock is a named object: a test process beside this one holding it would
        // otherwise refuse the channel.
        useOwnNamedObjectFolder();
        std::string pattern = (std::filesystem::temp_directory_path() / "vc33-connect-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        previousFolder = std::filesystem::current_path();
        // The connection line names a file of the working folder, which the module writes back.
        std::filesystem::current_path(folder);
        ::setenv("KIV_USB_DEVICES", (folder / "usb").c_str(), 1);
        ::setenv(platform::REGISTRY_ROOT_VARIABLE, (folder / "registry").c_str(), 1);
        firmware.attachJtagController(&pod.controller);
        sim::UsbDeviceConfig config;
        config.productName = "Strovik";
        config.serial = "5001";
        device = std::make_unique<sim::UsbDeviceSim>(config);
        device->setPeer([this](const std::vector<std::uint8_t>& request) {
            auto reply = firmware.answer(request);
            return reply.empty() ? std::vector<std::vector<std::uint8_t>>{}
                                 : std::vector<std::vector<std::uint8_t>>{reply};
        });
        device->setResetHandler([this] { firmware.linkReset(); });
        ASSERT_TRUE(device->start((folder / "usb").string(), "pod"));
        setOrvAPIFolder(KIV_BIN_DIR);
        IOrvAPI* broker = getOrvAPI();
        ASSERT_NE(broker, nullptr);
        broker->SetDllFolder(KIV_BIN_DIR);
        broker->SetBaseFolder(KIV_BIN_DIR);
    }
    void TearDown() override {
        device.reset();
        ::unsetenv("KIV_USB_DEVICES");
        ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
        std::filesystem::current_path(previousFolder);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::filesystem::path previousFolder;
    Vc33Pod pod;
    sim::StrovikFirmware firmware;
    std::unique_ptr<sim::UsbDeviceSim> device;
};

TEST_F(Vc33StartupConnect, FindsTheStrovikPodOnUsbThroughTheConnectionModule) {
    IOrvConnect* module = nullptr;
    IOrvProtocol* connection = nullptr;
    {
        Vc33Startup startup;
        startup.folder = folder.string();
        ASSERT_TRUE(startup.StartEmulatorConnection());
        EXPECT_EQ(startup.choices(), "-nogui;Emu=Strovik,QVTnet;Port=LPT,USB;Mode=AUTO,EPP");
        EXPECT_EQ(startup.kind(), "Strovik");
        ASSERT_NE(startup.link(), nullptr);
        EXPECT_STREQ(startup.link()->Name(), "OrvComUSB");
        EXPECT_EQ(startup.emu8990().state(), EMU_PAUSE_DR);
        EXPECT_TRUE(startup.emu8990().power());
        EXPECT_EQ(pod.chain.state(), sim::TapState::PauseDR) << "the start reached the pod's chain";
        module = startup.connectionModule();
        connection = startup.connection();
    }
    // The line that found the pod is kept for the next start.
    std::ifstream kept(folder / "CCSStrovikComm.cfg");
    const std::string line{std::istreambuf_iterator<char>(kept), {}};
    EXPECT_NE(line.find("Emu=Strovik;Port=USB Strovik:5001"), std::string::npos) << line;
    // The driver keeps its connection while it is loaded; the test gives it back.
    ASSERT_NE(module, nullptr);
    module->Disconnect(connection);
    getOrvAPI()->ObjectRelease(module);
}

} // namespace
