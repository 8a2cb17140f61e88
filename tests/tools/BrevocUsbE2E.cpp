// The whole road of a connection: the module library made by the broker searches through the USB and
// serial link modules, finds the emulator that a program of its own serves, verifies it and hands back
// the open link.

#include "UsbEmulatorShows.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvConnect.h"
#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvProtocol.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/UsbDevice.h"

#include "SimulatorProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

class BrevocUsbE2E : public ::testing::Test {
protected:
    void SetUp() override {
        previousFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1);
        std::vector<std::string> arguments{KIV_STROVIK_USB, folder.file("usb"), "strovik", "5001"};
        arguments.insert(arguments.end(), deviceFaults.begin(), deviceFaults.end());
        ASSERT_TRUE(device.start(arguments)) << device.error();
        usbEmulatorShows();
        ASSERT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        ASSERT_NE(broker, nullptr);
        broker->SetDllFolder(KIV_BIN_DIR);
        broker->SetBaseFolder(KIV_BIN_DIR);
        connect = static_cast<IOrvConnect*>(broker->ObjectCreate("IOrvConnect", "Brevoc", ""));
        ASSERT_NE(connect, nullptr) << broker->LastError();
        connect->SetLogStream(&log);
    }
    void TearDown() override {
        if (connect)
            broker->ObjectRelease(connect);
        device.kill();
        ::unsetenv("KIV_USB_DEVICES");
        ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
        std::filesystem::current_path(previousFolder_);
    }

    // Faults the simulated emulator is started with.
    std::vector<std::string> deviceFaults;
    TempFolder folder;
    platform::ChildProcess device;
    IOrvAPI* broker = nullptr;
    IOrvConnect* connect = nullptr;
    std::ostringstream log;

private:
    std::filesystem::path previousFolder_;
};

// The emulator answers its third request only after the link was reset.
class BrevocLateAnswerE2E : public BrevocUsbE2E {
protected:
    void SetUp() override {
        deviceFaults = {"late=2"};
        BrevocUsbE2E::SetUp();
    }
};

TEST_F(BrevocUsbE2E, TheSimulatedStrovikIsFoundVerifiedAndHandedBack) {
    IOrvInterface* object = connect->Connect("", "-nogui;Emu=Strovik;Port=USB");
    ASSERT_NE(object, nullptr) << log.str();
    EXPECT_STREQ(object->InterfaceName(), "IOrvProtocol");
    auto* protocol = static_cast<IOrvProtocol*>(object);
    ASSERT_NE(protocol->GetCom(), nullptr);
    EXPECT_STREQ(protocol->GetCom()->Name(), "OrvComUSB");
    EXPECT_EQ(protocol->GetDataSize(), 1280);
    EXPECT_STREQ(connect->GetEmulatorName(object), "Strovik");
    EXPECT_EQ(connect->GetFirmwareVersion(1), 14);
    std::string connectLine = connect->GetConnectSpec(object);
    EXPECT_EQ(connectLine.rfind("Emu=Strovik;Port=USB ", 0), 0u) << connectLine;
    EXPECT_NE(log.str().find("Emulator Strovik found"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("JTAG module version 14"), std::string::npos) << log.str();

    // The link works: an echo word comes back through it.
    unsigned char word[4] = {1, 2, 4, 8};
    unsigned char back[4] = {};
    EXPECT_EQ(protocol->GetCom()->txrx(4, word, 4, back), 4);
    EXPECT_EQ(std::vector<unsigned char>(back, back + 4), std::vector<unsigned char>(word, word + 4));
    connect->Disconnect(object);
    EXPECT_STREQ(connect->GetConnectSpec(object), "");
}

TEST_F(BrevocUsbE2E, AWexUnitOnASerialPortIsVerifiedAndTested) {
    SimulatorProcess unit({KIV_LEGACY_UNIT});
    ASSERT_FALSE(unit.firstLine().empty()) << "the unit did not start";
    ::setenv("SPORT_COM3", unit.firstLine().c_str(), 1);
    IOrvInterface* object = connect->Connect("Emu=WEX;Port=COM3", "-nogui;Emu=WEX;Port=COM;NoShared");
    ::unsetenv("SPORT_COM3");
    ASSERT_NE(object, nullptr) << log.str();
    // The WEX line speaks without the framed protocol: the link itself comes back.
    EXPECT_STREQ(object->InterfaceName(), "IOrvCom");
    EXPECT_STREQ(connect->GetEmulatorName(object), "WEX");
    EXPECT_EQ(connect->GetSerialNumber(1), 1234);
    EXPECT_EQ(connect->GetFirmwareVersion(1), 0x2A);
    EXPECT_NE(log.str().find("Version info: WEX51 V3.1 FIRM-2A SN1234"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("Communication test with WEX passed"), std::string::npos) << log.str();
    connect->Disconnect(object);
}

TEST_F(BrevocUsbE2E, TheJtagLayerConnectsByItselfThroughTheModule) {
    auto* jtag = static_cast<IOrvJtag*>(broker->ObjectCreate("IOrvJtag", "OrvJtag", ""));
    ASSERT_NE(jtag, nullptr) << broker->LastError();
    jtag->ParamSet("test", "1");
    EXPECT_NE(jtag->JtagOpen(), nullptr) << log.str();
    // The module's messages go to the stream handed to any of its connection objects.
    EXPECT_NE(log.str().find("Channel Port=USB Strovik:5001 opened"), std::string::npos) << log.str();
    jtag->JtagClose();
    broker->ObjectRelease(jtag);
}

TEST_F(BrevocUsbE2E, AProcessWithoutWindowsSearchesWithoutDialogsAlsoWithoutNoGui) {
    IOrvInterface* object = connect->Connect("", "Emu=Strovik;Port=USB");
    ASSERT_NE(object, nullptr) << log.str();
    EXPECT_STREQ(connect->GetEmulatorName(object), "Strovik");
    connect->Disconnect(object);
}

TEST_F(BrevocLateAnswerE2E, AnAnswerThatComesAfterTheTimeOutIsNotTakenForTheNextRequests) {
    // A link time-out of one second instead of ten, through the connection's parameter file.
    const std::string parameters = folder.file("usb.par");
    std::ofstream(parameters) << "timeout=1\n";
    const std::string specification = "Emu=Strovik;Port=USB Strovik:5001;@=" + parameters;
    EXPECT_EQ(connect->Connect(specification.c_str(), "-nogui;Emu=Strovik;Port=USB"), nullptr);
    EXPECT_NE(log.str().find("First communication to Strovik failed"), std::string::npos) << log.str();

    // The answer to the third echo word arrives once the next attempt reset the link.
    IOrvInterface* object = connect->Connect(specification.c_str(), "-nogui;Emu=Strovik;Port=USB");
    ASSERT_NE(object, nullptr) << log.str();
    EXPECT_EQ(log.str().find("wrong response to echo test"), std::string::npos) << log.str();
    auto* protocol = static_cast<IOrvProtocol*>(object);
    unsigned char word[4] = {9, 8, 7, 6};
    unsigned char back[4] = {};
    EXPECT_EQ(protocol->GetCom()->txrx(4, word, 4, back), 4);
    EXPECT_EQ(std::vector<unsigned char>(back, back + 4), std::vector<unsigned char>(word, word + 4));
    connect->Disconnect(object);
}

} // namespace
