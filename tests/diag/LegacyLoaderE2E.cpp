// The unit in its boot loader as a process of its own on a pseudo-terminal, reached through the serial
// link module and timed by the real clock: identified, programmed and started.

#include "core/OrvComDLL.h"
#include "diag/Sondrel/legacy/LegacyImageFile.h"
#include "diag/Sondrel/legacy/LegacyProgrammer.h"

#include "SimulatorProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Kept at namespace scope because the programmer is given a null cookie, so the callback has no
// object to write to. The test clears it before creating the client.
std::vector<std::string> heard;

std::int32_t record(void*, int level, const char* text) {
    heard.push_back(std::to_string(level) + " " + text);
    return 2;
}

} // namespace

TEST(LegacyLoaderE2E, AWexUnitIsIdentifiedProgrammedAndStartedOverASerialLink) {
    // The two digits after 37 padded characters are the loader version that version() reads back
    // as 2. The whole answer is 46 bytes and so fits the 64-byte buffer below.
    std::string info = "WEX51 LOADER";
    info.resize(37, ' ');
    info += "02 SN1234";
    SimulatorProcess unit({KIV_LEGACY_UNIT, "--loader", "wex", info});
    ASSERT_FALSE(unit.firstLine().empty()) << "the unit did not start";
    ::setenv("SPORT_COM7", unit.firstLine().c_str(), 1);
    OrvComDLL link("SPORT", KIV_BIN_DIR);
    ASSERT_TRUE(link.IsLoaded());
    // Port 7 pairs with the SPORT_COM7 variable, which holds the terminal's name and stays set
    // until Open has returned.
    ASSERT_EQ(link.ParamSet("port", "7"), 1);
    ASSERT_EQ(link.Open(), 1);
    ::unsetenv("SPORT_COM7");

    TempFolder folder;
    std::string bytes = "F=1 A=0-47FF B=0-FF ID=10-1F";
    bytes.resize(sondrel::LegacyImageFile::HeaderSize, '\0');
    for (int i = 0; i < 0x4800; ++i)
        bytes.push_back(char(i * 5));
    const std::string path = folder.file("wex51.upg");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    sondrel::LegacyImageFile image;
    ASSERT_EQ(image.open(path.c_str()), 0);

    heard.clear();
    sondrel::LegacyProgrammer programmer(nullptr, record);
    ASSERT_EQ(programmer.InitProtocol(&link), 0);
    std::vector<std::uint8_t> answer(64);
    ASSERT_EQ(programmer.getEmulatorInfo(answer.data(), 64), int(info.size()));
    EXPECT_EQ(programmer.version(), 2);
    EXPECT_FALSE(programmer.qvtUnit());
    ASSERT_EQ(programmer.legacyProgram(image, nullptr, 0), 0);

    std::vector<std::string> loads;
    // Dropping the two characters of level prefix and keeping 47 ends the text right after CTRL,
    // so data and sum stay out of the comparison.
    for (const std::string& line : heard)
        if (line.starts_with("2 LOAD("))
            loads.push_back(line.substr(2, 47));
    // The boot block 0-FF goes first; the remaining 0x4700 bytes split into 0x4000 and 0x700, and
    // the last frame alone has control 3.
    EXPECT_EQ(loads, (std::vector<std::string>{"LOAD(ADDR=00000000, LEN=00000100, CTRL=00000001",
                                               "LOAD(ADDR=00000100, LEN=00004000, CTRL=00000001",
                                               "LOAD(ADDR=00004100, LEN=00000700, CTRL=00000003"}));
    EXPECT_EQ(heard.back(), "2  ** FLASH IS OK **\n");
    link.Close();
}
