// A whole firmware update across processes: the Strovik firmware with its flash controller served as a
// USB device by a program of its own, found and opened through the broker's connection module, and
// updated from a manifest, a flash image, an EEPROM image and a trace-board file written here, with the
// broker's flash module and the EEPROM library's stand-in, which the broker finds by file name beside the
// test programs as it finds the outside library beside the program.

#include "UsbEmulatorShows.h"
#include "diag/Sondrel/FirmwareUpdate.h"

#include "FlashImageWriter.h"
#include "TempFolder.h"
#include "TessmarkControl.h"
#include "UpdateBench.h"
#include "diag/Sondrel/TraceBoardFile.h"
#include "interfaces/IOrvFlashID.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/UsbDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

class FirmwareUpdateE2E : public ::testing::Test {
protected:
    void SetUp() override {
        previousFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1);
        // A Strovik-USB (model 3) with production number 0x1234 in its flash.
        const std::vector<std::uint8_t> area = updatebench::idArea(3, 0x1234);
        flashtest::writeFile(folder.file("idarea.bin"), area);
        ASSERT_TRUE(device.start(
            {KIV_STROVIK_USB, folder.file("usb"), "strovik", "5001", "flash=" + folder.file("idarea.bin")}))
            << device.error();
        usbEmulatorShows();
        ASSERT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);
        broker = programBroker.get();
        ASSERT_NE(broker, nullptr);
        connect = static_cast<IOrvConnect*>(broker->ObjectCreate("IOrvConnect", "Brevoc", ""));
        ASSERT_NE(connect, nullptr);
    }
    void TearDown() override {
        if (connect)
            broker->ObjectRelease(connect);
        device.kill();
        ::unsetenv("KIV_USB_DEVICES");
        ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
        std::filesystem::current_path(previousFolder_);
    }

    TempFolder folder;
    platform::ChildProcess device;
    // Given back when the test ends, so that a later test of this program that expects no broker loaded
    // finds none, whatever order the tests run in.
    updatebench::ProgramBroker programBroker;
    IOrvAPI* broker = nullptr;
    sim::TessmarkControl tessmark{KIV_TESSMARK_MODULE};
    IOrvConnect* connect = nullptr;

private:
    std::filesystem::path previousFolder_;
};

TEST_F(FirmwareUpdateE2E, ManifestImagesAndTraceBoardFileProgramTheEmulator) {
    // What the update is made of, in a folder of its own below the working folder.
    std::filesystem::create_directory(folder.file("fw"));
    flashtest::Bytes content(2048);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = std::uint8_t(i % 251);
    flashtest::writeFile(folder.file("fw/main.bin"), flashtest::imageFile(content, {1, 3}));
    std::ofstream(folder.file("fw/usb.img"), std::ios::binary) << "EEPROM image";
    sondrel::TraceBoardHeader header;
    header.magic = sondrel::TRACE_BOARD_MAGIC;
    flashtest::writeFile(folder.file("fw/board.etm"),
                         sondrel::writeTraceBoardImage(header, "SIR 8 TDI (01);\n"));
    std::ofstream(folder.file("fw/Strovik-USB.upg"), std::ios::binary)
        << "[OrvaneSystemsStrovikUPG]\r\nMODEL=3\r\nFLASH=main.bin\r\nEEPROM=usb.img\r\nETM=board.etm\r\n";
    sim::TessmarkImage eepromFile;
    eepromFile.model = 3;
    eepromFile.version = 21;
    tessmark.setFile(eepromFile);

    std::ostringstream log;
    connect->SetLogStream(&log);
    IOrvInterface* object = connect->Connect("", "-nogui;Emu=Strovik;Port=USB;NoShared");
    ASSERT_NE(object, nullptr) << log.str();

    sondrel::SondrelSettings settings;
    settings.updateFile = folder.file("fw/Strovik-USB.upg");
    sondrel::DiagContext context;
    context.broker = broker;
    context.connect = connect;
    context.linkObject = object;
    context.log = &log;
    context.settings = &settings;
    std::vector<platform::MessageRequest> boxes;
    context.message = [&](const platform::MessageRequest& box) {
        boxes.push_back(box);
        return int(platform::AnswerOk);
    };
    int closed = 0;
    context.linkClosed = [&] { ++closed; };
    sondrel::onUpdateFirmware(context);

    const std::string text = log.str();
    ASSERT_EQ(boxes.size(), 1u) << text;
    EXPECT_EQ(
        boxes[0].text.rfind("Emulator updated successfully.\n\nPlease disconnect the emulator from USB", 0),
        0u)
        << text;
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(context.linkObject, nullptr);
    const std::size_t flash = text.find("Programming FLASH:"),
                      eeprom = text.find("Programming EEPROM ... OK"),
                      etm = text.find("Skipping ETM FLASH programming");
    ASSERT_NE(flash, std::string::npos) << text;
    ASSERT_NE(eeprom, std::string::npos) << text;
    ASSERT_NE(etm, std::string::npos) << text;
    EXPECT_LT(flash, eeprom);
    EXPECT_LT(eeprom, etm);
    EXPECT_NE(text.find("\nProgrammed OK\n"), std::string::npos);
    EXPECT_EQ(tessmark.device().version, 21u);
    const std::vector<std::string> calls = tessmark.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "LoadImageFile " + folder.file("fw/usb.img")),
              calls.end());
    EXPECT_EQ(tessmark.objects(), 0);
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("fw")))
        EXPECT_NE(entry.path().extension(), ".svf") << "work file left behind";

    // The emulator holds the new firmware: read back over a new connection.
    // The emulator starts its new firmware after the update; on a loaded machine the first attempt can
    // come before it answers, and without windows the module does not offer to try again by itself.
    IOrvInterface* again = nullptr;
    eventually(
        [&] { return (again = connect->Connect("", "-nogui;Emu=Strovik;Port=USB;NoShared")) != nullptr; },
        kStateLimit, std::chrono::milliseconds(500));
    ASSERT_NE(again, nullptr) << log.str();
    auto* reader = static_cast<IOrvFlashID*>(broker->ObjectCreate(IORV_FLASH_ID_NAME, "OrvFlashID", ""));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->AllocImage(), 1);
    sondrel::linkOf(again)->Reset();
    EXPECT_EQ(reader->ReadMainArea(sondrel::linkOf(again), 15), 1) << reader->LastError();
    flashtest::Bytes back(content.size());
    reader->ReadImage(0, int(back.size()), back.data());
    EXPECT_EQ(back, content);
    EXPECT_EQ(reader->ReadIdArea(sondrel::linkOf(again), 15), 1) << reader->LastError();
    EXPECT_EQ(reader->Model(), 3);
    EXPECT_EQ(reader->Production(), 0x1234u);
    broker->ObjectRelease(reader);
    connect->Disconnect(again);
}

// An emulator with a trace board: the update reaches its last step, and the trace board's file is played
// to the board's JTAG chain through the chain layer and the programming module the broker finds, across
// the emulator's own link.
TEST_F(FirmwareUpdateE2E, TheTraceBoardFileIsPlayedToTheBoardsChain) {
    device.kill();
    // Firmware level 8 in its JTAG module, and the board behind it.
    ASSERT_TRUE(device.start({KIV_STROVIK_USB, folder.file("usb"), "strovik", "5001", "18",
                              "flash=" + folder.file("idarea.bin"), "traceboard"}))
        << device.error();
    usbEmulatorShows();
    std::filesystem::create_directory(folder.file("fw"));
    flashtest::writeFile(folder.file("fw/main.bin"),
                         flashtest::imageFile(flashtest::Bytes(256, 0x11), {1, 3}));
    std::ofstream(folder.file("fw/usb.img"), std::ios::binary) << "EEPROM image";
    sondrel::TraceBoardHeader header;
    header.magic = sondrel::TRACE_BOARD_MAGIC;
    header.payloadVersion = 3;
    // The board's flash answers its IDCODE behind the FPGA's bypass bit.
    flashtest::writeFile(folder.file("fw/board.etm"),
                         sondrel::writeTraceBoardImage(header, "SIR 8 TDI (01) TDO (01) MASK (03);\n"
                                                               "SDR 32 TDI (00000000) TDO (0A5F00D1);\n"));
    std::ofstream(folder.file("fw/Strovik-USB.upg"), std::ios::binary)
        << "[OrvaneSystemsStrovikUPG]\r\nMODEL=3\r\nFLASH=main.bin\r\nEEPROM=usb.img\r\nETM=board.etm\r\n";
    sim::TessmarkImage eepromFile;
    eepromFile.model = 3;
    eepromFile.version = 21;
    tessmark.setFile(eepromFile);

    std::ostringstream log;
    connect->SetLogStream(&log);
    IOrvInterface* object = connect->Connect("", "-nogui;Emu=Strovik;Port=USB;NoShared");
    ASSERT_NE(object, nullptr) << log.str();
    sondrel::SondrelSettings settings;
    settings.updateFile = folder.file("fw/Strovik-USB.upg");
    sondrel::DiagContext context;
    context.broker = broker;
    context.connect = connect;
    context.linkObject = object;
    context.log = &log;
    context.settings = &settings;
    std::vector<platform::MessageRequest> boxes;
    context.message = [&](const platform::MessageRequest& box) {
        boxes.push_back(box);
        return int(platform::AnswerOk);
    };
    sondrel::onUpdateFirmware(context);

    const std::string text = log.str();
    EXPECT_NE(text.find("\nProgramming ETM Flash ..."), std::string::npos) << text;
    EXPECT_NE(text.find("Power cycle of Strovik ETM board finished successfully\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Skipping ETM FLASH programming"), std::string::npos) << text;
    EXPECT_NE(text.find("\nProgrammed OK\n"), std::string::npos) << text;
    ASSERT_EQ(boxes.size(), 1u) << text;
    EXPECT_EQ(boxes[0].text.rfind("Emulator updated successfully.", 0), 0u) << text;
}

} // namespace
