// The link pages of the reconfiguration sheet over link modules that record what they are set to.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KivManager/KivReconfigPages.h"
#include "RecordingLink.h"

namespace {

using Set = std::vector<std::pair<std::string, std::string>>;

// Reads a link module's parameters into pages with readLinkPages, edits the pages as a user would,
// and hands them to applyLinkPages. The link records each parameter it is set to, and the tests
// compare that record as an ordered list, so the order of writes counts as well as the values. The
// module's name picks the serial, parallel or debugger page; for another name, having parameters
// or not decides. parallelPortNote is also called directly for its texts.
TEST(KivReconfigPagesTest, SerialPortComesBackAsItsNumberAndOtherTextsAreRefused) {
    RecordingLink link("SPORT", {{"port", "1"}, {"baud", "9600"}});
    KivLinkPages pages = readLinkPages(link, "Cortex", true, true);
    EXPECT_EQ(pages.page, KivLinkPages::Page::Serial);
    EXPECT_EQ(pages.serialPort, "COM1");
    EXPECT_EQ(pages.serialBaud, "9600");
    pages.serialPort = "COM3";
    pages.serialBaud = "115200";
    EXPECT_TRUE(applyLinkPages(link, pages));
    EXPECT_EQ(link.set, (Set{{"port", "3"}, {"baud", "115200"}}));
    // Emptied so that the last check proves a refused port writes nothing, not even the baud rate,
    // which is still a valid 115200.
    link.set.clear();
    for (const char* refused : {"LPT1", "/dev/ttyS0", "COM", ""}) {
        pages.serialPort = refused;
        EXPECT_FALSE(applyLinkPages(link, pages)) << refused;
    }
    EXPECT_TRUE(link.set.empty());
}

// In the numeric "epp" form, bit 0 is EPP and bit 1 is auto mode: a stored 2 reads as 0 and 1, and
// setting both writes 1 + 2 = 3. A link that has "mode" gets the same choice as words,
// "VAUTO,EPP,AUTO" or "VAUTO,STD".
TEST(KivReconfigPagesTest, ParallelModeBitsFromTheModuleAndBack) {
    struct Case {
        std::map<std::string, std::string> params;
        int version;
        bool connected;
        // A value of -1 means the page does not offer that setting.
        int epp, autoMode; // what the page starts with
        int setEpp, setAuto;
        Set written;
    } cases[] = {
        {{{"port", "1"}, {"addr", "0x378"}, {"mode", "VAUTO,STD"}},
         250,
         true,
         0,
         0,
         1,
         1,
         {{"port", "1"}, {"addr", "0x378"}, {"mode", "VAUTO,EPP,AUTO"}}},
        {{{"port", "2"}, {"mode", "VAUTO,EPP,AUTO"}},
         250,
         true,
         1,
         1,
         0,
         0,
         {{"port", "2"}, {"addr", ""}, {"mode", "VAUTO,STD"}}},
        {{{"port", "1"}, {"epp", "2"}}, 250, true, 0, 1, 1, 0, {{"port", "1"}, {"addr", ""}, {"epp", "1"}}},
        {{{"port", "1"}, {"epp", "0"}}, 250, false, 1, 1, 1, 1, {{"port", "1"}, {"addr", ""}, {"epp", "3"}}},
        // Too old a module: a note and no EPP setting, nothing written for epp or mode.
        {{{"port", "1"}, {"epp", "3"}}, 239, true, -1, 0, 1, 1, {{"port", "1"}, {"addr", ""}}},
        // The port's delay mode offers neither.
        {{{"port", "1"}, {"delay", "-5"}, {"epp", "3"}},
         250,
         true,
         -1,
         -1,
         1,
         1,
         {{"port", "1"}, {"addr", ""}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        RecordingLink link("PPORT", c.params, c.version);
        KivLinkPages pages = readLinkPages(link, "Cortex", c.connected, true);
        EXPECT_EQ(pages.page, KivLinkPages::Page::Parallel) << n;
        EXPECT_EQ(pages.epp, c.epp) << n;
        EXPECT_EQ(pages.autoMode, c.autoMode) << n;
        // A setting that is not offered must stay at -1, as a user could not change it. With epp
        // at -1 neither "epp" nor "mode" is written, even where auto mode was set to 1.
        if (pages.epp >= 0)
            pages.epp = c.setEpp;
        if (pages.autoMode >= 0)
            pages.autoMode = c.setAuto;
        EXPECT_TRUE(applyLinkPages(link, pages));
        EXPECT_EQ(link.set, c.written) << n;
        ++n;
    }
}

TEST(KivReconfigPagesTest, ParallelNotes) {
    EXPECT_EQ(
        parallelPortNote(239, "", "Cortex", true),
        "NOTE: Parallel port will only work in Standard mode because CDolvan.DLL version 2.39 is too old. "
        "Version 2.40 is required.");
    EXPECT_EQ(
        parallelPortNote(250, "VER=1", "Cortex", true),
        "NOTE: Parallel port will only work in Standard mode because PARALWEX driver is too old. Please "
        "install newest version.");
    EXPECT_EQ(parallelPortNote(250, "VER=1", "Cortex", false), "");
    EXPECT_EQ(parallelPortNote(250, "VER=2", "Cortex", true), "");
    // Version 239 is too old here as well, but the emulator's note takes precedence.
    EXPECT_EQ(
        parallelPortNote(239, "", "WEX186", true),
        "NOTE: Parallel port will only work in Standard mode because WEX186 emulator does not support EPP "
        "mode.");
}

TEST(KivReconfigPagesTest, DebugDeviceAndOtherModules) {
    RecordingLink dravcom("Dravcom", {{"device", "usb0"}, {"pid", "17"}});
    KivLinkPages pages = readLinkPages(dravcom, "Cortex", true, true);
    EXPECT_EQ(pages.page, KivLinkPages::Page::Debugger);
    EXPECT_EQ(pages.device, "usb0");
    pages.process = "18";
    applyLinkPages(dravcom, pages);
    // Only the process was edited, yet the unchanged device is written too, and first.
    EXPECT_EQ(dravcom.set, (Set{{"device", "usb0"}, {"pid", "18"}}));

    RecordingLink withParams("CVoidrel", {{"speed", "1"}});
    EXPECT_EQ(readLinkPages(withParams, "Cortex", true, true).page, KivLinkPages::Page::ModuleParams);
    RecordingLink without("CVoidrel", {});
    EXPECT_EQ(readLinkPages(without, "Cortex", true, true).page, KivLinkPages::Page::None);
}

} // namespace
