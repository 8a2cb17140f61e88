// Update Firmware as a user runs it: Sondrel on a virtual display, connected to a Strovik served over USB
// by a program of its own whose flash holds working firmware, is given a manifest on its command line and
// the button is pressed; what the update left in the emulator's flash is read back from the simulator's
// program when it ends.

#include "FlashImageWriter.h"
#include "SondrelOnDisplay.h"
#include "UpdateBench.h"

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

} // namespace
