// Update Firmware as a user runs it: Sondrel on a virtual display, connected to a Strovik served over USB
// by a program of its own whose flash holds working firmware, is given a manifest on its command line and
// the button is pressed; what the update left in the emulator's flash is read back from the simulator's
// program when it ends.

#include "FlashImageWriter.h"
#include "SondrelOnDisplay.h"
#include "UpdateBench.h"
#include "diag/Sondrel/TraceBoardFile.h"

#include <fstream>

namespace {

using namespace std::chrono_literals;

class SondrelUpdateE2E : public SondrelOnDisplay {
protected:
    // The emulator's whole flash as the simulator's program kept it when it ended.
    flashtest::Bytes flashAfterwards() {
        EXPECT_EQ(device.terminate(20s), std::optional<int>(0));
        std::ifstream file(folder.file("after.bin"), std::ios::binary);
        return flashtest::Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
};

// An image file whose every check holds (signature, version, model, length, checksum) but whose payload
// holds no firmware: refused before the flash is erased, and the emulator keeps the firmware it had.
TEST_F(SondrelUpdateE2E, AnImageTooShortToBeFirmwareIsRefusedAndTheFlashIsUntouched) {
    struct Case {
        const char* name;
        flashtest::Bytes payload;
        const char* logged;
    } cases[] = {
        {"empty payload", {}, "is too short to be firmware (0 bytes).\n"},
        {"a few bytes", flashtest::Bytes(12, 0x5A), "is too short to be firmware (12 bytes).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) == "empty payload" ? "empty" : "short";
        const std::string fw = folder.file(name);
        std::filesystem::create_directories(fw);
        flashtest::writeFile(fw + "/main.bin", flashtest::imageFile(c.payload, {1, 3}));
        std::ofstream(fw + "/Strovik-USB.upg", std::ios::binary)
            << "[OrvaneSystemsStrovikUPG]\r\nMODEL=3\r\nFLASH=main.bin\r\n";

        // A Strovik-USB (model 3) with production number 0x1234 and working firmware in its flash.
        // Stamped with the time it is made: made once.
        const flashtest::Bytes idArea = updatebench::idArea(3, 0x1234);
        flashtest::writeFile(folder.file("idarea.bin"), idArea);
        flashtest::Bytes firmware(6000);
        for (std::size_t i = 0; i < firmware.size(); ++i)
            firmware[i] = std::uint8_t(i * 13 + 7);
        flashtest::writeFile(folder.file("firmware.bin"), firmware);
        ASSERT_NO_FATAL_FAILURE(
            startDevice({"flash=" + folder.file("idarea.bin"), "main=" + folder.file("firmware.bin"),
                         "dump=" + folder.file("after.bin")}));
        ASSERT_NO_FATAL_FAILURE(startSondrel({fw + "/Strovik-USB.upg"}));

        pressUpdateFirmware();
        EXPECT_TRUE(waitForLog(c.logged, 120s)) << log();
        const std::string text = log();
        EXPECT_EQ(text.find("Erasing"), std::string::npos) << text;
        EXPECT_EQ(text.find("Emulator updated successfully"), std::string::npos) << text;
        EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));

        const flashtest::Bytes after = flashAfterwards();
        ASSERT_EQ(after.size(), 0x80000u);
        EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), after.begin())) << "the firmware was erased";
        EXPECT_EQ(flashtest::Bytes(after.begin() + 0x7F000, after.end()), idArea);
        std::filesystem::remove(folder.file("bin/SondrelAll.log"));
    }
}

// The update's files in a folder whose path is longer than the names the update once held: every step
// runs with the names whole, the trace board's SVF file is played from beside the user's file, and the
// working file made for it is gone afterwards, leaving the user's folder as it was.
TEST_F(SondrelUpdateE2E, ATraceBoardFileInADeepFolderIsProgrammedWithItsNameWhole) {
    std::string fw = folder.file("");
    while (fw.size() < 300)
        fw += std::string(60, 'd') + "/";
    std::filesystem::create_directories(fw);
    flashtest::Bytes firmware(6000);
    for (std::size_t i = 0; i < firmware.size(); ++i)
        firmware[i] = std::uint8_t(i * 7 + 3);
    flashtest::writeFile(fw + "main.bin", flashtest::imageFile(firmware, {1, 3}));
    sondrel::TraceBoardHeader header;
    header.magic = sondrel::TRACE_BOARD_MAGIC;
    header.payloadVersion = 3;
    // The board's flash answers its IDCODE behind the FPGA's bypass bit.
    flashtest::writeFile(fw + "board.etm",
                         sondrel::writeTraceBoardImage(header, "SIR 8 TDI (01) TDO (01) MASK (03);\n"
                                                               "SDR 32 TDI (00000000) TDO (0A5F00D1);\n"));
    std::ofstream(fw + "Strovik-USB.upg", std::ios::binary)
        << "[OrvaneSystemsStrovikUPG]\r\nMODEL=3\r\nFLASH=main.bin\r\nETM=board.etm\r\n";
    const auto userFiles = [&fw] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fw))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> filesBefore = userFiles();

    flashtest::writeFile(folder.file("idarea.bin"), updatebench::idArea(3, 0x1234));
    // Firmware level 8 in its JTAG module, and the trace board behind it.
    ASSERT_NO_FATAL_FAILURE(startDevice(
        {"18", "flash=" + folder.file("idarea.bin"), "traceboard", "dump=" + folder.file("after.bin")}));
    ASSERT_NO_FATAL_FAILURE(startSondrel({fw + "Strovik-USB.upg"}));
    pressUpdateFirmware();
    ASSERT_TRUE(waitForLog("\nProgrammed OK\n", 180s)) << log();
    const std::string text = log();
    EXPECT_NE(text.find("\nProgramming ETM Flash ..."), std::string::npos) << text;
    EXPECT_NE(text.find("Power cycle of Strovik ETM board finished successfully\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Cannot open input file"), std::string::npos) << text;
    // The box that says the update is done stands until the program is asked to end, which closes it.
    EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));
    EXPECT_EQ(userFiles(), filesBefore) << "the working SVF file was left beside the user's files";
    const flashtest::Bytes after = flashAfterwards();
    ASSERT_EQ(after.size(), 0x80000u);
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), after.begin()))
        << "the firmware was not written";
}

// A manifest whose model is above 32 bits is refused as out of range before anything is programmed, and
// the emulator keeps the firmware it had.
TEST_F(SondrelUpdateE2E, AModelAbove32BitsIsSaidToBeOutOfRange) {
    const std::string fw = folder.file("fw");
    std::filesystem::create_directories(fw);
    flashtest::Bytes firmware(6000, 0x42);
    flashtest::writeFile(fw + "/main.bin", flashtest::imageFile(firmware, {1, 3}));
    std::ofstream(fw + "/Strovik-USB.upg", std::ios::binary)
        << "[OrvaneSystemsStrovikUPG]\r\nMODEL=4294967299\r\nFLASH=main.bin\r\n";
    const flashtest::Bytes idArea = updatebench::idArea(3, 0x1234);
    flashtest::writeFile(folder.file("idarea.bin"), idArea);
    ASSERT_NO_FATAL_FAILURE(
        startDevice({"flash=" + folder.file("idarea.bin"), "dump=" + folder.file("after.bin")}));
    ASSERT_NO_FATAL_FAILURE(startSondrel({fw + "/Strovik-USB.upg"}));
    pressUpdateFirmware();
    EXPECT_TRUE(waitForLog("ERROR: Device Model id 4294967299 in UPG file is out of range\n", 120s)) << log();
    EXPECT_EQ(log().find("was not specified"), std::string::npos) << log();
    EXPECT_EQ(log().find("Erasing"), std::string::npos) << log();
    EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));
    const flashtest::Bytes after = flashAfterwards();
    ASSERT_EQ(after.size(), 0x80000u);
    EXPECT_EQ(flashtest::Bytes(after.begin() + 0x7F000, after.end()), idArea);
    EXPECT_NE(after[0], 0x42) << "the firmware was written";
}

} // namespace
