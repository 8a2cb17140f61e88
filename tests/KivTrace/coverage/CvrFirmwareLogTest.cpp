// The developer's import of a firmware coverage log: granules named by their transfer record and filled
// from the eight data lines after it, written as the address lines that `load` reads back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "KivTrace/coverage/CvrFirmwareLog.h"
#include "KivTrace/coverage/OrvCvrgServer.h"
#include "ScopedEnvironment.h"
#include "StubCvrgMon.h"
#include "TempFolder.h"

namespace {

// Eight data lines of a granule: byte i of the granule is bytes(i).
std::string granuleLines(const std::function<unsigned(unsigned)>& bytes) {
    // Eight rows of 16 values give the 128 bytes of a granule. Each row is 49 characters long: 16
    // times two digits and a blank, then the line end.
    std::string text;
    // Room for two digits, the blank and the terminating null, so the function given must return
    // at most 0xFF.
    char value[4];
    for (unsigned row = 0; row < 8; ++row) {
        for (unsigned i = 0; i < 16; ++i) {
            std::snprintf(value, sizeof value, "%02X ", bytes(row * 16 + i));
            text += value;
        }
        text += "\n";
    }
    return text;
}

// Runs the parser and the text writer on a string, so the record cases need no files.
std::string fromLog(const std::string& log) {
    std::istringstream in(log);
    return firmwareCoverageText(readFirmwareLog(in));
}

// The granule's address is the three bytes after 12 A3 02 00, high byte first: 01 20 00 is
// 0x12000. Words before the equals sign or behind the address do not disturb the record.
TEST(CvrFirmwareLog, GranulesFromTheLogBecomeAddressLines) {
    const auto none = [](unsigned) { return 0u; };
    // 0x12000: its first byte's low nibble and all of its last byte; 0xFFC00: the last granule, fully.
    const std::string log =
        "boot 1.2\n>> 12 A3 02 00 01 20 00 80 = 12 A3 02 00 01 20 00\n" + granuleLines([](unsigned i) {
            return i == 0 ? 0x0Fu : i == 127 ? 0xFFu : 0u;
        }) +
        "noise = 12 A3 02 00 0F FC 00 trailing words\n" + granuleLines([](unsigned) { return 0xFFu; }) +
        "= 12 A3 02 00 03 00 00\n" + granuleLines(none);
    // Bit 0 is the lowest address, so 0x0F covers 0x12000 to 0x12003, and byte 127 starts at
    // 0x12000 + 127 * 8 = 0x123F8. The third record has no bit set and gives no line.
    EXPECT_EQ(fromLog(log), "0x12000,0x12003\n0x123F8,0x123FF\n0xFFC00,0xFFFFF\n");
}

TEST(CvrFirmwareLog, DamagedRecordsLoadNothingBeyondThemAndNeverLeaveTheSpace) {
    const auto all = [](unsigned) { return 0xFFu; };
    // The second case starts inside the space, but 0xFFC08 + 0x3FF is 0x100007, so the whole
    // granule is dropped. In the short line case one full row stands: 16 bytes are 128 addresses,
    // 0x400 to 0x47F. The cut record keeps 96 characters, a row of 49 and the 47 that hold all 16
    // values of the next, so 256 addresses load.
    const struct {
        const char* what;
        std::string log;
        const char* expected;
    } cases[] = {
        {"a granule past the space", "= 12 A3 02 00 10 00 00\n" + granuleLines(all), ""},
        {"a granule whose bits run past the space", "= 12 A3 02 00 0F FC 08\n" + granuleLines(all), ""},
        {"an address of three bytes", "= 12 A3 02 00 01 20\n" + granuleLines(all), ""},
        {"a short data line ends the granule",
         "= 12 A3 02 00 00 04 00\nFF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\nFF FF\n" +
             granuleLines(all),
         "0x00400,0x0047F\n"},
        {"a value that is no byte", "= 12 A3 02 00 00 04 00\n1FF" + granuleLines(all).substr(2), ""},
        {"a record cut after its data", "= 12 A3 02 00 00 08 00\n" + granuleLines(all).substr(0, 96),
         "0x00800,0x008FF\n"},
        {"nothing", "", ""},
    };
    for (const auto& each : cases)
        EXPECT_EQ(fromLog(each.log), each.expected) << each.what;
}

TEST(CvrFirmwareLog, TheImportWritesAFileThatLoadReadsBack) {
    TempFolder folder;
    const std::string log = folder.file("fw log.txt");
    // The temporary stream is closed at the end of the statement, so the log is complete before
    // the import opens it. Its first line ends in a carriage return, which the parser must accept.
    std::ofstream(log) << "= 12 A3 02 00 00 80 00\r\n"
                       << granuleLines([](unsigned i) { return i < 2 ? 0xFFu : 0u; });
    const std::string output = folder.file("fw.cvr");
    ASSERT_EQ(importFirmwareLog(log, output), "");

    StubCvrgMon monitor;
    OrvCvrgServer server;
    server.LinkAttach("Mon", static_cast<IOrvCvrgMon*>(&monitor));
    ASSERT_EQ(server.Execute("enable", nullptr), nullptr);
    ASSERT_EQ(server.Execute(("load \"" + output + "\"").c_str(), nullptr), nullptr);
    std::ostringstream listed;
    ASSERT_EQ(server.Execute("list", &listed), nullptr);
    // Two full bytes are 16 addresses. The listing does not pad its addresses, unlike the five
    // digits the import writes.
    EXPECT_EQ(listed.str(), "0x8000,0x800F\n");

    const std::string fifo = folder.file("fifo.log");
    // Opening a FIFO with no writer for reading would block, so the import has to look at the
    // file's type first or this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string log, output, error;
    } failures[] = {
        {folder.file("missing.log"), output,
         "Cannot open " + folder.file("missing.log") + ": No such file or directory"},
        {fifo, output, "Cannot open " + fifo + ": a FIFO, not a file"},
        {folder.path().string(), output, "Cannot open " + folder.path().string() + ": a folder, not a file"},
        {log, folder.file("no/such/folder/fw.cvr"),
         "Cannot write " + folder.file("no/such/folder/fw.cvr") + ": No such file or directory"},
        {log, "/dev/null", "Cannot write /dev/null: a device, not a file"},
    };
    // The import returns its error as text, and an empty text means success.
    for (const auto& each : failures)
        EXPECT_EQ(importFirmwareLog(each.log, each.output), each.error);
}

// Every coverage map's init looks for the log in the user's data folder: there, it becomes the image the
// maps read and is written as the coverage file beside it; gone, the maps read the emulator again.
TEST(CvrFirmwareLog, AMapsInitTakesTheLogInTheUsersDataFolderWhileItIsThere) {
    TempFolder data;
    // Points the user's data folder at the temporary one, so a log in the real folder neither
    // affects the test nor is removed by it.
    const ScopedEnvironment home("XDG_DATA_HOME", data.path().string());
    EXPECT_EQ(initFirmwareCoverageImage(), nullptr);
    EXPECT_EQ(firmwareCoverageImage(), nullptr);
    EXPECT_EQ(firmwareLogPath(), (data.path() / "Krestovan" / "cvrfw.log").string());
    // An output stream creates no folders, so this write relies on the folder having been made by
    // the calls above.
    std::ofstream(firmwareLogPath()) << "= 12 A3 02 00 00 80 00\n"
                                     << granuleLines([](unsigned i) { return i == 1 ? 0x03u : 0u; });
    const std::shared_ptr<const CvrCoverageImage> image = initFirmwareCoverageImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(firmwareCoverageImage(), image);
    // The image has one byte for eight addresses. The byte after the one for 0x8000 starts at
    // 0x8008, and 0x03 covers that address and the next.
    EXPECT_EQ((*image)[0x8000 / 8 + 1], 0x03);
    std::ifstream written(firmwareCoverageFilePath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "0x08008,0x08009\n");
    std::filesystem::remove(firmwareLogPath());
    // The missing log makes this call drop the shared image; the pointer held above keeps its own
    // reference.
    EXPECT_EQ(initFirmwareCoverageImage(), nullptr);
    EXPECT_EQ(firmwareCoverageImage(), nullptr);
}

} // namespace
